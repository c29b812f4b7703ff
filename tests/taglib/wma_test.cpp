/*
 * Tests TWMAfile reading and saveWMATagToFile writing on ASF images built in memory by the test
 * fixtures. readBytes writes each image to one shared scratch file and reads it, so every read
 * case goes through ReadFromFile on disk. Read tests check stream facts, validity ranges, duration
 * with preroll, the order in which descriptions override each other, and hostile sizes and counts.
 * Save tests write a TWMATaglib, then re-read the file and compare header objects, descriptors and
 * the untouched audio bytes. They also check that failed saves leave the file and its folder
 * exactly as they were.
 */
#include "fixtures_asf.h"
#include "taglib/asf/wma_file.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

using namespace velmora;
using test::AsfDescriptor;
using test::WmaFileSpec;

namespace {

// Pairs the ReadFromFile result with the reader so a test can inspect the object after a failed
// read too.
struct ReadResult {
    bool ok = false;
    TWMAfile wma;
};

ReadResult readBytes(const std::string& bytes) {
    // Every call overwrites the same a.wma, so a returned ReadResult must not be expected to
    // re-read its file later.
    static const test::TempDir dir; // one scratch folder for the many small reads
    ReadResult r;
    r.ok = r.wma.ReadFromFile(dir.write("a.wma", bytes));
    return r;
}

// Sorted names let the tests compare a folder's contents exactly, catching any leftover temporary
// file.
std::vector<std::string> folderEntries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Sets every field of TWMATaglib, including non-ASCII texts, so a save has to write both the
// content description and extended descriptors.
TWMATaglib fullTag() {
    TWMATaglib t;
    t.Valid = true;
    t.Title = "新标题";
    t.Artist = "歌手";
    t.Album = "专辑";
    t.AlbumArtist = "群星";
    t.Disc = "1/2";
    t.Comment = "comment";
    t.Copyright = "(c) 2024";
    t.EncodedBy = "encoder";
    t.Genre = "Pop";
    t.Track = "7";
    t.URL = "http://example.invalid/";
    t.Lyrics = "la la la";
    t.Year = "2024";
    return t;
}

} // namespace

TEST(WmaFile, ReadsStreamFactsAndTexts) {
    WmaFileSpec spec;
    // The padding spaces check that texts are trimmed on read, as is "Album " below.
    spec.title = "  标题  ";
    spec.artist = "Artist";
    spec.comment = "Note";
    spec.copyright = "(c)";
    spec.descriptors = {AsfDescriptor::text("WM/AlbumTitle", "Album "),
                        AsfDescriptor::text("WM/Year", "1999"),
                        AsfDescriptor::text("WM/Genre", "Rock"),
                        AsfDescriptor::text("WM/Track", "3"),
                        AsfDescriptor::text("WM/AlbumArtist", "群星"),
                        AsfDescriptor::text("WM/PartOfSet", "1/2"),
                        AsfDescriptor::text("WM/EncodedBy", "enc"),
                        AsfDescriptor::text("WM/Lyrics", "words"),
                        AsfDescriptor::text("WM/URL", "u"),
                        AsfDescriptor::text("WM/UserWebURL", "w"),
                        AsfDescriptor::text("WMFSDKVersion", "9.0"),
                        AsfDescriptor::dword("WM/TrackNumber", 4)};
    const std::string bytes = test::buildWmaFile(spec);
    const auto r = readBytes(bytes);
    ASSERT_TRUE(r.ok);
    const TWMAfile& w = r.wma;
    EXPECT_TRUE(w.Valid());
    EXPECT_EQ(w.FileSize(), bytes.size());
    EXPECT_EQ(w.ChannelMode(), "Stereo");
    EXPECT_EQ(w.SampleRate(), 44100u);
    // With no usable play duration the length falls back to file size in bits over the 128000
    // bit/s rate.
    EXPECT_DOUBLE_EQ(w.Duration(), static_cast<double>(bytes.size()) * 8 / 128000);
    EXPECT_EQ(w.BitRate(), 128u);
    EXPECT_EQ(w.Title(), "标题");
    EXPECT_EQ(w.Artist(), "Artist");
    EXPECT_EQ(w.Comment(), "Note");
    EXPECT_EQ(w.Album(), "Album");
    EXPECT_EQ(w.Year(), "1999");
    EXPECT_EQ(w.Genre(), "Rock");
    // WM/Track as text gives Track, while the separate dword WM/TrackNumber gives TrackNumber, so
    // both are read independently.
    EXPECT_EQ(w.Track(), "3");
    EXPECT_EQ(w.AlbumArtist(), "群星");
    EXPECT_EQ(w.Disc(), "1/2");
    EXPECT_EQ(w.UserWebURL(), "w");
    EXPECT_EQ(w.SDKVersion(), "9.0");
    EXPECT_EQ(w.TrackNumber(), "4");

    // Tag() carries only these fields; UserWebURL, SDKVersion and TrackNumber are reachable only
    // through their own getters.
    TWMATaglib expected;
    expected.Valid = true;
    expected.Title = "标题";
    expected.Artist = "Artist";
    expected.Comment = "Note";
    expected.Copyright = "(c)";
    expected.Album = "Album";
    expected.AlbumArtist = "群星";
    expected.Disc = "1/2";
    expected.Year = "1999";
    expected.Genre = "Rock";
    expected.Track = "3";
    expected.EncodedBy = "enc";
    expected.Lyrics = "words";
    expected.URL = "u";
    EXPECT_EQ(w.Tag(), expected);
}

