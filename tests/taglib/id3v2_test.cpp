/*
 * Exercises the ID3v2 reader and writer on tags of versions 2.2, 2.3 and 2.4 built by the fixtures
 * and placed in front of filler audio in a temporary directory. Reads decode legacy texts through
 * code page 936. Shared helpers build one frame list in either naming scheme and check that every
 * field comes back. The save tests write a TID3V2Taglib record through saveID3V2ToFile, then
 * inspect the raw bytes (header, size, frame contents) and read the tag back. They cover padding,
 * the choice of text encoding, frames the writer keeps or converts, input it refuses, and failed
 * saves that must leave the file and its permissions untouched.
 */
#include "taglib/ferrolux.h"
#include "taglib/id3v2/id3v2.h"

#include "fixtures_id3.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using test::id3v2Frame;
using test::id3v2Tag;
using test::legacyText;

namespace {

const std::string kGbkJay = "\xD6\xDC\xBD\xDC\xC2\xD7"; // 周杰伦

// Reads with code page 936. A failed read counts as a test failure, but the tag is still returned.
TID3v2 readTag(const std::string& path) {
    TID3v2 tag;
    EXPECT_TRUE(tag.ReadFromFile(path, 936));
    return tag;
}

// The twelve fields as (2.3/2.4 id, 2.2 id, content).
struct FrameSpec {
    const char* id;
    // The three-letter id used when a version 2.2 tag is built.
    const char* id22;
    // The frame body, the same in every version; only the frame header differs.
    std::string content;
};

// Track "3/12" and disc "1/2" parse into number pairs. Most bodies are legacy GBK or ASCII, and
// two use UTF-16. The WXXX body has an empty description ended by a NUL, then the 17-byte URL,
// which makes 18 bytes.
std::vector<FrameSpec> allFields() {
    return {{"TIT2", "TT2", legacyText("Title")},
            {"TPE1", "TP1", legacyText(kGbkJay)},
            {"TALB", "TAL", test::utf16Text("七里香")},
            {"TRCK", "TRK", legacyText("3/12")},
            {"TYER", "TYE", legacyText("2004")},
            {"TCON", "TCO", legacyText("(13)Pop")},
            {"COMM", "COM", test::legacyComment("eng", "", "A comment")},
            {"TCOM", "TCM", legacyText("Composer")},
            {"TENC", "TEN", legacyText("Encoder")},
            {"TCOP", "TCR", legacyText("(C) 2004")},
            {"TLAN", "TLA", legacyText("chi")},
            {"WXXX", "WXX", legacyText(std::string("\0http://x.example/", 18))},
            {"TPE2", "TP2", test::utf16Text("群星")},
            {"TPOS", "TPA", legacyText("1/2")}};
}

// Declared here because the unsynchronisation test below uses it before its definition.
TID3V2Taglib fullRecord();

// Genre drops the "(13)" reference and keeps the text. TrackNumber is the first half of "3/12".
void expectAllFields(const TID3v2& t) {
    EXPECT_EQ(t.Title(), "Title");
    EXPECT_EQ(t.Artist(), "周杰伦");
    EXPECT_EQ(t.Album(), "七里香");
    EXPECT_EQ(t.TrackNumber(), 3);
    EXPECT_EQ(t.Track(), (PartNumber{3, 12}));
    EXPECT_EQ(t.AlbumArtist(), "群星");
    EXPECT_EQ(t.Disc(), (PartNumber{1, 2}));
    EXPECT_EQ(t.Year(), "2004");
    EXPECT_EQ(t.Genre(), "Pop");
    EXPECT_EQ(t.Comment(), "A comment");
    EXPECT_EQ(t.Composer(), "Composer");
    EXPECT_EQ(t.Encoder(), "Encoder");
    EXPECT_EQ(t.Copyright(), "(C) 2004");
    EXPECT_EQ(t.Language(), "chi");
    EXPECT_EQ(t.Link(), "http://x.example/");
}

// Version 2 takes the three-letter ids and any other version the four-letter ones; the contents
// are the same.
std::string frames(int version, const std::vector<FrameSpec>& specs) {
    std::string body;
    for (const FrameSpec& f : specs)
        body += id3v2Frame(version, version == 2 ? f.id22 : f.id, f.content);
    return body;
}

} // namespace

TEST(ID3v2Read, AllFieldsInEveryVersion) {
    test::TempDir dir;
    for (const int version : {2, 3, 4}) {
        SCOPED_TRACE(version);
        // 100 bytes of padding. Size must count the header, frames and padding together.
        const std::string tag = id3v2Tag(version, frames(version, allFields()), 100);
        const auto t = readTag(dir.write("a.mp3", tag + test::fakeAudio(500)));
        EXPECT_TRUE(t.Exists());
        EXPECT_EQ(t.Version(), version);
        EXPECT_EQ(t.Size(), tag.size());
        expectAllFields(t);
    }
}

