/*
 * Implements the library test fixture. Each test gets a fresh library in its own temporary folder,
 * helpers to build, store and query song records, and a check after the test that the library's
 * tables still refer to each other correctly.
 */
#include "library_fixture.h"

#include "core/media_store.h"
#include "core/schema.h"
#include "shared/data_dir.h"

namespace velmora::test {

void LibraryTest::SetUp() {
    // The data folder is set before the open, so files written there, such as the error log, land
    // in the test's folder.
    setDataDir(dir.path().string()); // the error log goes into the test's folder
    std::string error;
    db = openMediaLibrary(dir.path().string(), &error);
    ASSERT_TRUE(db) << error;
}

void LibraryTest::TearDown() {
    // The consistency check runs only if SetUp opened a library, and it runs before the connection
    // is released.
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
    // With no file name given, the title plus '.mp3' is used, so song('kept') is stored as
    // kept.mp3 under /music.
    m.FileName = file.empty() ? title + ".mp3" : file;
    m.FileType = m.MusicType = "mp3";
    m.BitRate = 128.4;
    m.FileSize = 4000;
    m.TimeLength = 180000;
    m.TagType = kTagID3v2;
    m.Valid = true;
    return m;
}

// m is taken by value because saveMediaToDB fills its FileID. Whatever FileID then holds is
// returned, even when the store failed and the test is marked failed.
std::string LibraryTest::store(TMediaInfo m) {
    EXPECT_TRUE(saveMediaToDB(*db, m)) << m.FilePath << "/" << m.FileName;
    return m.FileID;
}

std::string LibraryTest::scalar(const std::string& sql) {
    Query q = db->prepare(sql);
    // Only the first row's first column is read; when there is no row, the result is an empty
    // string.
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
    // Besides SQLite's own integrity check, each song's nonzero artist and album must exist, and
    // each artist and album must be used by some song. Each category link must also name an
    // existing song and an existing category.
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

} // namespace velmora::test
