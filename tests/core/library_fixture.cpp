#include "library_fixture.h"

#include "core/media_store.h"
#include "core/schema.h"
#include "shared/data_dir.h"

namespace velmora::test {

void LibraryTest::SetUp() {
    setDataDir(dir.path().string()); // the error log goes into the test's folder
    std::string error;
    db = openMediaLibrary(dir.path().string(), &error);
    ASSERT_TRUE(db) << error;
}

void LibraryTest::TearDown() {
    if (db) expectConsistent();
    db.reset();
}

TMediaInfo LibraryTest::song(const std::string& title, const std::string& artist,
                             const std::string& album, const std::string& path,
                             const std::string& file) {
    TMediaInfo m;
    m.Title = title;
    m.Artist = artist;
    m.Album = album;
    m.FilePath = path;
    m.FileName = file.empty() ? title + ".mp3" : file;
    m.FileType = m.MusicType = "mp3";
    m.BitRate = 128.4;
    m.FileSize = 4000;
    m.TimeLength = 180000;
    m.TagType = kTagID3v2;
    m.Valid = true;
    return m;
}

std::string LibraryTest::store(TMediaInfo m) {
    EXPECT_TRUE(saveMediaToDB(*db, m)) << m.FilePath << "/" << m.FileName;
    return m.FileID;
}

std::string LibraryTest::scalar(const std::string& sql) {
    Query q = db->prepare(sql);
    return q.next() ? q.text(0) : std::string();
}

std::vector<std::string> LibraryTest::column(const std::string& sql) {
    std::vector<std::string> out;
    Query q = db->prepare(sql);
    while (q.next())
        out.push_back(q.text(0));
    return out;
}

void LibraryTest::expectConsistent() {
    EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList WHERE ArtistID <> 0 AND ArtistID NOT IN "
                     "(SELECT ID FROM Artist)"),
              "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList WHERE AlbumID <> 0 AND AlbumID NOT IN "
                     "(SELECT ID FROM Album)"),
              "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Artist WHERE ID NOT IN (SELECT ArtistID FROM SongList)"),
              "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Album WHERE ID NOT IN (SELECT AlbumID FROM SongList)"),
              "0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CategoryData WHERE MediaID NOT IN (SELECT ID FROM "
                     "SongList) OR CategoryID NOT IN (SELECT ID FROM Category)"),
              "0");
}

namespace {

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string syncsafe(std::uint32_t v) {
    return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
            static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

// A text frame in UTF-16 with a byte-order mark, so any text survives.
std::string textFrame(const char* id, const std::string& utf8) {
    std::string body = "\x01\xFF\xFE";
    for (size_t i = 0; i < utf8.size();) {
        // Decode UTF-8 into UTF-16LE.
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp;
        int n;
        if (c < 0x80)
            cp = c, n = 1;
        else if (c < 0xE0)
            cp = c & 0x1F, n = 2;
        else if (c < 0xF0)
            cp = c & 0x0F, n = 3;
        else
            cp = c & 0x07, n = 4;
        for (int k = 1; k < n && i + k < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        auto unit = [&](std::uint32_t u) {
            body += static_cast<char>(u & 0xFF);
            body += static_cast<char>(u >> 8);
        };
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return std::string(id, 4) + be32(static_cast<std::uint32_t>(body.size())) +
           std::string(2, '\0') + body;
}

} // namespace

std::string makeMp3(const std::string& title, const std::string& artist, const std::string& album,
                    int frames) {
    std::string tag;
    if (!title.empty()) tag += textFrame("TIT2", title);
    if (!artist.empty()) tag += textFrame("TPE1", artist);
    if (!album.empty()) tag += textFrame("TALB", album);
    std::string out = "ID3\x03";
    out += std::string(2, '\0');
    out += syncsafe(static_cast<std::uint32_t>(tag.size()));
    out += tag;
    // MPEG-1 Layer III, 128 kbit/s, 44100 Hz, no padding, joint stereo: 417 bytes a frame.
    const std::string header = "\xFF\xFB\x90\x64";
    for (int i = 0; i < frames; ++i)
        out += header + std::string(413, '\0');
    return out;
}

} // namespace velmora::test
