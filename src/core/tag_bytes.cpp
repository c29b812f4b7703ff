/*
 * Records what a tag write did to an audio file so the write can be undone later.
 * TagBytesKeeper::open holds the file open before the write, and finish, called after it, compares
 * the old and new contents. The result is the changed regions of the new file with the old bytes
 * each replaced, plus the new size and a hash over those regions. encodeKeptTagBytes and
 * decodeKeptTagBytes turn that into bytes and back. stillAsWritten checks that the file is still
 * as the write left it, and restoreTagBytes puts the old bytes back through an atomic rewrite.
 */
#include "tag_bytes.h"

#include "shared/file_io.h"
#include "taglib/ape/ape_tag.h"
#include "taglib/id3v1/lyrics3.h"
#include "taglib/id3v2/frames.h"

#include <QCryptographicHash>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

// Bytes compared per read.
constexpr std::size_t kChunk = 1 << 20;
// A single changed region up to this size is kept as it is, without looking for a moved middle.
constexpr std::uint64_t kSmallRegion = 1 << 16;

// The ASF header object's identifier, as stored.
constexpr char kAsfHeader[] = "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C";

// Little-endian: the byte at index 7 is shifted in first, so it ends up most significant. The
// caller must pass at least 8 bytes.
std::uint64_t le64(std::string_view b) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
    return v;
}

// Where the audio begins. It is the leading tag's size when one exists, otherwise the ASF header
// length in the 8 bytes after the identifier, otherwise 0. Each is capped at the file size so a
// broken length cannot point past the end.
std::uint64_t leadingEnd(const InputFile& f) {
    if (const auto h = readTagHeader(f); h && h->exists && h->size > 0)
        return std::min(h->size, f.size());
    const std::string start = f.read(0, 24);
    if (start.size() == 24 && start.compare(0, 16, std::string_view(kAsfHeader, 16)) == 0)
        return std::min(le64(std::string_view(start).substr(16)), f.size());
    return 0;
}

// Size of the tags at the end. It starts from the earlier of the tail block's start and an APE
// tag's start, so when both are found the count covers both.
std::uint64_t trailingBytes(const InputFile& f) {
    std::uint64_t start = f.size();
    if (const auto tail = locateTail(f)) start -= std::min<std::uint64_t>(tail->size(), start);
    if (const TAPELayout ape = TAPEtag::Locate(f); ape.found) start = std::min(start, ape.start);
    return f.size() - start;
}

// How many bytes are equal going forward from a and b (at most `limit`); nothing on a read error.
std::optional<std::uint64_t> sameForward(const InputFile& a, std::uint64_t ao, const InputFile& b,
                                         std::uint64_t bo, std::uint64_t limit) {
    std::uint64_t done = 0;
    std::string x, y;
    while (done < limit) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - done));
        if (!a.readExact(ao + done, n, x) || !b.readExact(bo + done, n, y)) return std::nullopt;
        // The chunks differ, so this scan stops inside them at the first unequal byte.
        if (x != y) {
            std::size_t i = 0;
            while (x[i] == y[i])
                ++i;
            return done + i;
        }
        done += n;
    }
    return done;
}

// How many bytes are equal going backward from the ends aEnd and bEnd (at most `limit`).
std::optional<std::uint64_t> sameBackward(const InputFile& a, std::uint64_t aEnd,
                                          const InputFile& b, std::uint64_t bEnd,
                                          std::uint64_t limit) {
    std::uint64_t done = 0;
    std::string x, y;
    while (done < limit) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - done));
        if (!a.readExact(aEnd - done - n, n, x) || !b.readExact(bEnd - done - n, n, y))
            return std::nullopt;
        if (x != y) {
            std::size_t i = 0;
            // Counts equal bytes from the chunk's end, mirroring sameForward.
            while (x[n - 1 - i] == y[n - 1 - i])
                ++i;
            return done + i;
        }
        done += n;
    }
    return done;
}

// SHA-256 over each region's bytes followed by its decimal length and a semicolon. The length
// makes the boundaries count, so a region's bytes cannot be shifted into its neighbour. With no
// regions nothing is read, so no read can fail.
std::optional<std::string> hashRegions(const InputFile& f, const KeptTagBytes& kept) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::string chunk;
    for (const ReplacedRegion& r : kept.regions) {
        for (std::uint64_t done = 0; done < r.length;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, r.length - done));
            if (!f.readExact(r.offset + done, n, chunk)) return std::nullopt;
            hash.addData(QByteArrayView(chunk.data(), static_cast<qsizetype>(chunk.size())));
            done += n;
        }
        const std::string length = std::to_string(r.length) + ";";
        hash.addData(QByteArrayView(length.data(), static_cast<qsizetype>(length.size())));
    }
    return hash.result().toHex().toStdString();
}

