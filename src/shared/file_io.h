// File access for the readers and writers: bounded positional reads of regular files, and the
// atomic rewrite every tag save goes through (temporary file in the same folder, flushed, renamed
// over the original; on any failure the original stays byte for byte as it was).
#pragma once

#include "result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

class InputFile {
  public:
    // Opens a regular file read-only; directories, devices and unreadable files give nothing.
    static std::optional<InputFile> open(const std::string& path, std::string* error = nullptr);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    std::uint64_t size() const { return size_; }
    // The readers look at the start (stream header, ID3v2) and the end (ID3v1, Lyrics3, APE)
    // of a file: both are read once at open and further reads there come from memory. The head
    // holds a common ID3v2 tag and the audio frames after it, the tail an ID3v1 tag with an APE
    // footer or Lyrics3 trailer before it; a larger tag costs one more read, not more bytes
    // copied for every file.
    static constexpr std::size_t kHeadBytes = 8 * 1024;
    static constexpr std::size_t kTailBytes = 256;
    // Up to `count` bytes from `offset` (fewer at the end of the file, none past it).
    std::string read(std::uint64_t offset, std::size_t count) const;
    // Exactly `count` bytes from `offset`, or false.
    bool readExact(std::uint64_t offset, std::size_t count, std::string& out) const;
    int fd() const { return fd_; }
    // The bytes [offset, offset + length) as a file of their own (a tag inside a container's
    // chunk), cut to the end of this file; nothing when the descriptor cannot be shared.
    std::optional<InputFile> slice(std::uint64_t offset, std::uint64_t length) const;

  private:
    InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    void readEnds();
    std::size_t readRaw(std::uint64_t offset, char* out, std::size_t count) const;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::uint64_t base_ = 0; // where byte 0 lies in the underlying file (a slice)
    std::string head_;       // bytes from 0
    std::string tail_;       // bytes from tailStart_
    std::uint64_t tailStart_ = 0;
};

class OutputFile {
  public:
    bool write(std::string_view data);
    // Copies `length` bytes of `in` from `offset`, in bounded chunks.
    bool copyFrom(const InputFile& in, std::uint64_t offset, std::uint64_t length);
    std::uint64_t written() const { return written_; }

  private:
    friend struct OutputFileAccess;
    explicit OutputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
    std::uint64_t written_ = 0;
};

// Writes a new version of `path` through `produce` and puts it in place in one rename, so a
// failure or a kill leaves the original as it was and no stray file (the new file has no name
// until it is complete, where the file system allows; else a short temporary name, swept when
// stale). A symbolic link is written through to its file. The original must exist and be
// writable by us (permissions are never changed to force a write); the new file keeps its mode,
// owner and group where allowed, and its extended attributes and access control lists.
Result rewriteFileAtomically(const std::string& path,
                             const std::function<Result(OutputFile&)>& produce);
// The same, creating the file (mode 0666 less the umask) when it does not exist.
Result writeFileAtomically(const std::string& path,
                           const std::function<Result(OutputFile&)>& produce);
// Removes temporary files of killed saves (".vlmtmp." and 6 characters, older than an hour).
void sweepStaleTemporaries(const std::string& dir);

// Upper bound for one tag field or item read into memory; larger declared sizes are hostile.
inline constexpr std::size_t kMaxFieldBytes = 16u << 20;

} // namespace velmora
