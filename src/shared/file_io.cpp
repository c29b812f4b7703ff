#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace velmora {

std::optional<InputFile> InputFile::open(const std::string& path, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    return InputFile(fd, static_cast<std::uint64_t>(st.st_size));
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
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
    out.resize(count);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, out.data() + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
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

Result rewriteFileAtomically(const std::string& givenPath,
                             const std::function<Result(OutputFile&)>& produce) {
    namespace fs = std::filesystem;
    // Through a symbolic link the real file is the one to replace, not the link.
    std::error_code ec;
    const fs::path real = fs::canonical(givenPath, ec);
    const std::string path = ec ? givenPath : real.string();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Result::failure(path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return Result::failure(path + ": not a regular file");
    // A file without any write permission is read-only for everybody, root included: saving must
    // not override that (a user marks files read-only to protect them).
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return Result::failure(path + ": the file is read-only");
    if (::access(path.c_str(), W_OK) != 0) return Result::failure(path + ": " + std::strerror(errno));

    const fs::path target(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return Result::failure(path + ": cannot create a temporary file: " + std::strerror(errno));
    const std::string tmpPath(name.data());

    auto fail = [&](std::string why) {
        ::close(fd);
        ::unlink(tmpPath.c_str());
        return Result::failure(std::move(why));
    };
    OutputFile out(fd);
    Result r;
    try {
        r = produce(out);
    } catch (const std::exception& e) {
        r = Result::failure(e.what());
    }
    if (!r) return fail(r.error.empty() ? path + ": write failed" : r.error);
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fail(path + ": " + std::strerror(errno));
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not being able to keep a foreign owner is not a reason to lose the save.
    }
    if (::fsync(fd) != 0) return fail(path + ": " + std::strerror(errno));
    if (::close(fd) != 0) {
        ::unlink(tmpPath.c_str());
        return Result::failure(path + ": " + std::strerror(errno));
    }
    if (::rename(tmpPath.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        ::unlink(tmpPath.c_str());
        return Result::failure(path + ": " + why);
    }
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return Result::success();
}

} // namespace velmora
