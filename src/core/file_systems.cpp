/*
 * Records which mounted file system each song folder sits on, and later decides whether a song's
 * missing file is only unreachable. FileSystemRecorder reads the mount table on its first use. It
 * skips a folder equal to the previous one and any file system it already wrote this run.
 * isUnreachable first asks the recorded FileSystem table, then falls back to the live mount and
 * file-system tables.
 */
#include "file_systems.h"

#include <algorithm>

namespace velmora {
namespace {

// True when path is dir or lies below it at a component boundary: "/mnt/a" contains "/mnt/a/x" but
// not "/mnt/ab"; "/" contains every absolute path.
bool contains(const std::string& dir, const std::string& path) {
    if (dir == "/") return !path.empty() && path[0] == '/';
    return path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

} // namespace

void createFileSystemTable(Database& db) {
    db.execute("CREATE TABLE IF NOT EXISTS FileSystem(MountPoint TEXT PRIMARY KEY, "
               "Device TEXT NOT NULL)");
}

const MountTable& FileSystemRecorder::mounts() {
    // Read once per recorder; later calls reuse that table even if mounts change during the run.
    if (!mounts_) mounts_ = MountTable::read(mountInfoPath_);
    return *mounts_;
}

void FileSystemRecorder::record(Database& db, const std::string& folder) {
    if (folder == lastFolder_) return; // songs come folder by folder
    lastFolder_ = folder;
    const std::optional<FileSystemId> fs = mounts().fileSystemOf(folder);
    // A folder with no file system writes nothing; INSERT OR REPLACE lets a later run overwrite
    // the device stored for a mount point.
    if (!fs || std::find(recorded_.begin(), recorded_.end(), *fs) != recorded_.end()) return;
    db.prepare("INSERT OR REPLACE INTO FileSystem(MountPoint, Device) VALUES(?, ?)")
        .bindAll(fs->mountPoint, fs->device)
        .run();
    recorded_.push_back(*fs);
}

std::optional<FileSystemId> recordedFileSystemOf(Database& db, const std::string& path) {
    std::optional<FileSystemId> best;
    Query q = db.prepare("SELECT MountPoint, Device FROM FileSystem");
    while (q.next()) {
        std::string mountPoint = q.text(0);
        // Longest containing mount point wins: with "/" and "/mnt/music" recorded,
        // "/mnt/music/a.mp3" gives "/mnt/music".
        if (contains(mountPoint, path) && (!best || mountPoint.size() > best->mountPoint.size()))
            best = FileSystemId{std::move(mountPoint), q.text(1)};
    }
    return best;
}

bool isUnreachable(Database& db, const std::string& path, const MountTable& mounts) {
    // The root is always mounted: a new name of its device (a moved or cloned disk) does not
    // make its songs unreachable.
    if (const auto fs = recordedFileSystemOf(db, path);
        fs && fs->mountPoint != "/" && !mounts.isMounted(*fs))
        return true;
    // Also reached when the recorded file system is mounted, is the root, or none matches.
    return isOnUnmountedFileSystem(path, mounts.mountPoints(), fileSystemTableMountPoints());
}

} // namespace velmora
