// Reading the schema version, and opening a library that needs no change. Apart from schema.cpp
// (which creates and migrates with the undo journal's tables), so that a reader can link it
// without the rest of the core.
#include "schema.h"

#include <sys/stat.h>

#include <filesystem>

namespace velmora {

std::string databasePath(const std::string& dataDir) {
    return (std::filesystem::path(dataDir) / kDatabaseFileName).string();
}

int schemaVersion(Database& db) {
    Query q = db.prepare("PRAGMA user_version");
    return q.next() ? static_cast<int>(q.integer(0)) : 0;
}

bool journalNeedsRepair(Database& db) {
    Query q = db.prepare("SELECT 1 FROM JournalEntry WHERE State IN (0, 3) LIMIT 1");
    return q.next();
}

std::unique_ptr<Database> openCurrentMediaLibrary(const std::string& dataDir) {
    const std::string path = databasePath(dataDir);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    std::unique_ptr<Database> db = Database::open(path, nullptr, Database::Mode::ReadExisting);
    try {
        if (db && schemaVersion(*db) == kSchemaVersion && !journalNeedsRepair(*db)) {
            // A one-off reader scans each page once: a small cache recycles its page buffers
            // instead of touching new memory for every page read (a page fault each, which
            // cost more than the read itself; a count over 100,000 songs makes half as many).
            db->execute("PRAGMA cache_size=-256");
            return db;
        }
    } catch (const DbError&) {
    }
    return nullptr;
}

} // namespace velmora
