/*
 * Exercises the ID3v1 reader and writer, together with the Lyrics3 block that can sit just before
 * the tag, on small files written to a temporary directory. Each file is filler audio followed by
 * a tag built by the fixtures, and every read decodes texts through code page 936, so the GBK byte
 * strings come back as Chinese text. Reads go through TID3v1::ReadFromFile. Saves go either
 * through TID3v1::SaveToFile after setting fields, or through saveID3V1ToFile with a TID3V1Taglib
 * record whose Valid flag chooses between writing and removing. The save tests also check that a
 * failed save leaves the file byte-for-byte as it was and leaves no other file behind.
 */
#include "taglib/ferrolux.h"
#include "taglib/id3v1/id3v1.h"

#include "fixtures_id3.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using test::Id3v1Fields;

namespace {

const std::string kGbkJay = "\xD6\xDC\xBD\xDC\xC2\xD7";       // 周杰伦
const std::string kGbkQilixiang = "\xC6\xDF\xC0\xEF\xCF\xE3"; // 七里香

// Builds the expected 30-byte text field: the text, then NUL bytes up to the field width.
std::string padded30(std::string s) {
    s.resize(30, '\0');
    return s;
}

// Reads with code page 936. A failed read is recorded as a test failure, but the tag is still
// returned so the later checks run.
TID3v1 readTag(const std::string& path) {
    TID3v1 tag;
    EXPECT_TRUE(tag.ReadFromFile(path, 936));
    return tag;
}

} // namespace

TEST(ID3v1Read, FieldsAndVersionRules) {
    struct Case {
        char b125, b126;
        std::uint8_t version, track;
        std::string comment;
    };
    // Byte 125/126 decide between 1.0 (30-byte comment) and 1.1 (28 bytes and a track).
    const std::string c28(28, 'c');
    // Version 2 here stands for 1.1. A NUL or space in byte 125 with any other byte in 126 makes
    // byte 126 the track, so ' ' and 'x' give track 120. Two NULs or two spaces keep 1.0, and the
    // trailing filler is trimmed from the comment, which is why those cases still expect 28 bytes.
    const Case cases[] = {{'\0', '\x07', 2, 7, c28},
                          {'\0', '\0', 1, 0, c28},
                          {' ', 'x', 2, 'x', c28},
                          {' ', ' ', 1, 0, c28},
                          {'y', 'z', 1, 0, c28 + "yz"}};
    test::TempDir dir;
    for (const Case& c : cases) {
        // The title's trailing spaces are trimmed on reading, and genre 17 maps to "Rock".
        std::string tag = test::id3v1Tag({"Title  ", kGbkJay, kGbkQilixiang, "2004", "", -1, 17});
        // The comment field starts at 3 + 30 + 30 + 30 + 4 = 97. Filling its first 28 bytes with
        // 'c' leaves only bytes 125 and 126 to vary between cases.
        tag.replace(97, 28, std::string(28, 'c'));
        tag[125] = c.b125;
        tag[126] = c.b126;
        const auto t = readTag(dir.write("a.mp3", test::fakeAudio(300) + tag));
        SCOPED_TRACE(testing::Message() << int(c.b125) << "/" << int(c.b126));
        EXPECT_TRUE(t.Exists());
        EXPECT_EQ(t.Version(), c.version);
        EXPECT_EQ(t.Track(), c.track);
        EXPECT_EQ(t.Comment(), c.comment);
        EXPECT_EQ(t.Title(), "Title");
        EXPECT_EQ(t.Artist(), "周杰伦");
        EXPECT_EQ(t.Album(), "七里香");
        EXPECT_EQ(t.Year(), "2004");
        EXPECT_EQ(t.GenreID(), 17);
        EXPECT_EQ(t.Genre(), "Rock");
        EXPECT_EQ(t.TailSize(), 128u);
    }
}

