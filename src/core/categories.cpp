#include "categories.h"

#include "text_rules.h"

#include "shared/utils.h"

#include <functional>

namespace velmora {
namespace {

// Runs one change as a transaction; a database error is logged and gives false.
bool guarded(Database& db, const std::function<bool()>& change) {
    try {
        Transaction tx(db);
        if (!change()) return false;
        tx.commit();
        return true;
    } catch (const DbError& e) {
        writeLog(3, "sql:" + e.sql() + " :" + e.what());
        return false;
    }
}

bool exists(Database& db, const char* sql, std::int64_t a, std::int64_t b = 0, bool two = false) {
    Query q = db.prepare(sql);
    q.bind(1, a);
    if (two) q.bind(2, b);
    return q.next();
}

bool nameInUse(Database& db, const std::string& name) {
    Query q = db.prepare("SELECT ID FROM Category WHERE CategoryName = ?");
    q.bindAll(name);
    return q.next();
}

bool setFavor(Database& db, const std::string& mediaID, int mark) {
    const auto media = text::parseId(mediaID);
    if (!media) return false;
    return guarded(db, [&] {
        db.prepare("UPDATE SongList SET IsFavor = ? WHERE ID = ? AND IsFavor IS NOT ?")
            .bindAll(mark, *media, mark)
            .run();
        return db.changes() == 1;
    });
}

} // namespace

bool AddCategory(Database& db, const std::string& rawName, std::string& id) {
    const std::string name = text::trim(rawName);
    if (name.empty()) return false;
    return guarded(db, [&] {
        if (nameInUse(db, name)) return false;
        db.prepare("INSERT INTO Category(CategoryName) VALUES(?)").bindAll(name).run();
        id = std::to_string(db.lastInsertId());
        return true;
    });
}

bool UpdateCategory(Database& db, const std::string& rawName, const std::string& rawID) {
    const std::string name = text::trim(rawName);
    const auto id = text::parseId(rawID);
    if (name.empty() || !id) return false;
    return guarded(db, [&] {
        if (nameInUse(db, name)) return false;
        db.prepare("UPDATE Category SET CategoryName = ? WHERE ID = ?").bindAll(name, *id).run();
        return db.changes() == 1;
    });
}

bool DeleteCategory(Database& db, const std::string& rawID) {
    const auto id = text::parseId(rawID);
    if (!id) return false;
    return guarded(db, [&] {
        if (!exists(db, "SELECT ID FROM Category WHERE ID = ?", *id)) return false;
        db.prepare("DELETE FROM CategoryData WHERE CategoryID = ?").bindAll(*id).run();
        db.prepare("DELETE FROM Category WHERE ID = ?").bindAll(*id).run();
        return true;
    });
}

bool AddMediaToCategory(Database& db, const std::string& categoryID, const std::string& mediaID) {
    const auto cat = text::parseId(categoryID);
    const auto media = text::parseId(mediaID);
    if (!cat || !media) return false;
    return guarded(db, [&] {
        if (!exists(db, "SELECT ID FROM Category WHERE ID = ?", *cat) ||
            !exists(db, "SELECT ID FROM SongList WHERE ID = ?", *media) ||
            exists(db, "SELECT MediaID FROM CategoryData WHERE CategoryID = ? AND MediaID = ?",
                   *cat, *media, true))
            return false;
        db.prepare("INSERT INTO CategoryData(CategoryID, MediaID) VALUES(?, ?)")
            .bindAll(*cat, *media)
            .run();
        return true;
    });
}

bool DeleteMediaFromCategory(Database& db, const std::string& categoryID,
                             const std::string& mediaID) {
    const auto cat = text::parseId(categoryID);
    const auto media = text::parseId(mediaID);
    if (!cat || !media) return false;
    return guarded(db, [&] {
        db.prepare("DELETE FROM CategoryData WHERE CategoryID = ? AND MediaID = ?")
            .bindAll(*cat, *media)
            .run();
        return db.changes() == 1;
    });
}

bool AddMediaToFavor(Database& db, const std::string& mediaID) {
    return setFavor(db, mediaID, 1);
}

bool DeleteMediaFromFavor(Database& db, const std::string& mediaID) {
    return setFavor(db, mediaID, 0);
}

} // namespace velmora
