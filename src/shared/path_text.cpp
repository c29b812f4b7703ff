/*
 * Converts file-name bytes to UTF-16 and back so that any byte string survives the round trip.
 * Valid UTF-8 sequences become their code points, written as surrogate pairs above U+FFFF. Every
 * other byte becomes one unit, kEscapeBase plus the byte. Because each byte below 0x80 decodes as
 * a one-byte sequence, only bytes 0x80..0xFF are escaped, giving units U+DD00..U+DD7F.
 * pathFromText reverses this, and toHex/fromHex give a plain ASCII form of the same bytes.
 */
#include "path_text.h"

namespace velmora {
namespace {

constexpr char16_t kEscapeBase = 0xDC80;

// The length of the valid UTF-8 sequence at `i` and its code point, or 0.
std::size_t utf8Sequence(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::size_t n;
    char32_t min;
    // ASCII bytes are always a complete one-byte sequence, so pathToText never escapes them.
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string counts as invalid: its lead byte alone is
    // escaped, and the bytes after it are tried again.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Rejects overlong forms (C0 AF decodes to 0x2F, below the two-byte minimum 0x80), values past
    // U+10FFFF and encoded surrogates. An encoded U+DD00 (ED B4 80) is therefore escaped byte by
    // byte and is never taken for an escape unit.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

// Callers pass at most U+10FFFF: a pair sum, U+FFFD, or one UTF-16 unit that is not a surrogate.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::u16string pathToText(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const std::size_t n = utf8Sequence(s, i, cp);
        if (n == 0) {
            // A lone byte 0xE9 becomes U+DC80 + 0xE9 = U+DD69.
            out += static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        // U+1F600 minus 0x10000 is 0xF600, which gives the high unit 0xD800 + 0x3D = 0xD83D and
        // the low unit 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return out;
}

std::string pathFromText(std::u16string_view t) {
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char16_t u = t[i];
        // Pairs are tested first, so a valid pair is never read as an escape unit.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 &&
            t[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                                (static_cast<char32_t>(t[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= kEscapeBase && u <= kEscapeBase + 0xFF) {
            out += static_cast<char>(u - kEscapeBase);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, 0xFFFD); // a lone surrogate of other origin
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

// Two lower-case digits per byte, high nibble first: byte 0xA3 gives "a3", and empty input gives
// "".
std::string toHex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0x0F];
    }
    return out;
}

std::optional<std::string> fromHex(std::string_view hex) {
    // An odd length fails before anything is decoded; the empty string gives an empty result.
    if (hex.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        // One bad digit fails the whole text, and the partial output is discarded.
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

} // namespace velmora