TEST(ID3v1Read, FilesWithoutATag) {
    // Empty, a bare "TAG", 127 bytes (one short of a tag) and plain audio hold no tag, yet reading
    // still succeeds. Only a missing path or a directory makes ReadFromFile fail.
    test::TempDir dir;
    for (const std::string& bytes :
         {std::string(), std::string("TAG"), std::string(127, 'T'), test::fakeAudio(1000)}) {
        TID3v1 t;
        EXPECT_TRUE(t.ReadFromFile(dir.write("a.mp3", bytes), 936));
        EXPECT_FALSE(t.Exists());
        EXPECT_FALSE(t.Lyrics3Exists());
        EXPECT_EQ(t.TailSize(), 0u);
        // 255 stands for no genre, the same value the index lookup returns for an unknown name.
        EXPECT_EQ(t.GenreID(), 255);
    }
    TID3v1 t;
    EXPECT_FALSE(t.ReadFromFile(dir.file("missing.mp3"), 936));
    EXPECT_FALSE(t.ReadFromFile(dir.path().string(), 936));
}

TEST(ID3v1Genres, ListAndLookup) {
    EXPECT_EQ(id3v1GenreName(0), "Blues");
    EXPECT_EQ(id3v1GenreName(12), "Other");
    EXPECT_EQ(id3v1GenreName(40), "AlternRock");
    EXPECT_EQ(id3v1GenreName(67), "Psychadelic");
    EXPECT_EQ(id3v1GenreName(79), "Hard Rock");
    EXPECT_EQ(id3v1GenreName(85), "Bebob");
    EXPECT_EQ(id3v1GenreName(123), "A capella");
    EXPECT_EQ(id3v1GenreName(131), "Indie");
    EXPECT_EQ(id3v1GenreName(147), "Synthpop");
    // 148 is past the last listed genre, so its name is empty.
    EXPECT_EQ(id3v1GenreName(148), "");
    // The name lookup ignores case.
    EXPECT_EQ(id3v1GenreIndex("synthPOP"), 147);
    EXPECT_EQ(id3v1GenreIndex("Rock"), 17);
    EXPECT_EQ(id3v1GenreIndex("Nonsense"), 255);

    test::TempDir dir;
    Id3v1Fields f;
    f.genre = 148;
    // A genre byte outside the list is kept as read, not replaced by 255.
    const auto t = readTag(dir.write("a.mp3", test::id3v1Tag(f)));
    EXPECT_EQ(t.GenreID(), 148);
    EXPECT_EQ(t.Genre(), "");
}

TEST(Lyrics3Read, LongTextsReplaceTheShortOnes) {
    const std::string title45 = "A title that is forty-five bytes long, really";
    ASSERT_EQ(title45.size(), 45u);
    const std::string block =
        test::lyrics3Block({{"IND", "10"},
                            {"LYR", "[00:01]la la"},
                            {"ETT", "  " + title45 + " \r\n"},
                            {"EAR", kGbkJay + kGbkJay + kGbkJay + kGbkJay + kGbkJay + kGbkJay},
                            {"INF", "short"}});
    test::TempDir dir;
    const std::string v1 =
        test::id3v1Tag({"A title that is forty-five", "x", "Album", "2001", "c"});
    for (const bool withId3v1 : {true, false}) {
        SCOPED_TRACE(withId3v1);
        const auto t =
            readTag(dir.write("a.mp3", test::fakeAudio(500) + block + (withId3v1 ? v1 : "")));
        EXPECT_EQ(t.Exists(), withId3v1);
        EXPECT_TRUE(t.Lyrics3Exists());
        // The reported size leaves out the six size digits and the nine-byte "LYRICS200" end mark:
        // 6 + 9 = 15.
        EXPECT_EQ(t.Lyrics3Size(), block.size() - 15);
        // Without an ID3v1 tag the block sits right at the end of the file and is still found.
        EXPECT_EQ(t.TailSize(), block.size() + (withId3v1 ? 128 : 0));
        EXPECT_EQ(t.Title(), title45);
        EXPECT_EQ(t.Artist(), "周杰伦周杰伦周杰伦周杰伦周杰伦周杰伦");
        EXPECT_EQ(t.Comment(), "short"); // a Lyrics3 value replaces the tag's even when short
        // Album has no Lyrics3 field here, so it comes only from the ID3v1 tag.
        EXPECT_EQ(t.Album(), withId3v1 ? "Album" : "");
    }
}

