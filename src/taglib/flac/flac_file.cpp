#include "flac_file.h"

#include "shared/bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace velmora {
namespace {

constexpr unsigned kStreamInfo = 0;
constexpr unsigned kPadding = 1;
constexpr unsigned kVorbisComment = 4;
// Far more blocks than any encoder writes; a hostile file of empty blocks ends here.
constexpr int kMaxBlocks = 10'000;
// The padding a rewrite leaves for later saves.
constexpr std::uint32_t kNewPadding = 4096;
// The metadata an in-place save holds in memory at most; beyond it the file is rewritten.
constexpr std::uint64_t kMaxInPlace = 64u << 20;
constexpr std::uint32_t kMaxBlockLength = 0xFFFFFF;

// Bytes of an ID3v2 tag at the start of the file (0 without one, or when it exceeds the file).
std::uint64_t id3v2Size(const InputFile& file) {
    std::string h;
    if (!file.readExact(0, 10, h) || h.compare(0, 3, "ID3") != 0) return 0;
    std::uint64_t size = 0;
    for (int i = 6; i < 10; ++i)
        size = size * 128 + (bytes::u8(h, static_cast<std::size_t>(i)) & 0x7Fu);
    size += 10;
    if (bytes::u8(h, 5) & 0x10u) size += 10;
    return size > file.size() ? 0 : size;
}

struct Block {
    unsigned type = 0;
    std::uint64_t pos = 0; // of its 4-byte header
    std::uint32_t length = 0;
};

struct Layout {
    std::uint64_t start = 0; // of "fLaC"
    std::vector<Block> blocks;
    std::uint64_t audioStart = 0;
};

// The metadata blocks after "fLaC"; nothing when the stream does not start there, the first
// block is not a STREAMINFO, or a block runs past the end of the file.
std::optional<Layout> readLayout(const InputFile& file) {
    Layout l;
    std::string b;
    l.start = id3v2Size(file);
    if (!file.readExact(l.start, 4, b) || b != "fLaC") {
        if (l.start == 0) return std::nullopt;
        // A damaged tag size: the stream may still start at 0 after all.
        l.start = 0;
        if (!file.readExact(0, 4, b) || b != "fLaC") return std::nullopt;
    }
    std::uint64_t pos = l.start + 4;
    for (bool last = false; !last;) {
        if (l.blocks.size() >= kMaxBlocks || !file.readExact(pos, 4, b)) return std::nullopt;
        Block block{bytes::u8(b, 0) & 0x7Fu, pos, bytes::be24(b, 1)};
        last = (bytes::u8(b, 0) & 0x80u) != 0;
        if (block.length > file.size() - pos - 4) return std::nullopt;
        if (l.blocks.empty() && (block.type != kStreamInfo || block.length < 34))
            return std::nullopt;
        l.blocks.push_back(block);
        pos += 4 + block.length;
    }
    l.audioStart = pos;
    return l;
}

const Block* findComment(const Layout& l) {
    for (const Block& b : l.blocks)
        if (b.type == kVorbisComment) return &b;
    return nullptr;
}

std::string blockHeader(unsigned type, bool last, std::uint32_t length) {
    std::string h(1, static_cast<char>(type | (last ? 0x80u : 0u)));
    h.push_back(static_cast<char>(length >> 16));
    h.push_back(static_cast<char>(length >> 8));
    h.push_back(static_cast<char>(length));
    return h;
}

// New metadata as parts: bytes of its own, or a range of the original file.
struct Part {
    std::string bytes;
    std::uint64_t from = 0, length = 0;
};

std::uint64_t partsSize(const std::vector<Part>& parts) {
    std::uint64_t n = 0;
    for (const Part& p : parts)
        n += p.bytes.size() + p.length;
    return n;
}

// The blocks as they will be (padding left out), with `comment` in place of the file's comment
// block or after STREAMINFO; the last block's flag is set by the caller's padding choice.
std::vector<Part> newBlocks(const Layout& l, const std::string& comment, bool paddingFollows) {
    std::vector<Block> kept;
    bool placed = false;
    for (const Block& b : l.blocks) {
        if (b.type == kPadding) continue;
        if (b.type == kVorbisComment && placed) {
            kept.push_back(b);
            continue;
        }
        if (b.type == kVorbisComment) {
            kept.push_back({kVorbisComment, 0, 0}); // pos 0: the new comment
            placed = true;
            continue;
        }
        kept.push_back(b);
    }
    if (!placed) kept.insert(kept.begin() + 1, Block{kVorbisComment, 0, 0});
    std::vector<Part> parts;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const bool last = i + 1 == kept.size() && !paddingFollows;
        const Block& b = kept[i];
        if (b.type == kVorbisComment && b.pos == 0) {
            parts.push_back(
                {blockHeader(kVorbisComment, last, static_cast<std::uint32_t>(comment.size())) +
                     comment,
                 0, 0});
        } else {
            parts.push_back({blockHeader(b.type, last, b.length), b.pos + 4, b.length});
        }
    }
    return parts;
}

bool materialize(const InputFile& in, const std::vector<Part>& parts, std::string& out) {
    out.clear();
    for (const Part& p : parts) {
        out += p.bytes;
        std::string chunk;
        if (p.length && !in.readExact(p.from, static_cast<std::size_t>(p.length), chunk))
            return false;
        out += chunk;
    }
    return true;
}

