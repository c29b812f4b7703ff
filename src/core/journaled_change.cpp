/*
 * Applies song-file changes through the undo journal and reverts them. A move or tag write is
 * first planned in the JournalRun, then the file is changed, then the song row and the entry's
 * done mark are written in one transaction; a move whose transaction fails is moved back.
 * undoOperation works through an operation's done entries. Tag entries are undone one at a time by
 * undoTags, while move entries are gathered and grouped by dependentRenameGroups so
 * fileops::renameBatch moves chains and swaps together. Each group is marked undoing before any
 * file moves. Before a revert, fileUnchanged compares the entry's recorded identity with the file;
 * after one, followOwnChange and rememberFile store the new identity so other entries stay
 * undoable.
 */
#include "journaled_change.h"

#include "custom_tag.h"
#include "journal_files.h"
#include "media_store.h"

#include "shared/utils.h"
#include "taglib/ferrolux.h"

#include <unordered_map>

namespace velmora {
namespace {

void logError(const DbError& e) {
    writeLog(3, "sql:" + e.sql() + " :" + e.what());
}

// Gives an empty string when no row has the id; database errors reach the caller, which is
// refreshSongRow.
std::string lyricFileOf(Database& db, std::int64_t id) {
    Query q = db.prepare("SELECT LyricFile FROM SongList WHERE ID = ?");
    q.bind(1, id);
    return q.next() ? q.text(0) : std::string();
}

// The file is the one the change left: same inode, status change time, size and modification
// time (entries of older releases recorded only the last two). An edit that keeps the file's
// time still moves its status change time.
bool fileUnchanged(const JournalEntry& e, const std::string& path) {
    const auto now = fileops::identityOf(path);
    if (!now || !now->regular || now->size != e.fileSize || now->mtimeNs != e.fileTimeNs)
        return false;
    // An inode of 0 marks an entry recorded without one, so only its size and modification time
    // are compared.
    if (e.fileInode != 0 && static_cast<std::int64_t>(now->inode) != e.fileInode) return false;
    // A zero status change time is skipped the same way, for entries of older releases.
    return e.fileCtimeNs == 0 || now->ctimeNs == e.fileCtimeNs;
}

// Writes the file kinds of a snapshot; the reasons of the kinds that failed.
std::string writeFileKinds(const std::string& path, const TagSnapshot& t, int codePage) {
    // Every present kind is written even after one fails, so with ID3v2 and APE both failing the
    // text is "ID3v2: <reason>; APE: <reason>"; it is empty when all writes succeed or no kind is
    // present. The custom tag is not handled here, so callers reset it first.
    std::string failures;
    auto note = [&](const char* kind, const Result& r) {
        if (!r) failures += (failures.empty() ? "" : "; ") + std::string(kind) + ": " + r.error;
    };
    if (t.id3v1) note("ID3v1", saveID3V1ToFile(path, *t.id3v1, codePage));
    if (t.id3v2) note("ID3v2", saveID3V2ToFile(path, *t.id3v2, codePage));
    if (t.ape) note("APE", saveAPETagToFile(path, *t.ape, codePage));
    if (t.wma) note("WMA", saveWMATagToFile(path, *t.wma));
    if (t.vorbis) note("Vorbis", saveVorbisToFile(path, *t.vorbis));
    if (t.mp4) note("MP4", saveMP4ToFile(path, *t.mp4));
    return failures;
}

bool writeCustom(Database& db, std::int64_t id, const TCustomTaglib& tag) {
    TCustomTag custom(db);
    const std::string idText = std::to_string(id);
    // An invalid tag clears what is stored for the song instead of saving anything.
    if (!tag.Valid) return custom.ClearStored(idText);
    custom.fromRecord(tag);
    return custom.Save(idText);
}

// An undo changed the file at `path` (moved it there, or put tags back): the earlier entries
// that expect it there take its new identity where the file still agrees with them (a move's
// inode, size and modification time; a tag write's written bytes), so they can be undone in turn.
// The rename or rewrite of our own undo is no change by someone else.
void followOwnChange(Database& db, const std::string& path) {
    const auto now = fileops::identityOf(path);
    // A file that is gone has no identity to pass on.
    if (!now) return;
    try {
        std::vector<std::int64_t> agree;
        // The second column splits move entries (0, paths differ) from tag entries (1, paths
        // equal). A move agrees on size and modification time and, when recorded, inode. A tag
        // entry agrees only when its kept bytes are still in the file.
        Query q = db.prepare("SELECT ID, OldPath = NewPath, TagBytes, FileSize, FileTime, "
                             "FileInode FROM JournalEntry WHERE NewPath = ? AND State = 1");
        q.bind(1, path);
        while (q.next()) {
            const std::int64_t id = q.integer(0);
            if (q.integer(1) == 0) {
                if (q.integer(3) == now->size && q.integer(4) == now->mtimeNs &&
                    (q.integer(5) == 0 || q.integer(5) == static_cast<std::int64_t>(now->inode)))
                    agree.push_back(id);
            } else if (q.integer(2) == static_cast<int>(TagBytesState::Kept)) {
                const auto kept = journalTagBytes(db, id);
                if (kept && stillAsWritten(path, *kept)) agree.push_back(id);
            }
        }
        // The updates run only after the query has been read through, not while its rows are still
        // being stepped.
        for (std::int64_t id : agree)
            db.prepare("UPDATE JournalEntry SET FileSize = ?, FileTime = ?, FileInode = ?, "
                       "FileCtime = ? WHERE ID = ?")
                .bindAll(now->size, now->mtimeNs, static_cast<std::int64_t>(now->inode),
                         now->ctimeNs, id)
                .run();
    } catch (const DbError& err) {
        // Errors are logged and not rethrown, so the caller's transaction still commits the undo
        // itself.
        logError(err);
    }
}

void rememberFile(Database& db, std::int64_t entry, const std::string& path) {
    // A missing file leaves the entry's recorded identity as it was.
    const auto now = fileops::identityOf(path);
    if (!now) return;
    try {
        db.prepare("UPDATE JournalEntry SET FileSize = ?, FileTime = ?, FileInode = ?, FileCtime "
                   "= ? WHERE ID = ?")
            .bindAll(now->size, now->mtimeNs, static_cast<std::int64_t>(now->inode), now->ctimeNs,
                     entry)
            .run();
    } catch (const DbError& err) {
        logError(err);
    }
}

UndoSong undoTags(Database& db, const JournalEntry& e, int codePage) {
    // The report goes from the new path back to the old. Every early return keeps "skipped" unless
    // it sets "failed".
    UndoSong s{e.mediaId, e.newPath, e.oldPath, "skipped", ""};
    TagSnapshot fileKinds = e.oldTags;
    // The custom tag lives in the library, not the file. An entry holding only it gives
    // touchesFile false, so the file is neither checked nor rewritten.
    fileKinds.custom.reset();
    const bool touchesFile = !fileKinds.empty();
    bool partly = false;
    if (touchesFile) {
        if (!fileops::identityOf(e.newPath)) {
            s.reason = "the file is missing";
            return s;
        }
        // The file must still be as the change left it, otherwise writing would overwrite someone
        // else's edit.
        if (!fileUnchanged(e, e.newPath)) {
            s.reason = "the file changed since";
            return s;
        }
        if (e.tagBytes == TagBytesState::Kept) {
            // The replaced bytes go back as they were, in one rewrite: every frame, picture and
            // item, whatever the fields hold.
            const auto kept = journalTagBytes(db, e.id);
            if (!kept) {
                s.result = "failed";
                s.reason = "the kept tags could not be read from the library";
                return s;
            }
            // The file's identity alone is not enough here: the bytes the change wrote must still
            // be in place, or restoring would replace other content.
            if (!stillAsWritten(e.newPath, *kept)) {
                s.reason = "the file changed since";
                return s;
            }
            if (const Result r = restoreTagBytes(e.newPath, *kept); !r) {
                s.result = "failed";
                s.reason = r.error;
                return s;
            }
        } else {
            if (const std::string failures = writeFileKinds(e.newPath, fileKinds, codePage);
                !failures.empty()) {
                // Kinds written back before the failure changed the file: the entry takes the
                // file as it now is, so a later undo can finish (writing a kind back twice
                // changes nothing).
                rememberFile(db, e.id, e.newPath);
                s.result = "failed";
                s.reason = failures;
                return s;
            }
            // A TooLarge entry had only its fields written back, so it is reported as partly
            // restored after the library update.
            partly = e.tagBytes == TagBytesState::TooLarge;
        }
    }
    try {
        Transaction tx(db);
        if (e.oldTags.custom && !writeCustom(db, e.mediaId, *e.oldTags.custom))
            throw DbError("custom tag", "");
        // The row is read again from the rewritten file so the library shows the restored tags.
        if (touchesFile) refreshSongRow(db, e.mediaId, e.newPath, codePage);
        setEntryState(db, e.id, JournalState::Undone);
        // This runs after the entry is set undone. Other entries expecting the file at this path
        // take its new identity, so they can still be undone.
        if (touchesFile) followOwnChange(db, e.newPath);
        tx.commit();
    } catch (const DbError&) {
        s.result = "failed";
        s.reason = "the library could not be updated";
        return s;
    }
    // The library part has succeeded by this point, so a partly restored entry is settled apart
    // from the parts that could not be kept.
    if (partly) {
        s.result = kPartlyRestored;
        s.reason = "the tags were too large to keep: only their fields were restored";
        return s;
    }
    s.result = "undone";
    return s;
}

} // namespace

bool relocateSongRow(Database& db, std::int64_t id, const std::string& fullPath) {
    try {
        db.prepare("UPDATE SongList SET FilePath = ?, FileName = ? WHERE ID = ?")
            .bindAll(fileops::folderOf(fullPath), fileops::nameOf(fullPath), id)
            .run();
        // Exactly one changed row counts as success. An unknown id changes none and gives false,
        // as does an update that throws.
        return db.changes() == 1;
    } catch (const DbError& e) {
        logError(e);
        return false;
    }
}

TagSnapshot snapshotOf(const TMediaInfo& m, const TagKinds& kinds) {
    TagSnapshot t;
    // Each file kind is copied only when asked for and when checkTagSupport accepts it for the
    // file type. The custom tag at 412 skips that check.
    if (kinds.id3v1 && checkTagSupport(m.FileType, "id3v1")) t.id3v1 = m.ID3v1;
    if (kinds.id3v2 && checkTagSupport(m.FileType, "id3v2")) t.id3v2 = m.ID3v2;
    if (kinds.ape && checkTagSupport(m.FileType, "ape")) t.ape = m.APETag;
    if (kinds.wma && checkTagSupport(m.FileType, "wma")) t.wma = m.WMATag;
    if (kinds.vorbis && checkTagSupport(m.FileType, "vorbis")) t.vorbis = m.VorbisComment;
    if (kinds.mp4 && checkTagSupport(m.FileType, "mp4")) t.mp4 = m.MP4Tag;
    if (kinds.custom) t.custom = m.CustomTag;
    return t;
}

fileops::MoveOutcome moveSongFile(Database& db, JournalRun& run, std::int64_t id,
                                  const std::string& from, const std::string& to,
                                  const fileops::MoveOptions& options) {
    // The entry is planned before the file moves, so a kill after the move leaves a planned entry
    // for the repair of interrupted runs.
    const std::int64_t entry = run.planMove(id, from, to);
    // An entry id of 0 means planning failed; the file is left untouched and only the message is
    // set.
    if (entry == 0) {
        fileops::MoveOutcome o;
        o.message = "the change could not be recorded for undo (see the log)";
        return o;
    }
    fileops::MoveOutcome moved = fileops::moveFile(from, to, options);
    if (moved.status != fileops::MoveStatus::Done) {
        // A move that did not happen leaves nothing to undo, so its entry is dropped.
        run.drop(entry);
        return moved;
    }
    try {
        Transaction tx(db);
        // The row and the entry's done mark commit together or not at all.
        if (!relocateSongRow(db, id, to) || !run.done(entry, to)) throw DbError("row", "");
        tx.commit();
    } catch (const DbError&) {
        // The row still names the old place: the file goes back there.
        fileops::MoveOptions back = options;
        // The move back reuses the caller's options but with their root cleared.
        back.root.clear();
        const fileops::MoveOutcome undo = fileops::moveFile(to, from, back);
        run.drop(entry);
        // The result is Failed even when the file went back, because the change itself did not
        // happen.
        moved.status = fileops::MoveStatus::Failed;
        moved.message = undo.status == fileops::MoveStatus::Done
                            ? "the library could not be updated; the file was put back"
                            : "the library could not be updated and the file could not be put "
                              "back: it is at " +
                                  to;
    }
    return moved;
}

bool refreshSongRow(Database& db, std::int64_t id, const std::string& path, int codePage) {
    std::optional<TMediaInfo> info = getMediaInfo(path, codePage);
    if (!info) return false;
    // The id is set on the freshly read info so updateMediaInDB writes the song's existing row.
    info->FileID = std::to_string(id);
    try {
        // The lyric file is copied from the current row, so refreshing the tags does not replace
        // it with what getMediaInfo read.
        info->LyricFile = lyricFileOf(db, id);
    } catch (const DbError& e) {
        logError(e);
        return false;
    }
    return updateMediaInDB(db, *info);
}

Result writeSongTags(Database& db, JournalRun& run, std::int64_t id, const std::string& path,
                     const TagSnapshot& before, const TagSnapshot& after, int codePage) {
    // The entry records both snapshots before the file is touched. Id 0 means nothing was
    // recorded, so nothing is written.
    const std::int64_t entry = run.planTags(id, path, before, after);
    if (entry == 0) return Result::failure("the change could not be recorded for undo");
    TagSnapshot fileKinds = after;
    fileKinds.custom.reset();
    // Failures are collected here but reported only after the library has been updated with what
    // the file now holds.
    const std::string failures = writeFileKinds(path, fileKinds, codePage);
    // This is called once the write is over, whether or not any kind failed.
    run.written(entry, path);
    try {
        Transaction tx(db);
        if (after.custom && !writeCustom(db, id, *after.custom))
            throw DbError("the custom tag could not be stored", "");
        if (!fileKinds.empty()) refreshSongRow(db, id, path, codePage);
        run.done(entry, path);
        tx.commit();
    } catch (const DbError& e) {
        writeLog(3, path + " Save Tag Failed:" + e.what());
        // The file kinds that were written stay recorded, so they can be undone.
        if (!fileKinds.empty()) run.done(entry, path);
        return Result::failure(e.what());
    }
    // At this point the row already matches the file, even though some kinds failed to write.
    if (!failures.empty()) return Result::failure(failures);
    return Result::success();
}

UndoReport undoOperation(Database& db, std::int64_t operation, int codePage,
                         const UndoControl& control) {
    UndoReport report;
    report.operation = operation;
    const auto op = journalOperation(db, operation);
    if (!op) {
        report.error = "no operation " + std::to_string(operation);
        return report;
    }
    if (op->undone) {
        report.error = "operation " + std::to_string(operation) + " is already undone";
        return report;
    }
    // The window's trash and copies have undo steps of their own.
    if (isFileOperationKind(op->kind)) return undoFileOperation(db, operation, codePage, control);
    // Any result other than the three named ones counts as skipped, including the stop reason.
    auto count = [&](UndoSong s) {
        if (s.result == "undone")
            ++report.undone;
        else if (s.result == kPartlyRestored)
            ++report.partly;
        else if (s.result == "failed")
            ++report.failed;
        else
            ++report.skipped;
        report.songs.push_back(std::move(s));
    };
    // A relaxed load is enough: the flag is only polled between entries and groups.
    auto stopped = [&] { return control.stop && control.stop->load(std::memory_order_relaxed); };
    // Files go back in batches of moves that depend on each other, so a swap or a chain of
    // renames is undone as a whole.
    std::vector<const JournalEntry*> moves;
    std::vector<fileops::RenamePlanEntry> plan;
    const std::vector<JournalEntry> entries = journalEntries(db, operation);
    std::size_t total = 0, reached = 0;
    // The total counts every done entry, including those later skipped as missing or changed, so
    // reached can end below it.
    for (const JournalEntry& e : entries)
        total += e.state == JournalState::Done;
    auto progress = [&] {
        if (control.progress) control.progress(reached, total);
    };
    for (const JournalEntry& e : entries) {
        if (e.state != JournalState::Done) continue;
        // Equal paths mark a tag entry, which is undone right away. Moves are only collected here
        // and go back after every tag entry has been handled.
        if (e.oldPath == e.newPath) {
            if (stopped()) {
                count({e.mediaId, e.newPath, e.oldPath, "skipped", kUndoStopped});
                continue;
            }
            progress();
            ++reached;
            count(undoTags(db, e, codePage));
        } else if (!fileops::identityOf(e.newPath)) {
            count({e.mediaId, e.newPath, e.oldPath, "skipped",
                   "the file is no longer at " + e.newPath});
        } else if (!fileUnchanged(e, e.newPath)) {
            count({e.mediaId, e.newPath, e.oldPath, "skipped", "the file changed since"});
        } else {
            moves.push_back(&e);
            plan.push_back({e.newPath, e.oldPath});
        }
    }
    fileops::MoveOptions options;
    options.createFolders = true;
    // Where each song's row points while its file goes back (a swap parks it on the way).
    std::vector<std::string> rowAt;
    for (const JournalEntry* e : moves)
        rowAt.push_back(e->newPath);
    std::vector<fileops::MoveOutcome> outcomes(moves.size());
    for (const std::vector<std::size_t>& group : dependentRenameGroups(plan)) {
        // A stop cancels whole groups, never part of one, so a swap is not left half undone by it.
        if (stopped()) {
            for (std::size_t i : group) {
                outcomes[i].status = fileops::MoveStatus::Cancelled;
                outcomes[i].message = kUndoStopped;
            }
            continue;
        }
        progress();
        reached += group.size();
        // The group's entries are "undoing" before any of its files moves, committed, so the
        // repair of interrupted runs can tell what a kill left half done.
        try {
            // Marking the group undoing is committed before any file moves; on failure no file of
            // the group is touched.
            Transaction tx(db);
            for (std::size_t i : group)
                setEntryState(db, moves[i]->id, JournalState::Undoing);
            tx.commit();
        } catch (const DbError& err) {
            logError(err);
            for (std::size_t i : group) {
                outcomes[i].status = fileops::MoveStatus::Failed;
                outcomes[i].message = "the library could not be updated";
            }
            continue;
        }
        std::vector<fileops::RenamePlanEntry> part;
        for (std::size_t i : group)
            part.push_back(plan[i]);
        const fileops::RenameBatchResult done = fileops::renameBatch(
            part,
            [&](std::size_t j, const std::string& now) {
                const std::size_t i = group[j];
                const JournalEntry& e = *moves[i];
                try {
                    Transaction tx(db);
                    // Only a row that still names the moved file follows it.
                    Query q =
                        db.prepare("SELECT FilePath || '/' || FileName FROM SongList WHERE ID = ?");
                    q.bind(1, e.mediaId);
                    // A row only follows a file when it still names the place this undo last put
                    // that file.
                    const bool follows = q.next() && q.text(0) == rowAt[i];
                    if (follows && !relocateSongRow(db, e.mediaId, now)) return false;
                    // Back at the old place: undone; at the new one again (put back): done.
                    if (now == e.oldPath) followOwnChange(db, now);
                    // A step that lands on a parking name leaves the state as it is, still
                    // undoing.
                    if (now == e.oldPath || now == e.newPath)
                        db.prepare("UPDATE JournalEntry SET State = ?, ParkedPath = NULL WHERE "
                                   "ID = ?")
                            .bindAll(static_cast<int>(now == e.oldPath ? JournalState::Undone
                                                                       : JournalState::Done),
                                     e.id)
                            .run();
                    tx.commit();
                    // rowAt changes only after the commit, so a failed step leaves it naming where
                    // the row really points.
                    if (follows) rowAt[i] = now;
                    return true;
                } catch (const DbError& err) {
                    logError(err);
                    return false;
                }
            },
            options,
            [&](std::size_t j, const std::string& parking) {
                try {
                    db.prepare("UPDATE JournalEntry SET ParkedPath = ? WHERE ID = ?")
                        .bindAll(parking, moves[group[j]]->id)
                        .run();
                    return true;
                } catch (const DbError& err) {
                    logError(err);
                    return false;
                }
            });
        for (std::size_t j = 0; j < group.size(); ++j) {
            const std::size_t i = group[j];
            outcomes[i] = done.outcomes[j];
            if (outcomes[i].status == fileops::MoveStatus::Done) continue;
            // Not moved back: the change stands.
            try {
                // A file that did not go back means the change stands. The State = 3 guard leaves
                // entries the step callback already settled untouched.
                db.prepare("UPDATE JournalEntry SET State = 1 WHERE ID = ? AND State = 3")
                    .bind(1, moves[i]->id)
                    .run();
            } catch (const DbError& err) {
                logError(err);
            }
        }
    }
    // This last call reports where the undo ended, which may be short of the total.
    progress();
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const fileops::MoveOutcome& o = outcomes[i];
        const JournalEntry& e = *moves[i];
        const bool ok = o.status == fileops::MoveStatus::Done;
        // Cancelled moves, and any status other than Done or Failed, are reported as skipped with
        // the move's message.
        count({e.mediaId, e.newPath, e.oldPath,
               ok                                        ? "undone"
               : o.status == fileops::MoveStatus::Failed ? "failed"
                                                         : "skipped",
               ok ? std::string() : o.message});
    }
    // Partly restored entries are as undone as they can be: nothing of them is left to undo.
    if (report.skipped == 0 && report.failed == 0) {
        // Skipped entries, including stopped ones, keep the operation open so undoing it again can
        // go on.
        try {
            setOperationUndone(db, operation);
        } catch (const DbError& e) {
            logError(e);
        }
    }
    return report;
}

