/*
 * Text helpers for tag fields. They trim bytes at or below the space, parse track numbers and
 * "N/M" pairs, format them back and fit encoded text into a fixed byte width. parsePartNumber and
 * readPartNumber both split at the first slash and run each side through parseTrackText: the
 * strict one rejects a bad part, while the lenient one turns it into 0. encodeLegacyFitting relies
 * on decodeLegacy's lossless flag to find a cut that does not split a character.
 */
#include "taglib/id3v1/tag_text.h"

#include "shared/codepage.h"

#include <limits>

namespace velmora {

std::string_view trimRightControl(std::string_view s) {
    // The cast keeps bytes 0x80 and above, such as code page or UTF-8 bytes, from reading as
    // negative and being trimmed.
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20)
        s.remove_suffix(1);
    return s;
}

std::string_view trimControl(std::string_view s) {
    s = trimRightControl(s);
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20)
        s.remove_prefix(1);
    return s;
}

std::optional<std::int32_t> parseTrackText(std::string_view text) {
    text = trimControl(text);
    // A blank text is track 0, not an error.
    if (text.empty()) return 0;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign is rejected.
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // The limit is INT32_MAX + 1 so that "-2147483648" passes. Stopping here also keeps long
        // digit strings from overflowing the 64-bit value.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    // A positive 2147483648 passed the loop and is rejected here.
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<PartNumber> parsePartNumber(std::string_view text) {
    const std::size_t slash = text.find('/');
    const auto number = parseTrackText(text.substr(0, slash));
    if (!number) return std::nullopt;
    PartNumber p;
    // Only the low 16 bits are kept, so a negative number wraps, e.g. -1 becomes 65535.
    p.number = static_cast<std::uint16_t>(*number & 0xFFFF);
    if (slash == std::string_view::npos) return p;
    // "/5" is rejected: its blank number part alone would have parsed as 0.
    if (trimControl(text.substr(0, slash)).empty()) return std::nullopt;
    const std::string_view totalText = trimControl(text.substr(slash + 1));
    const auto total = parseTrackText(totalText);
    // "5/" is rejected, although parseTrackText would give 0 for the empty total.
    if (!total || totalText.empty()) return std::nullopt;
    p.total = static_cast<std::uint16_t>(*total & 0xFFFF);
    return p;
}

// Parts that do not parse become 0, e.g. "3/x" gives number 3 and total 0.
PartNumber readPartNumber(std::string_view text) {
    const std::size_t slash = text.find('/');
    PartNumber p;
    p.number =
        static_cast<std::uint16_t>(parseTrackText(text.substr(0, slash)).value_or(0) & 0xFFFF);
    if (slash != std::string_view::npos)
        p.total =
            static_cast<std::uint16_t>(parseTrackText(text.substr(slash + 1)).value_or(0) & 0xFFFF);
    return p;
}

std::string partNumberText(const PartNumber& p) {
    // A total with number 0 still prints, as "0/12".
    if (p.number == 0 && p.total == 0) return {};
    std::string out = std::to_string(p.number);
    if (p.total > 0) out += "/" + std::to_string(p.total);
    return out;
}

std::string encodeLegacyFitting(std::string_view utf8, int codePage, std::size_t maxBytes) {
    std::string bytes = encodeLegacyLossy(utf8, codePage);
    if (bytes.size() <= maxBytes) return bytes;
    bytes.resize(maxBytes);
    // A cut through a multi-byte character leaves a partial sequence that no longer decodes;
    // drop bytes until the rest decodes cleanly (at most a few for any code page).
    for (int i = 0; i < 4 && !bytes.empty(); ++i) {
        bool lossless = false;
        decodeLegacy(bytes, codePage, &lossless);
        if (lossless) break;
        bytes.pop_back();
    }
    return bytes;
}

} // namespace velmora