TEST(WmaFile, Validity) {
    struct Case {
        const char* name;
        std::uint32_t maxBitRate;
        std::uint16_t channels;
        std::uint32_t rate;
        std::uint32_t bytesPerSecond;
        bool valid;
        const char* mode;
    };
    // The valid rows mark range edges: sample rates 8000 to 192000 Hz, one to six channels, and a
    // nonzero max bit rate and average byte rate; each invalid row steps one of these out of
    // range.
    const Case cases[] = {
        {"mono at the edges", 319999, 1, 8000, 39999, true, "Mono"},
        {"96 kHz", 1, 2, 96000, 1, true, "Stereo"},
        {"six channels (9 Pro)", 128000, 6, 44100, 16000, true, "Multichannel"},
        {"nine channels", 128000, 9, 44100, 16000, false, "Unknown"},
        {"no channels", 128000, 0, 44100, 16000, false, "Unknown"},
        {"max bit rate 0", 0, 2, 44100, 16000, false, "Unknown"},
        {"lossless rates", 1500000, 2, 192000, 180000, true, "Stereo"},
        {"rate too low", 128000, 2, 7999, 16000, false, "Unknown"},
        {"rate too high", 128000, 2, 192001, 16000, false, "Unknown"},
        {"no average rate", 128000, 2, 44100, 0, false, "Unknown"},
        {"average rate 10 MB/s", 128000, 2, 44100, 10000000, false, "Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WmaFileSpec spec;
        spec.maxBitRate = c.maxBitRate;
        spec.channels = c.channels;
        spec.sampleRate = c.rate;
        spec.bytesPerSecond = c.bytesPerSecond;
        spec.descriptors = {AsfDescriptor::text("WM/AlbumTitle", "Album")};
        const auto r = readBytes(test::buildWmaFile(spec));
        // Out-of-range stream facts still read successfully; they only make the file invalid.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.wma.Valid(), c.valid);
        EXPECT_EQ(r.wma.ChannelMode(), c.mode);
        EXPECT_EQ(r.wma.Tag().Valid, c.valid);
        // An invalid file exposes no texts and zeroed stream facts, and its Tag() equals a default
        // TWMATaglib.
        if (!c.valid) {
            EXPECT_EQ(r.wma.Title(), "");
            EXPECT_EQ(r.wma.Album(), "");
            EXPECT_EQ(r.wma.Track(), "");
            EXPECT_EQ(r.wma.SampleRate(), 0u);
            EXPECT_EQ(r.wma.Duration(), 0.0);
            EXPECT_EQ(r.wma.BitRate(), 0u);
            EXPECT_EQ(r.wma.Tag(), TWMATaglib{});
        }
    }
}

TEST(WmaFile, LengthWithoutThePrerollForEveryCodec) {
    // Offsets into buildWmaFile's output: the File Properties Object right after the 30-byte
    // header prefix, the Stream Properties Object after it.
    constexpr std::size_t kPlayDuration = 30 + 64, kPreroll = 30 + 80, kFlags = 30 + 88;
    constexpr std::size_t kStream = 30 + 104, kCodec = kStream + 78;
    // Writes the low n bytes of v at the offset, least significant first, as ASF stores integers.
    auto put = [](std::string& b, std::size_t at, std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    struct Case {
        const char* name;
        std::uint16_t codec;
        std::uint64_t playDuration; // 100 ns
        std::uint64_t preroll;      // ms
        std::uint32_t flags;
        double seconds; // 0: from the file size
    };
    // Seconds are play duration in 100 ns units minus preroll in ms: 43,800,000 is 4.38 s, less
    // 0.670 s, giving 3.71 s.
    const Case cases[] = {
        {"WMA 2", 0x0161, 43'800'000, 670, 2, 3.71},
        {"WMA 1", 0x0160, 36'800'000, 0, 2, 3.68},
        {"WMA 9 Pro", 0x0162, 965'000'000, 3100, 2, 93.4},
        {"WMA Lossless", 0x0163, 380'000'000, 3000, 2, 35.0},
        {"broadcast: no durations", 0x0161, 43'800'000, 670, 3, 0},
        {"no play duration", 0x0161, 0, 3000, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = test::buildWmaFile(WmaFileSpec{});
        put(bytes, kPlayDuration, c.playDuration, 8);
        put(bytes, kPreroll, c.preroll, 8);
        put(bytes, kFlags, c.flags, 4);
        put(bytes, kCodec, c.codec, 2);
        const auto r = readBytes(bytes);
        ASSERT_TRUE(r.wma.Valid());
        const double expected =
            c.seconds > 0 ? c.seconds : static_cast<double>(bytes.size()) * 8 / 128000.0;
        EXPECT_NEAR(r.wma.Duration(), expected, 1e-9);
    }

    // A stream that is not audio (a picture stream, say) does not give the facts.
    WmaFileSpec spec;
    std::string picture = test::asfAudioStreamProperties(0, 0, 0);
    // Offset 24 is where the stream type GUID starts, after the object's 16-byte GUID and 8-byte
    // size.
    picture.replace(24, 16, test::asfGuid("BC19EFC0-5B4D-11CF-A8FD-00805F5C442B")); // video
    spec.extraObjects = {picture};
    const auto r = readBytes(test::buildWmaFile(spec));
    EXPECT_TRUE(r.wma.Valid());
    // The sample rate still comes from the audio stream in the header, so the extra stream is
    // ignored rather than overwriting it.
    EXPECT_EQ(r.wma.SampleRate(), 44100u);
}

TEST(WmaFile, LaterDescriptionWinsAndOddValuesAreSkipped) {
    const std::vector<AsfDescriptor> descriptors = {
        AsfDescriptor::dword("WM/Rating", 99), AsfDescriptor::text("WM/Title", "B"),
        AsfDescriptor::binary("WM/Picture", std::string(300, '\x01')),
        AsfDescriptor::text(" wm/albumtitle ", "Album")};
    const auto fp = test::asfFileProperties(128000);
    const auto sp = test::asfAudioStreamProperties(2, 44100, 16000);
    const auto cd = test::asfContentDescription("A", "Artist");
    const auto ecd = test::asfExtendedContent(descriptors);
    const auto data = test::asfDataObject(100);

    // Whichever of the content description and the extended content object comes later sets the
    // title: "B" from WM/Title here, "A" when the order is swapped.
    const auto extendedLater = readBytes(test::asfHeader({fp, sp, cd, ecd}) + data);
    EXPECT_EQ(extendedLater.wma.Title(), "B");
    EXPECT_EQ(extendedLater.wma.Album(), "Album");
    const auto extendedEarlier = readBytes(test::asfHeader({fp, sp, ecd, cd}) + data);
    EXPECT_EQ(extendedEarlier.wma.Title(), "A");
    EXPECT_EQ(extendedEarlier.wma.Album(), "Album");
}

TEST(WmaFile, TrackTextIsReadAsANumber) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"07", "7"}, {"x", "0"}, {" 12 ", "12"}, {"", "0"}, {std::nullopt, "0"}, {"3/12", "0"}};
    for (const auto& [text, expected] : cases) {
        WmaFileSpec spec;
        if (text) spec.descriptors = {AsfDescriptor::text("WM/Track", *text)};
        EXPECT_EQ(readBytes(test::buildWmaFile(spec)).wma.Track(), expected)
            << text.value_or("(none)");
    }
}

