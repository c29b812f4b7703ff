#include "journal_files.h"

#include "media_store.h"

#include "fileops/trash.h"
#include "shared/utils.h"

#include <unistd.h>

namespace velmora {
namespace {

// What an entry of these operations did, beside the journal's own entry (which holds the old
// and new path and the file's size and time as the change left it):
//   "trash"          a song's file went to the trash; the row it had is kept here
//   "trash-replaced" a file a copy was to replace went to the trash
//   "copy"           a copy was made (its row, when it got one, is the entry's MediaID)
//   "copy-over"      a copy took the name of a file trashed before it; the row stays
const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS JournalFileEntry(EntryID INTEGER PRIMARY KEY, Action TEXT NOT "
    "NULL, SongID INTEGER, SongName TEXT, ArtistName TEXT, AlbumName TEXT, BitRate INTEGER, "
    "FileSize INTEGER, TimeLength INTEGER, ID3 INTEGER, MusicType TEXT, CustomTag TEXT, IsFavor "
    "INTEGER, LyricFile TEXT, Categories TEXT)";

void logError(const DbError& e) {
    writeLog(3, "journal - sql:" + e.sql() + " :" + e.what());
}

void ensureTable(Database& db) {
    db.execute(kCreateTable);
}

void recordAction(Database& db, std::int64_t entry, const char* action) {
    db.prepare("INSERT INTO JournalFileEntry(EntryID, Action) VALUES(?, ?)")
        .bindAll(entry, action)
        .run();
}

// Keeps the song's row (with its artist and album by name, and its categories) for undo.
void keepRow(Database& db, std::int64_t entry, std::int64_t id) {
    db.prepare("INSERT INTO JournalFileEntry(EntryID, Action, SongID, SongName, ArtistName, "
               "AlbumName, BitRate, FileSize, TimeLength, ID3, MusicType, CustomTag, IsFavor, "
               "LyricFile, Categories) SELECT ?, 'trash', s.ID, s.SongName, ar.ArtistName, "
               "al.AlbumName, s.BitRate, s.FileSize, s.TimeLength, s.ID3, s.MusicType, "
               "s.CustomTag, s.IsFavor, s.LyricFile, (SELECT group_concat(CategoryID) FROM "
               "CategoryData WHERE MediaID = s.ID) FROM SongList s LEFT JOIN Artist ar ON ar.ID "
               "= s.ArtistID LEFT JOIN Album al ON al.ID = s.AlbumID WHERE s.ID = ?")
        .bindAll(entry, id)
        .run();
    if (db.changes() != 1) throw DbError("the song's row could not be kept for undo", "");
}

std::string rowPath(Database& db, std::int64_t id) {
    Query q = db.prepare("SELECT FilePath, FileName FROM SongList WHERE ID = ?");
    q.bind(1, id);
    if (!q.next()) return {};
    return fileops::joinPath(q.text(0), q.text(1));
}

// The artist's or album's number, inserting the name when it is new; 0 for none.
std::int64_t nameId(Database& db, const char* table, const char* column, const std::string& name) {
    if (name.empty()) return 0;
    const std::string t(table), c(column);
    {
        Query q = db.prepare("SELECT ID FROM " + t + " WHERE " + c + " = ?");
        q.bind(1, name);
        if (q.next()) return q.integer(0);
    }
    db.prepare("INSERT INTO " + t + "(" + c + ", FirstLetter) VALUES(?, ?)")
        .bindAll(name, getFirstLetter(name))
        .run();
    return db.lastInsertId();
}

// Stores the kept row again at `path`, under its old identifier when that is free, with the
// categories that still exist. Nothing when a song is stored at `path` already.
void restoreRow(Database& db, std::int64_t entry, const std::string& path) {
    std::string artist, album;
    {
        Query q = db.prepare(
            "SELECT ArtistName, AlbumName FROM JournalFileEntry WHERE EntryID = ? AND SongID IS "
            "NOT NULL");
        q.bind(1, entry);
        if (!q.next()) return;
        artist = q.text(0);
        album = q.text(1);
    }
    if (isMediaStored(db, fileops::folderOf(path), fileops::nameOf(path))) return;
    const std::int64_t artistId = nameId(db, "Artist", "ArtistName", artist);
    const std::int64_t albumId = nameId(db, "Album", "AlbumName", album);
    db.prepare("INSERT INTO SongList(ID, SongName, ArtistID, AlbumID, FilePath, FileName, "
               "BitRate, FileSize, TimeLength, ID3, MusicType, CustomTag, IsFavor, LyricFile) "
               "SELECT CASE WHEN EXISTS (SELECT 1 FROM SongList WHERE ID = j.SongID) THEN NULL "
               "ELSE j.SongID END, j.SongName, ?, ?, ?, ?, j.BitRate, j.FileSize, j.TimeLength, "
               "j.ID3, j.MusicType, j.CustomTag, j.IsFavor, j.LyricFile FROM JournalFileEntry j "
               "WHERE j.EntryID = ?")
        .bindAll(artistId, albumId, fileops::folderOf(path), fileops::nameOf(path), entry)
        .run();
    const std::int64_t id = db.lastInsertId();
    db.prepare("INSERT OR IGNORE INTO CategoryData(CategoryID, MediaID) SELECT c.ID, ? FROM "
               "Category c, JournalFileEntry j WHERE j.EntryID = ? AND ',' || j.Categories || "
               "',' LIKE '%,' || c.ID || ',%'")
        .bindAll(id, entry)
        .run();
}

bool unchanged(const JournalEntry& e, const std::string& path) {
    const auto now = fileops::identityOf(path);
    return now && now->regular && now->size == e.fileSize && now->mtimeNs == e.fileTimeNs;
}

std::string actionOf(Database& db, std::int64_t entry) {
    Query q = db.prepare("SELECT Action FROM JournalFileEntry WHERE EntryID = ?");
    q.bind(1, entry);
    return q.next() ? q.text(0) : std::string();
}

FileStep skipped(std::string why) {
    FileStep s;
    s.status = FileStep::Status::Skipped;
    s.message = std::move(why);
    return s;
}

FileStep failed(std::string why) {
    FileStep s;
    s.status = FileStep::Status::Failed;
    s.message = std::move(why);
    return s;
}

UndoSong undoCopy(Database& db, const JournalEntry& e, const std::string& action) {
    UndoSong s{e.mediaId, e.newPath, e.oldPath, "skipped", ""};
    if (!fileops::identityOf(e.newPath)) {
        s.reason = "the copy is no longer at " + e.newPath;
        return s;
    }
    if (!unchanged(e, e.newPath)) {
        s.reason = "the copy changed since";
        return s;
    }
    // The copy goes to the trash, so even a wrong undo loses nothing; where there is no trash
    // it is deleted only while its source is still there as it was copied.
    const fileops::TrashOutcome trashed = fileops::moveToTrash(e.newPath);
    if (!trashed.ok) {
        const auto source = fileops::identityFollowing(e.oldPath);
        if (!trashed.noTrash || !source || source->size != e.fileSize) {
            s.reason = trashed.noTrash ? "its file system has no trash and the source changed"
                                       : trashed.message;
            s.result = trashed.noTrash ? "skipped" : "failed";
            return s;
        }
        // Deleted directly: there is no trash to move it to, the copy is unchanged and its
        // source is still there as it was copied, so nothing is lost. A kill before the row is
        // updated leaves a row naming a gone file, which the next update forgets.
        if (::unlink(e.newPath.c_str()) != 0) {
            s.result = "failed";
            s.reason = "the copy could not be deleted";
            return s;
        }
    }
    try {
        Transaction tx(db);
        // Only a row of the copy's own that still names it is forgotten.
        if (action == "copy" && e.mediaId != 0 && rowPath(db, e.mediaId) == e.newPath)
            DeleteMediaFromDB(db, std::to_string(e.mediaId));
        setEntryState(db, e.id, JournalState::Undone);
        tx.commit();
    } catch (const DbError& err) {
        logError(err);
        s.result = "failed";
        s.reason = "the library could not be updated";
        return s;
    }
    s.result = "undone";
    return s;
}

UndoSong undoTrash(Database& db, const JournalEntry& e, const std::string& action, int codePage) {
    UndoSong s{e.mediaId, e.newPath, e.oldPath, "skipped", ""};
    if (!fileops::identityOf(e.newPath)) {
        s.reason = "the file is no longer in the trash";
        return s;
    }
    if (!unchanged(e, e.newPath)) {
        s.reason = "the file changed since";
        return s;
    }
    if (fileops::identityOf(e.oldPath)) {
        s.reason = "its old place is taken: " + e.oldPath;
        return s;
    }
    // The file comes back inside the transaction that stores its row again, so either both
    // happen or the file goes back into the trash; its .trashinfo goes only once both are done.
    fileops::MoveOptions options;
    options.createFolders = true;
    bool moved = false;
    try {
        Transaction tx(db);
        const fileops::MoveOutcome back = fileops::moveFile(e.newPath, e.oldPath, options);
        if (back.status != fileops::MoveStatus::Done) {
            s.result = back.status == fileops::MoveStatus::Collision ? "skipped" : "failed";
            s.reason = back.message.empty() ? fileops::describe(back.status) : back.message;
            return s;
        }
        moved = true;
        if (action == "trash") {
            restoreRow(db, e.id, e.oldPath);
        } else {
            // A file a copy had replaced: the song stored under its name describes it again.
            Query q = db.prepare("SELECT ID FROM SongList WHERE FilePath = ? AND FileName = ?");
            q.bindAll(fileops::folderOf(e.oldPath), fileops::nameOf(e.oldPath));
            if (q.next()) refreshSongRow(db, q.integer(0), e.oldPath, codePage);
        }
        setEntryState(db, e.id, JournalState::Undone);
        tx.commit();
    } catch (const DbError& err) {
        logError(err);
        if (moved) fileops::renameNoReplace(e.oldPath, e.newPath);
        s.result = "failed";
        s.reason = "the library could not be updated";
        return s;
    }
    // The file is back; its trash record now describes nothing. A kill before this line leaves a
    // record without a file, which file managers skip.
    ::unlink(fileops::trashInfoPathFor(e.newPath).c_str());
    s.result = "undone";
    return s;
}

} // namespace

std::string currentSongPath(Database& db, std::int64_t id) {
    try {
        return rowPath(db, id);
    } catch (const DbError& e) {
        logError(e);
        return {};
    }
}

FileStep trashSong(Database& db, JournalRun& run, std::int64_t id, const std::string& shownPath,
                   bool forGood) {
    FileStep step;
    fileops::TrashOutcome trashed;
    try {
        ensureTable(db);
        Transaction tx(db);
        const std::string now = rowPath(db, id);
        if (now.empty()) return skipped(kSongGone);
        if (now != shownPath) return skipped(kSongChanged);
        const auto file = fileops::identityOf(shownPath);
        if (!file || !file->regular) {
            // Nothing to send to the trash: the row alone goes, as "从硬盘中删除" always did.
            if (!DeleteMediaFromDB(db, std::to_string(id))) return failed("the row stayed");
            tx.commit();
            step.status = FileStep::Status::Done;
            return step;
        }
        trashed = fileops::moveToTrash(shownPath);
        if (!trashed.ok && trashed.noTrash && forGood) {
            // The user was asked again and chose to delete for good: a file system without a
            // trash has nowhere to keep the file, so this cannot be undone. The row goes in the
            // same transaction; a kill between the two leaves a row naming a gone file, which the
            // next update forgets, never a row without its file being asked about.
            if (::unlink(shownPath.c_str()) != 0) return failed("the file could not be deleted");
            if (!DeleteMediaFromDB(db, std::to_string(id)))
                throw DbError("the row could not be deleted", "");
            tx.commit();
            step.status = FileStep::Status::Done;
            step.forGood = true;
            return step;
        }
        if (!trashed.ok) {
            step = trashed.noTrash ? skipped(trashed.message) : failed(trashed.message);
            step.noTrash = trashed.noTrash;
            return step;
        }
        const std::int64_t entry = run.planMove(id, shownPath, trashed.trashedPath);
        if (entry == 0 || !run.done(entry, trashed.trashedPath))
            throw DbError("the change could not be recorded for undo", "");
        keepRow(db, entry, id);
        if (!DeleteMediaFromDB(db, std::to_string(id)))
            throw DbError("the row could not be deleted", "");
        tx.commit();
    } catch (const DbError& e) {
        logError(e);
        if (trashed.ok) {
            const std::string back = fileops::restoreFromTrash(trashed.trashedPath, shownPath);
            return failed(back.empty() ? "the library could not be updated; the file was put back"
                                       : "the library could not be updated; the file is in the "
                                         "trash: " +
                                             trashed.trashedPath);
        }
        return failed(std::string("the library could not be updated: ") + e.what());
    }
    step.status = FileStep::Status::Done;
    step.path = trashed.trashedPath;
    return step;
}

FileStep moveShownSong(Database& db, JournalRun& run, std::int64_t id, const std::string& shownPath,
                       const std::string& to, const fileops::MoveOptions& options) {
    std::int64_t entry = 0;
    try {
        Transaction tx(db);
        const std::string now = rowPath(db, id);
        if (now.empty()) return skipped(kSongGone);
        if (now != shownPath) return skipped(kSongChanged);
        if (isMediaStored(db, fileops::folderOf(to), fileops::nameOf(to)))
            return skipped("another song of the library has the target's name: " + to);
        entry = run.planMove(id, shownPath, to);
        if (entry == 0) return failed("the change could not be recorded for undo (see the log)");
        tx.commit();
    } catch (const DbError& e) {
        logError(e);
        return failed(std::string("the library could not be read: ") + e.what());
    }
    const fileops::MoveOutcome moved = fileops::moveFile(shownPath, to, options);
    if (moved.status != fileops::MoveStatus::Done) {
        run.drop(entry);
        FileStep s = moved.status == fileops::MoveStatus::Failed ? failed(moved.message)
                                                                 : skipped(moved.message);
        if (s.message.empty()) s.message = fileops::describe(moved.status);
        if (moved.status == fileops::MoveStatus::Collision)
            s.message = "the target exists and is never replaced by a move: " + to;
        return s;
    }
    try {
        Transaction tx(db);
        // The row follows only where it still names the file that was moved.
        db.prepare("UPDATE SongList SET FilePath = ?, FileName = ? WHERE ID = ? AND FilePath = ? "
                   "AND FileName = ?")
            .bindAll(fileops::folderOf(to), fileops::nameOf(to), id, fileops::folderOf(shownPath),
                     fileops::nameOf(shownPath))
            .run();
        if (db.changes() != 1 || !run.done(entry, to)) throw DbError(kSongChanged, "");
        tx.commit();
    } catch (const DbError& e) {
        logError(e);
        fileops::MoveOptions back = options;
        back.root.clear();
        const fileops::MoveOutcome undo = fileops::moveFile(to, shownPath, back);
        run.drop(entry);
        return failed(undo.status == fileops::MoveStatus::Done
                          ? "the library could not be updated; the file was put back"
                          : "the library could not be updated and the file could not be put "
                            "back: it is at " +
                                to);
    }
    FileStep s;
    s.status = FileStep::Status::Done;
    s.path = to;
    return s;
}

std::int64_t planCopy(Database& db, JournalRun& run, const std::string& from, const std::string& to,
                      bool over) {
    try {
        ensureTable(db);
        Transaction tx(db);
        const std::int64_t entry = run.planMove(0, from, to);
        if (entry == 0) return 0;
        recordAction(db, entry, over ? "copy-over" : "copy");
        tx.commit();
        return entry;
    } catch (const DbError& e) {
        logError(e);
        return 0;
    }
}

bool copyDone(Database& db, JournalRun& run, std::int64_t entry, std::int64_t mediaId,
              const std::string& to) {
    try {
        Transaction tx(db);
        db.prepare("UPDATE JournalEntry SET MediaID = ? WHERE ID = ?")
            .bindAll(mediaId, entry)
            .run();
        if (!run.done(entry, to)) throw DbError("the copy could not be recorded", "");
        tx.commit();
        return true;
    } catch (const DbError& e) {
        logError(e);
        return false;
    }
}

FileStep trashReplacedFile(Database& db, JournalRun& run, const std::string& path) {
    fileops::TrashOutcome trashed;
    try {
        ensureTable(db);
        Transaction tx(db);
        trashed = fileops::moveToTrash(path);
        if (!trashed.ok) {
            FileStep s =
                skipped("the existing target could not be moved to the trash: " + trashed.message);
            s.noTrash = trashed.noTrash;
            return s;
        }
        const std::int64_t entry = run.planMove(0, path, trashed.trashedPath);
        if (entry == 0 || !run.done(entry, trashed.trashedPath))
            throw DbError("the change could not be recorded for undo", "");
        recordAction(db, entry, "trash-replaced");
        tx.commit();
    } catch (const DbError& e) {
        logError(e);
        if (trashed.ok) fileops::restoreFromTrash(trashed.trashedPath, path);
        return failed("the change could not be recorded for undo");
    }
    FileStep s;
    s.status = FileStep::Status::Done;
    s.path = trashed.trashedPath;
    return s;
}

bool isFileOperationKind(JournalKind kind) {
    return kind == JournalKind::Trash || kind == JournalKind::Copy || kind == JournalKind::Transfer;
}

UndoReport undoFileOperation(Database& db, std::int64_t operation, int codePage,
                             const UndoControl& control) {
    UndoReport report;
    report.operation = operation;
    try {
        ensureTable(db);
    } catch (const DbError& e) {
        logError(e);
        report.error = "the library could not be written";
        return report;
    }
    const std::vector<JournalEntry> entries = journalEntries(db, operation);
    std::size_t total = 0, reached = 0;
    for (const JournalEntry& e : entries)
        total += e.state == JournalState::Done;
    for (const JournalEntry& e : entries) {
        if (e.state != JournalState::Done) continue;
        UndoSong s{e.mediaId, e.newPath, e.oldPath, "skipped", kUndoStopped};
        if (!(control.stop && control.stop->load(std::memory_order_relaxed))) {
            if (control.progress) control.progress(reached, total);
            ++reached;
            std::string action;
            try {
                action = actionOf(db, e.id);
            } catch (const DbError& err) {
                logError(err);
            }
            if (action == "copy" || action == "copy-over")
                s = undoCopy(db, e, action);
            else if (action == "trash" || action == "trash-replaced")
                s = undoTrash(db, e, action, codePage);
            else
                s.reason = "the entry's change is not known";
        }
        if (s.result == "undone")
            ++report.undone;
        else if (s.result == "failed")
            ++report.failed;
        else
            ++report.skipped;
        report.songs.push_back(std::move(s));
    }
    if (control.progress) control.progress(reached, total);
    if (report.skipped == 0 && report.failed == 0) {
        try {
            setOperationUndone(db, operation);
        } catch (const DbError& e) {
            logError(e);
        }
    }
    return report;
}

} // namespace velmora
