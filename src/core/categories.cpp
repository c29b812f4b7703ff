/*
 * Carries out category and favourite changes on the library. Each public function parses its
 * identifiers first and returns Rejected without touching the database on bad input, then runs its
 * checks and writes inside guarded, which opens a transaction and commits only a Done result.
 * Other results leave the transaction uncommitted, and a DbError is logged with its SQL and turned
 * into Busy or DatabaseError.
 */
#include "categories.h"

#include "text_rules.h"

#include "shared/utils.h"

#include <functional>

namespace velmora {
namespace {

// Runs one change as a transaction, committed only when it is done.
ChangeResult guarded(Database& db, const std::function<ChangeReason()>& change) {
    // The Transaction lives inside the try, so an early return or a throw ends its scope without a
    // commit.
    try {
        Transaction tx(db);
        const ChangeReason r = change();
        if (r != ChangeReason::Done) return r;
        tx.commit();
        return r;
    } catch (const DbError& e) {
        return failedChange(e, "sql:" + e.sql() + " ");
    }
}

// Binds `a` as the first parameter and `b` as the second only when `two` is set; true when the
// query yields at least one row.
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

// IS NOT also matches a NULL IsFavor, so an unset mark counts as a change. When no row changed, a
// second lookup tells a song already in that state (NothingToDo) from a missing song (NotFound).
ChangeResult setFavor(Database& db, const std::string& mediaID, int mark) {
    const auto media = text::parseId(mediaID);
    if (!media) return ChangeReason::Rejected;
    return guarded(db, [&] {
        db.prepare("UPDATE SongList SET IsFavor = ? WHERE ID = ? AND IsFavor IS NOT ?")
            .bindAll(mark, *media, mark)
            .run();
        if (db.changes() == 1) return ChangeReason::Done;
        return exists(db, "SELECT ID FROM SongList WHERE ID = ?", *media)
                   ? ChangeReason::NothingToDo
                   : ChangeReason::NotFound;
    });
}

} // namespace

ChangeResult AddCategory(Database& db, const std::string& rawName, std::string& id) {
    const std::string name(text::trim(rawName));
    if (name.empty()) return ChangeReason::Rejected;
    return guarded(db, [&] {
        // The name check runs inside the same transaction as the insert.
        if (nameInUse(db, name)) return ChangeReason::Rejected;
        db.prepare("INSERT INTO Category(CategoryName) VALUES(?)").bindAll(name).run();
        id = std::to_string(db.lastInsertId());
        return ChangeReason::Done;
    });
}

ChangeResult UpdateCategory(Database& db, const std::string& rawName, const std::string& rawID) {
    const std::string name(text::trim(rawName));
    const auto id = text::parseId(rawID);
    if (name.empty() || !id) return ChangeReason::Rejected;
    return guarded(db, [&] {
        if (!exists(db, "SELECT ID FROM Category WHERE ID = ?", *id)) return ChangeReason::NotFound;
        // Renaming to its current name also gives Rejected, because nameInUse finds the category
        // itself.
        if (nameInUse(db, name)) return ChangeReason::Rejected;
        db.prepare("UPDATE Category SET CategoryName = ? WHERE ID = ?").bindAll(name, *id).run();
        return ChangeReason::Done;
    });
}

ChangeResult DeleteCategory(Database& db, const std::string& rawID) {
    const auto id = text::parseId(rawID);
    if (!id) return ChangeReason::Rejected;
    return guarded(db, [&] {
        if (!exists(db, "SELECT ID FROM Category WHERE ID = ?", *id)) return ChangeReason::NotFound;
        // Memberships are deleted before the category row, both in one transaction.
        db.prepare("DELETE FROM CategoryData WHERE CategoryID = ?").bindAll(*id).run();
        db.prepare("DELETE FROM Category WHERE ID = ?").bindAll(*id).run();
        return ChangeReason::Done;
    });
}

ChangeResult AddMediaToCategory(Database& db, const std::string& categoryID,
                                const std::string& mediaID) {
    const auto cat = text::parseId(categoryID);
    const auto media = text::parseId(mediaID);
    if (!cat || !media) return ChangeReason::Rejected;
    return guarded(db, [&] {
        if (!exists(db, "SELECT ID FROM Category WHERE ID = ?", *cat) ||
            !exists(db, "SELECT ID FROM SongList WHERE ID = ?", *media))
            return ChangeReason::NotFound;
        // A membership already present gives NothingToDo instead of a second row.
        if (exists(db, "SELECT MediaID FROM CategoryData WHERE CategoryID = ? AND MediaID = ?",
                   *cat, *media, true))
            return ChangeReason::NothingToDo;
        db.prepare("INSERT INTO CategoryData(CategoryID, MediaID) VALUES(?, ?)")
            .bindAll(*cat, *media)
            .run();
        return ChangeReason::Done;
    });
}

ChangeResult DeleteMediaFromCategory(Database& db, const std::string& categoryID,
                                     const std::string& mediaID) {
    const auto cat = text::parseId(categoryID);
    const auto media = text::parseId(mediaID);
    if (!cat || !media) return ChangeReason::Rejected;
    return guarded(db, [&] {
        db.prepare("DELETE FROM CategoryData WHERE CategoryID = ? AND MediaID = ?")
            .bindAll(*cat, *media)
            .run();
        // No existence checks here: a missing category, a missing song and a non-member all give
        // NothingToDo.
        return db.changes() == 1 ? ChangeReason::Done : ChangeReason::NothingToDo;
    });
}

ChangeResult AddMediaToFavor(Database& db, const std::string& mediaID) {
    return setFavor(db, mediaID, 1);
}

ChangeResult DeleteMediaFromFavor(Database& db, const std::string& mediaID) {
    return setFavor(db, mediaID, 0);
}

} // namespace velmora