TEST(WmaFile, LongTextsAreReadWhole) {
    WmaFileSpec spec;
    // 600 bytes and 3000 CJK characters exceed small length fields, and the album after the lyrics
    // proves the scan resumes at the right offset.
    spec.title = std::string(600, 'T');
    std::string lyrics;
    for (int i = 0; i < 3000; ++i)
        lyrics += "歌";
    spec.descriptors = {AsfDescriptor::text("WM/Lyrics", lyrics),
                        AsfDescriptor::text("WM/AlbumTitle", "After")};
    const auto r = readBytes(test::buildWmaFile(spec));
    EXPECT_EQ(r.wma.Title(), spec.title);
    EXPECT_EQ(r.wma.Lyrics(), lyrics);
    EXPECT_EQ(r.wma.Album(), "After");
}

namespace {

// ok is the expected ReadFromFile result; valid defaults to false because almost every hostile
// file must end up invalid.
struct HostileCase {
    const char* name;
    std::string bytes;
    bool ok; // read result: false for damaged structure
    bool valid = false;
};

std::vector<HostileCase> hostileFiles() {
    const std::string good = test::buildWmaFile({});
    const auto fp = test::asfFileProperties(128000);
    const auto sp = test::asfAudioStreamProperties(2, 44100, 16000);
    // Overwrites the 8-byte little-endian size field that follows an object's 16-byte GUID.
    auto withSize = [](std::string object, std::uint64_t size) {
        for (int i = 0; i < 8; ++i)
            object[16 + static_cast<std::size_t>(i)] = static_cast<char>(size >> (8 * i));
        return object;
    };
    std::string hugeDescriptorCount = test::asfExtendedContent({});
    // Bytes 24 and 25 form the 16-bit descriptor count right after the object header, set here to
    // 65535 with no descriptors behind it.
    hugeDescriptorCount[24] = hugeDescriptorCount[25] = '\xFF';
    std::string longString = test::asfContentDescription("Title", "");
    // The title length's low byte is raised past the object's end, so the string would be read
    // beyond its object.
    longString[24] = '\xFF'; // title length beyond the object

    return {
        {"empty", "", true},
        {"not ASF", std::string(5000, 'x'), true},
        {"GUID only", test::asfGuid(test::kAsfHeaderGuid), false},
        {"truncated header", good.substr(0, 100), false},
        {"zero-sized object", test::asfHeader({fp, withSize(sp, 0)}, 0xFFFFFFFF), false},
        {"object past the header", test::asfHeader({fp, withSize(sp, 1u << 20)}), false},
        {"object size wrapping", test::asfHeader({fp, withSize(sp, ~std::uint64_t{0} - 10)}),
         false},
        {"4 GB object size",
         test::asfHeader({fp, withSize(sp, (std::uint64_t{1} << 32) + sp.size())}), false},
        {"header size past the end", withSize(test::asfHeader({fp, sp}), 1u << 30), false},
        {"header size wrapping", withSize(test::asfHeader({fp, sp}), ~std::uint64_t{0}), false},
        {"huge object count", test::asfHeader({fp, sp}, 0xFFFFFFFF) + test::asfDataObject(10), true,
         true},
        {"huge descriptor count", test::asfHeader({fp, sp, hugeDescriptorCount}), false},
        {"string past its object", test::asfHeader({fp, sp, longString}), false},
        {"short stream properties",
         test::asfHeader({fp, test::asfObject(test::kAsfStreamPropertiesGuid, "ab")}), true},
    };
}

} // namespace

