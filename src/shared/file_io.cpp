#include "file_io.h"
#include "scratch_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace velmora {

std::optional<InputFile> InputFile::open(const std::string& path, std::string* error) {
    // Opening a FIFO or a device blocks until a peer shows up: O_NONBLOCK returns at once, and
    // only a regular file is read. Reads of a regular file ignore the flag, so it stays (two
    // system calls saved for every probed file); a read that still reports EAGAIN clears it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    InputFile file(fd, static_cast<std::uint64_t>(st.st_size));
    file.readEnds();
    return file;
}

void InputFile::readEnds() {
    head_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size_, kHeadBytes)));
    head_.resize(readRaw(0, head_.data(), head_.size()));
    if (size_ > head_.size()) {
        tailStart_ = std::max<std::uint64_t>(head_.size(), size_ - kTailBytes);
        tail_.resize(static_cast<std::size_t>(size_ - tailStart_));
        tail_.resize(readRaw(tailStart_, tail_.data(), tail_.size()));
    }
}

std::optional<InputFile> InputFile::slice(std::uint64_t offset, std::uint64_t length) const {
    if (offset > size_) offset = size_;
    if (length > size_ - offset) length = size_ - offset;
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    InputFile part(fd, length);
    part.base_ = base_ + offset;
    part.readEnds();
    return part;
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), base_(other.base_),
      head_(std::move(other.head_)), tail_(std::move(other.tail_)), tailStart_(other.tailStart_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = other.size_;
        base_ = other.base_;
        head_ = std::move(other.head_);
        tail_ = std::move(other.tail_);
        tailStart_ = other.tailStart_;
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string InputFile::read(std::uint64_t offset, std::size_t count) const {
    std::string out;
    if (offset >= size_) return out;
    const std::uint64_t avail = size_ - offset;
    if (count > avail) count = static_cast<std::size_t>(avail);
    if (offset + count <= head_.size())
        return head_.substr(static_cast<std::size_t>(offset), count);
    if (!tail_.empty() && offset >= tailStart_ && offset + count <= tailStart_ + tail_.size())
        return tail_.substr(static_cast<std::size_t>(offset - tailStart_), count);
    out.resize(count);
    out.resize(readRaw(offset, out.data(), count));
    return out;
}

std::size_t InputFile::readRaw(std::uint64_t offset, char* out, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd_, out + done, count - done, static_cast<off_t>(base_ + offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            const int flags = ::fcntl(fd_, F_GETFL);
            if (flags >= 0 && (flags & O_NONBLOCK) &&
                ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == 0)
                continue;
        }
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool InputFile::readExact(std::uint64_t offset, std::size_t count, std::string& out) const {
    if (offset > size_ || count > size_ - offset) return false;
    out = read(offset, count);
    return out.size() == count;
}

bool OutputFile::write(std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    written_ += data.size();
    return true;
}

bool OutputFile::copyFrom(const InputFile& in, std::uint64_t offset, std::uint64_t length) {
    constexpr std::size_t kChunk = 1u << 20;
    while (length > 0) {
        const std::size_t want = length < kChunk ? static_cast<std::size_t>(length) : kChunk;
        const std::string chunk = in.read(offset, want);
        if (chunk.size() != want || !write(chunk)) return false;
        offset += want;
        length -= want;
    }
    return true;
}

// Lets the writers below make output files.
struct OutputFileAccess {
    static OutputFile make(int fd) { return OutputFile(fd); }
};

namespace {

constexpr char kTempPrefix[] = ".vlmtmp.";
constexpr std::size_t kTempRandom = 6;
constexpr std::time_t kStaleSeconds = 3600;

// The file a name stands for: symbolic links followed, even one that points nowhere yet (a
// playlist link to a file still to be written).
std::string followLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p(path);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p.lexically_normal().string();
}

std::string randomSuffix() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string s;
    for (std::size_t i = 0; i < kTempRandom; ++i)
        s += kChars[rd() % (sizeof kChars - 1)];
    return s;
}

bool isTempName(std::string_view name) {
    return name.size() == sizeof kTempPrefix - 1 + kTempRandom &&
           name.substr(0, sizeof kTempPrefix - 1) == kTempPrefix;
}

// Extended attributes hold user metadata and the access control lists; the new file gets them
// all. A file system without them has none to keep.
bool copyAttributes(int from, int to) {
    const ssize_t listSize = ::flistxattr(from, nullptr, 0);
    if (listSize <= 0) return listSize == 0 || errno == ENOTSUP;
    std::string names(static_cast<std::size_t>(listSize), '\0');
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got < 0) return false;
    names.resize(static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        const ssize_t size = ::fgetxattr(from, name, nullptr, 0);
        if (size < 0) continue;
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t n = ::fgetxattr(from, name, value.data(), value.size());
        if (n < 0) continue;
        if (::fsetxattr(to, name, value.data(), static_cast<std::size_t>(n), 0) != 0 &&
            errno != ENOTSUP && errno != EPERM)
            return false;
    }
    return true;
}

