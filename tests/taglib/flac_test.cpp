// The FLAC reader and writer on files built in memory: the block walk, hostile lengths, a file
// without a comment block.
#include "fixtures_flac.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

TEST(Flac, StreamInfoAndTheBlockWalk) {
    TempDir dir;
    FlacSpec spec;
    spec.sampleRate = 96000;
    spec.channels = 1;
    // Three seconds of samples at 96000 Hz, which is where the expected length of 3000 ms comes
    // from.
    spec.samples = 96000 * 3;
    // A lower-case key still fills the title. The two ARTIST entries come back joined by "; ", and
    // DISCNUMBER with TOTALDISCS become "2/5".
    spec.comments = {"title=Lower Case", "ARTIST=A",     "ARTIST=B",
                     "DISCNUMBER=2",     "TOTALDISCS=5", "PERFORMER=P"};
    const auto m = getMediaInfo(dir.write("a.flac", flacFile(spec)));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->SampleRate, 96000);
    EXPECT_EQ(m->ChannelMode, "Mono");
    EXPECT_EQ(m->TimeLength, 3000);
    // 4000 audio bytes × 8 bits over 3 seconds gives about 10667 bit/s, or about 10.67 kbit/s.
    EXPECT_DOUBLE_EQ(m->BitRate, 4000 * 8 / 3.0 / 1000.0); // the audio bytes only
    EXPECT_EQ(m->VorbisComment.Title, "Lower Case");
    EXPECT_EQ(m->VorbisComment.Artist, "A; B");
    EXPECT_EQ(m->VorbisComment.Disc, "2/5");
    EXPECT_EQ(m->Disc, "2/5");
    EXPECT_EQ(m->TagType, kTagVorbis);

    struct Case {
        const char* name;
        std::string bytes;
        bool probed, comment;
    };
    FlacSpec none;
    none.withComment = false;
    none.padding = 0;
    std::string longBlock = flacFile({});
    // The signature and the STREAMINFO header take 8 bytes and its body 34. So index 42 is the
    // next block's type byte and index 43 the top byte of its 24-bit length.
    longBlock[8 + 34 + 1] = '\x7F'; // the comment block claims 8 MB
    std::string hostileCount = flacFile({});
    const std::size_t countAt = 8 + 34 + 4 + 4 + 4;
    hostileCount.replace(countAt, 4, "\xFF\xFF\xFF\xFF");
    // A block running past the end of the file fails the whole probe. A wild comment count still
    // yields stream info, with the comment marked invalid.
    const Case cases[] = {
        {"without comment", flacFile(none), true, false},
        {"block past the end", longBlock, false, false},
        {"hostile count", hostileCount, true, false},
        {"only the signature", "fLaC", false, false},
        {"STREAMINFO cut", flacFile({}).substr(0, 20), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = getMediaInfo(dir.write("c.flac", c.bytes));
        EXPECT_EQ(r.has_value(), c.probed);
        if (r) {
            EXPECT_EQ(r->VorbisComment.Valid, c.comment);
        }
    }
}

TEST(Flac, ACommentBlockIsAddedWhereThereWasNone) {
    TempDir dir;
    FlacSpec spec;
    spec.withComment = false;
    spec.padding = 0;
    const std::string bytes = flacFile(spec);
    const std::string path = dir.write("a.flac", bytes);
    TVorbisTaglib t;
    // Valid is false, which asks for removal. With no comment block, the file must stay
    // byte-for-byte the same.
    ASSERT_TRUE(saveVorbisToFile(path, t)); // removing what is not there: nothing to do
    EXPECT_EQ(readFile(path), bytes);
    t.Valid = true;
    ASSERT_TRUE(saveVorbisToFile(path, t)); // an empty record adds no empty block
    EXPECT_EQ(readFile(path), bytes);
    t.Title = "新";
    t.Track = "1/9";
    ASSERT_TRUE(saveVorbisToFile(path, t));
    const auto m = getMediaInfo(path);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->VorbisComment, t);
    EXPECT_EQ(m->TimeLength, 10000);
    const std::string after = readFile(path);
    // The last 4000 bytes are the audio. The new block went in before them and left the audio
    // untouched.
    EXPECT_EQ(after.substr(after.size() - 4000), bytes.substr(bytes.size() - 4000));
}
