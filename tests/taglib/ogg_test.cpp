/*
 * Reads Ogg Vorbis files built in memory by the stream fixtures through TOggVorbis, then checks
 * the stream facts, the named comment fields and how damage is handled. Each file is written to a
 * temporary folder and read back with ReadFromFile. Further tests cover a comment header spread
 * over many pages behind an ID3v2 tag, the playing time when the last page cannot be used, and
 * files that are foreign, cut short, or carry length and count fields of 4 G. Expected bit rates
 * are worked out from the file size, as the reader does.
 */
#include "fixtures_ape.h"
#include "fixtures_streams.h"
#include "taglib/ogg/ogg_vorbis.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using namespace velmora::test;

TEST(OggVorbis, FixturePagesCarryTheOggChecksum) {
    // Checks the fixtures' page checksum against a known answer for the customary check string, so
    // that a checksum mismatch can be ruled out when a later test fails.
    EXPECT_EQ(oggCrc("123456789"), 0x89A1897Fu);
}

TEST(OggVorbis, StreamFactsAndComments) {
    OggVorbisSpec spec;
    // Comment names match without regard to case. An empty Artist gives way to PERFORMER, a second
    // ALBUM replaces the first with its outer spaces trimmed, and entries with no '=' or with
    // unknown names are skipped.
    spec.comments = {"tracknumber=3/12", "TITLE=晴天",  "Artist=",         "PERFORMER=Jay",
                     "DESCRIPTION=desc", "ALBUM=first", "album= 𝄞 Suite ", "GENRE=Rock\xFFjunk",
                     "DATE=2003",        "NOEQUALSIGN", "ENCODER=x"};
    TempDir dir;
    const std::string bytes = oggVorbisFile(spec);
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(dir.write("a.ogg", bytes)));
    EXPECT_TRUE(ogg.Valid());
    EXPECT_EQ(ogg.Channels(), 2);
    EXPECT_EQ(ogg.ChannelMode(), "Stereo");
    EXPECT_EQ(ogg.SampleRate(), 44100u);
    EXPECT_EQ(ogg.BitRateNominal(), 128000);
    // 441000 samples at 44100 Hz give the 10.0 seconds checked next.
    EXPECT_EQ(ogg.Samples(), 441000);
    EXPECT_DOUBLE_EQ(ogg.Duration(), 10.0);
    // Whole-file bit rate in kbit/s: bytes / seconds / 125 equals bytes * 8 / 1000 per second, so
    // 160000 bytes over 10 s give 128.
    EXPECT_EQ(ogg.BitRate(),
              static_cast<int>(std::nearbyint(static_cast<double>(bytes.size()) / 10.0 / 125)));
    EXPECT_EQ(ogg.Vendor(), "Velmora test encoder");
    EXPECT_EQ(ogg.Title(), "晴天");
    EXPECT_EQ(ogg.Artist(), "Jay");
    EXPECT_EQ(ogg.Album(), "𝄞 Suite"); // the later comment wins; four-byte UTF-8 kept
    EXPECT_EQ(ogg.Genre(), "Rock");    // decoding stops at the malformed byte
    EXPECT_EQ(ogg.Comment(), "desc");
    EXPECT_EQ(ogg.Track(), 3);
    EXPECT_EQ(ogg.Date(), "2003");
    EXPECT_EQ(ogg.Field("ENCODER"), ""); // not a recognised name
}

TEST(OggVorbis, CommentHeaderOverManyPagesAfterID3v2) {
    OggVorbisSpec spec;
    // A picture comment of about 100 KB forces the comment header across well over a hundred pages
    // of at most 765 bytes each; the 3000-byte title after it crosses page boundaries as well.
    const std::string picture = "METADATA_BLOCK_PICTURE=" + std::string(100000, 'P');
    const std::string longTitle(3000, 't');
    spec.comments = {"ARTIST=before", picture, "TITLE=" + longTitle, "TRACKNUMBER=300"};
    spec.headerMaxSegments = 3; // pages of at most 765 bytes
    const std::string id3 = id3v2Tag(500);
    TempDir dir;
    const std::string bytes = id3 + oggVorbisFile(spec);
    TOggVorbis ogg;
    ASSERT_TRUE(ogg.ReadFromFile(dir.write("p.ogg", bytes)));
    // ID3v2Size covers the whole leading tag, and the bit rate below leaves those bytes out.
    EXPECT_EQ(ogg.ID3v2Size(), id3.size());
    EXPECT_EQ(ogg.Artist(), "before");
    EXPECT_EQ(ogg.Title(), longTitle);
    EXPECT_EQ(ogg.Track(), 300);
    EXPECT_DOUBLE_EQ(ogg.Duration(), 10.0);
    EXPECT_EQ(ogg.BitRate(), static_cast<int>(std::nearbyint(
                                 static_cast<double>(bytes.size() - id3.size()) / 10.0 / 125)));
}

