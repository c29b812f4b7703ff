/*
 * Writes songs to SongList, keeping artist and album names in their own tables and referring to
 * them by number. Saving checks the path and inserts any new name inside one transaction; updating
 * and deleting read the song's old references first, optionally only while the row still has an
 * expected path, and then remove artist or album rows no song uses any more. Each change runs in a
 * transaction, and a DbError becomes a failed ChangeResult through failedChange. Deleting from
 * disk removes the row before the file.
 */
#include "media_store.h"

#include "text_rules.h"

#include "shared/utils.h"

#include <cmath>
#include <filesystem>
#include <optional>

namespace velmora {
namespace {

// The three statements for one name table; dropUnused takes the identifier twice, once for the row
// and once for the usage check.
struct NameTable {
    const char* select; // by name
    const char* insert;
    const char* dropUnused;
};

const NameTable kArtist{
    "SELECT ID FROM Artist WHERE ArtistName = ?",
    "INSERT INTO Artist(ArtistName, FirstLetter) VALUES(?, ?)",
    "DELETE FROM Artist WHERE ID = ? AND NOT EXISTS (SELECT 1 FROM SongList WHERE ArtistID = ?)"};
const NameTable kAlbum{
    "SELECT ID FROM Album WHERE AlbumName = ?",
    "INSERT INTO Album(AlbumName, FirstLetter) VALUES(?, ?)",
    "DELETE FROM Album WHERE ID = ? AND NOT EXISTS (SELECT 1 FROM SongList WHERE AlbumID = ?)"};

// The number of the artist or album of that name, inserting it when new; 0 for a blank name.
std::int64_t lookUpOrInsert(Database& db, const NameTable& table, const std::string& rawName) {
    // Names are trimmed before lookup and insert, so " Abba " and "Abba" share one row.
    const std::string name(text::trim(rawName));
    if (name.empty()) return 0;
    {
        Query q = db.prepare(table.select);
        q.bindAll(name);
        if (q.next()) return q.integer(0);
    }
    // The new row's index letter comes from getFirstLetter, and its number from lastInsertId.
    db.prepare(table.insert).bindAll(name, getFirstLetter(name)).run();
    return db.lastInsertId();
}

// 0 names no row and is skipped; a row still used by any song is kept by the NOT EXISTS test.
void dropIfUnused(Database& db, const NameTable& table, std::int64_t id) {
    if (id != 0) db.prepare(table.dropUnused).bindAll(id, id).run();
}

// A bit rate that is not finite, negative or above 1e9 is stored as 0; otherwise it is rounded, so
// 127.6 becomes 128.
std::int64_t bitRateNumber(double kbps) {
    if (!std::isfinite(kbps) || kbps < 0 || kbps > 1e9) return 0;
    return std::llround(kbps);
}

// An empty text is stored as NULL rather than as an empty string.
SqlValue textOrNull(const std::string& s) {
    if (s.empty()) return nullptr;
    return s;
}

struct SongRefs {
    std::int64_t artist = 0;
    std::int64_t album = 0;
};

// The path a row must still name for a change to be made; none for a change by identifier.
struct ExpectedPath {
    const std::string& filePath;
    const std::string& fileName;
};

std::optional<SongRefs> songRefs(Database& db, std::int64_t id,
                                 const std::optional<ExpectedPath>& at = std::nullopt) {
    // With a path, a row that now names another file counts as not found, so the change is not
    // made to it.
    Query q = at ? db.prepare("SELECT ArtistID, AlbumID FROM SongList "
                              "WHERE ID = ? AND FilePath = ? AND FileName = ?")
                 : db.prepare("SELECT ArtistID, AlbumID FROM SongList WHERE ID = ?");
    q.bind(1, id);
    if (at) q.bind(2, at->filePath).bind(3, at->fileName);
    if (!q.next()) return std::nullopt;
    return SongRefs{q.integer(0), q.integer(1)};
}

bool stored(Database& db, const std::string& filePath, const std::string& fileName) {
    Query q = db.prepare("SELECT ID FROM SongList WHERE FilePath = ? AND FileName = ?");
    q.bindAll(filePath, fileName);
    return q.next();
}

} // namespace

// A failed lookup reads as not stored; saveMediaToDB checks again inside its own transaction.
bool isMediaStored(Database& db, const std::string& filePath, const std::string& fileName) {
    try {
        return stored(db, filePath, fileName);
    } catch (const DbError& e) {
        writeLog(3, e.sql() + ":" + e.what());
        return false;
    }
}

ChangeResult saveMediaToDB(Database& db, TMediaInfo& m) {
    try {
        Transaction tx(db);
        // The check runs inside the transaction, so no other writer can store the same path
        // between it and the insert; a song already there is NothingToDo, which MediaAddRun counts
        // as already stored.
        if (stored(db, m.FilePath, m.FileName)) return ChangeReason::NothingToDo;
        const std::int64_t album = lookUpOrInsert(db, kAlbum, m.Album);
        const std::int64_t artist = lookUpOrInsert(db, kArtist, m.Artist);
        db.prepare("INSERT INTO SongList(SongName, ArtistID, AlbumID, FilePath, FileName, BitRate, "
                   "FileSize, TimeLength, ID3, LyricFile, MusicType) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
            .bindAll(m.Title, artist, album, m.FilePath, m.FileName, bitRateNumber(m.BitRate),
                     m.FileSize, m.TimeLength, m.TagType, textOrNull(m.LyricFile), m.MusicType)
            .run();
        const std::int64_t id = db.lastInsertId();
        tx.commit();
        // FileID is set only after the commit, so a failed save leaves it as it was.
        m.FileID = std::to_string(id);
        return ChangeReason::Done;
    } catch (const DbError& e) {
        return failedChange(e, m.FilePath + "/" + m.FileName + " - sql:" + e.sql() + " ");
    }
}

namespace {

ChangeResult updateMedia(Database& db, const TMediaInfo& m, const std::optional<ExpectedPath>& at) {
    const auto id = text::parseId(m.FileID);
    // An identifier that does not parse is rejected before the library is touched.
    if (!id) return ChangeReason::Rejected;
    try {
        // The check and the change are one transaction, so no other writer comes between.
        Transaction tx(db);
        const auto old = songRefs(db, *id, at);
        if (!old) return ChangeReason::NotFound;
        // A blank name keeps the song's old artist or album: an update cannot clear either one.
        const std::int64_t album =
            text::trim(m.Album).empty() ? old->album : lookUpOrInsert(db, kAlbum, m.Album);
        const std::int64_t artist =
            text::trim(m.Artist).empty() ? old->artist : lookUpOrInsert(db, kArtist, m.Artist);
        db.prepare("UPDATE SongList SET SongName = ?, ArtistID = ?, AlbumID = ?, FilePath = ?, "
                   "FileName = ?, BitRate = ?, FileSize = ?, TimeLength = ?, ID3 = ?, "
                   "LyricFile = ?, MusicType = ? WHERE ID = ?")
            .bindAll(m.Title, artist, album, m.FilePath, m.FileName, bitRateNumber(m.BitRate),
                     m.FileSize, m.TimeLength, m.TagType, textOrNull(m.LyricFile), m.MusicType, *id)
            .run();
        // Old rows are dropped only after the update, when the song no longer refers to them.
        if (album != old->album) dropIfUnused(db, kAlbum, old->album);
        if (artist != old->artist) dropIfUnused(db, kArtist, old->artist);
        tx.commit();
        return ChangeReason::Done;
    } catch (const DbError& e) {
        return failedChange(e, "Update Error: " + m.FileID + " - sql:" + e.sql() + " ");
    }
}

ChangeResult deleteMedia(Database& db, const std::string& fileID,
                         const std::optional<ExpectedPath>& at) {
    const auto id = text::parseId(fileID);
    if (!id) return ChangeReason::Rejected;
    try {
        Transaction tx(db);
        const auto old = songRefs(db, *id, at);
        if (!old) return ChangeReason::NotFound;
        // The song's category links go first, so none refers to the deleted identifier.
        db.prepare("DELETE FROM CategoryData WHERE MediaID = ?").bindAll(*id).run();
        db.prepare("DELETE FROM SongList WHERE ID = ?").bindAll(*id).run();
        dropIfUnused(db, kAlbum, old->album);
        dropIfUnused(db, kArtist, old->artist);
        tx.commit();
        return ChangeReason::Done;
    } catch (const DbError& e) {
        return failedChange(e, "Delete Error: " + fileID + " - sql:" + e.sql() + " ");
    }
}

} // namespace

ChangeResult updateMediaInDB(Database& db, const TMediaInfo& media) {
    return updateMedia(db, media, std::nullopt);
}

ChangeResult updateMediaAtPathInDB(Database& db, const TMediaInfo& media) {
    return updateMedia(db, media, ExpectedPath{media.FilePath, media.FileName});
}

ChangeResult setMediaLyricFile(Database& db, std::int64_t id, const std::string& lyricFile) {
    try {
        db.prepare("UPDATE SongList SET LyricFile = ? WHERE ID = ?")
            .bindAll(textOrNull(lyricFile), id)
            .run();
        // One statement needs no transaction; a song identifier that matches no row is NotFound.
        return db.changes() == 1 ? ChangeResult(ChangeReason::Done)
                                 : ChangeResult(ChangeReason::NotFound);
    } catch (const DbError& e) {
        return failedChange(e, "Update Error: " + std::to_string(id) + " - sql:" + e.sql() + " ");
    }
}

ChangeResult DeleteMediaFromDB(Database& db, const std::string& fileID) {
    return deleteMedia(db, fileID, std::nullopt);
}

ChangeResult DeleteMediaAtPathFromDB(Database& db, const std::string& fileID,
                                     const std::string& filePath, const std::string& fileName) {
    return deleteMedia(db, fileID, ExpectedPath{filePath, fileName});
}

ChangeResult DeleteMediaFromDisk(Database& db, const std::string& fileID,
                                 const std::string& fullPath) {
    // The row is removed first; if that fails, the file is left alone and that failure is
    // returned.
    if (const ChangeResult r = DeleteMediaFromDB(db, fileID); !r) return r;
    std::error_code ec;
    // A path that is gone, is no regular file or cannot be checked still counts as done, since the
    // row is already removed.
    if (!std::filesystem::is_regular_file(fullPath, ec)) return ChangeReason::Done;
    if (std::filesystem::remove(fullPath, ec)) return ChangeReason::Done;
    writeLog(3, fullPath + ":" + ec.message());
    // The row is already gone when the file cannot be removed.
    return ChangeReason::FileError;
}

} // namespace velmora