// Overwrites bytes of the file where they stand (the metadata keeps its size). One positional
// write, so a killed process leaves either the old bytes or the new ones.
Result writeInPlace(const std::string& path, const InputFile& in, std::uint64_t at,
                    std::string_view data) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Result::failure(path + ": " + std::strerror(errno));
    struct stat now {
    }, read{};
    Result r = Result::success();
    if (::fstat(fd, &now) != 0 || ::fstat(in.fd(), &read) != 0 || now.st_dev != read.st_dev ||
        now.st_ino != read.st_ino || static_cast<std::uint64_t>(now.st_size) != in.size()) {
        r = Result::failure(path + ": the file changed while it was being saved; not changed");
    } else {
        const ssize_t n = ::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at));
        if (n != static_cast<ssize_t>(data.size()))
            r = Result::failure(path +
                                ": write error: " + (n < 0 ? std::strerror(errno) : "short write"));
        else if (::fdatasync(fd) != 0)
            r = Result::failure(path + ": " + std::strerror(errno));
    }
    ::close(fd);
    return r;
}

} // namespace

bool TFlacFile::ReadFromFile(const InputFile& file) {
    *this = TFlacFile();
    fileSize_ = file.size();
    const auto layout = readLayout(file);
    if (!layout) return false;
    id3v2Size_ = layout->start;
    audioStart_ = layout->audioStart;
    std::string b;
    if (!file.readExact(layout->blocks[0].pos + 4, 18, b)) return false;
    sampleRate_ = bytes::u8(b, 10) << 12 | bytes::u8(b, 11) << 4 | bytes::u8(b, 12) >> 4;
    channels_ = ((bytes::u8(b, 12) >> 1) & 7u) + 1;
    bits_ = ((bytes::u8(b, 12) & 1u) << 4 | bytes::u8(b, 13) >> 4) + 1;
    samples_ = static_cast<std::uint64_t>(bytes::u8(b, 13) & 0xFu) << 32 | bytes::be32(b, 14);
    if (const Block* c = findComment(*layout); c && file.readExact(c->pos + 4, c->length, b)) {
        if (const auto list = vorbis::parse(b)) {
            hasComment_ = true;
            entries_ = vorbis::entriesOf(*list);
        }
    }
    return true;
}

double TFlacFile::Duration() const {
    return sampleRate_ ? static_cast<double>(samples_) / sampleRate_ : 0.0;
}

double TFlacFile::BitRate() const {
    const double seconds = Duration();
    if (seconds <= 0 || fileSize_ <= audioStart_) return 0;
    return static_cast<double>(fileSize_ - audioStart_) * 8.0 / seconds / 1000.0;
}

Result saveFlacComment(const std::string& path, const TVorbisTaglib& tag) {
    std::string error;
    const auto in = InputFile::open(path, &error);
    if (!in) return Result::failure(path + ": " + error);
    const auto layout = readLayout(*in);
    if (!layout)
        return Result::failure(path + ": not a FLAC file, or its metadata is damaged; not changed");

    vorbis::CommentList list;
    const Block* old = findComment(*layout);
    if (old) {
        std::string body;
        std::optional<vorbis::CommentList> parsed;
        if (in->readExact(old->pos + 4, old->length, body)) parsed = vorbis::parse(body);
        if (!parsed)
            return Result::failure(path + ": the Vorbis comment block is damaged; not changed");
        list = std::move(*parsed);
    } else {
        list.vendor = "Velmora";
    }
    // Nothing to change, or nothing to write into a file that has no comment block.
    if (!vorbis::apply(list, tag) || (!old && list.entries.empty())) return Result::success();
    const std::string comment = vorbis::serialize(list);
    if (comment.size() > kMaxBlockLength)
        return Result::failure(path + ": the Vorbis comment is too large for a FLAC block");

    const std::uint64_t metaStart = layout->start + 4;
    const std::uint64_t oldSize = layout->audioStart - metaStart;
    const std::uint64_t needed = partsSize(newBlocks(*layout, comment, false));
    // The old blocks' room (the padding included) holds the new ones, exactly or with room for
    // a padding block: the metadata is written where it is.
    if (oldSize <= kMaxInPlace && (needed == oldSize || needed + 4 <= oldSize) &&
        oldSize - needed <= kMaxBlockLength + 4u) {
        std::vector<Part> parts = newBlocks(*layout, comment, needed != oldSize);
        if (needed != oldSize) {
            const auto pad = static_cast<std::uint32_t>(oldSize - needed - 4);
            parts.push_back({blockHeader(kPadding, true, pad) + std::string(pad, '\0'), 0, 0});
        }
        std::string now, next;
        if (!in->readExact(metaStart, static_cast<std::size_t>(oldSize), now) ||
            !materialize(*in, parts, next) || next.size() != now.size())
            return Result::failure(path + ": read error; not changed");
        std::size_t first = 0, end = now.size();
        while (first < end && now[first] == next[first])
            ++first;
        while (end > first && now[end - 1] == next[end - 1])
            --end;
        if (first == end) return Result::success();
        return writeInPlace(path, *in, metaStart + first,
                            std::string_view(next).substr(first, end - first));
    }

    std::vector<Part> parts = newBlocks(*layout, comment, true);
    parts.push_back(
        {blockHeader(kPadding, true, kNewPadding) + std::string(kNewPadding, '\0'), 0, 0});
    return rewriteFileAtomically(path, [&](OutputFile& out) {
        bool ok = out.copyFrom(*in, 0, metaStart);
        for (const Part& p : parts)
            ok = ok && out.write(p.bytes) && (!p.length || out.copyFrom(*in, p.from, p.length));
        ok = ok && out.copyFrom(*in, layout->audioStart, in->size() - layout->audioStart);
        return ok ? Result::success() : Result::failure(path + ": write error");
    });
}

} // namespace velmora