TEST(OggVorbis, PlayingTimeWithoutTheLastPage) {
    struct Case {
        const char* name;
        OggVorbisSpec spec;
        double seconds; // < 0: from the nominal bit rate
    };
    OggVorbisSpec farLastPage;
    farLastPage.audioMaxSegments = 100; // a last page of 20000 bytes
    farLastPage.audioBytes = 40000;
    OggVorbisSpec mono = farLastPage;
    mono.channels = 1;
    mono.nominalBitRate = 64000;
    OggVorbisSpec tiny;
    tiny.audioBytes = 30; // the whole file is shorter than one search block
    tiny.lastGranule = 4410;
    OggVorbisSpec noGranule;
    noGranule.lastGranule = -1;
    const Case cases[] = {
        {"last page far from the end", farLastPage, -1},
        {"mono, last page far from the end", mono, -1},
        {"small file", tiny, 0.1},
        {"granule not set", noGranule, -1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = oggVorbisFile(c.spec);
        TOggVorbis ogg;
        ASSERT_TRUE(ogg.ReadFromFile(dir.write("t.ogg", bytes)));
        // Without a usable last granule, the length falls back to file bits over the nominal rate,
        // bytes * 8 / 128000. The small file finds its granule instead: 4410 / 44100 = 0.1 s.
        const double expected =
            c.seconds >= 0 ? c.seconds
                           : static_cast<double>(bytes.size()) * 8.0 / c.spec.nominalBitRate;
        EXPECT_DOUBLE_EQ(ogg.Duration(), expected);
        if (c.seconds < 0) {
            // In the fallback, the bit rate is the nominal one in kbit/s: 64000 gives 64.
            EXPECT_EQ(ogg.BitRate(), c.spec.nominalBitRate / 1000);
        }
    }
}

TEST(OggVorbis, ForeignBrokenAndHostileFiles) {
    const std::string good = oggVorbisFile({});
    const std::size_t firstPage = 28 + 30; // header, one lacing value, identification packet
    std::string notVorbis = good;
    // The packet starts at offset 28 with its type byte, so the six-byte codec name at offset 29
    // is swapped for another.
    notVorbis.replace(firstPage - 30 + 1, 6, "theora");
    OggVorbisSpec threeChannels;
    threeChannels.channels = 3;
    OggVorbisSpec noRate;
    noRate.sampleRate = 0;
    noRate.nominalBitRate = 0;

    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    };
    const Case cases[] = {
        {"zero bytes", "", false},
        {"not Ogg", std::string(500, 'x'), false},
        {"not Vorbis", notVorbis, false},
        {"identification page cut", good.substr(0, firstPage - 5), false},
        {"only the first page", good.substr(0, firstPage), true},
        {"three channels", oggVorbisFile(threeChannels), true},
        {"no sampling rate", oggVorbisFile(noRate), true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOggVorbis ogg;
        // ReadFromFile and Valid differ: a file cut after its first page, one with three channels
        // and one with a zero rate still read but are not Valid. Every case must end not Valid.
        EXPECT_EQ(ogg.ReadFromFile(dir.write("x.ogg", c.bytes)), c.read);
        EXPECT_FALSE(ogg.Valid());
    }

    // Counts and lengths of 4 G inside the comment header end the reading, keeping what came
    // before.
    auto withComments = [](const std::string& comment) {
        OggVorbisSpec s;
        s.comments = {"TITLE=kept", comment, "ARTIST=after"};
        return oggVorbisFile(s);
    };
    std::string hugeLength = withComments("ALBUM=x");
    // The four bytes just before a comment's text hold its length.
    hugeLength.replace(hugeLength.find("ALBUM=x") - 4, 4, "\xFF\xFF\xFF\xFF");
    std::string hugeCount = withComments("ALBUM=x");
    // The eight bytes before the first comment hold the comment count followed by that comment's
    // length, so this overwrites the count.
    hugeCount.replace(hugeCount.find("TITLE=kept") - 8, 4, "\xFF\xFF\xFF\xFF");
    for (const std::string& bytes : {hugeLength, hugeCount}) {
        TOggVorbis ogg;
        // Reading must stop at the bad field, yet still return the title and stay Valid.
        ASSERT_TRUE(ogg.ReadFromFile(dir.write("h.ogg", bytes)));
        EXPECT_EQ(ogg.Title(), "kept");
        EXPECT_TRUE(ogg.Valid());
    }
    EXPECT_FALSE(TOggVorbis().ReadFromFile(dir.file("missing.ogg")));
}
