/*
 * Moves and renames files so that no existing file is ever replaced. moveFile checks the source,
 * the target name, the root and any existing target, then tries renameNoReplace, and falls back to
 * copyFileSafely only when that rename fails with EXDEV. copyFileSafely writes into a hidden
 * partial file, checks its size and the source's identity, and renames it into place without
 * replacing. moveFile removes the source only if it still matches the identity taken at the start.
 * renameBatch orders many moves so chains and swaps work: it runs each entry whose target is free
 * and parks one file of a cycle at a temporary name.
 */
#include "safe_move.h"

#include "name_template.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace velmora::fileops {
namespace {

// Folds seconds and nanoseconds into one 64-bit nanosecond count, e.g. 5 s and 250 ns give
// 5000000250.
FileIdentity fromStat(const struct stat& st) {
    FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.links = st.st_nlink;
    id.size = st.st_size;
    id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    id.regular = S_ISREG(st.st_mode);
    id.symlink = S_ISLNK(st.st_mode);
    return id;
}

// Without a message and with any status but Done, the message becomes the status text, followed by
// ": " and the system's text when error is nonzero.
MoveOutcome outcome(MoveStatus status, int error = 0, std::string message = {}) {
    MoveOutcome o;
    o.status = status;
    o.error = error;
    o.message = std::move(message);
    if (o.message.empty() && status != MoveStatus::Done) {
        o.message = describe(status);
        if (error) o.message += std::string(": ") + std::strerror(error);
    }
    return o;
}

// A Failed outcome whose message is the given text, then ": ", then the system's text for error.
MoveOutcome failure(const std::string& what, int error) {
    return outcome(MoveStatus::Failed, error, what + ": " + std::strerror(error));
}

// Owns one descriptor (-1 for none) and closes it on destruction or reset; copying is deleted so
// one descriptor is never closed twice.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Any error from closing the old descriptor is ignored here; close() is the call that reports
    // it.
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes and reports the error of the close (a delayed write error shows up here).
    int close() {
        const int rc = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

// Loops over short writes and retries on EINTR; false on any other error, with errno still set by
// write.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// True when the first `length` bytes of the two files are equal.
bool samePrefix(int a, int b, std::int64_t length) {
    // Both files are read in 64 KiB steps with pread at the same offsets, so neither descriptor's
    // file position moves.
    std::vector<char> x(1 << 16), y(1 << 16);
    std::int64_t offset = 0;
    while (offset < length) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(x.size()), length - offset));
        const ssize_t n = ::pread(a, x.data(), want, offset);
        const ssize_t m = ::pread(b, y.data(), want, offset);
        // A read error, an early end of either file, unequal lengths or unequal bytes give false;
        // a length of 0 gives true.
        if (n <= 0 || n != m || std::memcmp(x.data(), y.data(), static_cast<std::size_t>(n)) != 0)
            return false;
        offset += n;
    }
    return true;
}

// Creates missing parents first through folderOf; an existing path counts only when it is a
// folder, and EEXIST from mkdir is taken as success. The recursion stops at "/" or "." because
// folderOf returns those unchanged.
bool makeFolders(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string parent = folderOf(folder);
    if (parent != folder && !makeFolders(parent)) return false;
    return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// The limit is on bytes, not characters.
bool isTooLong(const std::string& name) {
    return name.size() > kMaxNameBytes;
}

} // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    // lstat, so a symbolic link is described itself rather than its target.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return fromStat(st);
}

std::optional<FileIdentity> identityFollowing(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return fromStat(st);
}

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
    // Link count, size and times are not compared.
    return a.device == b.device && a.inode == b.inode;
}

bool unchangedSince(const FileIdentity& then, const FileIdentity& now) {
    // ctime is not compared, so a change to links or attributes alone still counts as unchanged.
    return sameFile(then, now) && then.size == now.size && then.mtimeNs == now.mtimeNs;
}

const char* describe(MoveStatus status) {
    switch (status) {
    case MoveStatus::Done:
        return "done";
    case MoveStatus::NothingToDo:
        return "the target is the file itself";
    case MoveStatus::Collision:
        return "the target exists";
    case MoveStatus::SourceMissing:
        return "the file is missing";
    case MoveStatus::NotRegular:
        return "not a regular file";
    case MoveStatus::OutsideRoot:
        return "the target is outside the chosen folder";
    case MoveStatus::BadName:
        return "unusable target name";
    case MoveStatus::Cancelled:
        return "cancelled";
    case MoveStatus::Failed:
        return "failed";
    }
    return "failed";
}

