// Changes of a song's file that go through the undo journal: a move together with its row,
// a tag write of chosen kinds, and reverting a recorded operation through the same safe paths.
#pragma once

#include "database.h"
#include "journal.h"

#include "fileops/safe_move.h"
#include "shared/codepage.h"
#include "shared/result.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

// Points the song's row at its file's new full path, keeping everything else (identifier,
// custom tag, lyric file, favourite mark, categories). False when it cannot (logged), for
// instance when another song is stored under that path.
bool relocateSongRow(Database& db, std::int64_t id, const std::string& fullPath);

// The tag copies of `media` of the chosen kinds ("id3v1", "id3v2", "ape", "wma", "vorbis",
// "mp4", "custom" flags); a kind the file type cannot carry is left out.
struct TagKinds {
    bool id3v1 = false, id3v2 = false, ape = false, wma = false, custom = false;
    bool vorbis = false, mp4 = false;
    bool any() const { return id3v1 || id3v2 || ape || wma || vorbis || mp4 || custom; }
};
TagSnapshot snapshotOf(const TMediaInfo& media, const TagKinds& kinds);

// Moves one song's file and its row: recorded, moved (no-replace, safe copy across file
// systems), row updated and entry marked done in one transaction. A row that cannot be
// updated puts the file back. The outcome says what happened.
fileops::MoveOutcome moveSongFile(Database& db, JournalRun& run, std::int64_t id,
                                  const std::string& from, const std::string& to,
                                  const fileops::MoveOptions& options = {});

// The repair of interrupted runs. A run killed between moving a file and updating its row leaves
// the entry planned, the row naming the old place (now empty) and the recorded file at the new
// one: the row follows the file (keeping everything else; merged with a row that already names
// that place, the older identifier and the user data of both kept) and the entry counts as done,
// so the update run keeps the song and `undo` can move it back. A swap killed half-way leaves a
// file parked under a temporary name: it goes back to its old name (or on to its new one when
// the old is taken). An undo killed half-way leaves entries "undoing": each is finished (the
// file is back) or counts as done again (it is not). Each entry is repaired in a transaction of
// its own, so one that cannot be repaired keeps no other from it. Entries whose file is still at
// the old place are left as they are (their run may still be going), and so are files parked by
// a process still running; planned entries of a run whose process is gone that nothing above
// settles were not done and are forgotten. Gives how many entries were put right.
int reconcileInterruptedMoves(Database& db);
// Points the song's row at `fullPath`; when another row already names that path, the two become
// one: the older identifier stays, with the favourite mark, categories, custom tag and lyric file
// of both (the older's where both have one). False when it cannot (logged).
bool relocateOrMergeSongRow(Database& db, std::int64_t id, const std::string& fullPath);

// Writes the kinds present in `after` into the file at `path` (and the custom tag into the
// row), recorded first with `before`, then stores what the file now holds in the song's row
// (keeping its lyric file). Only the kinds in `after` are written.
Result writeSongTags(Database& db, JournalRun& run, std::int64_t id, const std::string& path,
                     const TagSnapshot& before, const TagSnapshot& after,
                     int codePage = kDefaultCodePage);

// Reads the file again and stores it in the song's row, keeping its lyric file.
bool refreshSongRow(Database& db, std::int64_t id, const std::string& path,
                    int codePage = kDefaultCodePage);

// A tag entry whose replaced tags were too large to keep: its fields went back, the rest of the
// tags (pictures, frames no field holds) could not.
inline constexpr const char* kPartlyRestored = "partly restored";

struct UndoSong {
    std::int64_t mediaId = 0;
    std::string from, to; // the file's path before and after the undo
    std::string result;   // "undone", "partly restored", "skipped" or "failed"
    std::string reason;
};

struct UndoReport {
    std::int64_t operation = 0;
    std::vector<UndoSong> songs;
    int undone = 0, skipped = 0, failed = 0;
    int partly = 0;    // "partly restored"
    std::string error; // the whole operation could not be undone (unknown, already undone)
};

// What a caller sees of an undo and how it stops it: `progress(done, total)` as entries are
// reverted (on the undoing thread); once `stop` is set no further entry, nor group of moves
// that depend on each other, is begun. The entries not reached are skipped with the reason
// kUndoStopped and stay done, so undoing the operation again goes on where it stopped.
struct UndoControl {
    std::function<void(std::size_t done, std::size_t total)> progress;
    const std::atomic<bool>* stop = nullptr;
};
inline constexpr const char* kUndoStopped = "stopped by the user";

// Reverts an operation, newest entry first: files go back through no-replace moves, the tag
// bytes a write replaced are put back byte for byte (the fields only where they were too large
// to keep: "partly restored"); an entry whose file changed since (inode, status change time,
// size, modification time, and for tags the written bytes) or whose old place is taken is
// refused. The operation counts as undone when no entry is left.
UndoReport undoOperation(Database& db, std::int64_t operation, int codePage = kDefaultCodePage,
                         const UndoControl& control = {});

// The renames of a plan in groups that must go together: one whose target is another's
// source (a chain or a swap), or that shares a target with another, is in the same group.
// Groups come in the order of their first rename.
std::vector<std::vector<std::size_t>>
dependentRenameGroups(const std::vector<fileops::RenamePlanEntry>& plan);

} // namespace velmora
