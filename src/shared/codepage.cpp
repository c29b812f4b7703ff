/*
 * Converts text between UTF-8, legacy Windows code pages and raw UTF-16 bytes, using ICU
 * converters. codePageName turns a number into an ICU converter name, and openConverter opens a
 * fresh converter on each call, which the unique_ptr deleter closes. Decoding skips ICU for plain
 * ASCII bytes under code pages that read them unchanged, and for UTF-8 that is already valid;
 * other input goes through UTF-16 and back to UTF-8. Both encoders share encode, which either
 * stops on the first unmappable character or substitutes '?' and detects loss by decoding the
 * result again. No state persists between calls.
 */
#include "codepage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <vector>

namespace velmora {
namespace {

struct ConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// Gives null both for a number that has no name and for a name ICU cannot open. Nothing is cached,
// so every conversion pays for one open.
Converter openConverter(int codePage) {
    const std::string name = codePageName(codePage);
    if (name.empty()) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    Converter c(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status)) return nullptr;
    return c;
}

// ICU's fromUTF8 replaces ill-formed UTF-8 sequences with U+FFFD, so later steps only ever see
// well-formed text.
icu::UnicodeString fromUtf8(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Encodes with the converter's stop or substitute callback; returns nothing on a stop.
std::optional<std::string> encode(std::string_view utf8, int codePage, bool stopOnLoss,
                                  bool* lossless) {
    // The flag starts as true, so every early return reports no loss. A UTF-8 target hands back
    // the input bytes unchanged.
    if (lossless) *lossless = true;
    if (codePage == kCodePageUtf8) return std::string(utf8);
    Converter conv = openConverter(codePage);
    // An unknown code page gives nothing here, which encodeLegacyLossy turns into an empty string.
    if (!conv) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    if (stopOnLoss) {
        ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                              &status);
    } else {
        // In lossy mode, characters the code page lacks become the single byte '?'.
        ucnv_setSubstChars(conv.get(), "?", 1, &status);
    }
    const icu::UnicodeString text = fromUtf8(utf8);
    // Allows 4 output bytes per UTF-16 unit plus 16, so 10 units get 56 bytes. A longer result
    // ends in a failure status and gives nothing rather than truncated text.
    std::vector<char> buf(static_cast<size_t>(text.length()) * 4 + 16);
    // The status is cleared before the conversion, because ICU calls do nothing when the status
    // already holds a failure.
    status = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(conv.get(), buf.data(), static_cast<int32_t>(buf.size()),
                                      text.getBuffer(), text.length(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out(buf.data(), static_cast<size_t>(n));
    // Round trip: a character the code page lacks was written as '?' and decodes back as '?', so
    // the result no longer equals the input and lossless becomes false. A '?' that was already in
    // the input round-trips unchanged.
    if (!stopOnLoss && lossless) {
        // Substitution is silent in ICU: decode back and compare to notice it.
        *lossless = decodeLegacy(out, codePage) == toUtf8(text);
    }
    return out;
}

// Code pages that read the bytes of plain ASCII text as ASCII (tests/shared checks each against
// ICU): such text, the most common in tags, needs no converter, and opening one costs more than
// reading the rest of a tag.
bool keepsPlainAscii(int codePage) {
    // The range 1250 to 1258 is handled in the default branch, and 874 and the CJK code pages are
    // listed one by one.
    switch (codePage) {
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
    case 20127:
    case 28591:
    case 54936:
    case kCodePageUtf8:
        return true;
    default:
        return codePage >= 1250 && codePage <= 1258;
    }
}

// Printable ASCII, tabs and line breaks (the IBM code pages move some other control codes).
bool isPlainAscii(std::string_view bytes) {
    // DEL (0x7F), every byte above it, and control codes other than tab, LF and CR send the text
    // through a converter. For example, "abc\x01" is not plain.
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u > 0x7E || (u < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
    }
    return true;
}

} // namespace

// Any number from 874 to 1258 not listed above gets the name "windows-N", so 1252 gives
// "windows-1252". A number in that range that ICU lacks fails only when ucnv_open is called.
std::string codePageName(int codePage) {
    switch (codePage) {
    case 936:
        return "windows-936-2000"; // GBK
    case 54936:
        return "gb18030";
    case 950:
        return "windows-950-2000"; // Big5
    case 932:
        return "ibm-943_P15A-2003"; // Shift_JIS (Windows variant)
    case 949:
        return "windows-949-2000";
    case 65001:
        return "UTF-8";
    case 20127:
        return "US-ASCII";
    case 28591:
        return "ISO-8859-1";
    default:
        if (codePage >= 874 && codePage <= 1258) return "windows-" + std::to_string(codePage);
        return {};
    }
}

// Except for UTF-8, a number counts as known only if ICU can open its converter, which costs one
// open per query.
bool isKnownCodePage(int codePage) {
    return codePage == kCodePageUtf8 || openConverter(codePage) != nullptr;
}

std::string decodeLegacy(std::string_view bytes, int codePage, bool* lossless) {
    if (lossless) *lossless = true;
    // Empty input gives empty output and reports no loss.
    if (bytes.empty()) return {};
    // When the fast path applies, the bytes are already valid UTF-8 and are returned as they are.
    if (keepsPlainAscii(codePage) && isPlainAscii(bytes)) return std::string(bytes);
    if (codePage == kCodePageUtf8) {
        // Invalid UTF-8 is repaired through ICU, with each ill-formed sequence becoming U+FFFD,
        // and is reported as lossy.
        if (isValidUtf8(bytes)) return std::string(bytes);
        if (lossless) *lossless = false;
        return toUtf8(icu::UnicodeString::fromUTF8(
            icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size()))));
    }
    Converter conv = openConverter(codePage);
    // An unknown code page falls back to kDefaultCodePage. If even that converter cannot open, the
    // result is an empty string.
    if (!conv) conv = openConverter(kDefaultCodePage);
    if (!conv) return {};
    UErrorCode status = U_ZERO_ERROR;
    // Allows two UTF-16 units per input byte plus 4, so 10 bytes get 24 units. If ICU reports a
    // failure, the function returns an empty string.
    std::vector<UChar> buf(bytes.size() * 2 + 4);
    const int32_t n = ucnv_toUChars(conv.get(), buf.data(), static_cast<int32_t>(buf.size()),
                                    bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString s(buf.data(), n);
    // U+FFFD in the output marks a byte sequence the code page does not map.
    if (lossless && s.indexOf(static_cast<UChar>(0xFFFD)) >= 0) *lossless = false;
    // A U+001A in the output when the input held no 0x1A byte must have come from the converter as
    // a substitute, so it counts as loss.
    if (lossless && s.indexOf(static_cast<UChar>(0x1A)) >= 0 &&
        bytes.find('\x1a') == std::string_view::npos)
        *lossless = false;
    return toUtf8(s);
}

std::optional<std::string> encodeLegacy(std::string_view utf8, int codePage) {
    return encode(utf8, codePage, true, nullptr);
}

std::string encodeLegacyLossy(std::string_view utf8, int codePage, bool* lossless) {
    return encode(utf8, codePage, false, lossless).value_or(std::string());
}

// Empty input counts as valid. U8_NEXT sets `c` negative for an ill-formed sequence and advances
// `i` past it.
bool isValidUtf8(std::string_view bytes) {
    int32_t i = 0;
    const auto len = static_cast<int32_t>(bytes.size());
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    while (i < len) {
        UChar32 c;
        U8_NEXT(s, i, len, c);
        if (c < 0) return false;
    }
    return true;
}

std::string utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    // An odd trailing byte is dropped, so 5 bytes give 2 units.
    const size_t units = bytes.size() / 2;
    icu::UnicodeString s;
    auto* p = s.getBuffer(static_cast<int32_t>(units));
    for (size_t i = 0; i < units; ++i) {
        const auto a = static_cast<uint8_t>(bytes[2 * i]);
        const auto b = static_cast<uint8_t>(bytes[2 * i + 1]);
        // In little-endian order the bytes 0x41 0x00 give U+0041. Pairs that form an invalid
        // surrogate are kept here and replaced only when converted to UTF-8.
        p[i] = static_cast<UChar>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    s.releaseBuffer(static_cast<int32_t>(units));
    // Lone surrogates become U+FFFD in toUTF8String.
    return toUtf8(s);
}

std::string utf8ToUtf16(std::string_view utf8, bool bigEndian) {
    const icu::UnicodeString s = fromUtf8(utf8);
    std::string out;
    // Each UTF-16 unit, including each half of a surrogate pair, becomes two bytes, and no byte
    // order mark is written. For example, "A" in big-endian order becomes 00 41.
    out.reserve(static_cast<size_t>(s.length()) * 2);
    for (int32_t i = 0; i < s.length(); ++i) {
        const UChar u = s.charAt(i);
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        if (bigEndian) {
            out.push_back(hi);
            out.push_back(lo);
        } else {
            out.push_back(lo);
            out.push_back(hi);
        }
    }
    return out;
}

} // namespace velmora