TEST(Lyrics3Read, MalformedBlocks) {
    const std::string v1 = test::id3v1Tag({"Plain", "", "", "", ""});
    const std::string good = test::lyrics3Block({{"ETT", "Long one"}});
    std::string badMark = good;
    badMark.replace(0, 11, "LYRICSBEGIX");
    std::string badSize = good;
    // The six size digits sit just before the nine-byte end mark, 15 bytes from the end of the
    // block.
    badSize.replace(badSize.size() - 15, 6, "00x012");
    std::string hugeSize = good;
    hugeSize.replace(hugeSize.size() - 15, 6, "999999");
    // In "length past the block", the 11 bytes of "LYRICSBEGIN" plus the 3-byte field id put the
    // first field's five length digits at offset 14.
    struct Case {
        const char* name;
        std::string tail;
        bool present;
        std::string title;
    } cases[] = {
        {"start mark missing", badMark + v1, false, "Plain"},
        {"size not a number", badSize + v1, false, "Plain"},
        {"size past the file start", hugeSize + v1, false, "Plain"},
        // An unknown field ends the known part; a length running past the block ends reading.
        {"unknown field first", test::lyrics3Block({{"XYZ", "1"}, {"ETT", "Long one"}}) + v1, true,
         "Plain"},
        {"length past the block",
         test::lyrics3Block({{"ETT", "Long one"}}).replace(14, 5, "99999") + v1, true, "Plain"},
        {"block only, no room", "LYRICS200", false, ""},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two bytes precede every tail. In the last case that leaves too little room for the six
        // size digits before the end mark.
        const auto t = readTag(dir.write("a.mp3", "xx" + c.tail));
        EXPECT_EQ(t.Lyrics3Exists(), c.present);
        EXPECT_EQ(t.Title(), c.title);
    }
}

TEST(ID3v1Save, WritesTheTagAsTheRecordSays) {
    test::TempDir dir;
    const std::string audio = test::fakeAudio(4000);
    const std::string path =
        dir.write("a.mp3", audio + test::id3v1Tag({"Old", "Old", "Old", "1999", "Old"}));

    TID3V1Taglib rec;
    rec.Valid = true;
    // The title is 6 GBK bytes plus 7 ASCII bytes, 13 in all, then NUL-padded to 30.
    rec.Title = "七里香 (Live)";
    rec.Artist = "周杰伦";
    rec.Album = "A";
    // Only four characters fit the year field, so "20045" is saved as "2004".
    rec.Year = "20045";
    rec.Comment = "Comment";
    rec.Genre = "Rock";
    rec.GenreID = 255; // the number wins over the name
    rec.Track = "7";
    ASSERT_TRUE(saveID3V1ToFile(path, rec, 936));

    const std::string bytes = test::readFile(path);
    // The old tag is replaced rather than a second one added: the file is the audio plus one
    // 128-byte tag.
    ASSERT_EQ(bytes.size(), audio.size() + 128);
    EXPECT_TRUE(bytes.substr(0, audio.size()) == audio);
    const std::string tag = bytes.substr(audio.size());
    EXPECT_EQ(tag.substr(3, 30), padded30(kGbkQilixiang + " (Live)"));
    EXPECT_EQ(static_cast<unsigned char>(tag[127]), 255);
    // A track in byte 126 makes the tag read back as version 2, with a 28-byte comment.
    EXPECT_EQ(tag[126], 7);
    const auto t = readTag(path);
    EXPECT_EQ(t.Title(), "七里香 (Live)");
    EXPECT_EQ(t.Artist(), "周杰伦");
    EXPECT_EQ(t.Year(), "2004");
    EXPECT_EQ(t.Track(), 7);
    EXPECT_EQ(t.Version(), 2);
    EXPECT_EQ(t.Comment(), "Comment");
}

