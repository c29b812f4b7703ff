#include "schema.h"

#include "file_systems.h"
#include "journal.h"

#include "shared/utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace velmora {
namespace {

// Names and sort orders that users read ignore the case of Latin letters ("Beatles" and
// "beatles" are one artist); file paths and names keep the file system's exact spelling.
// AUTOINCREMENT keeps identifiers of deleted rows from being handed out again.
const char* const kCreateStatements[] = {
    "CREATE TABLE Album(ID INTEGER PRIMARY KEY AUTOINCREMENT, AlbumName TEXT COLLATE NOCASE, "
    "FirstLetter TEXT)",
    "CREATE INDEX indexAlbumFirstLetter ON Album(FirstLetter)",
    "CREATE UNIQUE INDEX indexAlbumName ON Album(AlbumName)",
    "CREATE TABLE Category(ID INTEGER PRIMARY KEY AUTOINCREMENT, CategoryName TEXT COLLATE NOCASE)",
    "CREATE UNIQUE INDEX indexCategoryName ON Category(CategoryName)",
    "CREATE TABLE CategoryData(CategoryID INTEGER NOT NULL, MediaID INTEGER NOT NULL, "
    "PRIMARY KEY(CategoryID, MediaID))",
    "CREATE INDEX indexCategoryMedia ON CategoryData(MediaID, CategoryID)",
    "CREATE TABLE Artist(ID INTEGER PRIMARY KEY AUTOINCREMENT, ArtistName TEXT COLLATE NOCASE, "
    "FirstLetter TEXT)",
    "CREATE INDEX indexArtistFirstLetter ON Artist(FirstLetter)",
    "CREATE UNIQUE INDEX indexArtistName ON Artist(ArtistName)",
    "CREATE TABLE SongList(ID INTEGER PRIMARY KEY AUTOINCREMENT, SongName TEXT COLLATE NOCASE, "
    "ArtistID INTEGER NOT NULL DEFAULT 0, AlbumID INTEGER NOT NULL DEFAULT 0, FilePath TEXT, "
    "FileName TEXT, BitRate INTEGER DEFAULT 0, FileSize INTEGER DEFAULT 0, "
    "TimeLength INTEGER DEFAULT 0, ID3 INTEGER DEFAULT 0, MusicType TEXT COLLATE NOCASE, "
    "CustomTag TEXT, IsFavor INTEGER DEFAULT 0, LyricFile TEXT)",
    "CREATE INDEX indexArtistID ON SongList(ArtistID)",
    "CREATE INDEX indexAlbumID ON SongList(AlbumID)",
    "CREATE INDEX indexIsFavor ON SongList(IsFavor)",
    "CREATE UNIQUE INDEX indexSongFile ON SongList(FilePath, FileName)",
};

// Runs the create statements and records the version, inside the caller's transaction.
void createTables(Database& db) {
    for (const char* sql : kCreateStatements)
        db.execute(sql);
    createJournalTables(db);
    createFileSystemTable(db);
    db.execute("PRAGMA user_version=" + std::to_string(kSchemaVersion));
}

bool hasTables(Database& db) {
    Query q = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name='SongList'");
    return q.next();
}

} // namespace

bool createDataFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool createTablesInDataFile(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::string error;
    std::unique_ptr<Database> db = Database::open(path, &error);
    if (!db) {
        writeLog(3, "Error On Connect to DB:" + error);
        return false;
    }
    try {
        Transaction tx(*db);
        createTables(*db);
        tx.commit();
        return true;
    } catch (const DbError& e) {
        writeLog(3, e.sql() + ":" + e.what());
        return false;
    }
}

std::unique_ptr<Database> openMediaLibrary(const std::string& dataDir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dataDir, ec);
    return openMediaLibraryFile(databasePath(dataDir), error);
}

std::unique_ptr<Database> openMediaLibraryFile(const std::string& path, std::string* error) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        if (error) *error = path + " is not a regular file";
        return nullptr;
    }
    std::string why;
    std::unique_ptr<Database> db = Database::open(path, &why);
    if (!db) {
        writeLog(3, "Error On Connect to DB:" + why);
        if (error) *error = "cannot open " + path + ": " + why;
        return nullptr;
    }
    try {
        if (schemaVersion(*db) == kSchemaVersion) return db; // the usual case: nothing to write
        // Checked again under the write lock, so two processes starting on a new library at the
        // same time create the tables once.
        Transaction tx(*db);
        const int version = schemaVersion(*db);
        if (version > kSchemaVersion) {
            if (error)
                *error = path + " was written by a newer release (schema " +
                         std::to_string(version) + ")";
            return nullptr;
        }
        if (version == 0) {
            if (hasTables(*db)) {
                if (error) *error = path + " is not a library of this program";
                return nullptr;
            }
            createTables(*db);
        } else {
            // Every older table stays as it is: the journal came in version 2 and grew in 3, the
            // file systems came in 4.
            migrateJournalTables(*db, version);
            if (version < 4) {
                createFileSystemTable(*db);
                // indexSongFile(FilePath, FileName) serves every look-up by folder; a second
                // index on FilePath only slowed each song's store.
                db->execute("DROP INDEX IF EXISTS indexFilePath");
            }
            db->execute("PRAGMA user_version=" + std::to_string(kSchemaVersion));
        }
        tx.commit();
    } catch (const DbError& e) {
        writeLog(3, e.sql() + ":" + e.what());
        if (error) *error = "cannot use " + path + ": " + e.what();
        return nullptr;
    }
    return db;
}

} // namespace velmora