// Without TIT2, TPE1 or TALB, the reader falls back to TIT1, TOPE and TOAL. The year is the first
// four characters of TDRC, and the second TCOM replaces the first.
TEST(ID3v2Read, FallbackFramesAndLaterFramesWin) {
    test::TempDir dir;
    const std::string body = id3v2Frame(3, "TIT1", legacyText("Group title")) +
                             id3v2Frame(3, "TOPE", legacyText("Original artist")) +
                             id3v2Frame(3, "TOAL", legacyText("Original album")) +
                             id3v2Frame(3, "TDRC", legacyText("2004-05-06")) +
                             id3v2Frame(3, "TCOM", legacyText("First")) +
                             id3v2Frame(3, "TCOM", legacyText("Second"));
    const auto t = readTag(dir.write("a.mp3", id3v2Tag(3, body)));
    EXPECT_EQ(t.Title(), "Group title");
    EXPECT_EQ(t.Artist(), "Original artist");
    EXPECT_EQ(t.Album(), "Original album");
    EXPECT_EQ(t.Year(), "2004");
    EXPECT_EQ(t.Composer(), "Second");
}

TEST(ID3v2Read, TextEncodings) {
    // Legacy text stops at its first NUL. UTF-16 without a byte-order mark is read as
    // little-endian, so "A\0B\0" gives "AB". The UTF-8 value loses its trailing space and newline,
    // and an encoding byte of 4 yields nothing.
    const struct {
        const char* name;
        std::string content;
        std::string expected;
    } cases[] = {
        {"legacy code page", legacyText(kGbkJay + std::string("\0junk", 5)), "周杰伦"},
        {"UTF-16 LE with mark", test::utf16Text("ÿ周杰伦Ÿ"), "ÿ周杰伦Ÿ"},
        {"UTF-16 BE with mark", test::utf16Text("ÿ周杰伦", true), "ÿ周杰伦"},
        {"UTF-16 without mark",
         std::string("\x01"
                     "A\0B\0",
                     5),
         "AB"},
        {"UTF-16BE", test::utf16beText("ÿ周杰伦"), "ÿ周杰伦"},
        {"UTF-8", test::utf8Text("ÿ周杰伦 \n"), "ÿ周杰伦"},
        {"UTF-16 ends at its terminator", test::utf16Text("AB") + std::string("\0\0C\0", 4), "AB"},
        {"unknown encoding", std::string("\x04") + "Text", ""},
        {"empty frame", "", ""},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = readTag(dir.write("a.mp3", id3v2Tag(3, id3v2Frame(3, "TIT2", c.content))));
        EXPECT_EQ(t.Title(), c.expected);
    }
    // Comments decode description and text by the same encoding.
    const std::string comm = std::string("\x01") + "eng" + test::utf16Text("desc").substr(1) +
                             std::string(2, '\0') + test::utf16Text("ÿ text").substr(1);
    // Each substr(1) drops the encoding byte that utf16Text puts first. The two NULs end the
    // description.
    EXPECT_EQ(readTag(dir.write("a.mp3", id3v2Tag(3, id3v2Frame(3, "COMM", comm)))).Comment(),
              "ÿ text");
}

TEST(ID3v2Read, TrackAndGenreTexts) {
    // 70000 keeps only its low 16 bits: 70000 − 65536 = 4464. "(13)" alone gives no genre, of
    // "(17)(18)Techno" only the trailing text is kept, and free text such as "Rock (Live)" stays
    // whole.
    const struct {
        std::string trck, tcon;
        int track;
        std::string genre;
    } cases[] = {{"3/12", "(17)Rock", 3, "Rock"},
                 {"A1", "(13)", 0, ""},
                 {"7", "Rock (Live)", 7, "Rock (Live)"},
                 {"70000", "(17)(18)Techno", 70000 & 0xFFFF, "Techno"},
                 {"", "Pop", 0, "Pop"}};
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trck + " " + c.tcon);
        const std::string body =
            id3v2Frame(3, "TRCK", legacyText(c.trck)) + id3v2Frame(3, "TCON", legacyText(c.tcon));
        const auto t = readTag(dir.write("a.mp3", id3v2Tag(3, body)));
        EXPECT_EQ(t.TrackNumber(), c.track);
        EXPECT_EQ(t.Genre(), c.genre);
    }
}

TEST(ID3v2Read, Version24FrameSizesAreSyncsafe) {
    test::TempDir dir;
    // A 200-byte title: its size is written 00 00 01 48; the next frame must still be found.
    const std::string title = legacyText(std::string(199, 'T'));
    // The body is the encoding byte plus 199 bytes. 200 = 1 × 128 + 72, hence the syncsafe bytes
    // 01 and 0x48.
    std::string body = id3v2Frame(4, "TIT2", title) + id3v2Frame(4, "TPE1", legacyText("Artist"));
    ASSERT_EQ(body.substr(4, 4), std::string("\0\0\x01\x48", 4));
    auto t = readTag(dir.write("a.mp3", id3v2Tag(4, body)));
    EXPECT_EQ(t.Title(), std::string(199, 'T'));
    EXPECT_EQ(t.Artist(), "Artist");
    // Version 2.3 sizes stay plain.
    body = id3v2Frame(3, "TIT2", title) + id3v2Frame(3, "TPE1", legacyText("Artist"));
    // In 2.3 the same 200 is written plainly as 00 00 00 C8 and must be read that way.
    t = readTag(dir.write("a.mp3", id3v2Tag(3, body)));
    EXPECT_EQ(t.Title(), std::string(199, 'T'));
    EXPECT_EQ(t.Artist(), "Artist");
}