TEST(WmaFile, HostileFilesAreRejectedWithoutHanging) {
    // Each case must finish quickly; a size or count driving an unbounded loop would hang this
    // test.
    const auto cases = hostileFiles();
    for (const auto& c : cases) {
        const auto r = readBytes(c.bytes);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.wma.Valid(), c.valid) << c.name;
        // FileSize reports the bytes on disk even when the read fails.
        EXPECT_EQ(r.wma.FileSize(), c.bytes.size()) << c.name;
    }

    test::TempDir dir;
    TWMAfile wma;
    EXPECT_FALSE(wma.ReadFromFile(dir.file("missing.wma")));
    EXPECT_FALSE(wma.ReadFromFile(dir.path().string()));
}

TEST(WmaSave, RoundTripKeepsEverythingElse) {
    WmaFileSpec spec;
    // An object of a kind the tag writer does not handle, to check it is copied through unchanged.
    const std::string unknown =
        test::asfObject(test::kAsfHeaderExtensionGuid, std::string(46, '\x5A'));
    // A rating in the old content description survives the save.
    spec.contentDescription = false;
    spec.extraObjects = {unknown, test::asfContentDescription("Title", "Artist", "", "", "R")};
    const std::string picture = std::string("\x03\x00\x00\x00", 4) + std::string(2000, '\xAB');
    spec.descriptors = {AsfDescriptor::text("WM/AlbumTitle", "Old album"),
                        AsfDescriptor::binary("WM/Picture", picture),
                        AsfDescriptor::text("WM/UserWebURL", "http://user.invalid/"),
                        AsfDescriptor::text("WMFSDKVersion", "12.0"),
                        AsfDescriptor::dword("WM/TrackNumber", 9),
                        AsfDescriptor::text("WM/Track", "9"),
                        AsfDescriptor::text("WM/Mood", "calm")};
    spec.dataBytes = 300000;
    std::string original = test::buildWmaFile(spec);
    // A rating in the old content description survives the save.
    const std::string cd = test::asfFindObject(original, test::kAsfContentDescriptionGuid);
    // Swaps the built content description for one that also carries a rating "R", which the save
    // must keep.
    original.replace(original.find(cd), cd.size(),
                     test::asfContentDescription("Title", "Artist", "", "", "R"));

    test::TempDir dir;
    const std::string path = dir.write("song.wma", original);
    // Audio data starts where the last header object ends; this is compared with the same point
    // after saving.
    const std::size_t oldDataStart =
        static_cast<std::size_t>(test::asfHeaderObjects(original).back().offset +
                                 test::asfHeaderObjects(original).back().size);

    const TWMATaglib tag = fullTag();
    ASSERT_TRUE(saveWMATagToFile(path, tag));
    const std::string saved = test::readFile(path);

    TWMAfile wma;
    ASSERT_TRUE(wma.ReadFromFile(path));
    EXPECT_EQ(wma.Tag(), tag);
    EXPECT_EQ(wma.UserWebURL(), "http://user.invalid/");
    EXPECT_EQ(wma.SDKVersion(), "12.0");
    // The saved Track "7" rewrites TrackNumber too, replacing the old dword 9.
    EXPECT_EQ(wma.TrackNumber(), "7");

    // Header size and count add up (checked by the parser), the audio data is untouched, and the
    // File Properties Object carries the new file size.
    const auto objects = test::asfHeaderObjects(saved);
    const std::size_t newDataStart =
        static_cast<std::size_t>(objects.back().offset + objects.back().size);
    EXPECT_EQ(saved.substr(newDataStart), original.substr(oldDataStart));
    EXPECT_EQ(test::asfFindObject(saved, test::kAsfHeaderExtensionGuid), unknown);
    const std::string fp = test::asfFindObject(saved, test::kAsfFilePropertiesGuid);
    std::uint64_t recorded = 0;
    for (int i = 7; i >= 0; --i)
        recorded = recorded << 8 | static_cast<unsigned char>(fp[40 + static_cast<std::size_t>(i)]);
    EXPECT_EQ(recorded, saved.size());
    EXPECT_EQ(test::asfFindObject(saved, test::kAsfContentDescriptionGuid),
              test::asfContentDescription(tag.Title, tag.Artist, tag.Copyright, tag.Comment, "R"));

    // Tag fields come first in a fixed order, written as text; descriptors the tag does not own
    // follow in their original order, with the binary picture kept intact.
    const std::vector<AsfDescriptor> expected = {
        AsfDescriptor::text("WM/AlbumTitle", tag.Album),
        AsfDescriptor::text("WM/EncodedBy", tag.EncodedBy),
        AsfDescriptor::text("WM/Genre", tag.Genre),
        AsfDescriptor::text("WM/Lyrics", tag.Lyrics),
        AsfDescriptor::text("WM/Track", "7"),
        AsfDescriptor::text("WM/Year", tag.Year),
        AsfDescriptor::text("WM/URL", tag.URL),
        AsfDescriptor::text("WM/TrackNumber", "7"),
        AsfDescriptor::text("WM/AlbumArtist", tag.AlbumArtist),
        AsfDescriptor::text("WM/PartOfSet", tag.Disc),
        AsfDescriptor::binary("WM/Picture", picture),
        AsfDescriptor::text("WM/UserWebURL", "http://user.invalid/"),
        AsfDescriptor::text("WMFSDKVersion", "12.0"),
        AsfDescriptor::text("WM/Mood", "calm"),
    };
    EXPECT_EQ(test::asfDescriptors(saved), expected);

    // Saving the same tag again changes nothing.
    ASSERT_TRUE(saveWMATagToFile(path, tag));
    // A byte-identical second save shows the writer produces one stable layout for the same tag.
    EXPECT_EQ(test::readFile(path), saved);
}

