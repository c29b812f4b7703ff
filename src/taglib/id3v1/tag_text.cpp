#include "taglib/id3v1/tag_text.h"

#include "shared/codepage.h"

#include <limits>

namespace velmora {

std::string_view trimRightControl(std::string_view s) {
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
    if (text.empty()) return 0;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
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
