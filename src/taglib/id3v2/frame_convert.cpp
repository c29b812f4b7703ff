/*
 * Converts frames of a version 2.2, 2.3 or 2.4 tag into version 2.3 form. conversionNeedsContent
 * tells the caller whether a frame must be loaded first. convertFrameTo23 maps the identifier (2.2
 * three-letter ids through the tables), rewrites the status and format flags, and either points at
 * the stored bytes in the file (for frames not loaded) or builds new content. The new content
 * comes from frameData; a 2.2 picture then gets a MIME type, and text in encodings 2 or 3 is
 * re-encoded as UTF-16 with a byte-order mark. frameHeader23 writes the header, sized after the
 * final content.
 */
#include "taglib/id3v2/frame_convert.h"
#include "shared/ascii.h"

#include "shared/bytes.h"
#include "shared/codepage.h"

#include <array>
#include <utility>

namespace velmora {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 52> kIds22 = {{
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"LNK", "LINK"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
    {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"SLT", "SYLT"}, {"STC", "SYTC"},
    {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"}, {"TCR", "TCOP"},
    {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"}, {"TIM", "TIME"},
    {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"}, {"TOA", "TOPE"},
    {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"}, {"TP1", "TPE1"},
    {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"}, {"TPB", "TPUB"},
    {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"}, {"TSS", "TSSE"},
    {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"}, {"TXX", "TXXX"},
    {"TYE", "TYER"}, {"UFI", "UFID"},
}};
// id22To23 searches this table after kIds22.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kMoreIds22 = {{
    {"ULT", "USLT"},
    {"WAF", "WOAF"},
    {"WAR", "WOAR"},
    {"WAS", "WOAS"},
    {"WXX", "WXXX"},
}};

// Bytes before the first text string of a frame whose text encoding applies to some strings:
// `prefix` bytes are copied, then `strings` terminated strings are re-encoded (all when 0).
struct TextLayout {
    // When false, toEncoding1 returns the frame unchanged.
    bool hasText = false;
    std::size_t prefix = 0;
    int strings = 0;
};

TextLayout textLayout(std::string_view id23, std::string_view data) {
    // Comments and lyrics: the encoding byte and 3-byte language are copied, then every following
    // string is re-encoded.
    if (id23 == "COMM" || id23 == "USLT") return {true, 4, 0};
    // WXXX: only the description is re-encoded; the link after it stays as stored bytes.
    if (id23 == "WXXX") return {true, 1, 1};
    if (id23 == "APIC") {
        // The MIME type ends at the first NUL after the encoding byte. Example:
        // "\x03image/png\0\x03desc" has its NUL at 10, so the prefix is 12 and the description
        // starts at byte 12.
        const auto nul = data.find('\0', 1);
        if (nul == std::string_view::npos) return {};
        return {true, nul + 2, 1}; // MIME type, its terminator, the picture type byte
    }
    // Other text frames: only the encoding byte comes before the strings, and all of them are
    // re-encoded.
    if (!id23.empty() && id23[0] == 'T') return {true, 1, 0};
    return {};
}

// Encoding 3 is UTF-8. Otherwise the bytes are UTF-16, where a byte-order mark picks the order and
// its absence means big endian.
std::string decodeRaw(std::uint8_t encoding, std::string_view bytes) {
    if (encoding == 3) return decodeLegacy(bytes, kCodePageUtf8);
    bool bigEndian = true;
    if (bytes.size() >= 2) {
        const auto a = static_cast<unsigned char>(bytes[0]),
                   b = static_cast<unsigned char>(bytes[1]);
        if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) {
            // FE FF means big endian and FF FE little endian; the mark itself is not decoded.
            bigEndian = a == 0xFE;
            bytes.remove_prefix(2);
        }
    }
    return utf16ToUtf8(bytes, bigEndian);
}

// Version 2.3 knows text encodings 0 and 1 only: UTF-8 and UTF-16BE strings become UTF-16 with
// a byte-order mark. Data in another encoding comes back unchanged.
std::string toEncoding1(std::string_view id23, std::string_view data) {
    if (data.empty()) return std::string(data);
    const auto encoding = static_cast<std::uint8_t>(data[0]);
    if (encoding != 2 && encoding != 3) return std::string(data);
    const TextLayout layout = textLayout(id23, data);
    // A prefix past the data (a comment under 4 bytes, or an APIC whose NUL is the last byte)
    // would make substr throw, so the data is kept as it is.
    if (!layout.hasText || layout.prefix > data.size()) return std::string(data);
    // Encoding 1 replaces the old encoding byte.
    std::string out(1, '\x01');
    out.append(data.substr(1, layout.prefix - 1));
    std::string_view rest = data.substr(layout.prefix);
    for (int n = 0; !rest.empty() && (layout.strings == 0 || n < layout.strings); ++n) {
        auto [text, after] = splitTerminated(encoding, rest);
        // A text shorter than the remaining bytes means a terminator was found. The last string
        // keeps its missing terminator.
        const bool terminated = text.size() < rest.size();
        // Each string gets its own FF FE mark, matching the little-endian order passed to
        // utf8ToUtf16.
        out += "\xFF\xFE";
        out += utf8ToUtf16(decodeRaw(encoding, text), false);
        if (terminated) out.append(2, '\0');
        rest = after;
    }
    // What the string limit left over, such as WXXX's link, is appended unchanged.
    out.append(rest);
    return out;
}

// Exactly the frames textLayout gives a text layout to.
bool isTextLike(std::string_view id23) {
    return (!id23.empty() && id23[0] == 'T') || id23 == "COMM" || id23 == "USLT" ||
           id23 == "WXXX" || id23 == "APIC";
}

// A 2.2 picture: encoding, 3-letter image format, picture type, description, data.
std::optional<std::string> pictureTo23(std::string_view data) {
    // The encoding byte, the 3-letter format and the picture type must at least be there.
    if (data.size() < 5) return std::nullopt;
    const std::string format = text::asciiLower(data.substr(1, 3));
    // Example: "JPG" becomes "jpg" and then "image/jpeg"; "PNG" becomes "image/png".
    const std::string mime = format == "jpg" ? "image/jpeg" : "image/" + format;
    std::string out(1, data[0]);
    out += mime;
    out.push_back('\0');
    // The picture type, description and image data follow unchanged; only the format turns into a
    // terminated MIME string.
    out.append(data.substr(4));
    return out;
}

} // namespace

std::string frameHeader23(std::string_view id, std::uint64_t size, std::uint8_t status,
                          std::uint8_t format) {
    std::string h(id);
    // The size is written as 32 big-endian bits; larger values are cut to 32 bits.
    bytes::putBE32(h, static_cast<std::uint32_t>(size));
    h.push_back(static_cast<char>(status));
    h.push_back(static_cast<char>(format));
    return h;
}

std::string_view id22To23(std::string_view id) {
    for (const auto& [from, to] : kIds22)
        if (from == id) return to;
    for (const auto& [from, to] : kMoreIds22)
        if (from == id) return to;
    return {};
}

bool conversionNeedsContent(const Frame& frame, const TagHeader& header) {
    if (!frame.direct) return true;
    // Version 2.2 frames need their content loaded whenever they are pictures or text-like, since
    // those are rewritten.
    if (header.version == 2) return frame.id == "PIC" || isTextLike(id22To23(frame.id));
    if (header.version == 4) {
        // These 2.4 flag bits make convertFrameTo23 pass the content through frameData.
        if ((frame.format & 0x03) || (header.flags & 0x80)) return true;
        // Compressed or encrypted 2.4 frames are dropped, so they are never loaded.
        return !(frame.format & 0x0C) && isTextLike(frame.id);
    }
    // Version 2.3 frames with compression, encryption or grouping are copied as stored.
    return !(frame.format & 0xE0) && isTextLike(frame.id);
}

Result convertFrameTo23(const Frame& frame, const TagHeader& header, const InputFile& file,
                        std::optional<OutFrame>& out) {
    out.reset();
    if (!frame.complete || !validFrameId(frame.id)) return Result::success();
    const bool v22 = header.version == 2, v24 = header.version == 4;
    const std::string_view id = v22 ? id22To23(frame.id) : std::string_view(frame.id);
    // A 2.2 id without a table entry maps to empty and the frame is dropped.
    if (id.size() != 4) return Result::success();

    std::uint8_t status = frame.status, format = frame.format;
    bool rawCopy = false; // the stored content stays as it is
    if (v24) {
        if (status & 0x40) return Result::success(); // to be discarded when the tag changes
        if (format & 0x0C) return Result::success(); // compressed or encrypted
        // The 2.4 status bits 0x20 and 0x10 move to 0x40 and 0x20, e.g. 0x30 becomes 0x60; every
        // other bit is cleared.
        status = static_cast<std::uint8_t>((status & 0x20 ? 0x40 : 0) | (status & 0x10 ? 0x20 : 0));
        const bool grouped = format & 0x40;
        // Grouping moves from 0x40 to 0x20; the other format bits are cleared.
        format = grouped ? 0x20 : 0;
        if (grouped) rawCopy = true; // the identity byte leads the content in both versions
    } else if (!v22) {
        if (status & 0x80) return Result::success();
        rawCopy = (format & 0xE0) != 0; // compressed, encrypted or grouped: copied as stored
    }
    // Such content has to pass through frameData before it can be used.
    const bool needsTransform = v24 && ((frame.format & 0x03) || (header.flags & 0x80));

    if (!frame.loaded) {
        // Only plain stored content can be copied from the file without looking at it.
        if (!frame.direct || needsTransform || (v22 && frame.id == "PIC"))
            return Result::failure("the frame " + frame.id + " is too large to keep");
        if (!rawCopy && isTextLike(id)) {
            // The encoding byte decides whether the text must be re-encoded.
            const std::string first = file.read(frame.offset, 1);
            // Encoding 2 or 3 would need re-encoding, which needs the content, so the frame cannot
            // be kept. A short read lets it through as a copy.
            if (first.size() == 1 && (first[0] == 2 || first[0] == 3))
                return Result::failure("the frame " + frame.id + " is too large to keep");
        }
        OutFrame f;
        // The header takes the stored size, since the bytes are copied from the file as they
        // stand.
        f.header = frameHeader23(id, frame.size, status, format);
        f.fromFile = true;
        f.offset = frame.offset;
        f.size = frame.size;
        out = std::move(f);
        return Result::success();
    }

    std::string content;
    if (rawCopy) {
        content = frame.content;
        if (v24 && needsTransform) {
            const auto data = frameData(frame, header);
            if (!data) return Result::success();
            // The first stored byte (the group identity) stays in front of frameData's result.
            content = frame.content.substr(0, 1) + *data;
        }
    } else {
        const auto data = frameData(frame, header);
        // When frameData gives nothing, the frame is dropped, not failed.
        if (!data) return Result::success();
        content = *data;
        if (v22 && frame.id == "PIC") {
            auto picture = pictureTo23(content);
            if (!picture) return Result::success();
            content = std::move(*picture);
        }
        // The picture is converted first, so that textLayout finds the 2.3 APIC layout.
        content = toEncoding1(id, content);
    }
    OutFrame f;
    // The size is taken from the final content, which re-encoding may have changed.
    f.header = frameHeader23(id, content.size(), status, format);
    f.content = std::move(content);
    out = std::move(f);
    return Result::success();
}

} // namespace velmora