TEST(WmaSave, EmptyValuesRemoveTheirDescriptors) {
    WmaFileSpec spec;
    spec.descriptors = {
        AsfDescriptor::text("WM/AlbumTitle", "Album"), AsfDescriptor::text("WM/Genre", "Rock"),
        AsfDescriptor::text("WM/Track", "2"), AsfDescriptor::text("WM/TrackNumber", "2")};
    test::TempDir dir;
    const std::string path = dir.write("a.wma", test::buildWmaFile(spec));
    TWMATaglib tag;
    tag.Valid = true;
    tag.Title = "Only title";
    tag.Genre = "Jazz  ";
    // Empty tag fields drop their descriptors, including both track names, and the padded genre is
    // stored trimmed.
    ASSERT_TRUE(saveWMATagToFile(path, tag));
    const std::string saved = test::readFile(path);
    EXPECT_EQ(test::asfDescriptors(saved),
              std::vector<AsfDescriptor>{AsfDescriptor::text("WM/Genre", "Jazz")});
    EXPECT_EQ(test::asfFindObject(saved, test::kAsfContentDescriptionGuid),
              test::asfContentDescription("Only title", ""));
}

TEST(WmaSave, CreatesMissingDescriptionObjects) {
    WmaFileSpec spec;
    spec.contentDescription = false;
    spec.extendedContent = false;
    const std::string original = test::buildWmaFile(spec);
    test::TempDir dir;
    const std::string path = dir.write("a.wma", original);
    const auto before = test::asfHeaderObjects(original).size();

    ASSERT_TRUE(saveWMATagToFile(path, fullTag()));
    const std::string saved = test::readFile(path);
    // The save adds exactly two objects, a content description and an extended content object,
    // when both were absent.
    EXPECT_EQ(test::asfHeaderObjects(saved).size(), before + 2);
    TWMAfile wma;
    ASSERT_TRUE(wma.ReadFromFile(path));
    EXPECT_EQ(wma.Tag(), fullTag());

    // Nothing to store: no objects are added.
    const std::string bare = dir.write("b.wma", original);
    TWMATaglib empty;
    empty.Valid = true;
    // With every field empty there is nothing to store, so the file must stay byte-identical.
    ASSERT_TRUE(saveWMATagToFile(bare, empty));
    EXPECT_EQ(test::readFile(bare), original);
}