// E.g. ("a", "b") and ("a/", "b") both give "a/b"; an empty folder gives just "b".
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// E.g. "a/b/c" gives "a/b", "/c" gives "/", "c" gives ".", and "a/b/" gives "a/b".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A path ending in "/" gives an empty name, which isUnderRoot and moveFile reject.
std::string nameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Best effort: failures to open or fsync the folder are not reported.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool flushFileSystemOf(const std::string& path) {
    // O_NONBLOCK and O_NOCTTY keep the open from hanging on a FIFO or taking a terminal.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd.get() >= 0 && ::syncfs(fd.get()) == 0;
}

bool isUnderRoot(const std::string& target, const std::string& root) {
    // The root must resolve; if it does not exist, nothing is under it.
    char* r = ::realpath(root.c_str(), nullptr);
    if (!r) return false;
    const std::string rootReal = r;
    std::free(r);
    const std::string leaf = nameOf(target);
    if (leaf.empty() || leaf == "." || leaf == "..") return false;
    std::string deepest = folderOf(target);
    struct stat st {};
    // Climbs until a folder exists, because realpath cannot resolve parts that do not exist yet;
    // each missing part must be a plain name so it cannot step out later. Reaching "." or "/"
    // without a match gives false.
    while (::lstat(deepest.c_str(), &st) != 0) {
        const std::string part = nameOf(deepest);
        if (part.empty() || part == "." || part == "..") return false;
        const std::string up = folderOf(deepest);
        if (up == deepest) return false;
        deepest = up;
    }
    char* d = ::realpath(deepest.c_str(), nullptr);
    if (!d) return false;
    const std::string real = d;
    std::free(d);
    // Prefix match only at a "/" boundary: with root "/music", "/music/a" passes but "/musicx"
    // fails; a root of "/" holds everything.
    if (real == rootReal || rootReal == "/") return true;
    return real.size() > rootReal.size() && real.compare(0, rootReal.size(), rootReal) == 0 &&
           real[rootReal.size()] == '/';
}

MoveOutcome renameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return outcome(MoveStatus::Done);
    int e = errno;
    // These errors mean RENAME_NOREPLACE is unsupported here; link then unlink gives the same
    // rule, because link fails with EEXIST when the target exists.
    if (e == EINVAL || e == ENOSYS || e == EOPNOTSUPP) {
        // No such rename on this file system: a hard link cannot replace either.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) == 0) return outcome(MoveStatus::Done);
            e = errno;
            ::unlink(to.c_str());
            return failure("cannot remove the old name " + from, e);
        }
        e = errno;
        if (e == EPERM || e == EOPNOTSUPP || e == ENOSYS) {
            // Neither (a FUSE file system without links): look, then rename.
            struct stat st {};
            if (::lstat(to.c_str(), &st) == 0) return outcome(MoveStatus::Collision, EEXIST);
            if (::rename(from.c_str(), to.c_str()) == 0) return outcome(MoveStatus::Done);
            e = errno;
        }
    }
    // EEXIST and ENOTEMPTY from any of the attempts above become Collision.
    if (e == EEXIST || e == ENOTEMPTY) return outcome(MoveStatus::Collision, e);
    // ENOENT means a missing source only when the source really is gone; otherwise it stays a
    // failure (e.g. a missing target folder). EXDEV also ends up here as Failed, which moveFile
    // checks.
    if (e == ENOENT && !identityOf(from)) return outcome(MoveStatus::SourceMissing, e);
    return failure("cannot rename " + from + " to " + to, e);
}

std::string partialPathFor(const std::string& target) {
    static const std::string kSuffix = ".velmora-part";
    std::string name = nameOf(target);
    // Leaves room for the leading dot and the suffix so the partial name fits kMaxNameBytes;
    // longer names go through cutName with that budget.
    const std::size_t room = kMaxNameBytes - kSuffix.size() - 1;
    if (name.size() > room) name = cutName(name, room);
    return joinPath(folderOf(target), "." + name + kSuffix);
}

