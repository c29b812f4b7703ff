// The drives of the automatic search: mounted local file systems (not network or pseudo file
// systems), removable ones only while they hold a readable medium.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Mount points of the local file systems, in mount order; empty when none are found.
std::vector<std::string> getLogicalDrives();
// True when `mountPoint` is a mounted local file system that can be read now.
bool diskInDrive(const std::string& mountPoint);
// True when the file system mounted there lives on a removable block device (USB stick, card,
// optical disc).
bool isRemovableDrive(const std::string& mountPoint);
// The roots an automatic search walks: every fixed drive, and every removable one that holds a
// readable medium.
std::vector<std::string> autoSearchRoots();
// Folders the automatic search leaves alone: the system's own (/usr, /proc, /sys, /dev, /run,
// /boot, /etc, /var, /snap, /opt and what lies below them) and hidden ones (".name").
bool isAutoSearchSkipped(const std::string& folder);

// True when `path` belongs to a file system that is not mounted now: under a mount point of the
// file-system table, or under the places where removable media and shares are mounted on demand
// (/media, /run/media, /mnt, /run/user), with nothing mounted there on the way to it. A song
// whose file is missing for that reason is unreachable, not gone.
bool isOnUnmountedFileSystem(const std::string& path);
// The same decision from given tables (the mounted file systems and the file-system table).
bool isOnUnmountedFileSystem(const std::string& path, const std::vector<std::string>& mounted,
                             const std::vector<std::string>& expected);

// A mounted file system: where it is mounted and what is mounted there (a device such as
// /dev/sdb1, a share such as //nas/music or server:/music).
struct FileSystemId {
    std::string mountPoint, device;
    bool operator==(const FileSystemId&) const = default;
};

inline constexpr const char* kMountInfoPath = "/proc/self/mountinfo";

// The mounted file systems, read once from a table in the form of /proc/self/mountinfo (a run
// can be given another file, so that tests can mount and unmount without privileges).
class MountTable {
  public:
    // Reads the table at `mountInfoPath`; an unreadable file gives an empty table.
    static MountTable read(const std::string& mountInfoPath = kMountInfoPath);
    static MountTable parse(const std::string& text);
    // The file system holding `path` (absolute, links resolved): the one mounted last at the
    // longest mount point that contains it.
    std::optional<FileSystemId> fileSystemOf(const std::string& path) const;
    // Whether that device is mounted at that mount point now.
    bool isMounted(const FileSystemId& fs) const;
    std::vector<std::string> mountPoints() const;

  private:
    std::vector<FileSystemId> entries_; // in mount order
};

// Mount points of the file-system table (/etc/fstab), the ones a missing file can be waiting for.
std::vector<std::string> fileSystemTableMountPoints();

// Parses a mount table in the form of /proc/self/mounts; exposed for tests.
struct MountEntry {
    std::string device, mountPoint, type;
};
std::vector<MountEntry> parseMountTable(const std::string& text);
bool isLocalFileSystem(const MountEntry& entry);

} // namespace velmora
