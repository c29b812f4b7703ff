#include "tag_set_save.h"

#include "shared/file_io.h"
#include "taglib/ape/ape_tag.h"
#include "taglib/ferrolux.h"
#include "taglib/id3v1/lyrics3.h"
#include "taglib/id3v2/frames.h"
#include "taglib/tag_container.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace velmora::tageditor {
namespace {

// Zeros between the stand-in's head and tail, where the real file has its audio: no tag reader
// sees a signature in it, and the writers copy it as it is.
constexpr std::uint64_t kGap = 1024;

// A scratch file removed when the object goes away.
class ScratchFile {
  public:
    ScratchFile() {
        // Memory-backed when the system has it: the writers flush their output to disk, which
        // the stand-in does not need.
        std::error_code ec;
        std::filesystem::path dir = "/dev/shm";
        if (!std::filesystem::is_directory(dir, ec) || ::access(dir.c_str(), W_OK) != 0)
            dir = std::filesystem::temp_directory_path(ec);
        std::string tmpl = (dir / "velmora-tags.XXXXXX").string();
        if (ec) tmpl = "/tmp/velmora-tags.XXXXXX";
        std::vector<char> name(tmpl.begin(), tmpl.end());
        name.push_back('\0');
        fd_ = ::mkstemp(name.data());
        if (fd_ >= 0) path_ = name.data();
    }
    ~ScratchFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool copyRange(const InputFile& in, std::uint64_t offset, std::uint64_t length, int fd) {
    constexpr std::uint64_t kChunk = 1 << 20;
    while (length > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min(length, kChunk));
        std::string chunk;
        if (!in.readExact(offset, n, chunk) || !writeAll(fd, chunk)) return false;
        offset += n;
        length -= n;
    }
    return true;
}

bool sameBytes(const InputFile& a, std::uint64_t aOffset, const InputFile& b, std::uint64_t bOffset,
               std::uint64_t length) {
    constexpr std::uint64_t kChunk = 1 << 20;
    while (length > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min(length, kChunk));
        std::string x, y;
        if (!a.readExact(aOffset, n, x) || !b.readExact(bOffset, n, y) || x != y) return false;
        aOffset += n;
        bOffset += n;
        length -= n;
    }
    return true;
}

Result runWriters(const std::string& path, const TagSetChange& change, int codePage) {
    if (change.id3v1)
        if (Result r = saveID3V1ToFile(path, *change.id3v1, codePage); !r) return r;
    if (change.id3v2)
        if (Result r = saveID3V2ToFile(path, *change.id3v2, codePage); !r) return r;
    if (change.ape)
        if (Result r = saveAPETagToFile(path, *change.ape, codePage); !r) return r;
    return Result::success();
}

// Error texts of the writers name the stand-in; the user knows the file.
Result renamed(Result r, const std::string& scratch, const std::string& path) {
    if (r) return r;
    for (std::size_t at; (at = r.error.find(scratch)) != std::string::npos;)
        r.error.replace(at, scratch.size(), path);
    return r;
}

} // namespace

Result saveTagSet(const std::string& path, const TagSetChange& change, int codePage,
                  bool* rewritten) {
    if (rewritten) *rewritten = false;
    if (change.vorbis || change.mp4) {
        if (change.id3v1 || change.id3v2 || change.ape || (change.vorbis && change.mp4))
            return Result::failure(path + ": these tag kinds do not go into one file");
        Result r = change.vorbis ? saveVorbisToFile(path, *change.vorbis)
                                 : saveMP4ToFile(path, *change.mp4);
        if (r && rewritten) *rewritten = true;
        return r;
    }
    if (!change.id3v1 && !change.id3v2 && !change.ape) return Result::success();
    std::string error;
    auto in = InputFile::open(path, &error);
    if (!in) return Result::failure(path + ": " + error);
    const std::uint64_t size = in->size();
    if (!keepsTagsAtEnds(sniffContainer(*in).kind)) {
        // The stand-in below lays tags out at the ends; a container that keeps them elsewhere
        // (AIFF, DSF) or keeps none of these kinds is left to each writer on the real file.
        if (rewritten) *rewritten = true;
        return runWriters(path, change, codePage);
    }

    // The head is the leading ID3v2 tag, the tail the APE tag, Lyrics3 block and ID3v1 tag at the
    // end; only the parts a change touches go into the stand-in.
    std::uint64_t headEnd = 0;
    if (change.id3v2) {
        if (const auto header = readTagHeader(*in); header && header->exists && header->size > 0)
            headEnd = std::min(header->size, size);
    }
    std::uint64_t tailStart = size;
    if (change.id3v1 || change.ape) {
        const auto tail = locateTail(*in);
        if (!tail) return Result::failure(path + ": read error");
        tailStart = size - std::min<std::uint64_t>(tail->size(), size);
        const TAPELayout ape = TAPEtag::Locate(*in);
        if (ape.damaged && change.ape)
            return Result::failure(path +
                                   ": the APE tag's footer is damaged; the file was not changed");
        if (ape.found) tailStart = std::min(tailStart, ape.start);
    }
    if (headEnd > tailStart) {
        // Tags that overlap (a damaged file): let each writer judge the whole file.
        if (rewritten) *rewritten = true;
        return runWriters(path, change, codePage);
    }

    ScratchFile scratch;
    if (!scratch.ok())
        return Result::failure(path + ": cannot create a scratch file: " + std::strerror(errno));
    if (!copyRange(*in, 0, headEnd, scratch.fd()) ||
        !writeAll(scratch.fd(), std::string(kGap, '\0')) ||
        !copyRange(*in, tailStart, size - tailStart, scratch.fd()))
        return Result::failure(path + ": cannot write a scratch file");
    if (Result r = runWriters(scratch.path(), change, codePage); !r)
        return renamed(std::move(r), scratch.path(), path);

    auto edited = InputFile::open(scratch.path(), &error);
    if (!edited) return Result::failure(path + ": " + error);
    std::uint64_t newHead = 0;
    if (const auto header = readTagHeader(*edited); header && header->exists)
        newHead = std::min(header->size, edited->size());
    std::string gap;
    if (edited->size() < newHead + kGap || !edited->readExact(newHead, kGap, gap) ||
        gap != std::string(kGap, '\0'))
        return Result::failure(path + ": the tags could not be laid out; the file was not changed");
    const std::uint64_t newTailStart = newHead + kGap;
    const std::uint64_t newTail = edited->size() - newTailStart;

    const bool same = newHead == headEnd && newTail == size - tailStart &&
                      sameBytes(*edited, 0, *in, 0, headEnd) &&
                      sameBytes(*edited, newTailStart, *in, tailStart, newTail);
    if (same) return Result::success();
    Result r = rewriteFileAtomically(path, [&](OutputFile& out) {
        if (!out.copyFrom(*edited, 0, newHead) ||
            !out.copyFrom(*in, headEnd, tailStart - headEnd) ||
            !out.copyFrom(*edited, newTailStart, newTail))
            return Result::failure(path + ": write error");
        return Result::success();
    });
    if (r && rewritten) *rewritten = true;
    return r;
}

} // namespace velmora::tageditor
