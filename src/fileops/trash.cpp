/*
 * Sends files to the desktop trash and brings them back. trashFor picks the trash for a file's
 * folder: the home trash when the file is on the same file system, otherwise a per-user folder
 * under a sticky shared .Trash at that file system's top, and failing that .Trash-uid there.
 * moveToTrash reserves a free name by creating its .trashinfo exclusively, writes and syncs the
 * path and deletion date into it, and only then renames the file into "files" without replacing
 * anything. On every failure after the reservation it removes the .trashinfo again.
 * restoreFromTrash moves the file back and deletes the .trashinfo whose path trashInfoPathFor
 * derives from where the file sits in the trash.
 */
#include "trash.h"

#include "safe_move.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace velmora::fileops {
namespace {

std::optional<struct stat> lstatOf(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link is reported as itself; any error, including
    // a missing path, gives nullopt.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

std::optional<struct stat> statOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

std::string realPathOf(const std::string& path) {
    // With a null buffer realpath allocates the result, which must be freed; an empty string means
    // the path could not be resolved.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string out(real);
    std::free(real);
    return out;
}

std::string homeDataFolder() {
    // Only absolute values count: a relative or empty XDG_DATA_HOME falls back to HOME, and
    // without an absolute HOME the result is empty, which disables the home trash.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.local/share";
}

// A folder of ours: created (0700) when missing and `create`, never a link, owned by this user.
bool ownFolder(const std::string& path, bool create) {
    auto st = lstatOf(path);
    if (!st) {
        if (!create) return false;
        // EEXIST is accepted because another process may create the folder between the lstat and
        // the mkdir; the second lstat then checks whatever is there.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
        st = lstatOf(path);
        if (!st) return false;
    }
    // Because lstat is used, a link to a folder fails S_ISDIR, so a link cannot redirect the trash
    // elsewhere.
    return S_ISDIR(st->st_mode) && st->st_uid == ::getuid();
}

// Creates the missing folders of `path` (0700), like mkdir -p.
bool makeFolders(const std::string& path) {
    if (path.empty()) return false;
    if (const auto st = statOf(path)) return S_ISDIR(st->st_mode);
    const std::string parent = folderOf(path);
    // Recursion stops at a path that is its own parent or "."; for "/a/b" with "/a" missing, "/a"
    // is made first, then "/a/b".
    if (parent != path && parent != "." && !makeFolders(parent)) return false;
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::optional<TrashDir> inside(const std::string& trash, const std::string& relativeTo,
                               bool create) {
    TrashDir dir{trash + "/files", trash + "/info", relativeTo};
    if (!create) {
        // Without creating anything: usable when it exists, or when it could be made.
        if (lstatOf(trash)) return ownFolder(trash, false) ? std::optional(dir) : std::nullopt;
        // Walks up to the deepest existing ancestor. For "/m/.Trash-1000/x" with only "/m"
        // present, "/m" must be writable and searchable.
        std::string deepest = folderOf(trash);
        while (!statOf(deepest) && folderOf(deepest) != deepest && deepest != ".")
            deepest = folderOf(deepest);
        return ::access(deepest.c_str(), W_OK | X_OK) == 0 ? std::optional(dir) : std::nullopt;
    }
    // The trash folder is checked before its "files" and "info" folders are created inside it.
    if (!ownFolder(trash, true) || !ownFolder(dir.files, true) || !ownFolder(dir.info, true))
        return std::nullopt;
    return dir;
}

// The device of the deepest existing folder of `path`.
std::optional<dev_t> deviceOfDeepest(std::string path) {
    for (;;) {
        // A Trash folder that does not exist yet is compared by the device of the folder it would
        // be made in.
        if (const auto st = statOf(path)) return st->st_dev;
        const std::string parent = folderOf(path);
        if (parent == path || parent == ".") return std::nullopt;
        path = parent;
    }
}

// The top folder of the file system that holds the real folder `folder`.
std::string topFolderOf(std::string folder, dev_t device) {
    while (folder != "/") {
        const std::string parent = folderOf(folder);
        const auto st = statOf(parent);
        // A parent on another device marks a mount point. With a drive mounted at "/mnt/usb",
        // "/mnt/usb/music" stops at "/mnt/usb", because "/mnt" has a different st_dev.
        if (!st || st->st_dev != device) break;
        folder = parent;
    }
    return folder;
}

std::string localTimeNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    // Local time without a zone, to the second; the 19 characters fit the buffer.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// "song.mp3", "song.2.mp3", "song.3.mp3", …: the extension stays last, so the trash shows the
// file's type.
std::string candidateName(const std::string& name, int n) {
    if (n == 1) return name;
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden name, so ".bashrc" becomes ".bashrc.2" and "notes" becomes
    // "notes.2". For "song.mp3" with n = 2, "song" + ".2" + ".mp3" gives "song.2.mp3".
    if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // An interrupted write is retried; a zero count or other error returns false so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string trashInfoEscape(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        // Unreserved URL characters plus "/" stay as they are; every other byte, including each
        // byte of a multibyte UTF-8 character, becomes uppercase %XX, e.g. a space becomes "%20".
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                          (b >= '0' && b <= '9') || b == '-' || b == '_' || b == '.' || b == '~' ||
                          b == '/';
        if (keep) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

std::optional<TrashDir> trashFor(const std::string& path, bool create) {
    // Only the folder is resolved, so when a link is trashed the link itself moves, not its
    // target.
    const std::string folder = realPathOf(folderOf(path));
    if (folder.empty()) return std::nullopt;
    const auto st = statOf(folder);
    if (!st) return std::nullopt;
    // The home trash takes the files of its own file system.
    if (const std::string data = homeDataFolder(); !data.empty()) {
        const auto device = deviceOfDeepest(data + "/Trash");
        if (device && *device == st->st_dev) {
            // ownFolder makes only one level, so the chain up to the data folder is created first.
            if (create && !makeFolders(data)) return std::nullopt;
            return inside(data + "/Trash", {}, create);
        }
    }
    const std::string top = topFolderOf(folder, st->st_dev);
    const std::string uid = std::to_string(::getuid());
    // An administrator's shared .Trash counts only when it is a real, sticky folder.
    if (const auto shared = lstatOf(joinPath(top, ".Trash"));
        shared && S_ISDIR(shared->st_mode) && (shared->st_mode & S_ISVTX))
        if (auto dir = inside(joinPath(top, ".Trash") + "/" + uid, top, create)) return dir;
    // Also reached when a shared .Trash exists but its uid folder fails the checks in inside().
    return inside(joinPath(top, ".Trash-" + uid), top, create);
}

std::string trashInfoPathFor(const std::string& trashedPath) {
    // For "/t/files/a.mp3" this gives "/t/info/a.mp3.trashinfo".
    return folderOf(folderOf(trashedPath)) + "/info/" + nameOf(trashedPath) + ".trashinfo";
}

TrashOutcome moveToTrash(const std::string& path) {
    TrashOutcome out;
    // lstat, so a dangling link can still be trashed.
    if (!lstatOf(path)) {
        out.message = "the file does not exist";
        return out;
    }
    const auto trash = trashFor(path, true);
    if (!trash) {
        out.noTrash = true;
        out.message = "its file system has no trash";
        return out;
    }
    const std::string real = realPathOf(folderOf(path)) + "/" + nameOf(path);
    std::string original = real;
    if (!trash->relativeTo.empty()) {
        // For top "/mnt/usb" and real "/mnt/usb/a/b.mp3", Path becomes "a/b.mp3"; a path outside
        // the prefix stays absolute.
        const std::string prefix = trash->relativeTo == "/" ? "/" : trash->relativeTo + "/";
        if (real.compare(0, prefix.size(), prefix) == 0) original = real.substr(prefix.size());
    }
    // Built once: only the file name changes between candidates, not the recorded path.
    const std::string info = "[Trash Info]\nPath=" + trashInfoEscape(original) +
                             "\nDeletionDate=" + localTimeNow() + "\n";
    const std::string name = nameOf(path);
    for (int n = 1; n <= 10000; ++n) {
        const std::string candidate = candidateName(name, n);
        const std::string infoPath = trash->info + "/" + candidate + ".trashinfo";
        const std::string target = trash->files + "/" + candidate;
        // The .trashinfo reserves the name: created exclusively before the file moves in.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // EEXIST means another file already holds this name, so the next candidate is tried.
            if (errno == EEXIST) continue;
            out.message = "the trash could not be written: " + std::string(std::strerror(errno));
            return out;
        }
        // Synced before the rename so the .trashinfo is on disk before the file appears in
        // "files".
        const bool written = writeAll(fd, info) && ::fsync(fd) == 0;
        ::close(fd);
        if (!written) {
            ::unlink(infoPath.c_str());
            out.message = "the trash could not be written";
            return out;
        }
        const MoveOutcome moved = renameNoReplace(path, target);
        if (moved.status == MoveStatus::Done) {
            syncFolder(trash->files);
            out.ok = true;
            out.trashedPath = target;
            return out;
        }
        ::unlink(infoPath.c_str());
        if (moved.status == MoveStatus::Collision) continue;
        out.message = moved.message.empty() ? describe(moved.status) : moved.message;
        return out;
    }
    out.message = "no free name in the trash";
    return out;
}

std::string restoreFromTrash(const std::string& trashedPath, const std::string& original) {
    MoveOptions options;
    options.createFolders = true;
    const MoveOutcome back = moveFile(trashedPath, original, options);
    if (back.status != MoveStatus::Done)
        return back.message.empty() ? describe(back.status) : back.message;
    ::unlink(trashInfoPathFor(trashedPath).c_str());
    return {};
}

} // namespace velmora::fileops