TEST(ID3v1Save, TextsAreCutToTheirFieldsWithoutSplittingCharacters) {
    test::TempDir dir;
    const std::string path = dir.write("a.mp3", test::fakeAudio(100));
    TID3v1 t(936);
    // 1 + 36 bytes exceeds the 30-byte field, so the cut has to land on a character boundary.
    t.SetTitle("A" + std::string("七里香七里香七里香七里香七里香七里香")); // 1 + 36 bytes in GBK
    t.SetArtist("Björk 😀");                                                // not all in GBK
    t.SetComment(std::string(30, 'c'));
    t.SetTrack(0);
    ASSERT_TRUE(t.SaveToFile(path));
    const std::string tag = test::readFile(path).substr(100);
    // The field holds 1 + 4 × 6 + 4 = 29 bytes and one NUL. The last 4 bytes are the first two
    // characters of the fifth group.
    EXPECT_EQ(tag.substr(3, 30), padded30("A" + kGbkQilixiang + kGbkQilixiang + kGbkQilixiang +
                                          kGbkQilixiang + kGbkQilixiang.substr(0, 4)));
    const auto back = readTag(path);
    // 29 bytes: the 15th character would not fit.
    EXPECT_EQ(back.Title(), "A七里香七里香七里香七里香七里");
    // Characters the code page cannot hold are written as '?'.
    EXPECT_EQ(back.Artist(), "Bj?rk ?");
    EXPECT_EQ(back.Comment(), std::string(30, 'c')); // no track: the comment keeps 30 bytes
    EXPECT_EQ(back.Version(), 1);
}

TEST(ID3v1Save, TrackTextRules) {
    test::TempDir dir;
    const std::string original = test::fakeAudio(300) + test::id3v1Tag({"Keep", "", "", "", ""});
    const std::string path = dir.write("a.mp3", original);
    TID3V1Taglib rec;
    rec.Valid = true;
    rec.Title = "New";
    // The track byte holds 0 to 255: a larger or negative number is refused, not wrapped.
    for (const char* bad : {"A1", "3/12", "1.5", "99999999999", "-", "256", "263", "-1"}) {
        rec.Track = bad;
        const Result r = saveID3V1ToFile(path, rec, 936);
        EXPECT_FALSE(r) << bad;
        // Each refusal names the offending text in its error and leaves the file unchanged. As a
        // byte, 256 and 263 would have become 0 and 7.
        EXPECT_NE(r.error.find(bad), std::string::npos);
        EXPECT_TRUE(test::readFile(path) == original);
    }
    for (const auto& [text, track] :
         std::vector<std::pair<std::string, int>>{{"", 0}, {" 12 ", 12}, {"+5", 5}, {"255", 255}}) {
        rec.Track = text;
        ASSERT_TRUE(saveID3V1ToFile(path, rec, 936)) << text;
        EXPECT_EQ(readTag(path).Track(), track) << text;
    }
}

TEST(ID3v1Save, ExistingLyrics3BlockIsKeptWithLongTextsInLine) {
    const std::string title45 = "A title that is forty-five bytes long, really";
    // Each kept field is laid out as id, five length digits and value, so "LYR00012" is followed
    // by the 12-byte lyric.
    const std::string block = test::lyrics3Block({{"IND", "110"},
                                                  {"LYR", "[00:01]la la"},
                                                  {"ETT", title45},
                                                  {"EAR", "Artist from Lyrics3"},
                                                  {"IMG", "cover.jpg||"}});
    test::TempDir dir;
    const std::string audio = test::fakeAudio(2000);
    const std::string path =
        dir.write("a.mp3", audio + block + test::id3v1Tag({"t", "a", "", "", ""}));

    TID3v1 t = readTag(path);
    EXPECT_EQ(t.Title(), title45);
    t.SetTitle("Short");                                             // the ETT field follows
    t.SetArtist("");                                                 // EAR goes
    t.SetComment("A comment that is much longer than thirty bytes"); // INF is added
    t.SetAlbum("七里香七里香七里香七里香七里香七里香");              // 36 bytes in GBK: EAL added
    ASSERT_TRUE(t.SaveToFile(path));

    const std::string bytes = test::readFile(path);
    EXPECT_TRUE(bytes.substr(0, audio.size()) == audio);
    EXPECT_NE(bytes.find("LYR00012[00:01]la la"), std::string::npos);
    EXPECT_NE(bytes.find("IMG00011cover.jpg||"), std::string::npos);
    EXPECT_NE(bytes.find("IND00003110"), std::string::npos);
    // An emptied artist removes its extended field from the block.
    EXPECT_EQ(bytes.find("EAR"), std::string::npos);
    const auto back = readTag(path);
    EXPECT_TRUE(back.Lyrics3Exists());
    EXPECT_EQ(back.Title(), "Short");
    EXPECT_EQ(back.Artist(), "");
    EXPECT_EQ(back.Album(), "七里香七里香七里香七里香七里香七里香");
    EXPECT_EQ(back.Comment(), "A comment that is much longer than thirty bytes");
    // TailSize covers everything after the audio: the rewritten Lyrics3 block plus the 128-byte
    // tag.
    EXPECT_EQ(back.TailSize(), bytes.size() - audio.size());

    // Saving again changes nothing.
    ASSERT_TRUE(back.Exists());
    // A copy of the tag just read is saved unchanged, and the file must come out byte-identical.
    TID3v1 again = back;
    ASSERT_TRUE(again.SaveToFile(path));
    EXPECT_TRUE(test::readFile(path) == bytes);
}

