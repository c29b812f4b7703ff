/*
 * Reads a byte range of a file through one buffer of at most 64 KiB that fill reloads whenever the
 * position leaves it, so next, read and skip all share pos_, bufStart_ and buf_. With
 * unsynchronisation on, each 0xFF followed by 0x00 is delivered once and the 0x00 is stepped over,
 * so the raw position can run ahead of the bytes delivered. An empty read shrinks end_ to the
 * current position, so every later call sees the end of the range. removeUnsync applies the same
 * pair rule to bytes already in memory.
 */
#include "taglib/id3v2/tag_stream.h"

#include <algorithm>

namespace velmora {
namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
} // namespace

bool TagStream::fill() {
    if (pos_ >= end_) return false;
    // The buffer still covers pos_, so nothing is read; a pos_ below bufStart_ fails this test and
    // forces a reload.
    if (pos_ >= bufStart_ && pos_ - bufStart_ < buf_.size()) return true;
    // Never reads past end_: with 10 bytes left in the range, want is 10, not 64 KiB.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kBufferSize, end_ - pos_));
    buf_ = file_.read(pos_, want);
    bufStart_ = pos_;
    if (buf_.empty()) {
        end_ = pos_; // a read error ends the range
        return false;
    }
    return true;
}

int TagStream::next() {
    if (!fill()) return -1;
    const auto c = static_cast<unsigned char>(buf_[pos_ - bufStart_]);
    ++pos_;
    // Dropping the 0x00 needs the next byte, which may sit in the following buffer, so fill runs
    // again; at the range end fill is false and the 0xFF is returned alone.
    if (unsync_ && c == 0xFF && fill() && buf_[pos_ - bufStart_] == '\0') ++pos_;
    return c;
}

bool TagStream::read(std::size_t count, std::string& out) {
    out.clear();
    if (!unsync_) {
        // Without unsynchronisation, whole buffer slices are copied rather than one byte at a
        // time.
        while (out.size() < count && fill()) {
            const std::size_t at = pos_ - bufStart_;
            const std::size_t take = std::min(count - out.size(), buf_.size() - at);
            out.append(buf_, at, take);
            pos_ += take;
        }
        return out.size() == count;
    }
    // The reserve is capped so a large count from the tag does not allocate it all up front.
    out.reserve(std::min<std::size_t>(count, kBufferSize));
    while (out.size() < count) {
        const int c = next();
        if (c < 0) return false;
        out.push_back(static_cast<char>(c));
    }
    return true;
}

bool TagStream::skip(std::uint64_t count) {
    if (!unsync_) {
        // std::min(pos_, end_) keeps the subtraction from wrapping when pos_ is already past end_.
        if (count > end_ - std::min(pos_, end_)) {
            pos_ = end_;
            return false;
        }
        pos_ += count;
        return true;
    }
    // Undo the scheme a buffer at a time: a 0x00 right after 0xFF is not counted.
    while (count > 0) {
        if (!fill()) return false;
        const std::size_t at = pos_ - bufStart_;
        const auto* p = reinterpret_cast<const unsigned char*>(buf_.data()) + at;
        const std::size_t avail = buf_.size() - at;
        std::size_t i = 0;
        bool lastFF = false;
        while (i < avail && count > 0) {
            lastFF = p[i] == 0xFF;
            ++i;
            --count;
            // Example: FF 00 41 with count 2 steps over three raw bytes: FF counts, its 00 is
            // skipped, 41 counts.
            if (lastFF && i < avail && p[i] == 0) {
                ++i;
                lastFF = false;
            }
        }
        pos_ += i;
        // A 0xFF at the buffer's end may have its 0x00 in the next buffer.
        if (lastFF && fill() && buf_[pos_ - bufStart_] == '\0') ++pos_;
    }
    return true;
}

std::string removeUnsync(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        // A final 0xFF with nothing after it is kept as it is.
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && i + 1 < bytes.size() &&
            bytes[i + 1] == '\0')
            ++i;
    }
    return out;
}

} // namespace velmora
