/*
 * Checks how the library database is created, opened and upgraded. createTablesInDataFile builds
 * the tables inside an existing file. openMediaLibrary and openMediaLibraryFile check a file
 * before handing out a library. Opening an older schema version upgrades it. Each test first
 * points the data directory at a fresh TempDir with setDataDir, so the log file Larvessa.log lands
 * there.
 */
#include "library_fixture.h"

#include "core/schema.h"
#include "shared/data_dir.h"

#include <filesystem>

using namespace velmora;
using namespace velmora::test;

TEST(Schema, CreateTablesNeedsAnExistingRegularFile) {
    TempDir dir;
    setDataDir(dir.path().string());
    // The call neither creates a missing file nor accepts a directory in its place.
    EXPECT_FALSE(createTablesInDataFile(dir.file("missing.db")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.db")));
    std::filesystem::create_directory(dir.file("folder.db"));
    EXPECT_FALSE(createTablesInDataFile(dir.file("folder.db")));
}

TEST(Schema, CreatesTablesOnceAndRecordsTheVersion) {
    TempDir dir;
    setDataDir(dir.path().string());
    const std::string path = dir.file("SongInfo.db");
    // createDataFile makes the empty file that createTablesInDataFile requires.
    ASSERT_TRUE(createDataFile(path));
    ASSERT_TRUE(createTablesInDataFile(path));
    // A second run fails as a whole and leaves the first tables as they were.
    EXPECT_FALSE(createTablesInDataFile(path));
    auto db = Database::open(path);
    ASSERT_TRUE(db);
    Query v = db->prepare("PRAGMA user_version");
    ASSERT_TRUE(v.next());
    EXPECT_EQ(v.integer(0), kSchemaVersion);
    Query t = db->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                          "('Album','Artist','Category','CategoryData','SongList')");
    ASSERT_TRUE(t.next());
    EXPECT_EQ(t.integer(0), 5);
    Query wal = db->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(wal.next());
    // The journal mode is stored in the file, so a new connection also reports "wal".
    EXPECT_EQ(wal.text(0), "wal");
}

TEST_F(LibraryTest, RowDefaultsAndIdentifiersInInsertionOrder) {
    db->execute("INSERT INTO SongList(SongName) VALUES('a'); INSERT INTO SongList(SongName) "
                "VALUES('b')");
    // "1:000000011" reads as ID 1, then 0 for each of ArtistID, AlbumID, BitRate, FileSize,
    // TimeLength, ID3 and IsFavor, then 1 and 1 because CustomTag and LyricFile are both NULL.
    EXPECT_EQ(column("SELECT ID || ':' || ArtistID || AlbumID || BitRate || FileSize || TimeLength "
                     "|| ID3 || IsFavor || (CustomTag IS NULL) || (LyricFile IS NULL) FROM "
                     "SongList ORDER BY ID"),
              (std::vector<std::string>{"1:000000011", "2:000000011"}));
    // Identifiers of deleted rows are not handed out again.
    db->execute("DELETE FROM SongList WHERE ID = 2; INSERT INTO SongList(SongName) VALUES('c')");
    // Row 2 was deleted before 'c' went in, yet 'c' gets 3 and not 2.
    EXPECT_EQ(scalar("SELECT MAX(ID) FROM SongList"), "3");
    db->execute("DELETE FROM SongList");
}

TEST(Schema, OpenRefusesFilesItCannotUse) {
    TempDir dir;
    setDataDir(dir.path().string());
    std::string error;
    // Not a database at all.
    dir.write("junk/SongInfo.db", std::string(4096, 'x'));
    EXPECT_FALSE(openMediaLibrary(dir.file("junk"), &error));
    EXPECT_FALSE(error.empty());
    // A library of a newer release.
    {
        auto db = openMediaLibrary(dir.file("newer"), &error);
        ASSERT_TRUE(db) << error;
        // A user_version above kSchemaVersion marks the file as written by a newer release, and
        // the error must say so.
        db->execute("PRAGMA user_version=99");
    }
    error.clear();
    EXPECT_FALSE(openMediaLibrary(dir.file("newer"), &error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
    // An SQLite file of some other program.
    {
        auto db = Database::open(dir.file("other.db"));
        db->execute("CREATE TABLE SongList(x)");
    }
    // A table named SongList alone does not make the file a library, so it is refused.
    EXPECT_FALSE(openMediaLibraryFile(dir.file("other.db"), &error));
    // And a fresh folder gets a new library.
    std::filesystem::create_directory(dir.file("fresh"));
    EXPECT_TRUE(openMediaLibrary(dir.file("fresh"), &error)) << error;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("fresh/SongInfo.db")));
}

TEST(Schema, AFailingStatementLeavesNoTableOfTheBatch) {
    TempDir dir;
    setDataDir(dir.path().string());
    const std::string path = dir.file("SongInfo.db");
    // The SongList already present makes the batch fail partway through.
    Database::open(path)->execute("CREATE TABLE SongList(x)"); // makes the SongList statement fail
    EXPECT_FALSE(createTablesInDataFile(path));
    auto db = Database::open(path);
    Query q = db->prepare("SELECT group_concat(name) FROM sqlite_master");
    ASSERT_TRUE(q.next());
    // Only the SongList that was there before remains, so tables created earlier in the batch were
    // rolled back.
    EXPECT_EQ(q.text(0), "SongList");
    EXPECT_NE(readFile(dir.file("Larvessa.log")).find("CREATE TABLE SongList"), std::string::npos);
}

TEST(Schema, ALibraryOfVersion3GetsTheFileSystemTable) {
    TempDir dir;
    setDataDir(dir.path().string());
    {
        auto v3 = openMediaLibrary(dir.path().string());
        ASSERT_TRUE(v3);
        // Turns the fresh library back into a version 3 one: no FileSystem table, an extra index
        // on FilePath, user_version 3, and one favourite song to carry through the upgrade.
        v3->execute("INSERT INTO SongList(SongName, IsFavor) VALUES('kept', 1);"
                    "DROP TABLE FileSystem; CREATE INDEX indexFilePath ON SongList(FilePath);"
                    "PRAGMA user_version=3");
    }
    // Opening the library again runs the upgrade.
    auto db = openMediaLibrary(dir.path().string());
    ASSERT_TRUE(db);
    Query q = db->prepare("SELECT (SELECT COUNT(*) FROM FileSystem), (SELECT user_version FROM "
                          "pragma_user_version), (SELECT SongName || IsFavor FROM SongList)");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.integer(0), 0);
    EXPECT_EQ(q.integer(1), kSchemaVersion);
    EXPECT_EQ(q.text(2), "kept1");
    // The upgrade also drops indexFilePath.
    EXPECT_FALSE(db->prepare("SELECT 1 FROM sqlite_master WHERE name='indexFilePath'").next());
}