TEST(ID3v2Read, ExtendedHeaderAndUnsynchronisation) {
    test::TempDir dir;
    const std::string texts = id3v2Frame(3, "TIT2", test::utf16Text("ÿÿ title")) +
                              id3v2Frame(3, "TPE1", legacyText("Artist"));
    // 2.3: a 10-byte extended header, then the whole tag unsynchronised.
    const std::string ext23 = test::be32(6) + std::string(6, '\0');
    // The mark and each ÿ contain 0xFF, so unsynchronising inserts bytes. The assertion makes sure
    // it actually did.
    std::string v23 = test::unsynchronise(ext23 + texts);
    ASSERT_NE(v23.size(), (ext23 + texts).size());
    // Header flags 0xC0 mark unsynchronisation and an extended header. In 2.3 the extended
    // header's size leaves out its own four bytes: 4 + 6 = 10.
    auto t = readTag(dir.write("a.mp3", id3v2Tag(3, v23, 0, 0xC0)));
    EXPECT_EQ(t.Title(), "ÿÿ title");
    EXPECT_EQ(t.Artist(), "Artist");

    // 2.4: extended header size includes itself; frames carry their own unsync and length flags.
    const std::string ext24 = test::syncsafe32(6) + std::string("\x01\x00", 2);
    const std::string title = test::utf16Text("ÿÿ title");
    const std::string unsyncTitle =
        test::syncsafe32(static_cast<std::uint32_t>(title.size())) + test::unsynchronise(title);
    // The 2.4 extended header is 4 size bytes, a flag-count byte and one flag byte, 6 in all.
    // Frame flags 0x0003 set the unsynchronisation and data-length bits, so the body opens with
    // the title's length before unsynchronising.
    const std::string body = ext24 + id3v2Frame(4, "TIT2", unsyncTitle, 0x0003) +
                             id3v2Frame(4, "TPE1", legacyText("Artist"));
    // Tag flag 0x40 marks only the extended header; unsynchronisation here is per frame.
    t = readTag(dir.write("a.mp3", id3v2Tag(4, body, 0, 0x40)));
    EXPECT_EQ(t.Title(), "ÿÿ title");
    EXPECT_EQ(t.Artist(), "Artist");
}

TEST(ID3v2Read, LargeUnsynchronisedFramesAreSkippedAndKept) {
    // All-0xFF data doubles in size when unsynchronised; a pair may straddle any read buffer.
    // Two leading frames of different parity move the pairs across the buffer edges.
    const std::string picture =
        std::string("\0image/png\0\x03\0", 13) + std::string(200000, '\xFF');
    test::TempDir dir;
    for (const std::string& lead : {legacyText("ab"), legacyText("abc")}) {
        const std::string body = id3v2Frame(3, "TIT3", lead) + id3v2Frame(3, "APIC", picture) +
                                 id3v2Frame(3, "TIT2", legacyText("After"));
        const std::string path = dir.write(
            "a.mp3", id3v2Tag(3, test::unsynchronise(body), 0, 0x80) + test::fakeAudio(100));
        EXPECT_EQ(readTag(path).Title(), "After");
        // After saving, the picture is found as a plain 2.3 frame without the inserted zeros, and
        // the record's title replaces "After".
        ASSERT_TRUE(saveID3V2ToFile(path, fullRecord(), 936));
        const std::string bytes = test::readFile(path);
        EXPECT_NE(bytes.find(id3v2Frame(3, "APIC", picture)), std::string::npos);
        EXPECT_EQ(readTag(path).Title(), "七里香");
    }
}

TEST(ID3v2Read, LongValuesAreReadWhole) {
    test::TempDir dir;
    std::string longText;
    // 400 × 3 gives 1200 characters, 2400 bytes in UTF-16 besides the mark, and the comment holds
    // 600 bytes. Both must come back whole.
    for (int i = 0; i < 400; ++i)
        longText += "周杰伦";
    const std::string body =
        id3v2Frame(3, "COMM", test::legacyComment("chi", "", std::string(600, 'c'))) +
        id3v2Frame(3, "TIT2", test::utf16Text(longText));
    const auto t = readTag(dir.write("a.mp3", id3v2Tag(3, body)));
    EXPECT_EQ(t.Comment(), std::string(600, 'c'));
    EXPECT_EQ(t.Title(), longText);
}

