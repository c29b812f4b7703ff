#include "taglib/id3v2/frames.h"

#include "shared/bytes.h"
#include "shared/codepage.h"
#include "taglib/id3v1/tag_text.h"
#include "taglib/id3v2/tag_stream.h"

namespace velmora {
namespace {

std::uint64_t syncsafe(std::string_view b, std::size_t at) {
    return static_cast<std::uint64_t>(bytes::u8(b, at)) << 21 |
           static_cast<std::uint64_t>(bytes::u8(b, at + 1)) << 14 |
           static_cast<std::uint64_t>(bytes::u8(b, at + 2)) << 7 | bytes::u8(b, at + 3);
}

// Some writers put plain sizes in version 2.4 frames; a byte with its top bit set cannot be part
// of a syncsafe number, so such a size is taken as plain.
std::uint64_t frameSize24(std::string_view b, std::size_t at) {
    for (std::size_t i = 0; i < 4; ++i) {
        if (bytes::u8(b, at + i) & 0x80) return bytes::be32(b, at);
    }
    return syncsafe(b, at);
}

constexpr std::uint64_t kNoExtendedHeader = ~std::uint64_t{0};

// The bytes of the extended header after its 4-byte size field, or kNoExtendedHeader when the
// size is not sane: version 2.3 sizes are 6 or 10 (without the field), version 2.4 sizes are
// syncsafe, at least 6 and within the tag (with the field).
std::uint64_t extendedHeaderRest(std::string_view size, int version, std::uint64_t bodySize) {
    if (version == 3) {
        const std::uint32_t n = bytes::be32(size, 0);
        return n == 6 || n == 10 ? n : kNoExtendedHeader;
    }
    for (std::size_t i = 0; i < 4; ++i)
        if (bytes::u8(size, i) & 0x80) return kNoExtendedHeader;
    const std::uint64_t n = syncsafe(size, 0);
    return n >= 6 && n <= bodySize ? n - 4 : kNoExtendedHeader;
}

} // namespace

bool TagHeader::readable() const {
    if (!exists || size == 0 || version < 2 || version > 4) return false;
    return !(version == 2 && (flags & 0x40)); // 2.2 compression has no defined scheme
}

std::optional<TagHeader> readTagHeader(const InputFile& file) {
    std::string b;
    if (!file.readExact(0, 10, b)) return std::nullopt;
    TagHeader h;
    if (b.compare(0, 3, "ID3") != 0) return h;
    h.exists = true;
    h.version = bytes::u8(b, 3);
    h.revision = bytes::u8(b, 4);
    h.flags = bytes::u8(b, 5);
    h.size = syncsafe(b, 6) + 10 + (h.hasFooter() ? 10 : 0);
    if (h.size > file.size()) h.size = 0;
    return h;
}

bool walkFrames(const InputFile& file, const TagHeader& header,
                const std::function<bool(const Frame&)>& want,
                const std::function<bool(Frame&&)>& visit) {
    if (!header.readable()) return true;
    // Versions up to 2.3 unsynchronise the whole tag; 2.4 does it frame by frame.
    const bool unsyncWhole = (header.flags & 0x80) && header.version <= 3;
    const std::uint64_t end = header.size - (header.hasFooter() ? 10 : 0);
    TagStream s(file, 10, end, unsyncWhole);

    std::string b;
    if (header.version >= 3 && (header.flags & 0x40)) {
        // Some writers set the flag with no extended header: the first frame follows the tag
        // header. A size that cannot be an extended header's is taken as that (as other readers
        // do), and the frames are read from the header's end.
        TagStream peek(file, 10, end, unsyncWhole);
        if (!peek.read(4, b)) return true;
        const std::uint64_t rest = extendedHeaderRest(b, header.version, end - 10);
        if (rest != kNoExtendedHeader) s.skip(4 + rest);
    }

    const bool v22 = header.version == 2;
    const std::size_t headerSize = v22 ? 6 : 10;
    for (std::size_t count = 0; !s.atEnd(); ++count) {
        if (!s.read(headerSize, b)) break;
        if (b[0] < 'A' || b[0] > 'Z') break; // padding
        if (count == kMaxFrames) return false;
        Frame f;
        f.id = b.substr(0, v22 ? 3 : 4);
        if (v22) {
            f.size = bytes::be24(b, 3);
        } else {
            f.size = header.version == 4 ? frameSize24(b, 4) : bytes::be32(b, 4);
            f.status = bytes::u8(b, 8);
            f.format = bytes::u8(b, 9);
        }
        f.offset = s.rawPosition();
        f.direct = !unsyncWhole;
        if (f.size <= kMaxFieldBytes && want(f)) {
            f.complete = s.read(static_cast<std::size_t>(f.size), f.content);
            f.loaded = f.complete;
        } else {
            f.complete = s.skip(f.size);
        }
        if (!visit(std::move(f))) return false;
    }
    return true;
}

std::optional<std::string> frameData(const Frame& frame, const TagHeader& header) {
    if (!frame.loaded) return std::nullopt;
    std::string_view data = frame.content;
    if (header.version == 3) {
        if (frame.format & 0xC0) return std::nullopt; // compressed or encrypted
        if (frame.format & 0x20) {                    // grouping identity byte
            if (data.empty()) return std::nullopt;
            data.remove_prefix(1);
        }
        return std::string(data);
    }
    if (header.version == 4) {
        if (frame.format & 0x0C) return std::nullopt; // compressed or encrypted
        if (frame.format & 0x40) {
            if (data.empty()) return std::nullopt;
            data.remove_prefix(1);
        }
        if (frame.format & 0x01) { // data length indicator
            if (data.size() < 4) return std::nullopt;
            data.remove_prefix(4);
        }
        if ((frame.format & 0x02) || (header.flags & 0x80)) return removeUnsync(data);
        return std::string(data);
    }
    return std::string(data);
}

std::pair<std::string_view, std::string_view> splitTerminated(std::uint8_t encoding,
                                                              std::string_view bytes) {
    if (encoding == 1 || encoding == 2) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            if (bytes[i] == '\0' && bytes[i + 1] == '\0')
                return {bytes.substr(0, i), bytes.substr(i + 2)};
        }
        return {bytes, {}};
    }
    const auto nul = bytes.find('\0');
    if (nul == std::string_view::npos) return {bytes, {}};
    return {bytes.substr(0, nul), bytes.substr(nul + 1)};
}