TEST(WmaSave, SavedValuesAreNotShadowedByOldDescriptors) {
    WmaFileSpec spec;
    spec.descriptors = {AsfDescriptor::text("WM/Title", "Old title"),
                        AsfDescriptor::text("wm/albumtitle", "Old album"),
                        AsfDescriptor::text("WM/Author", "Old artist")};
    test::TempDir dir;
    const std::string path = dir.write("a.wma", test::buildWmaFile(spec));
    const TWMATaglib tag = fullTag();
    // The old descriptors must be removed or replaced, or the reader's later-wins rule could
    // return the stale values.
    ASSERT_TRUE(saveWMATagToFile(path, tag));
    TWMAfile wma;
    ASSERT_TRUE(wma.ReadFromFile(path));
    EXPECT_EQ(wma.Title(), tag.Title);
    EXPECT_EQ(wma.Album(), tag.Album);
    EXPECT_EQ(wma.Artist(), tag.Artist);
}

TEST(WmaSave, FailuresLeaveTheFileAlone) {
    test::TempDir dir;
    const std::string original = test::buildWmaFile({});
    const TWMATaglib tag = fullTag();

    TWMATaglib badTrack = tag;
    badTrack.Track = "7a";
    const std::string path = dir.write("a.wma", original);
    // A track that is not a whole number is refused before writing, and the error text names the
    // track.
    const auto r = saveWMATagToFile(path, badTrack);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("track"), std::string::npos);
    EXPECT_EQ(test::readFile(path), original);

    TWMATaglib tooLong = tag;
    // Lyrics of 40000 characters do not fit a descriptor value, so the whole save fails and writes
    // nothing.
    tooLong.Lyrics = std::string(40000, 'x');
    EXPECT_FALSE(saveWMATagToFile(path, tooLong));
    EXPECT_EQ(test::readFile(path), original);

    const std::string notAsf = dir.write("b.wma", std::string(1000, 'x'));
    EXPECT_FALSE(saveWMATagToFile(notAsf, tag));
    EXPECT_EQ(test::readFile(notAsf), std::string(1000, 'x'));

    std::string damaged = original;
    // Zeroing the low two bytes of the first object's size makes it smaller than its own header.
    damaged[30 + 16] = 0; // first object's size becomes too small
    damaged[30 + 17] = 0;
    const std::string damagedPath = dir.write("c.wma", damaged);
    EXPECT_FALSE(saveWMATagToFile(damagedPath, tag));
    EXPECT_EQ(test::readFile(damagedPath), damaged);

    EXPECT_FALSE(saveWMATagToFile(dir.file("missing.wma"), tag));
    // Failed saves, the missing file included, leave no temporary or new files in the folder.
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"a.wma", "b.wma", "c.wma"}));

    // Not valid: nothing is done, and that is not a failure.
    TWMATaglib invalid = tag;
    invalid.Valid = false;
    // An invalid tag makes the save a no-op that succeeds, even for a path that does not exist.
    EXPECT_TRUE(saveWMATagToFile(path, invalid));
    EXPECT_TRUE(saveWMATagToFile(dir.file("missing.wma"), invalid));
    EXPECT_EQ(test::readFile(path), original);
}