// A new file in `dir` with no name yet (O_TMPFILE), or, where the file system cannot, one under
// a short temporary name (`tempName` set).
int createUnnamed(int dirFd, mode_t mode, std::string& tempName) {
    tempName.clear();
    const int fd = ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempName = std::string(kTempPrefix) + randomSuffix();
        const int named =
            ::openat(dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (named >= 0 || errno != EEXIST) return named;
    }
    return -1;
}

// The descriptor of one of our scratch files when `path` names it (/proc/self/fd/N of an open
// regular file that has no name left in any folder).
std::optional<int> scratchDescriptor(const std::string& path) {
    constexpr std::string_view kPrefix = "/proc/self/fd/";
    if (path.size() <= kPrefix.size() || path.compare(0, kPrefix.size(), kPrefix) != 0)
        return std::nullopt;
    int fd = 0;
    for (std::size_t i = kPrefix.size(); i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9' || fd > 1'000'000) return std::nullopt;
        fd = fd * 10 + (path[i] - '0');
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 0) return std::nullopt;
    return fd;
}

bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// A scratch file has no folder to hold a temporary and nothing outlives the process anyway: the
// new contents are made in a second scratch file (the producer still reads the old ones), then
// copied over.
Result rewriteScratch(int fd, const std::string& path,
                      const std::function<Result(OutputFile&)>& produce) {
    std::string error;
    auto next = ScratchFile::create(&error);
    if (!next) return Result::failure(path + ": " + error);
    OutputFile out = OutputFileAccess::make(next->fd());
    Result r;
    try {
        r = produce(out);
    } catch (const std::exception& e) {
        r = Result::failure(e.what());
    }
    if (!r) return r.error.empty() ? Result::failure(path + ": write failed") : r;
    if (::ftruncate(fd, 0) != 0) return Result::failure(path + ": " + std::strerror(errno));
    std::vector<char> buffer(1u << 20);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(next->fd(), buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Result::failure(path + ": " + std::strerror(errno));
        if (n == 0) break;
        if (!writeAllAt(fd, buffer.data(), static_cast<std::size_t>(n), at))
            return Result::failure(path + ": " + std::strerror(errno));
        at += n;
    }
    return Result::success();
}

