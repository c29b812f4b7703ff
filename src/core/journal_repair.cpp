// The repair of runs that were killed half-way: moves made but not stored, files parked by a
// swap, undos begun but not finished (see reconcileInterruptedMoves).
#include "journaled_change.h"

#include "media_store.h"
#include "schema.h"

#include "shared/utils.h"

#include <signal.h>

#include <cerrno>

namespace velmora {
namespace {

namespace fo = fileops;

void logError(const DbError& e) {
    writeLog(3, "journal repair - sql:" + e.sql() + " :" + e.what());
}

struct Pending {
    std::int64_t entry = 0, media = 0, operation = 0;
    bool runGoing = false; // the process that recorded the run is still there
    std::string oldPath, newPath, parked, rowPath;
    std::int64_t size = -1, mtime = 0;
    JournalState state = JournalState::Planned;
};

// The file at `path` is the entry's: same size and modification time, at the steps the file
// system keeps times in (a copy onto FAT keeps them in 2 s steps). Not the inode: a move across
// file systems makes a new one.
bool isEntryFile(const Pending& p, const std::string& path) {
    const auto now = fo::identityOf(path);
    if (!now || !now->regular || now->size != p.size) return false;
    return fo::sameFileTime(now->mtimeNs, p.mtime, fo::timeGranularityNs(path));
}

bool processAlive(long pid) {
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Records where the entry's file now is, with its row, in one transaction of its own (a
// savepoint inside the caller's). `state` Planned forgets the entry (nothing of it was done).
bool settle(Database& db, const Pending& p, const std::string& at, JournalState state) {
    try {
        Transaction tx(db);
        // The row follows only when it names one of the places the entry's file has been.
        if (!p.rowPath.empty() && p.rowPath != at && fo::identityOf(at) &&
            (p.rowPath == p.oldPath || p.rowPath == p.newPath || p.rowPath == p.parked) &&
            !relocateOrMergeSongRow(db, p.media, at))
            return false;
        if (state == JournalState::Planned) {
            db.prepare("DELETE FROM JournalEntry WHERE ID = ?").bind(1, p.entry).run();
            db.prepare("DELETE FROM JournalTagBytes WHERE EntryID = ?").bind(1, p.entry).run();
            // An operation left with nothing done leaves no empty line in the history.
            db.prepare("DELETE FROM JournalOperation WHERE ID = ? AND NOT EXISTS (SELECT 1 FROM "
                       "JournalEntry WHERE OperationID = ?)")
                .bindAll(p.operation, p.operation)
                .run();
        } else {
            const auto now = fo::identityOf(at);
            db.prepare("UPDATE JournalEntry SET State = ?, ParkedPath = NULL, FileSize = "
                       "CASE WHEN ? THEN ? ELSE FileSize END, FileTime = CASE WHEN ? THEN ? ELSE "
                       "FileTime END, FileInode = CASE WHEN ? THEN ? ELSE FileInode END, "
                       "FileCtime = CASE WHEN ? THEN ? ELSE FileCtime END WHERE ID = ?")
                .bindAll(static_cast<int>(state), now ? 1 : 0, now ? now->size : 0, now ? 1 : 0,
                         now ? now->mtimeNs : 0, now ? 1 : 0,
                         now ? static_cast<std::int64_t>(now->inode) : std::int64_t{0}, now ? 1 : 0,
                         now ? now->ctimeNs : 0, p.entry)
                .run();
        }
        tx.commit();
        return true;
    } catch (const DbError& e) {
        logError(e);
        return false;
    }
}

// A file a killed swap left parked: back to where the step came from, else on to where it was
// going; the entry then says which.
bool unpark(Database& db, const Pending& p) {
    const bool undoing = p.state == JournalState::Undoing;
    // A rename run came from the old place, an undo from the new one.
    const std::string& from = undoing ? p.newPath : p.oldPath;
    const std::string& to = undoing ? p.oldPath : p.newPath;
    for (const std::string* target : {undoing ? &to : &from, undoing ? &from : &to}) {
        if (fo::moveFile(p.parked, *target).status != fo::MoveStatus::Done) continue;
        const bool atNew = *target == p.newPath;
        // At the new place the change stands (done); at the old one a rename run's entry is
        // forgotten and an undo's is undone.
        return settle(db, p, *target,
                      atNew     ? JournalState::Done
                      : undoing ? JournalState::Undone
                                : JournalState::Planned);
    }
    writeLog(3, p.parked + ":a parked file could not go back to " + from + " nor on to " + to);
    return false;
}

bool repair(Database& db, const Pending& p) {
    if (!p.parked.empty() && fo::identityOf(p.parked)) {
        if (processAlive(fo::swapParkingProcess(p.parked)) &&
            fo::swapParkingProcess(p.parked) != ::getpid())
            return false; // its run is still going
        return unpark(db, p);
    }
    const bool oldThere = fo::identityOf(p.oldPath).has_value();
    const bool newThere = fo::identityOf(p.newPath).has_value();
    if (p.state == JournalState::Undoing) {
        // The undo moved the file back (finished) or had not (the change stands; also when the
        // file is nowhere to be found: a later undo reports it).
        if (oldThere && !newThere && isEntryFile(p, p.oldPath))
            return settle(db, p, p.oldPath, JournalState::Undone);
        return settle(db, p, p.newPath, JournalState::Done);
    }
    // Planned: moved but not stored, when the old place is empty and the file is at the new.
    if (!p.rowPath.empty() && (p.rowPath == p.oldPath || p.rowPath == p.parked) && !oldThere &&
        isEntryFile(p, p.newPath))
        return settle(db, p, p.newPath, JournalState::Done);
    // Anything else planned by a run that is gone was not done (or cannot be told): forgotten,
    // so it does not keep every later command looking.
    // Not counted: nothing was put right.
    if (!p.runGoing) settle(db, p, p.oldPath, JournalState::Planned);
    return false;
}

} // namespace

bool relocateOrMergeSongRow(Database& db, std::int64_t id, const std::string& fullPath) {
    try {
        Transaction tx(db);
        Query other =
            db.prepare("SELECT ID FROM SongList WHERE FilePath = ? AND FileName = ? AND ID <> ?");
        other.bindAll(fo::folderOf(fullPath), fo::nameOf(fullPath), id);
        if (other.next()) {
            const std::int64_t them = other.integer(0);
            const std::int64_t keep = std::min(id, them), gone = std::max(id, them);
            db.prepare("UPDATE SongList SET IsFavor = MAX(COALESCE(IsFavor, 0), COALESCE((SELECT "
                       "IsFavor FROM SongList WHERE ID = ?2), 0)), CustomTag = COALESCE(NULLIF("
                       "CustomTag, ''), (SELECT CustomTag FROM SongList WHERE ID = ?2)), "
                       "LyricFile = COALESCE(NULLIF(LyricFile, ''), (SELECT LyricFile FROM "
                       "SongList WHERE ID = ?2)) WHERE ID = ?1")
                .bindAll(keep, gone)
                .run();
            db.prepare("INSERT OR IGNORE INTO CategoryData(CategoryID, MediaID) SELECT "
                       "CategoryID, ? FROM CategoryData WHERE MediaID = ?")
                .bindAll(keep, gone)
                .run();
            db.prepare("UPDATE JournalEntry SET MediaID = ? WHERE MediaID = ?")
                .bindAll(keep, gone)
                .run();
            if (!DeleteMediaFromDB(db, std::to_string(gone))) throw DbError("merge", "");
            writeLog(2, fullPath + ":songs " + std::to_string(keep) + " and " +
                            std::to_string(gone) + " named one file and were merged into " +
                            std::to_string(keep));
            id = keep;
        }
        if (!relocateSongRow(db, id, fullPath)) throw DbError("relocate", "");
        tx.commit();
        return true;
    } catch (const DbError& e) {
        logError(e);
        return false;
    }
}

int reconcileInterruptedMoves(Database& db) {
    try {
        if (!journalNeedsRepair(db)) return 0;
    } catch (const DbError& e) {
        logError(e);
        return 0;
    }
    std::vector<Pending> found;
    try {
        Query q = db.prepare(
            "SELECT e.ID, e.MediaID, e.OldPath, e.NewPath, e.ParkedPath, e.FileSize, e.FileTime, "
            "e.State, s.FilePath || '/' || s.FileName, e.OperationID, o.Process FROM "
            "JournalEntry e JOIN JournalOperation o ON o.ID = e.OperationID LEFT JOIN SongList s "
            "ON s.ID = e.MediaID WHERE e.State IN (0, 3)");
        while (q.next()) {
            Pending p;
            p.entry = q.integer(0);
            p.media = q.integer(1);
            p.oldPath = q.text(2);
            p.newPath = q.text(3);
            p.parked = q.text(4);
            p.size = q.integer(5);
            p.mtime = q.integer(6);
            p.state = static_cast<JournalState>(q.integer(7));
            p.rowPath = q.text(8);
            p.operation = q.integer(9);
            p.runGoing = processAlive(q.integer(10));
            found.push_back(std::move(p));
        }
    } catch (const DbError& e) {
        logError(e);
        return 0;
    }
    int repaired = 0;
    for (const Pending& p : found)
        repaired += repair(db, p);
    if (repaired > 0)
        writeLog(2,
                 "journal: " + std::to_string(repaired) + " entries of interrupted runs repaired");
    return repaired;
}

} // namespace velmora
