/*
 * Reads the library back out for counting, listing and browsing. Song records come from
 * streamMedia, which builds one where clause from a search condition, runs a song statement and a
 * category statement over it, and merges their rows as they stream into records handed out by a
 * caller's slot. The list, one-at-a-time and by-identifier reads differ only in the slot they give
 * and whether visiting stops. Browse lists run one fixed statement each through visitRows, either
 * collected into a vector or handed on row by row. A DbError is logged and turned into false, -1
 * or an empty result.
 */
#include "media_query.h"

#include "shared/utils.h"

#include <algorithm>
#include <limits>

namespace velmora {
namespace {

// Left joins keep songs whose ArtistID or AlbumID names no row (0 for a blank name), with null
// names; the where clause's SQL is appended right after the trailing WHERE.
const char* const kFrom = " FROM (SongList LEFT JOIN Artist ON Artist.ID = SongList.ArtistID)"
                          " LEFT JOIN Album ON Album.ID = SongList.AlbumID WHERE ";

// Clamps instead of wrapping: 3000000000 gives 2147483647, and -3000000000 gives -2147483648.
std::int32_t toInt32(std::int64_t v) {
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Binds the clause's values to consecutive parameters from `first`; every statement here holds the
// clause once with no earlier parameter, so the default 1 fits each.
void bindWhere(Query& q, const WhereClause& w, int first = 1) {
    for (size_t i = 0; i < w.values.size(); ++i)
        q.bind(first + static_cast<int>(i), w.values[i]);
}

// Rows and their category lists come from two statements ordered by song identifier and are
// merged as they stream: two statements in all, however many songs match. Each row is written
// into the record `slot` hands out (a list's new last element, or one reused record).
bool streamMedia(Database& db, const TSearchConditon& condition,
                 const std::function<TMediaInfo&()>& slot,
                 const std::function<bool(TMediaInfo&)>& visit) {
    // Both statements embed the same clause, so the category statement's subquery selects the very
    // songs the song statement returns.
    const WhereClause where = buildWhereClause(condition);
    const std::string songsSql =
        std::string("SELECT SongList.ID, SongList.SongName, Artist.ArtistName, Album.AlbumName, "
                    "SongList.FilePath, SongList.FileName, SongList.BitRate, SongList.FileSize, "
                    "SongList.TimeLength, SongList.ID3, SongList.MusicType, SongList.LyricFile, "
                    "SongList.IsFavor") +
        kFrom + where.sql + " ORDER BY SongList.ID";
    const std::string categoriesSql =
        std::string("SELECT MediaID, CategoryID FROM CategoryData WHERE MediaID IN "
                    "(SELECT SongList.ID") +
        kFrom + where.sql + ") ORDER BY MediaID, CategoryID";
    try {
        ReadSnapshot snapshot(db); // one view of the library for both statements
        Query songs = db.prepare(songsSql);
        bindWhere(songs, where);
        Query categories = db.prepare(categoriesSql);
        bindWhere(categories, where);
        // The category cursor is primed one row ahead; haveCategory is false once it has no row
        // left.
        bool haveCategory = categories.next();
        while (songs.next()) {
            TMediaInfo& m = slot();
            const std::int64_t id = songs.integer(0);
            m.FileID = std::to_string(id);
            m.Title = songs.text(1);
            m.Artist = songs.text(2);
            m.Album = songs.text(3);
            m.FilePath = songs.text(4);
            m.FileName = songs.text(5);
            m.BitRate = songs.real(6);
            // A negative stored size is read as 0.
            m.FileSize = std::max<std::int64_t>(songs.integer(7), 0);
            m.TimeLength = toInt32(songs.integer(8));
            m.TagType = toInt32(songs.integer(9));
            m.MusicType = songs.text(10);
            // FileType is not a column of its own: it repeats MusicType.
            m.FileType = m.MusicType;
            m.LyricFile = songs.text(11);
            m.IsFavor = songs.text(12);
            m.Valid = true;
            // Both cursors run in ascending song identifier, so one pass joins them: with songs 3
            // and 5 and category rows (3,1), (3,4), (5,2), song 3 gets "1, 4" and song 5 gets "2".
            // Category is appended to, so every slot must hand out an empty record, as all three
            // callers do.
            while (haveCategory && categories.integer(0) < id)
                haveCategory = categories.next();
            while (haveCategory && categories.integer(0) == id) {
                if (!m.Category.empty()) m.Category += ", ";
                m.Category += std::to_string(categories.integer(1));
                haveCategory = categories.next();
            }
            // Stopping early is not a failure: the function still returns true.
            if (!visit(m)) break;
        }
        return true;
    } catch (const DbError& e) {
        writeLog(3, e.sql() + ":" + e.what());
        return false;
    }
}

// Hands each row of a list (a text, with an identifier when `withId`) to `visit` as it is read.
bool visitRows(Database& db, const char* sql, const std::string* letter, bool withId,
               const std::function<void(const std::string&, const std::string&)>& visit) {
    try {
        Query q = db.prepare(sql);
        if (letter) q.bindAll(*letter);
        // Passed as the identifier when the statement has no second column, which is then never
        // read.
        const std::string none;
        while (q.next())
            visit(q.text(0), withId ? q.text(1) : none);
        return true;
    } catch (const DbError& e) {
        writeLog(3, e.sql() + ":" + e.what());
        return false;
    }
}

// False both on failure and on an empty result; the list is left empty either way.
bool textList(Database& db, const char* sql, std::vector<std::string>& out) {
    out.clear();
    if (!visitRows(db, sql, nullptr, false,
                   [&](const std::string& t, const std::string&) { out.push_back(t); })) {
        out.clear();
        return false;
    }
    return !out.empty();
}

// Unlike textList, an empty list is a success here; false means only that the read failed.
bool itemList(Database& db, const char* sql, const std::string* letter,
              std::vector<TBrowseItem>& out) {
    out.clear();
    if (!visitRows(db, sql, letter, true, [&](const std::string& name, const std::string& id) {
            out.push_back({name, id});
        })) {
        out.clear();
        return false;
    }
    return true;
}

// GROUP BY yields each letter or folder once, sorted by the ORDER BY.
const char* const kArtistLettersSql =
    "SELECT FirstLetter FROM Artist GROUP BY FirstLetter ORDER BY FirstLetter";
const char* const kAlbumLettersSql =
    "SELECT FirstLetter FROM Album GROUP BY FirstLetter ORDER BY FirstLetter";
const char* const kPathsSql = "SELECT FilePath FROM SongList GROUP BY FilePath ORDER BY FilePath";
const char* const kArtistsSql =
    "SELECT ArtistName, ID FROM Artist WHERE FirstLetter = ? ORDER BY ArtistName";
const char* const kAlbumsSql =
    "SELECT AlbumName, ID FROM Album WHERE FirstLetter = ? ORDER BY AlbumName";
// Categories are listed by identifier, not by name, and take no letter.
const char* const kCategoriesSql = "SELECT CategoryName, ID FROM Category ORDER BY ID";

// Categories, and any value outside the enum, fall through to the final return.
const char* browseSql(BrowseList list) {
    switch (list) {
    case BrowseList::ArtistLetters:
        return kArtistLettersSql;
    case BrowseList::AlbumLetters:
        return kAlbumLettersSql;
    case BrowseList::Paths:
        return kPathsSql;
    case BrowseList::Artists:
        return kArtistsSql;
    case BrowseList::Albums:
        return kAlbumsSql;
    case BrowseList::Categories:
        break;
    }
    return kCategoriesSql;
}

} // namespace

std::int32_t getMediaNumFromDBByConditon(Database& db, const TSearchConditon& condition) {
    const WhereClause where = buildWhereClause(condition);
    // The joins cannot change the count (each song has at most one artist and album) unless
    // the condition reads their columns, which only an exact empty name does; counting SongList
    // alone can use its smallest index: on a large library that is ten times faster.
    const bool joins = where.sql.find("Artist.") != std::string::npos ||
                       where.sql.find("Album.") != std::string::npos;
    // A condition on an exact empty artist name puts "Artist." in the clause and keeps the joins;
    // a condition on a title alone counts SongList by itself.
    const std::string sql = joins ? std::string("SELECT COUNT(*)") + kFrom + where.sql
                                  : "SELECT COUNT(*) FROM SongList WHERE " + where.sql;
    try {
        Query q = db.prepare(sql);
        bindWhere(q, where);
        // No row gives -1, like a failure; a count above the 32-bit range is clamped.
        return q.next() ? toInt32(q.integer(0)) : -1;
    } catch (const DbError& e) {
        writeLog(3, e.sql() + ":" + e.what());
        return -1;
    }
}

std::vector<TMediaInfo> getMediaInfoFromDBByConditon(Database& db,
                                                     const TSearchConditon& condition) {
    std::vector<TMediaInfo> list;
    // Records are large: sizing the list once saves copying it and touching twice the memory.
    std::optional<ReadSnapshot> snapshot;
    // The snapshot is held across the count and the stream, so the rows read are the rows counted
    // and the reservation is exact; if it cannot be taken, the empty list is returned after
    // logging.
    try {
        snapshot.emplace(db);
    } catch (const DbError& e) {
        writeLog(3, e.sql() + ":" + e.what());
        return list;
    }
    // A count of 0 or -1 skips the reservation; streaming still runs and finds what it finds.
    if (const std::int32_t n = getMediaNumFromDBByConditon(db, condition); n > 0)
        list.reserve(static_cast<size_t>(n));
    // On failure the rows read so far are dropped, so the result is either every matching song or
    // none.
    if (!streamMedia(
            db, condition, [&]() -> TMediaInfo& { return list.emplace_back(); },
            [](TMediaInfo&) { return true; }))
        list.clear();
    return list;
}

bool forEachMediaByConditon(Database& db, const TSearchConditon& condition,
                            const std::function<bool(TMediaInfo&)>& visit) {
    // One record is reused: it is reset before each row so no field, Category above all, carries
    // over, and `visit` may use it only until it returns.
    TMediaInfo record;
    return streamMedia(
        db, condition,
        [&]() -> TMediaInfo& {
            record = TMediaInfo{};
            return record;
        },
        visit);
}

std::optional<TMediaInfo> getMediaInfoFromDB(Database& db, std::int64_t id) {
    TSearchConditon c = createCondition();
    c.ID.Value = std::to_string(id);
    c.ID.Enabled = true;
    std::optional<TMediaInfo> found;
    // Returning false after the first row stops the stream; `found` stays empty when no song has
    // the identifier or the read fails.
    streamMedia(
        db, c, [&]() -> TMediaInfo& { return found.emplace(); }, [](TMediaInfo&) { return false; });
    return found;
}

bool getArtistLetterList(Database& db, std::vector<std::string>& letters) {
    return textList(db, kArtistLettersSql, letters);
}

bool getAlbumLetterList(Database& db, std::vector<std::string>& letters) {
    return textList(db, kAlbumLettersSql, letters);
}

bool getPathList(Database& db, std::vector<std::string>& paths) {
    return textList(db, kPathsSql, paths);
}

bool getArtistList(Database& db, const std::string& letter, std::vector<TBrowseItem>& artists) {
    return itemList(db, kArtistsSql, &letter, artists);
}

bool getAlbumList(Database& db, const std::string& letter, std::vector<TBrowseItem>& albums) {
    return itemList(db, kAlbumsSql, &letter, albums);
}

bool getCategoryList(Database& db, std::vector<TBrowseItem>& categories) {
    return itemList(db, kCategoriesSql, nullptr, categories);
}

bool hasItemIds(BrowseList list) {
    return list == BrowseList::Artists || list == BrowseList::Albums ||
           list == BrowseList::Categories;
}

bool forEachBrowseEntry(Database& db, BrowseList list, const std::string& letter,
                        const std::function<void(const TBrowseItem&)>& visit) {
    // The letter is bound only for Artists and Albums; the other lists have no parameter.
    const bool byLetter = list == BrowseList::Artists || list == BrowseList::Albums;
    // Reused for every row: Name and ID are overwritten each time, and ID is empty for lists
    // without identifiers.
    TBrowseItem item;
    return visitRows(db, browseSql(list), byLetter ? &letter : nullptr, hasItemIds(list),
                     [&](const std::string& name, const std::string& id) {
                         item.Name = name;
                         item.ID = id;
                         visit(item);
                     });
}

} // namespace velmora
