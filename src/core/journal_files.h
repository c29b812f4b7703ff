// The window's file operations in the undo journal, each acting on the song's row as it is now:
// a song's file sent to the trash together with its row (kept in the journal, so undo brings
// back both, with the favourite mark, categories, custom tag and lyric file), a move that checks
// first that the row still names the file the user saw, and copies (to a folder, or to a
// removable drive) that undo takes away again while they are unchanged.
#pragma once

#include "database.h"
#include "journal.h"
#include "journaled_change.h"

#include "fileops/safe_move.h"
#include "shared/codepage.h"

#include <cstdint>
#include <string>

namespace velmora {

struct FileStep {
    enum class Status {
        Done,
        Skipped, // nothing changed: the row moved on, the target is taken, no trash, …
        Failed,  // an error; nothing changed, or `message` says where the file is
    };
    Status status = Status::Failed;
    bool noTrash = false; // skipped because the file's file system has no trash
    bool forGood = false; // done, but deleted for good (no trash, as asked): not undoable
    std::string path;     // where the file is now (the trash, the target)
    std::string message;
    bool done() const { return status == Status::Done; }
};

// Why a song is not acted on when its row no longer names the path the user saw.
inline constexpr const char* kSongChanged =
    "the song's file changed since the list was shown (its row names another file now)";
inline constexpr const char* kSongGone = "the song is no longer in the library";

// "从硬盘中删除" of one song: in one transaction, checks that the row still names `shownPath`,
// moves the file to the trash, records the entry with the row's data and forgets the row. On
// a file system with no trash nothing changes (`noTrash`), unless `forGood`: the file is then
// deleted for good. A row whose file is already gone is forgotten.
FileStep trashSong(Database& db, JournalRun& run, std::int64_t id, const std::string& shownPath,
                   bool forGood);

// "移动到目录" of one song: moves its file to `to` when its row still names `shownPath`
// (checked and recorded in one transaction before the move); the row follows only where it
// still names `shownPath` (else the file goes back).
FileStep moveShownSong(Database& db, JournalRun& run, std::int64_t id, const std::string& shownPath,
                       const std::string& to, const fileops::MoveOptions& options);

// The path the row of song `id` names now, or empty when there is no such row.
std::string currentSongPath(Database& db, std::int64_t id);

// A copy, recorded before it is made (`over`: it takes the name of a file that was sent to the
// trash first, see trashReplacedFile). 0 when it could not be recorded: do not copy then.
std::int64_t planCopy(Database& db, JournalRun& run, const std::string& from, const std::string& to,
                      bool over = false);
// Marks a copy made, with the row the copy got (0: none; a copy over a stored song's file keeps
// that song's row, which undo then leaves alone).
bool copyDone(Database& db, JournalRun& run, std::int64_t entry, std::int64_t mediaId,
              const std::string& to);
// Sends a file that a copy will replace to the trash, recorded so undo puts it back.
FileStep trashReplacedFile(Database& db, JournalRun& run, const std::string& path);

// True for the kinds undone by undoFileOperation (Trash, Copy, Transfer).
bool isFileOperationKind(JournalKind kind);

// Reverts such an operation (undoOperation calls it once it has found the operation and seen
// that it is not undone yet), newest entry first: a copy that is unchanged goes to the trash
// (its row is forgotten); a trashed file comes back to its place when that is free and the
// file is unchanged, and its row is stored again (keeping its identifier when it is free).
UndoReport undoFileOperation(Database& db, std::int64_t operation, int codePage = kDefaultCodePage,
                             const UndoControl& control = {});

} // namespace velmora