MoveOutcome copyFileSafely(const std::string& from, const std::string& to,
                           const MoveOptions& options) {
    // Opened without blocking, so a FIFO given as a song cannot hang us.
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (in.get() < 0) {
        const int e = errno;
        return e == ENOENT ? outcome(MoveStatus::SourceMissing, e)
                           : failure("cannot open " + from, e);
    }
    struct stat st {};
    // fstat on the open descriptor, so every check applies to the file actually being read,
    // whatever the path names later.
    if (::fstat(in.get(), &st) != 0) return failure("cannot read " + from, errno);
    if (!S_ISREG(st.st_mode)) return outcome(MoveStatus::NotRegular);
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    const FileIdentity source = fromStat(st);
    // An early refusal; the final no-replace rename still guards against a target that appears
    // during the copy.
    if (identityOf(to)) return outcome(MoveStatus::Collision, EEXIST);

    const std::string partial = partialPathFor(to);
    Fd out;
    std::int64_t done = 0;
    if (auto existing = identityOf(partial)) {
        // A partial name held by a folder, link or other non-regular entry is never opened or
        // removed.
        if (!existing->regular)
            return outcome(MoveStatus::Failed, EEXIST, "the name " + partial + " is taken");
        // Resumes only when the partial is no longer than the source and matches its start; done
        // then starts at the partial's size, e.g. 4 MiB kept of a 10 MiB source leaves 6 MiB to
        // copy.
        if (options.resumePartial && existing->size <= source.size) {
            out.reset(::open(partial.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
            if (out.get() >= 0 && samePrefix(in.get(), out.get(), existing->size)) {
                done = existing->size;
            } else {
                // A partial that cannot be opened or does not match is closed here and removed
                // just below.
                out.reset();
            }
        }
        if (out.get() < 0 && ::unlink(partial.c_str()) != 0)
            return failure("cannot replace " + partial, errno);
    }
    if (out.get() < 0) {
        out.reset(
            ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (out.get() < 0) {
            const int e = errno;
            return failure(e == ENOENT ? "the target folder is missing: " + folderOf(to)
                                       : "cannot create " + partial,
                           e);
        }
    }

    // Closes the partial and removes it unless keep is true; only a cancel can keep it.
    auto abandon = [&](MoveOutcome o, bool keep) {
        out.reset();
        if (!keep) ::unlink(partial.c_str());
        return o;
    };
    // At least 1024 bytes per step, whatever blockSize says.
    const std::size_t block = std::max<std::size_t>(options.blockSize, 1024);
    std::vector<char> buffer;
    // Three ways to copy, tried in order: copy_file_range, then sendfile, then pread and write.
    // Once one reports it is unsupported, the rest of the copy uses the next.
    bool kernelCopy = true, sendFile = true;
    if (options.progress) options.progress(done, source.size);
    while (done < source.size) {
        if (options.cancel && options.cancel->load(std::memory_order_relaxed))
            return abandon(outcome(MoveStatus::Cancelled), options.keepPartialOnCancel);
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(block), source.size - done));
        ssize_t n = -1;
        if (kernelCopy) {
            // Explicit offsets leave both file positions alone; after an unsupported error n stays
            // -1 and the same step goes on to sendfile.
            loff_t inOff = done, outOff = done;
            n = ::copy_file_range(in.get(), &inOff, out.get(), &outOff, want, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                          errno == EOPNOTSUPP || errno == EBADF)) {
                kernelCopy = false; // across some file systems: sendfile still copies in the kernel
            } else if (n < 0 && errno == EINTR) {
                continue;
            }
        }
        if (!kernelCopy && sendFile) {
            off_t inOff = done;
            // sendfile writes at the output's current position, so that position is set to done
            // first.
            if (::lseek(out.get(), done, SEEK_SET) < 0)
                return abandon(failure("cannot write " + partial, errno), false);
            n = ::sendfile(out.get(), in.get(), &inOff, want);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                sendFile = false;
                // The buffer is sized only when the plain read and write path is first needed;
                // that path then handles this same step.
                buffer.resize(block);
            }
        }
        if (!kernelCopy && !sendFile) {
            n = ::pread(in.get(), buffer.data(), want, done);
            if (n > 0 && (::lseek(out.get(), done, SEEK_SET) < 0 ||
                          !writeAll(out.get(), buffer.data(), static_cast<std::size_t>(n))))
                return abandon(failure("cannot write " + partial, errno), false);
        }
        // Any error not handled above ends the copy and removes the partial.
        if (n < 0) return abandon(failure("cannot copy " + from, errno), false);
        if (n == 0) break; // the source got shorter: caught below
        // Short transfers are fine: the next step starts from the new done.
        done += n;
        if (options.progress) options.progress(done, source.size);
    }
    // The copy counts only when it is as long as the source and the source did not change while
    // it was read. It is flushed here unless the caller flushes the whole run at its end: a
    // plain copy leaves the source in place, so until then nothing can be lost but the copy
    // (cp does no more); a move flushes before its source goes (see moveFile).
    struct stat now {
    }, written{};
    // Flushing comes before the checks, so a partial that passes them is already on disk.
    if (options.flushEach && ::fsync(out.get()) != 0)
        return abandon(failure("cannot flush " + partial, errno), false);
    // The source's size, modification time, device and inode must match the first fstat.
    if (::fstat(in.get(), &now) != 0 || !unchangedSince(source, fromStat(now)))
        return abandon(outcome(MoveStatus::Failed, 0, "the file changed during the copy: " + from),
                       false);
    // Both the bytes counted and the partial's size on disk must equal the source's size.
    if (::fstat(out.get(), &written) != 0 || written.st_size != source.size || done != source.size)
        return abandon(outcome(MoveStatus::Failed, 0, "the copy is incomplete: " + partial), false);
    // Copies the access and modification times and the permission bits; failures of these two
    // calls are ignored.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    ::fchmod(out.get(), st.st_mode & 07777);
    // A late write error reported by close fails the copy and removes the partial.
    if (out.close() != 0) {
        const int e = errno;
        ::unlink(partial.c_str());
        return failure("cannot write " + partial, e);
    }
    MoveOutcome placed = renameNoReplace(partial, to);
    // On a collision or any other failure the partial is removed and the target is left as it was.
    if (placed.status != MoveStatus::Done) {
        ::unlink(partial.c_str());
        return placed;
    }
    if (options.flushEach) syncFolder(folderOf(to));
    placed.copied = true;
    return placed;
}