TEST(ID3v2Read, UnknownVersionsAndSkippedFrames) {
    test::TempDir dir;
    for (const int version : {1, 5}) {
        // Tags of versions 1 and 5 are reported as present with their version, but none of their
        // frames is read.
        const auto t = readTag(dir.write("a.mp3", id3v2Tag(version, frames(3, allFields()))));
        EXPECT_TRUE(t.Exists());
        EXPECT_EQ(t.Version(), version);
        EXPECT_EQ(t.Title(), "");
    }
    // Compressed and encrypted frames are not read; the frames after them are.
    const std::string body = id3v2Frame(3, "TIT2", legacyText("Packed"), 0x0080) +
                             id3v2Frame(3, "TPE1", legacyText("Secret"), 0x0040) +
                             id3v2Frame(3, "TALB", legacyText("Album"));
    // Flags 0x0080 and 0x0040 are the 2.3 compression and encryption bits.
    const auto t = readTag(dir.write("a.mp3", id3v2Tag(3, body)));
    EXPECT_EQ(t.Title(), "");
    EXPECT_EQ(t.Artist(), "");
    EXPECT_EQ(t.Album(), "Album");
}

TEST(ID3v2Read, HostileFilesAreReadSafely) {
    const std::string title = id3v2Frame(3, "TIT2", legacyText("Title"));
    std::string zeroFrames;
    // 20000 empty frames of 10 header bytes each fill 200000 bytes before the title, which must
    // still be reached.
    for (int i = 0; i < 20000; ++i)
        zeroFrames += id3v2Frame(3, "TXXX", "");
    // ReadFromFile returns false only when there is no room for a 10-byte header; once a header is
    // found it returns true even if no frame can be used. Frames read before damaged data keep
    // their values. In a 2.2 header, flag 0x40 marks a compressed tag, which yields no frames.
    const struct {
        const char* name;
        std::string bytes;
        bool readResult;
        std::string title;
    } cases[] = {
        {"empty file", "", false, ""},
        {"shorter than a header", "ID3\x03", false, ""},
        {"header only", id3v2Tag(3, ""), true, ""},
        {"size past the end", id3v2Tag(3, title).substr(0, 15), true, ""},
        {"size of 4 GB", std::string("ID3\x03\0\0\xFF\xFF\xFF\xFF", 10) + title, true, ""},
        {"frame size past the tag",
         id3v2Tag(3, id3v2Frame(3, "TPE1", "x").replace(4, 4, "\xFF\xFF\xFF\xFF") + title), true,
         ""},
        {"frame header cut off", id3v2Tag(3, title + std::string("TPE1\0\0", 6)), true, "Title"},
        {"thousands of empty frames", id3v2Tag(3, zeroFrames + title), true, "Title"},
        {"2.4 extended header of size 0", id3v2Tag(4, std::string(6, '\0') + title, 0, 0x40), true,
         ""},
        {"2.4 extended header past the tag",
         id3v2Tag(4, "\x7F\x7F\x7F\x7F\x01\x00" + title, 0, 0x40), true, ""},
        {"2.3 extended header of 4 GB", id3v2Tag(3, "\xFF\xFF\xFF\xFF" + title, 0, 0x40), true, ""},
        {"2.2 compressed tag", id3v2Tag(2, id3v2Frame(2, "TT2", legacyText("Title")), 0, 0x40),
         true, ""},
        {"data length without data",
         id3v2Tag(4, id3v2Frame(4, "TIT2", std::string("\0\0", 2), 0x0001) +
                         id3v2Frame(4, "TPE1", "")),
         true, ""},
        {"footer flag", id3v2Tag(4, title, 0, 0x10) + std::string("3DI\x04\0\x10\0\0\0\0", 10),
         true, "Title"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TID3v2 t;
        EXPECT_EQ(t.ReadFromFile(dir.write("a.mp3", c.bytes), 936), c.readResult);
        EXPECT_EQ(t.Title(), c.title);
    }
    // A missing path and a directory both make the read fail.
    TID3v2 t;
    EXPECT_FALSE(t.ReadFromFile(dir.file("missing.mp3"), 936));
    EXPECT_FALSE(t.ReadFromFile(dir.path().string(), 936));
}

namespace {

// Disc and AlbumArtist are left empty, and Track "5" carries no count.
TID3V2Taglib fullRecord() {
    TID3V2Taglib rec;
    rec.Valid = true;
    rec.Title = "七里香";
    rec.Artist = "周杰伦";
    rec.Album = "Album";
    rec.Track = "5";
    rec.Year = "2004";
    rec.Genre = "Pop";
    rec.Comment = "Comment";
    rec.Composer = "Composer";
    rec.Encoder = "Encoder";
    rec.Copyright = "Copyright";
    rec.Language = "chi";
    rec.Link = "http://x.example/";
    return rec;
}

// Each of bytes 6 to 9 adds its low seven bits, and the 10-byte header is added on top. For a
// 4096-byte tag the field holds 4086 = 31 × 128 + 118, written 00 00 1F 76.
std::uint64_t tagSizeOf(const std::string& bytes) {
    return (static_cast<std::uint64_t>(bytes[6]) << 21 |
            static_cast<std::uint64_t>(bytes[7]) << 14 | static_cast<std::uint64_t>(bytes[8]) << 7 |
            static_cast<std::uint64_t>(bytes[9])) +
           10;
}

} // namespace

TEST(ID3v2Save, TagSizeAndPadding) {
    // 3 << 20 is 3145728 bytes.
    const std::string audio = test::fakeAudio(3 << 20); // more than one copy chunk
    // An expected size of 0 means the tag keeps the size it had. A missing, oversized or too small
    // tag is written at 4096 bytes.
    const struct {
        const char* name;
        std::string before;
        std::uint64_t expectedTagSize;
    } cases[] = {
        {"no tag: padded to 4096", "", 4096},
        {"2048-byte tag with room: keeps its size", id3v2Tag(3, frames(3, allFields()), 1800), 0},
        {"6000-byte tag: back to 4096", id3v2Tag(4, frames(4, allFields()), 5800), 4096},
        {"tag too small: padded to 4096", id3v2Tag(3, id3v2Frame(3, "TIT2", legacyText("x"))),
         4096},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("a.mp3", c.before + audio);
        ASSERT_TRUE(saveID3V2ToFile(path, fullRecord(), 936));
        const std::string bytes = test::readFile(path);
        const std::uint64_t size = c.expectedTagSize ? c.expectedTagSize : c.before.size();
        // The written header is version 2.3, revision 0, with no flags.
        EXPECT_EQ(bytes.substr(0, 6), std::string("ID3\x03\0\0", 6));
        EXPECT_EQ(tagSizeOf(bytes), size);
        ASSERT_EQ(bytes.size(), size + audio.size());
        // The audio must follow the tag directly and unchanged.
        EXPECT_TRUE(bytes.compare(size, std::string::npos, audio) == 0);
        const auto t = readTag(path);
        EXPECT_EQ(t.Size(), size);
        EXPECT_EQ(t.Title(), "七里香");
    }
}

TEST(ID3v2Save, RoundTripAndTextEncodings) {
    test::TempDir dir;
    const std::string path = dir.write("a.mp3", test::fakeAudio(1000));
    TID3V2Taglib rec = fullRecord();
    rec.Album = "Björk 😀 한국어";
    // The surrounding spaces and newline are trimmed before writing, as the raw COMM frame shows.
    rec.Comment = "  Comment \n";
    rec.Track = "5/12";
    rec.Disc = "1/2";
    rec.AlbumArtist = "群星";
    // Utf16 asks for UTF-16, yet texts that are all ASCII are still written as encoding 0.
    ASSERT_TRUE(saveID3V2ToFile(path, rec, 936, Id3v2TextEncoding::Utf16));
    const std::string bytes = test::readFile(path);
    // Plain ASCII as encoding 0, every other text as UTF-16 with a byte-order mark.
    EXPECT_NE(bytes.find(id3v2Frame(3, "TPE1", test::utf16Text("周杰伦"))), std::string::npos);
    EXPECT_NE(bytes.find(id3v2Frame(3, "TALB", test::utf16Text("Björk 😀 한국어"))),
              std::string::npos);
    EXPECT_NE(bytes.find(id3v2Frame(3, "COMM", test::legacyComment("eng", "", "Comment"))),
              std::string::npos);
    EXPECT_NE(bytes.find(id3v2Frame(3, "TRCK", legacyText("5/12"))), std::string::npos);
    EXPECT_NE(bytes.find(id3v2Frame(3, "TPOS", legacyText("1/2"))), std::string::npos);
    EXPECT_NE(bytes.find(id3v2Frame(3, "TPE2", test::utf16Text("群星"))), std::string::npos);

    const auto t = readTag(path);
    EXPECT_EQ(t.Version(), 3);
    EXPECT_EQ(t.Title(), "七里香");
    EXPECT_EQ(t.Artist(), "周杰伦");
    EXPECT_EQ(t.Album(), "Björk 😀 한국어");
    EXPECT_EQ(t.TrackNumber(), 5);
    EXPECT_EQ(t.Track(), (PartNumber{5, 12}));
    EXPECT_EQ(t.Disc(), (PartNumber{1, 2}));
    EXPECT_EQ(t.AlbumArtist(), "群星");
    EXPECT_EQ(t.Year(), "2004");
    EXPECT_EQ(t.Genre(), "Pop");
    EXPECT_EQ(t.Comment(), "Comment");
    EXPECT_EQ(t.Composer(), "Composer");
    EXPECT_EQ(t.Encoder(), "Encoder");
    EXPECT_EQ(t.Copyright(), "Copyright");
    EXPECT_EQ(t.Language(), "chi");
    EXPECT_EQ(t.Link(), "http://x.example/");

    // A comment and link outside the code page survive too; empty fields and track 0 are left out.
    TID3V2Taglib sparse;
    // Only Track, Comment and Link are set, and no encoding is passed.
    sparse.Valid = true;
    sparse.Track = "0";
    sparse.Comment = "한국어";
    sparse.Link = "http://例子.example/";
    ASSERT_TRUE(saveID3V2ToFile(path, sparse, 936));
    const auto s = readTag(path);
    EXPECT_EQ(s.Comment(), "한국어");
    EXPECT_EQ(s.Link(), "http://例子.example/");
    EXPECT_EQ(s.Title(), "");
    EXPECT_EQ(s.TrackNumber(), 0);
    // Track "0" writes no TRCK frame at all.
    EXPECT_EQ(test::readFile(path).find("TRCK"), std::string::npos);
}

TEST(ID3v2Save, KeepsFramesItDoesNotWrite) {
    // Encoding 0, MIME type, picture type 3, description "cover", then the data.
    const std::string picture =
        std::string("\0image/png\0\x03", 12) + std::string("cover\0", 6) + test::fakeAudio(3000);
    const std::string txxx = legacyText(std::string("MOOD\0calm", 9));
    const std::string chiComment = test::legacyComment("chi", "", "中文评论");
    const std::string itunes = test::legacyComment("eng", "iTunNORM", " 0000 0001");
    const std::string priv = std::string("owner\0\xFF\x00\xFF", 9);
    const std::string shopLink = legacyText(std::string("Shop\0http://shop.example/", 25));
    // Frames the writer does not manage (picture, user text, other comments, private data) are
    // mixed with frames it replaces, including two TIT2 and two WXXX frames.
    const std::string body =
        id3v2Frame(3, "APIC", picture) + id3v2Frame(3, "TIT2", legacyText("Old")) +
        id3v2Frame(3, "TXXX", txxx) + id3v2Frame(3, "COMM", chiComment) +
        id3v2Frame(3, "COMM", test::legacyComment("eng", "", "Old comment")) +
        id3v2Frame(3, "COMM", itunes) + id3v2Frame(3, "PRIV", priv) +
        id3v2Frame(3, "TPE2", legacyText("Band")) + id3v2Frame(3, "TIT2", legacyText("Older")) +
        id3v2Frame(3, "WXXX", shopLink) +
        id3v2Frame(3, "WXXX", legacyText(std::string("\0http://old.example/", 21)));
    test::TempDir dir;
    const std::string audio = test::fakeAudio(500);
    // 64 bytes of padding.
    const std::string path = dir.write("a.mp3", id3v2Tag(3, body, 64) + audio);
    // Of the three COMM frames, the one with language "eng" and an empty description is the one
    // read.
    ASSERT_EQ(readTag(path).Comment(), "Old comment");

    TID3V2Taglib rec = fullRecord();
    rec.Comment = "New comment";
    rec.AlbumArtist = "Band";
    ASSERT_TRUE(saveID3V2ToFile(path, rec, 936));
    const std::string bytes = test::readFile(path);
    // The Chinese comment, the comment described "iTunNORM" and the WXXX described "Shop" count as
    // other frames and stay byte-for-byte. TPE2 matches the record's album artist "Band".
    for (const std::string& kept :
         {id3v2Frame(3, "APIC", picture), id3v2Frame(3, "TXXX", txxx),
          id3v2Frame(3, "COMM", chiComment), id3v2Frame(3, "COMM", itunes),
          id3v2Frame(3, "PRIV", priv), id3v2Frame(3, "TPE2", legacyText("Band")),
          id3v2Frame(3, "WXXX", shopLink)}) {
        EXPECT_NE(bytes.find(kept), std::string::npos) << kept.substr(0, 4);
    }
    // The replaced comment, the older duplicate title and the link with an empty description are
    // gone.
    EXPECT_EQ(bytes.find("Old comment"), std::string::npos);
    EXPECT_EQ(bytes.find("Older"), std::string::npos);
    EXPECT_TRUE(bytes.substr(bytes.size() - audio.size()) == audio);
    const auto t = readTag(path);
    EXPECT_EQ(t.Comment(), "New comment");
    EXPECT_EQ(t.Link(), "http://x.example/");
    EXPECT_EQ(bytes.find("old.example"), std::string::npos);
    EXPECT_EQ(t.Title(), "七里香");

    // Saving again keeps the same frames once (no duplicates pile up).
    ASSERT_TRUE(saveID3V2ToFile(path, rec, 936));
    // A second save with the same record yields the same bytes.
    EXPECT_TRUE(test::readFile(path) == bytes);
}

TEST(ID3v2Save, OtherVersionsAreConvertedWhenKept) {
    test::TempDir dir;
    const std::string audio = test::fakeAudio(200);
    // 2.4: UTF-8 and UTF-16BE texts become UTF-16 with a mark; unsynchronised frames are stored
    // plain.
    const std::string unsyncPriv = std::string("o\0\xFF\xE0", 4);
    // "情绪\0平静" is 6 + 1 + 6 = 13 bytes of UTF-8.
    const std::string v24 =
        id3v2Frame(4, "TXXX", test::utf8Text(std::string("情绪\0平静", 13))) +
        id3v2Frame(4, "TPE3", test::utf16beText("乐队")) +
        id3v2Frame(4, "PRIV", test::unsynchronise(unsyncPriv), 0x0002) +
        id3v2Frame(4, "TDRC", legacyText("2004-05-06")) +
        id3v2Frame(4, "TSOP", legacyText("Sort"), 0x4000) + // discard when altered
        id3v2Frame(4, "TIT2", test::utf8Text("Old"));
    std::string path = dir.write("a.mp3", id3v2Tag(4, v24) + audio);
    ASSERT_TRUE(saveID3V2ToFile(path, fullRecord(), 936));
    std::string bytes = test::readFile(path);
    // The kept TXXX gets encoding 1 and a byte-order mark on both description and value, with a
    // two-byte terminator between them.
    const std::string txxx = std::string("\x01") + test::utf16Text("情绪").substr(1) +
                             std::string(2, '\0') + test::utf16Text("平静").substr(1);
    EXPECT_NE(bytes.find(id3v2Frame(3, "TXXX", txxx)), std::string::npos);
    EXPECT_NE(bytes.find(id3v2Frame(3, "TPE3", test::utf16Text("乐队"))), std::string::npos);
    // The PRIV body, flagged 0x0002 as unsynchronised, is stored with the inserted zero removed.
    EXPECT_NE(bytes.find(id3v2Frame(3, "PRIV", unsyncPriv)), std::string::npos);
    // TDRC keeps its 2.4 name and text inside the 2.3 tag.
    EXPECT_NE(bytes.find(id3v2Frame(3, "TDRC", legacyText("2004-05-06"))), std::string::npos);
    // TSOP carried the flag to discard the frame once the tag is altered, so the save drops it.
    EXPECT_EQ(bytes.find("TSOP"), std::string::npos);
    EXPECT_EQ(readTag(path).Title(), "七里香");

    // 2.2: frames get their 2.3 names; a picture gets a MIME type.
    const std::string pic22 = std::string("\0PNG\x03", 5) + std::string("c\0", 2) + "PIXELS";
    // The 2.2 picture has encoding 0, the three-letter format "PNG", type 3 and description "c".
    const std::string v22 = id3v2Frame(2, "PIC", pic22) + id3v2Frame(2, "TP3", legacyText("Band")) +
                            id3v2Frame(2, "XYZ", "unknown") +
                            id3v2Frame(2, "TT2", legacyText("Old"));
    path = dir.write("b.mp3", id3v2Tag(2, v22) + audio);
    ASSERT_TRUE(saveID3V2ToFile(path, fullRecord(), 936));
    bytes = test::readFile(path);
    // The format becomes the MIME type "image/png"; type, description and data follow unchanged.
    const std::string apic = std::string("\0image/png\0\x03", 12) + std::string("c\0PIXELS", 8);
    EXPECT_NE(bytes.find(id3v2Frame(3, "APIC", apic)), std::string::npos);
    EXPECT_NE(bytes.find(id3v2Frame(3, "TPE3", legacyText("Band"))), std::string::npos);
    // The unknown three-letter frame is dropped and the old TT2 is replaced.
    EXPECT_EQ(bytes.find("XYZ"), std::string::npos);
    EXPECT_EQ(bytes.find("Old"), std::string::npos);
    EXPECT_TRUE(bytes.substr(bytes.size() - audio.size()) == audio);
}

TEST(ID3v2Save, TrackAndDiscMustBeNumbers) {
    test::TempDir dir;
    const std::string original =
        id3v2Tag(3, id3v2Frame(3, "TIT2", legacyText("Keep"))) + test::fakeAudio(100);
    const std::string path = dir.write("a.mp3", original);
    // Each is refused for either field: a letter, a missing or non-numeric count, a missing
    // number, or a second slash. The file stays unchanged.
    for (const char* bad : {"A1", "x", "3/", "3/x", "/12", "1/2/3"}) {
        for (const bool disc : {false, true}) {
            TID3V2Taglib rec = fullRecord();
            (disc ? rec.Disc : rec.Track) = bad;
            EXPECT_FALSE(saveID3V2ToFile(path, rec, 936)) << bad;
            EXPECT_TRUE(test::readFile(path) == original);
        }
    }
    TID3V2Taglib rec = fullRecord();
    // 65539 = 65536 + 3, so the low 16 bits give track 3, and the spaces around 12 are trimmed.
    rec.Track = "65539/ 12 "; // low 16 bits
    rec.Disc = "0";           // none
    ASSERT_TRUE(saveID3V2ToFile(path, rec, 936));
    EXPECT_EQ(readTag(path).Track(), (PartNumber{3, 12}));
    EXPECT_EQ(test::readFile(path).find("TPOS"), std::string::npos);
}

TEST(ID3v2Save, TextEncodingChoice) {
    const auto utf16 = Id3v2TextEncoding::Utf16, legacy = Id3v2TextEncoding::Legacy;
    const std::string gbkTitle = "\xC6\xDF\xC0\xEF\xCF\xE3"; // 七里香
    struct Case {
        const char* name;
        Id3v2TextEncoding encoding;
        std::string oldFrames;
        const char* title;
        std::string expected; // the TIT2 content written
    };
    // Utf16 writes UTF-16 for any non-ASCII text, even over an old legacy frame. Legacy writes GBK
    // bytes only when the old TIT2 was not Unicode and the text fits code page 936; otherwise it
    // writes UTF-16.
    const Case cases[] = {
        {"UTF-16 by default", utf16, "", "七里香", test::utf16Text("七里香")},
        {"ASCII stays encoding 0", utf16, "", "Plain", legacyText("Plain")},
        {"UTF-16 over an old legacy frame", utf16, id3v2Frame(3, "TIT2", legacyText(gbkTitle)),
         "七里香", test::utf16Text("七里香")},
        {"legacy", legacy, "", "七里香", legacyText(gbkTitle)},
        {"legacy keeps a UTF-16 frame Unicode", legacy,
         id3v2Frame(3, "TIT2", test::utf16Text("旧")), "七里香", test::utf16Text("七里香")},
        {"legacy keeps a UTF-8 frame Unicode", legacy, id3v2Frame(3, "TIT2", test::utf8Text("旧")),
         "七里香", test::utf16Text("七里香")},
        {"legacy, outside the code page", legacy, "", "Björk 😀", test::utf16Text("Björk 😀")},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            dir.write("a.mp3", (c.oldFrames.empty() ? std::string() : id3v2Tag(3, c.oldFrames)) +
                                   test::fakeAudio(100));
        TID3V2Taglib rec;
        rec.Valid = true;
        rec.Title = c.title;
        // The comment gets the same text, so both frames follow the same rule.
        rec.Comment = c.title;
        ASSERT_TRUE(saveID3V2ToFile(path, rec, 936, c.encoding));
        const std::string bytes = test::readFile(path);
        EXPECT_NE(bytes.find(id3v2Frame(3, "TIT2", c.expected)), std::string::npos);
        EXPECT_EQ(readTag(path).Title(), c.title);
        EXPECT_EQ(readTag(path).Comment(), c.title);
    }
    // Comments follow the same rule: UTF-16 with an empty UTF-16 description.
    const std::string path = dir.write("b.mp3", test::fakeAudio(100));
    TID3V2Taglib rec;
    rec.Valid = true;
    rec.Comment = "中文评论";
    ASSERT_TRUE(saveID3V2ToFile(path, rec, 936, utf16));
    // Encoding 1, then "eng", then an empty description made of just the mark FF FE and a two-byte
    // NUL, then the text's mark and bytes.
    const std::string comment = std::string("\x01") + "eng" + std::string("\xFF\xFE\0\0", 4) +
                                test::utf16Text("中文评论").substr(1);
    EXPECT_NE(test::readFile(path).find(id3v2Frame(3, "COMM", comment)), std::string::npos);
}

TEST(ID3v2Remove, RemovesTheTagOnly) {
    test::TempDir dir;
    const std::string audio = test::fakeAudio(5000);
    TID3V2Taglib remove; // Valid false
    // A 2.3 tag with 10 bytes of padding, a 2.4 tag with the footer flag and its 10-byte footer,
    // and no tag. Each time only the audio may remain, so the footer goes with the tag.
    for (const std::string& before :
         {id3v2Tag(3, frames(3, allFields()), 10),
          id3v2Tag(4, frames(4, allFields()), 0, 0x10) + std::string("3DI\x04\0\x10\0\0\0\0", 10),
          std::string()}) {
        const std::string path = dir.write("a.mp3", before + audio);
        ASSERT_TRUE(saveID3V2ToFile(path, remove, 936));
        EXPECT_TRUE(test::readFile(path) == audio);
        EXPECT_FALSE(readTag(path).Exists());
    }
    // On a missing file, both removal and saving report failure.
    EXPECT_FALSE(saveID3V2ToFile(dir.file("missing.mp3"), remove, 936));
    EXPECT_FALSE(saveID3V2ToFile(dir.file("missing.mp3"), fullRecord(), 936));
}

TEST(ID3v2Save, FailureLeavesTheFileAsItWas) {
    test::TempDir dir;
    // 6000 bytes of padding plus 100000 bytes of audio put the file well above the 50000-byte
    // limit below.
    const std::string original =
        id3v2Tag(3, frames(3, allFields()), 6000) + test::fakeAudio(100000);
    const std::string path = dir.write("a.mp3", original);
    ::chmod(path.c_str(), 0604);
    {
        test::FileSizeLimit limit(50000); // the rewrite cannot finish
        const Result saved = saveID3V2ToFile(path, fullRecord(), 936);
        EXPECT_FALSE(saved);
        EXPECT_FALSE(saved.error.empty());
        // Under the limit, a removal through a default record fails too.
        EXPECT_FALSE(saveID3V2ToFile(path, TID3V2Taglib{}, 936));
    }
    EXPECT_TRUE(test::readFile(path) == original);
    // No other file may be left beside the original.
    EXPECT_TRUE(test::strayFiles(dir.path().string(), {"a.mp3"}).empty());

    ASSERT_TRUE(saveID3V2ToFile(path, fullRecord(), 936));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A later successful save keeps the 0604 mode.
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

TEST(ID3v2Save, UnwritableFileIsAReportedFailure) {
    test::TempDir dir;
    const std::string original = test::fakeAudio(500);
    const std::string path = dir.write("a.mp3", original);
    ::chmod(path.c_str(), 0444);
    // Mode 0444 makes the file read-only. The save is refused without changing the file or leaving
    // other files behind.
    EXPECT_FALSE(saveID3V2ToFile(path, fullRecord(), 936));
    EXPECT_TRUE(test::readFile(path) == original);
    EXPECT_TRUE(test::strayFiles(dir.path().string(), {"a.mp3"}).empty());
}