TEST(WmaSave, HostileFilesFailCleanlyOrSaveConsistently) {
    for (const auto& c : hostileFiles()) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string path = dir.write("a.wma", c.bytes);
        // A save either yields a file that the fixtures and TWMAfile can both parse, or fails and
        // leaves the bytes as they were.
        if (saveWMATagToFile(path, fullTag())) {
            const std::string saved = test::readFile(path);
            EXPECT_NO_THROW(test::asfHeaderObjects(saved));
            TWMAfile wma;
            EXPECT_TRUE(wma.ReadFromFile(path));
            // Only files that were valid show the saved title, since an invalid file exposes no
            // texts.
            EXPECT_EQ(wma.Title(), c.valid ? fullTag().Title : "");
        } else {
            EXPECT_EQ(test::readFile(path), c.bytes);
        }
        // Each case has its own folder, so any stray file from the save shows up here.
        EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"a.wma"});
    }
}

TEST(WmaSave, UnwritableFileIsAReportedFailure) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    const std::string original = test::buildWmaFile({});
    const std::string path = dir.write("a.wma", original);
    // Without owner write permission the save must fail and must not change the file's mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(saveWMATagToFile(path, fullTag()));
    EXPECT_EQ(test::readFile(path), original);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::group_read);

    // A writable file in a folder that takes no new files: no temporary file, no change.
    if (::geteuid() == 0) GTEST_SKIP() << "root may create files in any folder";
    const std::string inLocked = dir.write("locked/b.wma", original);
    // Read and execute only: the file stays writable, but the save cannot create its temporary
    // file beside it.
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(saveWMATagToFile(inLocked, fullTag()));
    EXPECT_EQ(test::readFile(inLocked), original);
    EXPECT_EQ(folderEntries(dir.path() / "locked"), std::vector<std::string>{"b.wma"});
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"a.wma", "locked"}));
}

