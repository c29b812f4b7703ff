// Moving and renaming a user's files without ever overwriting one: no-replace renames, a
// same-file check by device and inode, copies across file systems through a partial file that
// is flushed, checked and renamed into place, and the check that a target stays under the
// folder the user chose. Paths are bytes and keep their letter case.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::fileops {

// What identifies a file and tells whether it changed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0; // status change: any write, rename, link or attribute change
    bool regular = false;
    bool symlink = false;
};

// lstat of `path`; nothing when it does not exist or cannot be read.
std::optional<FileIdentity> identityOf(const std::string& path);
// stat (following links) of `path`.
std::optional<FileIdentity> identityFollowing(const std::string& path);
// Same device and inode.
bool sameFile(const FileIdentity& a, const FileIdentity& b);
// Same file, and neither size nor modification time changed.
bool unchangedSince(const FileIdentity& then, const FileIdentity& now);

enum class MoveStatus {
    Done,          // the file is at the target
    NothingToDo,   // the target is the source itself (same path, hard link, case-insensitive)
    Collision,     // the target exists (another file, a link, a folder)
    SourceMissing, // the source is gone
    NotRegular,    // the source is a FIFO, device, socket or folder
    OutsideRoot,   // the target would leave the folder the user chose
    BadName,       // an empty, ".", ".." or over-long part
    Cancelled,     // stopped on request; nothing changed at the target
    Failed,        // an I/O error; the source is intact
};

const char* describe(MoveStatus status);

struct MoveOutcome {
    MoveStatus status = MoveStatus::Failed;
    int error = 0;       // errno of a failure
    bool copied = false; // went through a copy (another file system)
    std::string message; // for reports: what failed, with the system's text

    bool ok() const { return status == MoveStatus::Done || status == MoveStatus::NothingToDo; }
};

// Progress of a copy: bytes done of the total (both 64-bit).
using CopyProgress = std::function<void(std::int64_t done, std::int64_t total)>;

struct MoveOptions {
    // When set, the target must resolve under this folder (checked on the real path of the
    // target's deepest existing folder).
    std::string root;
    // Create missing folders of the target (under `root` when set).
    bool createFolders = false;
    // Keep the source after a copy across file systems (copy instead of move).
    bool keepSource = false;
    // Continue an own partial file left by an interrupted copy when its bytes equal the
    // source's start; otherwise it is replaced.
    bool resumePartial = false;
    // Keep the partial file when cancelled (for a later resume); removed otherwise.
    bool keepPartialOnCancel = false;
    // Bytes per copy step (one progress call and one cancel check each).
    std::size_t blockSize = 1 << 20;
    // Flush each copied file (and its folder) before it counts as done. A plain copy run may
    // leave it to one `flushFileSystemOf` per target file system at its end; a move always
    // flushes before its source goes.
    bool flushEach = true;
    CopyProgress progress;
    const std::atomic<bool>* cancel = nullptr;
};

// True when `target` lies under `root` (or is it): the real path of the target's deepest
// existing folder is checked, and the parts that do not exist yet may not be "." or "..".
bool isUnderRoot(const std::string& target, const std::string& root);

// Renames `from` to `to` only when `to` does not exist (RENAME_NOREPLACE, or link and unlink
// where the file system has no such rename). EXDEV comes back as Failed with error EXDEV.
MoveOutcome renameNoReplace(const std::string& from, const std::string& to);

// The partial file a copy to `target` writes before it is complete: a hidden name in the
// target's folder, so that the target name never holds a half file.
std::string partialPathFor(const std::string& target);

// Copies `from` to `to` (which must not exist) through the partial file: written, flushed,
// checked against the source's size and unchanged identity, then renamed into place without
// replacing. The source is never touched.
MoveOutcome copyFileSafely(const std::string& from, const std::string& to,
                           const MoveOptions& options = {});

// Moves one regular file: nothing when the target is the source itself; a case-only rename
// onto the same file is done; an existing target is a collision; within one file system a
// no-replace rename; across file systems a safe copy, then the source is removed only when it
// has not changed since the copy began (or kept with `keepSource`).
MoveOutcome moveFile(const std::string& from, const std::string& to,
                     const MoveOptions& options = {});

// Flushes a folder's entries (after renames into it).
void syncFolder(const std::string& folder);
// Flushes everything written to the file system that holds `path` (syncfs); false on failure.
bool flushFileSystemOf(const std::string& path);

// A batch of renames planned together, so that swaps and chains work without overwriting:
// A->B while B->A goes through a temporary name; A->B while B->C does B->C first.
struct RenamePlanEntry {
    std::string from;
    std::string to;
};

struct RenameBatchResult {
    std::vector<MoveOutcome> outcomes; // one per entry, in the entries' order
};

// Steps run in order; each entry's outcome tells whether it was done. Two entries with one
// target are both refused (Collision) and neither moves. `onMoved(i, path)` is called after
// each move of entry i's file (to a temporary name during a swap, to its target, or back), so
// a caller can keep its records in step one at a time; false puts the file back (reported as
// Failed). `beforePark(i, path)` is called before a swap parks entry i's file at a temporary
// name (see swapParkingName), so a caller can record where it will be before it goes; false
// leaves it where it is (reported as Failed). Every move uses `options` (folders created, a root,
// copies across file systems).
RenameBatchResult
renameBatch(const std::vector<RenamePlanEntry>& entries,
            const std::function<bool(std::size_t, const std::string&)>& onMoved = {},
            const MoveOptions& options = {},
            const std::function<bool(std::size_t, const std::string&)>& beforePark = {});

// Where a swap parks `from` for a moment: a hidden name in its folder that keeps its extension
// (so the file's type can still be read there), ".velmora-swap-PID-N.ext".
std::string swapParkingName(const std::string& from, unsigned number);
// The process that parked a file under a parking name (0 when the name is not one).
long swapParkingProcess(const std::string& path);

// The steps at which a file system keeps modification times (FAT 2 s, exFAT 10 ms, NTFS 100 ns,
// else 1 ns), for the file system that holds `path` (1 ns when it cannot be told).
std::int64_t timeGranularityNs(const std::string& path);
std::int64_t timeGranularityOfType(long fileSystemType);
// The same time as a file system that keeps it in steps of `granularityNs` would store it.
bool sameFileTime(std::int64_t a, std::int64_t b, std::int64_t granularityNs);

// Joins a folder and a name with one "/".
std::string joinPath(const std::string& folder, const std::string& name);
// The folder part of a path (without the trailing "/"; "/" for the root, "." for none).
std::string folderOf(const std::string& path);
// The name part of a path (after the last "/").
std::string nameOf(const std::string& path);

} // namespace velmora::fileops
