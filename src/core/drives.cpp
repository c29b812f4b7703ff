/*
 * Reads the kernel's mount lists and /etc/fstab to answer questions about local storage. It lists
 * local mount points, tells whether a path lies on a file system that is expected but not mounted,
 * finds the mount a path belongs to, and picks the roots for an automatic search. The parsing
 * functions take text, and only the thin wrappers read the files, so the parsing can be given any
 * text. Paths are compared by whole components through contains.
 */
#include "drives.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velmora {
namespace {

// Octal escapes of the mount table (\040 for a blank, ...).
std::string unescape(const std::string& s) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by exactly three octal digits is decoded. For example, \040
        // gives 0*64 + 4*8 + 0 = 32, a blank. Any other backslash is kept as it is.
        if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) &&
            octal(s[i + 3])) {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string readAll(const char* path) {
    // A file that cannot be opened gives an empty string, which parses to no entries.
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<MountEntry> localMounts() {
    std::vector<MountEntry> result;
    for (MountEntry& e : parseMountTable(readAll("/proc/self/mounts")))
        if (isLocalFileSystem(e)) result.push_back(std::move(e));
    return result;
}

// Whether `dir` is `path` or one of its folders, compared by whole components.
bool contains(const std::string& dir, const std::string& path) {
    // With "/mnt/a", "/mnt/a/b" matches and "/mnt/ab" does not. "/" matches every path.
    if (dir == "/") return true;
    return path.compare(0, dir.size(), dir) == 0 &&
           (path.size() == dir.size() || path[dir.size()] == '/');
}

} // namespace

bool isOnUnmountedFileSystem(const std::string& path, const std::vector<std::string>& mounted,
                             const std::vector<std::string>& expected) {
    auto isMounted = [&](const std::string& dir) {
        return std::find(mounted.begin(), mounted.end(), dir) != mounted.end();
    };
    for (const std::string& dir : expected)
        if (dir != "/" && contains(dir, path) && !isMounted(dir)) return true;
    static const char* const kOnDemand[] = {"/media", "/run/media", "/mnt", "/run/user"};
    for (const char* area : kOnDemand) {
        // Only a path strictly inside an area counts, and the first such area decides. For
        // "/media/usb/a.mp3", a mounted "/media/usb" means false; with nothing mounted below
        // /media the result is true.
        if (!contains(area, path) || path.size() == std::string_view(area).size()) continue;
        // Something mounted inside the area on the way to the file holds it (or held it).
        return std::none_of(mounted.begin(), mounted.end(), [&](const std::string& m) {
            return contains(m, path) && m.size() > std::string_view(area).size() &&
                   contains(area, m);
        });
    }
    return false;
}

bool isOnUnmountedFileSystem(const std::string& path) {
    std::vector<std::string> mounted;
    for (const MountEntry& e : parseMountTable(readAll("/proc/self/mounts")))
        mounted.push_back(e.mountPoint);
    return isOnUnmountedFileSystem(path, mounted, fileSystemTableMountPoints());
}

std::vector<std::string> fileSystemTableMountPoints() {
    std::vector<std::string> expected;
    for (const MountEntry& e : parseMountTable(readAll("/etc/fstab")))
        if (!e.device.empty() && e.device[0] != '#' && e.mountPoint.size() > 1 &&
            e.mountPoint[0] == '/' && e.type != "swap")
            expected.push_back(e.mountPoint);
    return expected;
}

MountTable MountTable::read(const std::string& mountInfoPath) {
    return parse(readAll(mountInfoPath.c_str()));
}

MountTable MountTable::parse(const std::string& text) {
    // ID PARENT MAJ:MIN ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    MountTable table;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, numbers, root, mountPoint, field;
        // Lines with fewer than five fields are skipped.
        if (!(fields >> id >> parent >> numbers >> root >> mountPoint)) continue;
        // Skips the optional fields up to the "-" separator. A line without a separator, or
        // without a type and source after it, is dropped.
        while (fields >> field && field != "-") {
        }
        std::string type, source;
        if (field != "-" || !(fields >> type >> source)) continue;
        table.entries_.push_back({unescape(mountPoint), unescape(source)});
    }
    return table;
}

std::optional<FileSystemId> MountTable::fileSystemOf(const std::string& path) const {
    const FileSystemId* best = nullptr;
    for (const FileSystemId& e : entries_)
        if (contains(e.mountPoint, path) &&
            (!best || e.mountPoint.size() >= best->mountPoint.size()))
            best = &e;
    if (!best) return std::nullopt;
    return *best;
}