MoveOutcome moveFile(const std::string& from, const std::string& to, const MoveOptions& options) {
    // This lstat snapshot is what the source must still match before it is removed after a copy.
    const auto source = identityOf(from);
    if (!source) return outcome(MoveStatus::SourceMissing, ENOENT);
    const auto followed = identityFollowing(from);
    // stat follows links, so a link to a regular file passes while a link to anything else is
    // refused.
    if (!followed || !followed->regular) return outcome(MoveStatus::NotRegular);
    const std::string leaf = nameOf(to);
    const NameIssue issue = checkName(leaf);
    // Hidden names are allowed; any other issue from checkName, or a name over kMaxNameBytes
    // bytes, is refused.
    if ((issue != NameIssue::None && issue != NameIssue::Hidden) || isTooLong(leaf))
        return outcome(MoveStatus::BadName, 0, "unusable target name: " + to);
    if (!options.root.empty() && !isUnderRoot(to, options.root))
        return outcome(MoveStatus::OutsideRoot);

    if (const auto target = identityOf(to)) {
        if (!sameFile(*source, *target)) return outcome(MoveStatus::Collision, EEXIST);
        // The target is the source: the same path, another hard link of it, or the same entry
        // spelt differently on a file system that ignores case.
        if (from == to || target->links > 1) return outcome(MoveStatus::NothingToDo);
        // Same inode with one link in another folder (e.g. reached through a linked folder):
        // already in place.
        if (folderOf(from) != folderOf(to)) return outcome(MoveStatus::NothingToDo);
        // Same folder, same inode, different spelling: a case-only rename, done with plain rename
        // because a no-replace rename would refuse it.
        if (::rename(from.c_str(), to.c_str()) != 0)
            return failure("cannot rename " + from + " to " + to, errno);
        return outcome(MoveStatus::Done);
    }
    if (options.createFolders && !makeFolders(folderOf(to)))
        return failure("cannot create the folder " + folderOf(to), errno);

    MoveOutcome renamed = renameNoReplace(from, to);
    // Only a cross-device failure goes on to a copy; every other result is final.
    if (renamed.status != MoveStatus::Failed || renamed.error != EXDEV) return renamed;

    // The copy must be on the disk, under its name, before the only other copy is removed.
    MoveOptions copying = options;
    // A move always flushes the copy, because removing the source afterwards leaves it as the only
    // copy.
    if (!options.keepSource) copying.flushEach = true;
    MoveOutcome copied = copyFileSafely(from, to, copying);
    if (copied.status != MoveStatus::Done || options.keepSource) return copied;
    // The source goes only when it is still the file that was copied.
    const auto now = identityOf(from);
    const auto placed = identityOf(to);
    // If the source changed or vanished during the copy, the copy is removed and the source is
    // kept.
    if (!now || !unchangedSince(*source, *now)) {
        if (placed) ::unlink(to.c_str());
        return outcome(MoveStatus::Failed, 0, "the file changed during the copy: " + from);
    }
    // If the source cannot be removed, the copy is removed too, so the file is not left under two
    // names.
    if (::unlink(from.c_str()) != 0) {
        const int e = errno;
        ::unlink(to.c_str());
        return failure("cannot remove " + from + " after copying it", e);
    }
    // Makes the source's removal durable; the target folder was flushed by the copy.
    syncFolder(folderOf(from));
    return copied;
}