// Little-endian, the counterpart of le64.
void put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

bool take64(std::string_view& in, std::uint64_t& v) {
    if (in.size() < 8) return false;
    v = le64(in.substr(0, 8));
    in.remove_prefix(8);
    return true;
}

} // namespace

// Layout: a four-byte marker, then 64-bit fields for the new size, the hash length and hash, the
// region count, and each region's offset, length, old byte count and old bytes.
std::string encodeKeptTagBytes(const KeptTagBytes& kept) {
    std::string out = "VKT1";
    put64(out, kept.newSize);
    put64(out, kept.newHash.size());
    out += kept.newHash;
    put64(out, kept.regions.size());
    for (const ReplacedRegion& r : kept.regions) {
        put64(out, r.offset);
        put64(out, r.length);
        put64(out, r.oldBytes.size());
        out += r.oldBytes;
    }
    return out;
}

std::optional<KeptTagBytes> decodeKeptTagBytes(std::string_view in) {
    if (in.substr(0, 4) != "VKT1") return std::nullopt;
    in.remove_prefix(4);
    KeptTagBytes kept;
    std::uint64_t hashSize = 0, count = 0;
    if (!take64(in, kept.newSize) || !take64(in, hashSize) || hashSize > in.size())
        return std::nullopt;
    kept.newHash = std::string(in.substr(0, hashSize));
    in.remove_prefix(hashSize);
    if (!take64(in, count)) return std::nullopt;
    std::uint64_t end = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        ReplacedRegion r;
        std::uint64_t size = 0;
        // Regions must come in order without overlap, and lie inside the new file. restoreTagBytes
        // depends on that when it copies the gaps between them. The check is written so that
        // offset plus length cannot overflow.
        if (!take64(in, r.offset) || !take64(in, r.length) || !take64(in, size) ||
            size > in.size() || r.offset < end || r.length > kept.newSize ||
            r.offset > kept.newSize - r.length)
            return std::nullopt;
        r.oldBytes = std::string(in.substr(0, size));
        in.remove_prefix(size);
        end = r.offset + r.length;
        kept.regions.push_back(std::move(r));
    }
    // Leftover bytes mean the record is not one this encoder wrote.
    if (!in.empty()) return std::nullopt;
    return kept;
}

std::uint64_t leadingTagEnd(const std::string& path) {
    const auto f = InputFile::open(path);
    return f ? leadingEnd(*f) : 0;
}

// The descriptor opened before the write keeps the old contents readable after the path is
// replaced by a new file. The stat tells finish whether that happened.
struct TagBytesKeeper::Old {
    InputFile file;
    struct stat st;
};

std::optional<TagBytesKeeper> TagBytesKeeper::open(const std::string& path) {
    auto f = InputFile::open(path);
    if (!f) return std::nullopt;
    struct stat st {};
    if (::fstat(f->fd(), &st) != 0) return std::nullopt;
    TagBytesKeeper k;
    // Tag bytes before and after the audio, which tagBytesTooLargeToKeep compares with the limit.
    k.tagBytes_ = leadingEnd(*f) + trailingBytes(*f);
    k.old_ = std::make_unique<Old>(Old{std::move(*f), st});
    return k;
}

TagBytesKeeper::TagBytesKeeper() = default;
TagBytesKeeper::TagBytesKeeper(TagBytesKeeper&&) noexcept = default;
TagBytesKeeper& TagBytesKeeper::operator=(TagBytesKeeper&&) noexcept = default;
TagBytesKeeper::~TagBytesKeeper() = default;

