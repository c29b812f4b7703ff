/*
 * Tests the APE tag reader, remover and saver against files built from fixed audio bytes followed
 * by tag, ID3v1 and Lyrics3 blocks. Reads go through TAPEtag with code page 936 for legacy text.
 * Saves go through saveAPETagToFile with a TAPETaglib record: a valid record writes eleven items
 * and keeps the file's other items, and an invalid one removes the tag. Later tests check that
 * failed or refused saves leave the file's bytes, permissions and folder contents as they were,
 * and that hostile size fields give bounded results.
 */
#include "fixtures_ape.h"
#include "shared/codepage.h"
#include "taglib/ape/ape_tag.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

// 1000 bytes in all, four leading bytes then 996 of 0x11; tests measure offsets from
// kAudio.size().
const std::string kAudio = "\xFF\xFB\x90\x00" + std::string(996, '\x11');

// EXPECT rather than ASSERT, so a failed read still returns the tag to the caller's checks.
TAPEtag readTag(const std::string& path) {
    TAPEtag tag;
    EXPECT_TRUE(tag.ReadFromFile(path, 936));
    return tag;
}

// The record is valid with every field empty, so a save writes all eleven record items with empty
// values.
TAPETaglib emptyRecord() {
    TAPETaglib r;
    r.Valid = true;
    return r;
}

} // namespace

TEST(APETag, ReadsItemsBeforeID3v1AndLyrics3) {
    const std::string gbkTitle = *encodeLegacy("晴天", 936);
    const std::string longComment(300, 'c');
    // The cover item carries flag 2, which marks it binary; its value holds a NUL and non-text
    // bytes.
    const std::string tag = apeTag({{"Title", "Sunny"},
                                    {"Artist", "周杰伦"},
                                    {"Album", gbkTitle},
                                    {"Comment", longComment + "  "},
                                    {"Cover Art (Front)", std::string("a.jpg\0\xFF\xD8", 8), 2}});
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"at the end", kAudio + tag},
        {"before ID3v1", kAudio + tag + id3v1Tag("v1")},
        {"before Lyrics3 and ID3v1", kAudio + tag + lyrics3Block("la la") + id3v1Tag("v1")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TAPEtag t = readTag(dir.write("a.ape", c.file));
        ASSERT_TRUE(t.Exists());
        EXPECT_EQ(t.Version(), 2000u);
        EXPECT_EQ(t.Size(), tag.size());
        // Keys match whatever their case.
        for (const char* key : {"title", "TITLE", "Title"})
            EXPECT_EQ(t.Item(key), "Sunny");
        EXPECT_EQ(t.Item("Artist"), "周杰伦");      // UTF-8 as stored
        EXPECT_EQ(t.Item("Album"), "晴天");         // legacy bytes decoded with the code page
        // The 300-byte value comes back whole, with its two trailing spaces trimmed.
        EXPECT_EQ(t.Item("Comment"), longComment);  // whole, trimmed
        EXPECT_EQ(t.Item("Cover Art (Front)"), ""); // binary, not text
        EXPECT_EQ(t.Item("Year"), "");
        ASSERT_EQ(t.Items().size(), 5u);
        // The binary item is kept raw as the fifth item, in stored order, even though Item() gives
        // an empty string for it.
        EXPECT_EQ(t.Items()[4].value, std::string("a.jpg\0\xFF\xD8", 8));
    }
}

TEST(APETag, NoTagIsNotAnError) {
    TempDir dir;
    // An empty file, a lone 8-byte APETAGEX shorter than a footer, audio alone, and audio with
    // ID3v1 each read as success with no tag; only the missing file fails.
    for (const std::string& content :
         {std::string(), std::string("APETAGEX"), kAudio, kAudio + id3v1Tag("x")}) {
        TAPEtag t;
        EXPECT_TRUE(t.ReadFromFile(dir.write("n.ape", content), 936));
        EXPECT_FALSE(t.Exists());
        EXPECT_EQ(t.Size(), 0u);
    }
    TAPEtag t;
    EXPECT_FALSE(t.ReadFromFile(dir.file("missing.ape"), 936));
}