// E.g. "/m/a.flac" with number 3 gives "/m/" plus the swap prefix, the process id, "-3" and
// ".flac". A name such as ".hidden" has no extension, and an extension over 32 bytes is dropped.
std::string swapParkingName(const std::string& from, unsigned number) {
    const std::string name = nameOf(from);
    const auto dot = name.find_last_of('.');
    // An extension is what follows the last dot of a name that does not start with it.
    std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    if (extension.size() > 32) extension.clear();
    return joinPath(folderOf(from), ".velmora-swap-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(number) + extension);
}

long swapParkingProcess(const std::string& path) {
    static const std::string kPrefix = ".velmora-swap-";
    const std::string name = nameOf(path);
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) return 0;
    long pid = 0;
    std::size_t i = kPrefix.size();
    // Reads digits after the prefix; the cap stops the value from growing further, and the next
    // character is then a digit rather than "-", so the result is 0.
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100000000; ++i)
        pid = pid * 10 + (name[i] - '0');
    // The digits must be followed by "-"; e.g. prefix then "1234-5.mp3" gives 1234.
    return i < name.size() && name[i] == '-' ? pid : 0;
}

std::int64_t timeGranularityOfType(long type) {
    // Only the low 32 bits are compared, so a sign-extended f_type still matches.
    switch (static_cast<unsigned long>(type) & 0xFFFFFFFFul) {
    case 0x4d44: // FAT
        return 2000000000;
    case 0x2011BAB0: // exFAT
        return 10000000;
    case 0x5346544e: // NTFS (ntfs3)
        return 100;
    default:
        return 1;
    }
}

std::int64_t timeGranularityNs(const std::string& path) {
    struct statfs fs {};
    // When statfs fails, 1 ns is used and times are compared exactly.
    if (::statfs(path.c_str(), &fs) != 0) return 1;
    return timeGranularityOfType(static_cast<long>(fs.f_type));
}

bool sameFileTime(std::int64_t a, std::int64_t b, std::int64_t granularityNs) {
    if (granularityNs <= 1) return a == b;
    // A file system with coarse times may round either way (FAT rounds up to its 2 s steps).
    const std::int64_t d = a > b ? a - b : b - a;
    // E.g. with 2 s steps, times of 10.0 s and 11.5 s differ by 1.5 s, under 2 s, so they count as
    // the same.
    return d < granularityNs;
}