bool MountTable::isMounted(const FileSystemId& fs) const {
    // Only the last file system mounted at a point is reachable there.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->mountPoint == fs.mountPoint) return it->device == fs.device;
    return false;
}

std::vector<std::string> MountTable::mountPoints() const {
    std::vector<std::string> points;
    for (const FileSystemId& e : entries_)
        points.push_back(e.mountPoint);
    return points;
}

std::vector<MountEntry> parseMountTable(const std::string& text) {
    std::vector<MountEntry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        MountEntry e;
        // Reads the first three blank-separated fields (device, mount point, type) and ignores the
        // rest. Shorter lines are skipped.
        if (!(fields >> e.device >> e.mountPoint >> e.type)) continue;
        e.device = unescape(e.device);
        e.mountPoint = unescape(e.mountPoint);
        entries.push_back(std::move(e));
    }
    return entries;
}

bool isLocalFileSystem(const MountEntry& e) {
    static const char* const kNotLocal[] = {"nfs",   "nfs4",       "cifs",  "smb3",      "smbfs",
                                            "ncpfs", "afs",        "ceph",  "glusterfs", "9p",
                                            "davfs", "fuse.sshfs", "sshfs", "squashfs",  "autofs"};
    // Only devices under /dev count, which excludes virtual and memory file systems.
    if (e.device.rfind("/dev/", 0) != 0) return false;     // proc, sysfs, tmpfs, cgroup, ...
    if (e.device.rfind("/dev/loop", 0) == 0) return false; // images (snaps and the like)
    return std::none_of(std::begin(kNotLocal), std::end(kNotLocal),
                        [&](const char* t) { return e.type == t; });
}

std::vector<std::string> getLogicalDrives() {
    std::vector<std::string> result;
    for (const MountEntry& e : localMounts())
        if (std::find(result.begin(), result.end(), e.mountPoint) == result.end())
            result.push_back(e.mountPoint);
    return result;
}

bool diskInDrive(const std::string& mountPoint) {
    const auto mounts = localMounts();
    const bool mounted = std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& e) {
        return e.mountPoint == mountPoint;
    });
    // Being listed is not enough: the mount point must also be readable and searchable.
    return mounted && ::access(mountPoint.c_str(), R_OK | X_OK) == 0;
}

bool isRemovableDrive(const std::string& mountPoint) {
    struct stat st {};
    if (::stat(mountPoint.c_str(), &st) != 0) return false;
    // /sys/dev/block/MAJ:MIN is the partition or the disk; a partition's disk is its parent.
    const std::string base = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                             std::to_string(minor(st.st_dev));
    for (const std::string& candidate : {base + "/removable", base + "/../removable"}) {
        const std::string v = readAll(candidate.c_str());
        // The first attribute file that can be read decides, and "1" means removable. When neither
        // file can be read, the drive is taken as not removable.
        if (!v.empty()) return v[0] == '1';
    }
    return false;
}

bool isAutoSearchSkipped(const std::string& folder) {
    static const char* const kSystem[] = {"/usr",  "/proc", "/sys", "/dev",  "/run",
                                          "/boot", "/etc",  "/var", "/snap", "/opt"};
    // Removable media are mounted below /run/media on some systems.
    if (folder == "/run/media" || folder.compare(0, 11, "/run/media/") == 0) return false;
    for (const char* s : kSystem) {
        const std::string_view root(s);
        // Matches whole components, so "/var/x" is skipped and "/various" is not.
        if (folder.compare(0, root.size(), root) == 0 &&
            (folder.size() == root.size() || folder[root.size()] == '/'))
            return true;
    }
    const size_t slash = folder.find_last_of('/');
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(folder)
                                      : std::string_view(folder).substr(slash + 1);
    // A hidden folder such as "/home/u/.cache" is skipped. "/" gives an empty name and is kept,
    // and so is "..".
    return name.size() > 1 && name[0] == '.' && name != "..";
}

std::vector<std::string> autoSearchRoots() {
    std::vector<std::string> roots;
    for (const std::string& mp : getLogicalDrives())
        if ((!isRemovableDrive(mp) || diskInDrive(mp)) && !isAutoSearchSkipped(mp))
            roots.push_back(mp);
    return roots;
}

} // namespace velmora