std::vector<std::vector<std::size_t>>
dependentRenameGroups(const std::vector<fileops::RenamePlanEntry>& plan) {
    // The groups are found with a union-find over plan indices.
    std::vector<std::size_t> parent(plan.size());
    for (std::size_t k = 0; k < plan.size(); ++k)
        parent[k] = k;
    auto root = [&](std::size_t k) {
        while (parent[k] != k)
            k = parent[k] = parent[parent[k]];
        return k;
    };
    auto join = [&](std::size_t a, std::size_t b) { parent[root(a)] = root(b); };
    std::unordered_map<std::string, std::size_t> bySource, byTarget;
    for (std::size_t k = 0; k < plan.size(); ++k)
        bySource.emplace(plan[k].from, k);
    for (std::size_t k = 0; k < plan.size(); ++k) {
        // For example, a→b, b→a, c→d: index 0 targets 1's source and 1 targets 0's, so both join,
        // while 2 stays alone and the groups are {0,1} and {2}.
        if (auto it = bySource.find(plan[k].to); it != bySource.end()) join(k, it->second);
        // Two renames with the same target are joined, so they are handled in one batch.
        if (auto [it, fresh] = byTarget.emplace(plan[k].to, k); !fresh) join(k, it->second);
    }
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::size_t, std::size_t> groupOf;
    // Groups are numbered as their first index is met, so they come in plan order.
    for (std::size_t k = 0; k < plan.size(); ++k) {
        auto [it, fresh] = groupOf.emplace(root(k), groups.size());
        if (fresh) groups.emplace_back();
        groups[it->second].push_back(k);
    }
    return groups;
}

} // namespace velmora