std::string decodeFrameText(std::uint8_t encoding, std::string_view bytes, int codePage) {
    const std::string_view text = splitTerminated(encoding, bytes).first;
    std::string utf8;
    switch (encoding) {
    case 0:
        utf8 = decodeLegacy(text, codePage);
        break;
    case 3:
        utf8 = decodeLegacy(text, kCodePageUtf8);
        break;
    case 1:
    case 2: {
        // The byte-order mark decides; without one, version 2.4's UTF-16BE is big-endian and
        // a mark-less encoding 1 is taken as little-endian.
        bool bigEndian = encoding == 2;
        std::string_view units = text;
        if (units.size() >= 2) {
            const auto a = static_cast<unsigned char>(units[0]),
                       b = static_cast<unsigned char>(units[1]);
            if (a == 0xFF && b == 0xFE) {
                bigEndian = false;
                units.remove_prefix(2);
            } else if (a == 0xFE && b == 0xFF) {
                bigEndian = true;
                units.remove_prefix(2);
            }
        }
        utf8 = utf16ToUtf8(units, bigEndian);
        break;
    }
    default:
        return {};
    }
    return std::string(trimControl(utf8));
}

bool validFrameId(std::string_view id) {
    if (id.size() != 3 && id.size() != 4) return false;
    for (const char c : id) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

} // namespace velmora