Result replaceFile(const std::string& givenPath, const std::function<Result(OutputFile&)>& produce,
                   bool create) {
    namespace fs = std::filesystem;
    if (const auto scratch = scratchDescriptor(givenPath))
        return rewriteScratch(*scratch, givenPath, produce);
    const std::string path = followLinks(givenPath);
    const fs::path target(path);
    const std::string dir = target.has_parent_path() ? target.parent_path().string() : ".";
    const std::string name = target.filename().string();
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && (errno != ENOENT || !create))
        return Result::failure(path + ": " + std::strerror(errno));
    if (exists) {
        if (!S_ISREG(st.st_mode)) return Result::failure(path + ": not a regular file");
        // A file without any write permission is read-only for everybody, root included: saving
        // must not override that (a user marks files read-only to protect them).
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return Result::failure(path + ": the file is read-only");
        if (::access(path.c_str(), W_OK) != 0)
            return Result::failure(path + ": " + std::strerror(errno));
    }
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return Result::failure(dir + ": " + std::strerror(errno));
    sweepStaleTemporaries(dir);

    // A new file gets the usual mode less the umask (the kernel applies it); a replaced one
    // the original's mode, owner, group and attributes.
    std::string tempName;
    const int fd = createUnnamed(dirFd, exists ? 0600 : 0666, tempName);
    if (fd < 0) {
        const std::string why = std::strerror(errno);
        ::close(dirFd);
        return Result::failure(path + ": cannot create a temporary file: " + why);
    }
    auto fail = [&](std::string why) {
        ::close(fd);
        if (!tempName.empty()) ::unlinkat(dirFd, tempName.c_str(), 0);
        ::close(dirFd);
        return Result::failure(std::move(why));
    };
    OutputFile out = OutputFileAccess::make(fd);
    Result r;
    try {
        r = produce(out);
    } catch (const std::exception& e) {
        r = Result::failure(e.what());
    }
    if (!r) return fail(r.error.empty() ? path + ": write failed" : r.error);
    if (exists) {
        // The group first: a user may keep a file's group without owning another's file.
        if (::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
            // Not a member of that group: the file gets the user's own, as any new file would.
        }
        if (::fchown(fd, st.st_uid, static_cast<gid_t>(-1)) != 0) {
            // Not being able to keep a foreign owner is not a reason to lose the save.
        }
        if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(path + ": " + std::strerror(errno));
        const int original = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        const bool copied = original >= 0 && copyAttributes(original, fd);
        if (original >= 0) ::close(original);
        if (!copied) return fail(path + ": cannot keep its extended attributes");
    }
    if (::fsync(fd) != 0) return fail(path + ": " + std::strerror(errno));
    if (tempName.empty()) {
        // Give the unnamed file a short name just long enough to rename it over the target.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        for (int attempt = 0; attempt < 100; ++attempt) {
            tempName = std::string(kTempPrefix) + randomSuffix();
            if (::linkat(AT_FDCWD, self.c_str(), dirFd, tempName.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
                ::linkat(fd, "", dirFd, tempName.c_str(), AT_EMPTY_PATH) == 0)
                break;
            if (errno != EEXIST) {
                tempName.clear();
                return fail(path + ": cannot link the new file: " + std::strerror(errno));
            }
        }
    }
    if (::close(fd) != 0) {
        const std::string why = std::strerror(errno);
        ::unlinkat(dirFd, tempName.c_str(), 0);
        ::close(dirFd);
        return Result::failure(path + ": " + why);
    }
    if (::renameat(dirFd, tempName.c_str(), dirFd, name.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlinkat(dirFd, tempName.c_str(), 0);
        ::close(dirFd);
        return Result::failure(path + ": " + why);
    }
    ::fsync(dirFd);
    ::close(dirFd);
    return Result::success();
}

} // namespace

void sweepStaleTemporaries(const std::string& dir) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return;
    const std::time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(d.get())) {
        if (!isTempName(e->d_name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && now - st.st_mtime > kStaleSeconds)
            ::unlinkat(::dirfd(d.get()), e->d_name, 0);
    }
}

bool isOwnTemporaryName(std::string_view name) {
    constexpr std::string_view kPartSuffix = ".velmora-part";
    return name.substr(0, sizeof kTempPrefix - 1) == kTempPrefix ||
           name.substr(0, 9) == ".velmora-" ||
           (name.size() > kPartSuffix.size() + 1 && name.front() == '.' &&
            name.substr(name.size() - kPartSuffix.size()) == kPartSuffix);
}

std::optional<ScratchFile> ScratchFile::create(std::string* error) {
    int fd = ::memfd_create("velmora-scratch", MFD_CLOEXEC);
    if (fd < 0) {
        // No memory-backed files here: an unnamed file of the temporary folder.
        std::error_code ec;
        const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        fd = ::open(ec ? "/tmp" : tmp.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        if (error) *error = std::string("cannot create a scratch file: ") + std::strerror(errno);
        return std::nullopt;
    }
    return ScratchFile(fd);
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ScratchFile::~ScratchFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::string ScratchFile::path() const {
    return "/proc/self/fd/" + std::to_string(fd_);
}

Result rewriteFileAtomically(const std::string& path,
                             const std::function<Result(OutputFile&)>& produce) {
    return replaceFile(path, produce, false);
}

Result writeFileAtomically(const std::string& path,
                           const std::function<Result(OutputFile&)>& produce) {
    return replaceFile(path, produce, true);
}

} // namespace velmora