RenameBatchResult
renameBatch(const std::vector<RenamePlanEntry>& entries,
            const std::function<bool(std::size_t, const std::string&)>& onMoved,
            const MoveOptions& options,
            const std::function<bool(std::size_t, const std::string&)>& beforePark) {
    RenameBatchResult result;
    const std::size_t n = entries.size();
    // Every entry gets an outcome up front, so one never reached still reports as Failed.
    result.outcomes.assign(n, outcome(MoveStatus::Failed, 0, "not attempted"));

    // Two entries with one target: neither moves.
    std::map<std::string, std::vector<std::size_t>> byTarget;
    for (std::size_t i = 0; i < n; ++i)
        byTarget[entries[i].to].push_back(i);
    std::set<std::size_t> pending;
    for (std::size_t i = 0; i < n; ++i) {
        // Counting every target first makes both entries of a duplicate pair Collision, not just
        // the second one.
        if (byTarget[entries[i].to].size() > 1) {
            result.outcomes[i] =
                outcome(MoveStatus::Collision, 0, "another file gets the same name");
        } else if (entries[i].from == entries[i].to) {
            result.outcomes[i] = outcome(MoveStatus::NothingToDo);
        } else {
            pending.insert(i);
        }
    }
    // Where each pending entry's file is now (a temporary name during a swap).
    std::vector<std::string> at(n);
    // Maps each pending file's current path to its entry; an entry waits while another pending
    // file sits at its target.
    std::map<std::string, std::size_t> occupant;
    for (std::size_t i : pending) {
        at[i] = entries[i].from;
        occupant[at[i]] = i;
    }
    auto finish = [&](std::size_t i) {
        // Moves from where the file is now, which after a swap is its parking name.
        MoveOutcome o = moveFile(at[i], entries[i].to, options);
        if (o.status == MoveStatus::Done && onMoved && !onMoved(i, entries[i].to)) {
            // The record could not follow the file: put the file back where it was.
            const MoveOutcome back = renameNoReplace(entries[i].to, at[i]);
            o = outcome(MoveStatus::Failed, 0,
                        back.status == MoveStatus::Done
                            ? "the library could not be updated; the file was put back"
                            : "the library could not be updated and the file could not be put "
                              "back: it is at " +
                                  entries[i].to);
        }
        // A parked file that did not reach its target goes back to its own name, and the message
        // says where it is if that fails.
        if (o.status != MoveStatus::Done && at[i] != entries[i].from) {
            // Held at a temporary name: back to its own name when that is free again.
            if (renameNoReplace(at[i], entries[i].from).status != MoveStatus::Done ||
                (onMoved && !onMoved(i, entries[i].from)))
                o.message += "; the file is at " + at[i];
        }
        result.outcomes[i] = o;
        // Frees the path so entries waiting for it can run.
        occupant.erase(at[i]);
        pending.erase(i);
    };
    unsigned swapCount = 0;
    while (!pending.empty()) {
        bool progressed = false;
        // Runs every entry whose target is not held by another pending file. E.g. entry 0 A->B and
        // entry 1 B->C: entry 0 waits, entry 1 runs, and entry 0 runs on the next pass.
        for (auto it = pending.begin(); it != pending.end();) {
            const std::size_t i = *it++;
            const auto blocker = occupant.find(entries[i].to);
            if (blocker != occupant.end() && blocker->second != i) continue;
            finish(i);
            progressed = true;
        }
        // No progress means every pending target is held by another pending file. E.g. A->B with
        // B->A: entry 0 is parked, entry 1 then takes A, and entry 0 moves from the parking name
        // to B.
        if (progressed) continue;
        // Only cycles are left: move one file aside to a temporary name.
        const std::size_t i = *pending.begin();
        // The counter keeps parking names distinct within one process.
        const std::string temp = swapParkingName(entries[i].from, ++swapCount);
        MoveOutcome aside =
            beforePark && !beforePark(i, temp)
                ? outcome(MoveStatus::Failed, 0,
                          "the library could not be updated; the file was left where it is")
                : renameNoReplace(at[i], temp);
        // If the caller cannot record the parked path, the file is renamed back and the entry
        // fails.
        if (aside.status == MoveStatus::Done && onMoved && !onMoved(i, temp)) {
            renameNoReplace(temp, at[i]);
            aside = outcome(MoveStatus::Failed, 0,
                            "the library could not be updated; the file was put back");
        }
        occupant.erase(at[i]);
        // An entry that could not be parked leaves the batch, so the loop does not retry it
        // forever.
        if (aside.status != MoveStatus::Done) {
            result.outcomes[i] = aside;
            pending.erase(i);
            continue;
        }
        at[i] = temp;
        occupant[temp] = i;
    }
    return result;
}

} // namespace velmora::fileops
