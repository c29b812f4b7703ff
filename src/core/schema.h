// The media database file: its tables, its schema version and opening the library of a data
// folder.
#pragma once

#include "database.h"

#include <memory>
#include <string>

namespace velmora {

// The layout version written to PRAGMA user_version; later releases migrate from it.
// 2: the undo journal; 3: the journal keeps replaced tag bytes, file identities and parked files;
// 4: the file systems songs were added from
inline constexpr int kSchemaVersion = 4;
inline constexpr const char* kDatabaseFileName = "SongInfo.db";

// Creates an empty data file at `path` (nothing happens when one exists). False when it cannot.
bool createDataFile(const std::string& path);

// Creates the tables and indexes in the existing file at `path` in one transaction, with a
// connection of its own. False (and nothing created) when the path is not a regular file, the
// file cannot be opened or any statement fails, for instance because the tables already exist.
bool createTablesInDataFile(const std::string& path);

// Full path of the library file of a data folder.
std::string databasePath(const std::string& dataDir);

// Opens the library of `dataDir`, creating the file and its tables when missing, and checks the
// schema version. Nothing (with the reason in `error`) when the file cannot be used, for
// instance when it was written by a newer release.
std::unique_ptr<Database> openMediaLibrary(const std::string& dataDir,
                                           std::string* error = nullptr);

// The layout version the file records (0 for a new file).
int schemaVersion(Database& db);

// Opens the library of `dataDir` for reading only when it needs nothing written: the file
// exists, has the current schema and no journal entry needs the repair. Nothing otherwise (nothing
// printed or logged): the caller then goes the way of openMediaLibrary, which creates or migrates.
// Made for one short run of queries (its page cache is small).
std::unique_ptr<Database> openCurrentMediaLibrary(const std::string& dataDir);

// True when an entry of the undo journal may need the repair of interrupted runs (a run or an
// undo that did not finish, or one still going): one indexed look-up, no write. A library that
// needs it is not opened for reading only.
bool journalNeedsRepair(Database& db);

// Opens the library file at `path` the same way.
std::unique_ptr<Database> openMediaLibraryFile(const std::string& path,
                                               std::string* error = nullptr);

} // namespace velmora