// Under a Turkish locale the C library upper-cases 'i' to something other than 'I': names
// must be compared by ASCII rules, or the album is not read and a save keeps the old one.
TEST(WMA, NamesFollowAsciiRulesUnderATurkishLocale) {
    test::TempDir dir;
    const std::string locales = dir.file("locales");
    std::filesystem::create_directories(locales);
    const std::string make =
        "localedef -i tr_TR -f UTF-8 " + locales + "/tr_TR.UTF-8 >/dev/null 2>&1";
    // The locale is built into a private folder and found through LOCPATH, so the test does not
    // depend on installed locales.
    ASSERT_EQ(std::system(make.c_str()), 0) << "localedef could not build tr_TR.UTF-8";
    ::setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr);
    // Resets the locale and LOCPATH on every exit, failed assertions included, so later tests run
    // under the C locale.
    struct Restore {
        ~Restore() {
            std::setlocale(LC_ALL, "C");
            ::unsetenv("LOCPATH");
        }
    } restore;

    WmaFileSpec spec;
    spec.descriptors = {AsfDescriptor::text("WM/AlbumTitle", "Old album")};
    const std::string path = dir.write("song.wma", test::buildWmaFile(spec));
    TWMAfile wma;
    ASSERT_TRUE(wma.ReadFromFile(path));
    EXPECT_EQ(wma.Album(), "Old album");
    TWMATaglib tag = wma.Tag();
    tag.Album = "New album";
    ASSERT_TRUE(saveWMATagToFile(path, tag));
    const auto names = test::asfDescriptors(test::readFile(path));
    // Exactly one album descriptor must remain, so the old one was matched by name and replaced,
    // not kept next to the new one.
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const AsfDescriptor& d) { return d.name == "WM/AlbumTitle"; }),
              1);
    ASSERT_TRUE(wma.ReadFromFile(path));
    EXPECT_EQ(wma.Album(), "New album");
}