std::optional<KeptTagBytes> TagBytesKeeper::finish(const std::string& path) const {
    if (!old_) return std::nullopt;
    const auto now = InputFile::open(path);
    if (!now) return std::nullopt;
    struct stat st {};
    if (::fstat(now->fd(), &st) != 0) return std::nullopt;
    const InputFile& a = old_->file;
    const InputFile& b = *now;
    const std::uint64_t n = a.size(), m = b.size();
    KeptTagBytes kept;
    kept.newSize = m;
    // Same device and inode means the file was not replaced.
    if (st.st_dev == old_->st.st_dev && st.st_ino == old_->st.st_ino) {
        // The same file: unchanged is fine; written in place means its old bytes are gone.
        if (st.st_size == old_->st.st_size && st.st_mtim.tv_sec == old_->st.st_mtim.tv_sec &&
            st.st_mtim.tv_nsec == old_->st.st_mtim.tv_nsec) {
            // An unchanged file yields no regions; restoreTagBytes then has nothing to write.
            kept.newHash = *hashRegions(b, kept);
            return kept;
        }
        return std::nullopt;
    }
    const auto prefix = sameForward(a, 0, b, 0, std::min(n, m));
    if (!prefix) return std::nullopt;
    const std::uint64_t p = *prefix;
    // The suffix is limited to what the prefix leaves, so the two never overlap. For example, with
    // n=10, m=12 and p=10, the limit is 0.
    const auto suffix = sameBackward(a, n, b, m, std::min(n, m) - p);
    if (!suffix) return std::nullopt;
    const std::uint64_t s = *suffix;
    // A changed region: old bytes [oldFrom, oldTo) became new bytes [newFrom, newTo).
    struct Span {
        std::uint64_t oldFrom, oldTo, newFrom, newTo;
    };
    // One region: whatever lies between the equal start and the equal end.
    std::vector<Span> spans;
    // Pure growth still gives a region. For example, with n=10, m=12, p=10 and s=0, the region is
    // [10,10) old becoming [10,12) new.
    if (n - s > p || m - s > p) spans.push_back({p, n - s, p, m - s});
    // The cost counts the old bytes that would have to be kept.
    std::uint64_t cost = n - s - p;
    // Both ends changed and the middle moved (a leading tag that grew or shrank and a trailing
    // one rewritten): the middle lines up at the leading tags' ends.
    const std::uint64_t ah = leadingEnd(a), bh = leadingEnd(b);
    // Suppose a 1000-byte leading tag becomes 1200 bytes, the audio is unchanged and the last 128
    // bytes are rewritten. Then p and s are small and the single region covers nearly the whole
    // file. Aligning at ah=1000 and bh=1200 finds the audio equal, which leaves two small regions.
    if (cost > kSmallRegion && ah >= p && bh >= p && ah < n && bh < m) {
        const auto middle = sameForward(a, ah, b, bh, std::min(n - ah, m - bh));
        if (!middle) return std::nullopt;
        const std::uint64_t ae = ah + *middle, be = bh + *middle;
        // The equal end must not reach back into the equal middle.
        const std::uint64_t same = std::min({s, n - ae, m - be});
        const std::uint64_t twoCost = (ah - p) + (n - same - ae);
        if (*middle > 0 && twoCost < cost) {
            spans.clear();
            if (ah > p || bh > p) spans.push_back({p, ah, p, bh});
            if (n - same > ae || m - same > be) spans.push_back({ae, n - same, be, m - same});
            cost = twoCost;
        }
    }
    // Too many old bytes to keep means no record at all.
    if (cost > kMaxKeptTagBytes) return std::nullopt;
    for (const Span& sp : spans) {
        // A region is placed in new-file coordinates, but it keeps the old bytes.
        ReplacedRegion r{sp.newFrom, sp.newTo - sp.newFrom, {}};
        if (!a.readExact(sp.oldFrom, static_cast<std::size_t>(sp.oldTo - sp.oldFrom), r.oldBytes))
            return std::nullopt;
        kept.regions.push_back(std::move(r));
    }
    const auto h = hashRegions(b, kept);
    if (!h) return std::nullopt;
    kept.newHash = *h;
    return kept;
}

// Only a file whose tags exceed the limit returns a size. A file that cannot be opened returns
// nothing.
std::optional<std::uint64_t> tagBytesTooLargeToKeep(const std::string& path) {
    const auto k = TagBytesKeeper::open(path);
    if (!k || k->tagBytes() <= kMaxKeptTagBytes) return std::nullopt;
    return k->tagBytes();
}

// A size check first, then the hash over only the recorded regions. The rest of the file is not
// compared.
bool stillAsWritten(const std::string& path, const KeptTagBytes& kept) {
    const auto f = InputFile::open(path);
    if (!f || f->size() != kept.newSize) return false;
    const auto h = hashRegions(*f, kept);
    return h && *h == kept.newHash;
}

Result restoreTagBytes(const std::string& path, const KeptTagBytes& kept) {
    std::string error;
    const auto cur = InputFile::open(path, &error);
    if (!cur) return Result::failure(path + ": " + error);
    if (cur->size() != kept.newSize) return Result::failure(path + ": the file changed since");
    if (kept.regions.empty()) return Result::success(); // the write changed nothing
    // Copies the current file, writing each region's old bytes in place of its current bytes. The
    // result's size is newSize minus the region lengths plus the old byte counts.
    return rewriteFileAtomically(path, [&](OutputFile& out) {
        std::uint64_t at = 0;
        for (const ReplacedRegion& r : kept.regions) {
            if (!out.copyFrom(*cur, at, r.offset - at) || !out.write(r.oldBytes))
                return Result::failure(path + ": write error");
            at = r.offset + r.length;
        }
        if (!out.copyFrom(*cur, at, kept.newSize - at))
            return Result::failure(path + ": write error");
        return Result::success();
    });
}

} // namespace velmora