TEST(APETag, RemoveCutsExactlyTheTag) {
    // The value takes 500 - 32 footer - 8 size and flags - 5 key - 1 key end = 454 bytes, so the
    // tag is exactly 500; v2Tag is 32 bytes larger, as the second size check shows.
    std::string v1Tag = apeTag({{"Title", std::string(500 - 32 - 9 - 5, 't')}}, false, 1000);
    ASSERT_EQ(v1Tag.size(), 500u);
    const std::string v2Tag = apeTag({{"Title", std::string(500 - 32 - 9 - 5, 't')}}, true);
    ASSERT_EQ(v2Tag.size(), 532u);
    const std::string lyrics = lyrics3Block("words");
    struct Case {
        std::string before;
        std::string after;
    };
    // The last case has no APE tag, so removal succeeds and changes nothing.
    const Case cases[] = {
        {kAudio + v1Tag + id3v1Tag("keep"), kAudio + id3v1Tag("keep")},
        {kAudio + v2Tag, kAudio},
        {kAudio + v2Tag + lyrics + id3v1Tag("keep"), kAudio + lyrics + id3v1Tag("keep")},
        {kAudio + id3v1Tag("keep"), kAudio + id3v1Tag("keep")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.write("r.mp3", c.before);
        ASSERT_TRUE(TAPEtag::RemoveFromFile(path));
        EXPECT_EQ(readFile(path), c.after);
    }
}

TEST(APETag, SaveWritesTagBeforeID3v1AndLyrics3) {
    TempDir dir;
    const std::string lyrics = lyrics3Block("words");
    for (const std::string& tail : {id3v1Tag("v1"), lyrics + id3v1Tag("v1"), std::string()}) {
        const std::string path = dir.write("s.mp3", kAudio + tail);
        ASSERT_TRUE(saveAPETagToFile(path, emptyRecord()));
        const std::string bytes = readFile(path);
        // 11 empty items: 32 + 64 key bytes + 11 * 9 = 195, plus the 32-byte header.
        ASSERT_EQ(bytes.size(), kAudio.size() + 227 + tail.size());
        EXPECT_EQ(bytes.substr(0, kAudio.size()), kAudio);
        EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
        const TAPEtag t = readTag(path);
        EXPECT_TRUE(t.Exists());
        EXPECT_EQ(t.Size(), 227u);
        ASSERT_EQ(t.Items().size(), 11u);
        // The fifth record item is stored under this exact spelling.
        EXPECT_EQ(t.Items()[4].key, "CopyRight");
        EXPECT_EQ(bytes.substr(kAudio.size() + 8, 8), std::string("\xD0\x07\0\0\xC3\0\0\0", 8));
    }
}

TEST(APETag, SaveReplacesRecordItemsAndKeepsOthers) {
    TempDir dir;
    const std::string cover = std::string("cover.jpg\0", 10) + std::string(4000, '\xD8');
    const std::string path = dir.write("k.ape", kAudio +
                                                    apeTag({{"TITLE", "old"},
                                                            {"Cover Art (Front)", cover, 2},
                                                            {"Mood", "calm"},
                                                            {"year", "1999"}}) +
                                                    id3v1Tag("v1"));
    TAPETaglib rec = emptyRecord();
    rec.Title = "新歌";
    rec.Track = " 3/12 ";
    ASSERT_TRUE(saveAPETagToFile(path, rec));
    const TAPEtag t = readTag(path);
    // This is 11 record items plus the kept cover and Mood. The old year item goes because Year is
    // a record field and is now empty, and TITLE is replaced by Title.
    ASSERT_EQ(t.Items().size(), 13u);
    EXPECT_EQ(t.Item("Title"), "新歌");
    EXPECT_EQ(t.Items()[7].value, "新歌"); // stored as UTF-8
    // Track is stored trimmed of its surrounding spaces.
    EXPECT_EQ(t.Item("Track"), "3/12");
    EXPECT_EQ(t.Item("Year"), "");
    // Items outside the record come after the eleven, with their flags and bytes unchanged.
    EXPECT_EQ(t.Items()[11].key, "Cover Art (Front)");
    EXPECT_EQ(t.Items()[11].flags, 2u);
    EXPECT_EQ(t.Items()[11].value, cover);
    EXPECT_EQ(t.Item("mood"), "calm");
    EXPECT_TRUE(readFile(path).ends_with(id3v1Tag("v1")));
}

TEST(APETag, SaveKeepsItemsTooLargeToLoad) {
    TempDir dir;
    const std::string big(kMaxFieldBytes + 10, '\x42');
    const std::string path = dir.write("big.ape", kAudio + apeTag({{"Cover Art (Back)", big, 2}}));
    const TAPEtag before = readTag(path);
    ASSERT_EQ(before.Items().size(), 1u);
    // An item over kMaxFieldBytes is listed, but its value is not loaded.
    EXPECT_FALSE(before.Items()[0].loaded);
    ASSERT_TRUE(saveAPETagToFile(path, emptyRecord()));
    const std::string bytes = readFile(path);
    // After the header and the eleven empty items (163 bytes) comes the kept item, unchanged.
    const std::size_t at = kAudio.size() + 32 + 163;
    // From offset at come 8 bytes of size and flags, then the 16-character key and its NUL (17
    // bytes), so the value begins at at + 25.
    EXPECT_EQ(bytes.compare(at + 8, 17, std::string("Cover Art (Back)\0", 17)), 0);
    EXPECT_EQ(bytes.compare(at + 25, big.size(), big), 0);
    EXPECT_EQ(readTag(path).Items().size(), 12u);
}

TEST(APETag, InvalidRecordRemovesOrLeavesFileAlone) {
    TempDir dir;
    const std::string plain = kAudio + id3v1Tag("v1");
    const std::string path = dir.write("v.mp3", plain);
    // A record with Valid unset leaves an untagged file alone; on a tagged file it removes the tag
    // and keeps the ID3v1.
    ASSERT_TRUE(saveAPETagToFile(path, TAPETaglib{}));
    EXPECT_EQ(readFile(path), plain);
    writeFile(path, kAudio + apeTag({{"Title", "x"}}) + id3v1Tag("v1"));
    ASSERT_TRUE(saveAPETagToFile(path, TAPETaglib{}));
    EXPECT_EQ(readFile(path), plain);
}

TEST(APETag, FailedSavesLeaveTheFileAsItWas) {
    TempDir dir;
    const std::string original = kAudio + apeTag({{"Title", "x"}});
    const std::string path = dir.write("f.ape", original);

    TAPETaglib rec = emptyRecord();
    // Each malformed track is refused before the file is touched, with an error that names the
    // track.
    for (const char* track : {"three", "3a", "/", "1/"}) {
        rec.Track = track;
        const Result r = saveAPETagToFile(path, rec);
        EXPECT_FALSE(r) << track;
        EXPECT_NE(r.error.find("track"), std::string::npos);
    }
    EXPECT_EQ(readFile(path), original);

    // Saving to a missing path fails without creating the file.
    EXPECT_FALSE(saveAPETagToFile(dir.file("missing.ape"), emptyRecord()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.ape")));

    namespace fs = std::filesystem;
    // On a read-only file both saving and removing fail, the mode stays owner-read only, and no
    // leftover file joins the original in the folder.
    fs::permissions(path, fs::perms::owner_read);
    EXPECT_FALSE(saveAPETagToFile(path, emptyRecord()));
    EXPECT_FALSE(saveAPETagToFile(path, TAPETaglib{}));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read);
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(APETag, HostileSizesNeitherCrashNorLoseData) {
    // Builds a 32-byte footer: the 8-character preamble, then version 2000, tag size, item count
    // and flags little-endian, then 8 zero bytes.
    auto footer = [](std::uint32_t tagSize, std::uint32_t count, std::uint32_t flags = 0) {
        std::string f = "APETAGEX";
        for (std::uint32_t v : {2000u, tagSize, count, flags}) {
            for (int i = 0; i < 4; ++i)
                f.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
        return f + std::string(8, '\0');
    };
    // Builds an item as stored: a little-endian value size, zero flags, then the key bytes, with
    // no value after them.
    auto item = [](std::uint32_t size, const std::string& key) {
        std::string i;
        for (int k = 0; k < 4; ++k)
            i.push_back(static_cast<char>((size >> (8 * k)) & 0xFF));
        return i + std::string(4, '\0') + key;
    };
    struct Case {
        const char* name;
        std::string file;
        bool damaged; // the tag's extent is unknown: saves must refuse
        std::size_t items;
    };
    // footer(32 + 11) covers the footer and one 11-byte item (4 + 4 + 3). The damaged cases state
    // tag sizes that reach before the file start or fall below 32 bytes. The others state counts
    // or sizes far past the data and read only what fits: one item for a 4 G count or an unused
    // header flag, none when the value or the key runs past the end.
    const Case cases[] = {
        {"tag size past the start", "xx" + footer(0xFFFFFFFF, 1), true, 0},
        {"tag size below the footer", kAudio + footer(8, 1), true, 0},
        {"item count of 4 G",
         kAudio + item(1, std::string("A\0b", 3)) + footer(32 + 11, 0xFFFFFFFF), false, 1},
        {"value size of 4 G",
         kAudio + item(0xFFFFFFFF, std::string("A\0b", 3)) + footer(32 + 11, 1), false, 0},
        {"key without end", kAudio + item(1, std::string(300, 'k')) + footer(32 + 308, 1), false,
         0},
        {"header flag without header",
         kAudio + item(1, std::string("A\0b", 3)) + footer(32 + 11, 1, 0x80000000u), false, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("h.ape", c.file);
        TAPEtag t;
        EXPECT_TRUE(t.ReadFromFile(path, 936));
        EXPECT_EQ(t.Exists(), !c.damaged);
        EXPECT_EQ(t.Damaged(), c.damaged);
        EXPECT_EQ(t.Items().size(), c.items);
        const Result r = saveAPETagToFile(path, emptyRecord());
        // Saves succeed exactly when the tag's extent is known.
        EXPECT_EQ(static_cast<bool>(r), !c.damaged);
        if (c.damaged) {
            EXPECT_EQ(readFile(path), c.file);
            EXPECT_FALSE(TAPEtag::RemoveFromFile(path));
        } else {
            // The old tag is replaced as a whole; what stood before it is untouched.
            EXPECT_EQ(readFile(path).substr(0, kAudio.size()), kAudio);
        }
    }
}