TEST(ID3v1Remove, RemovesTagAndLyrics3Block) {
    test::TempDir dir;
    const std::string audio = test::fakeAudio(1000);
    const std::string block = test::lyrics3Block({{"ETT", "x"}});
    const struct {
        std::string tail;
    } cases[] = {{block + test::id3v1Tag({})}, {test::id3v1Tag({})}, {block}, {""}};
    for (const auto& c : cases) {
        const std::string path = dir.write("a.mp3", audio + c.tail);
        TID3V1Taglib rec; // Valid false: remove
        ASSERT_TRUE(saveID3V1ToFile(path, rec, 936));
        EXPECT_TRUE(test::readFile(path) == audio);
    }
    TID3v1 t;
    EXPECT_FALSE(t.RemoveFromFile(dir.file("missing.mp3")));
}

TEST(ID3v1Save, FailureLeavesTheFileAsItWas) {
    test::TempDir dir;
    const std::string original = test::fakeAudio(50000) + test::id3v1Tag({"Old", "", "", "", ""});
    const std::string path = dir.write("a.mp3", original);
    ::chmod(path.c_str(), 0640);
    TID3V1Taglib rec;
    rec.Valid = true;
    rec.Title = "New";
    {
        // The file is 50000 + 128 = 50128 bytes, well over the 20000-byte limit.
        test::FileSizeLimit limit(20000); // the rewrite cannot finish
        const Result r = saveID3V1ToFile(path, rec, 936);
        EXPECT_FALSE(r);
        EXPECT_FALSE(r.error.empty());
        // Under the same limit, a removal fails as well.
        EXPECT_FALSE(TID3v1().RemoveFromFile(path));
    }
    EXPECT_TRUE(test::readFile(path) == original);
    // No other file may be left beside the original after the failed save.
    EXPECT_TRUE(test::strayFiles(dir.path().string(), {"a.mp3"}).empty());

    ASSERT_TRUE(saveID3V1ToFile(path, rec, 936));
    // A later successful save keeps the 0640 mode set earlier.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u); // permissions stay
}

TEST(ID3v1Save, UnwritableFileIsAReportedFailure) {
    test::TempDir dir;
    const std::string path = dir.write("a.mp3", test::fakeAudio(500));
    TID3V1Taglib rec;
    rec.Valid = true;
    ::chmod(path.c_str(), 0444);
    const std::string before = test::readFile(path);
    // Mode 0444 makes the file read-only. The save is refused, the contents stay, and no other
    // file is left.
    EXPECT_FALSE(saveID3V1ToFile(path, rec, 936));
    EXPECT_EQ(test::readFile(path), before);
    EXPECT_TRUE(test::strayFiles(dir.path().string(), {"a.mp3"}).empty());
}

TEST(ID3v1Save, Lyrics3BlockThatWouldOutgrowItsSizeIsAnError) {
    // Each field takes 3 + 5 + 99000 bytes, so the ten come to 990080 bytes.
    std::vector<std::pair<std::string, std::string>> fields(10, {"LYR", std::string(99000, 'l')});
    const std::string original =
        test::fakeAudio(100) + test::lyrics3Block(fields) + test::id3v1Tag({});
    test::TempDir dir;
    const std::string path = dir.write("a.mp3", original);
    TID3v1 t = readTag(path);
    ASSERT_TRUE(t.Lyrics3Exists());
    t.SetTitle(std::string(20000, 't')); // the added ETT field pushes the block past 999999 bytes
    // An ETT field of 3 + 5 + 20000 = 20008 bytes lifts the block above the 999999 that six size
    // digits can express. The save fails and the file stays as it was.
    EXPECT_FALSE(t.SaveToFile(path));
    EXPECT_TRUE(test::readFile(path) == original);
}
