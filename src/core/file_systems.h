// The file systems songs were added from. A song whose file is missing is gone only when the
// file system it was added from is mounted now; otherwise (an unmounted share, an unplugged
// disk, wherever they were mounted) it is unreachable and kept.
#pragma once

#include "database.h"
#include "drives.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Creates the table of recorded file systems (inside the caller's transaction).
void createFileSystemTable(Database& db);

// Records the file systems of the folders a run stores songs from, inside the run's
// transactions; the mount table is read when the run first needs it.
class FileSystemRecorder {
  public:
    explicit FileSystemRecorder(std::string mountInfoPath = kMountInfoPath)
        : mountInfoPath_(std::move(mountInfoPath)) {}
    // Records the file system holding `folder` (absolute, links resolved), once per run for
    // each file system. Throws DbError.
    void record(Database& db, const std::string& folder);
    const MountTable& mounts();

  private:
    std::string mountInfoPath_;
    std::optional<MountTable> mounts_;
    std::string lastFolder_;
    std::vector<FileSystemId> recorded_;
};

// The recorded file system holding `path`: the one recorded at the longest mount point that
// contains it. Throws DbError.
std::optional<FileSystemId> recordedFileSystemOf(Database& db, const std::string& path);

// Whether a song whose file at `path` is missing is unreachable rather than gone: the file
// system it was recorded on is not mounted now, or (a song recorded before file systems were)
// its path lies under a mount point of the file-system table or where removable media and
// shares are mounted on demand, with nothing mounted there. Throws DbError.
bool isUnreachable(Database& db, const std::string& path, const MountTable& mounts);

} // namespace velmora
