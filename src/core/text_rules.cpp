/*
 * Implements the shared text rules: a decimal identifier is read with std::from_chars over the
 * trimmed text, the substring test folds both sides with asciiLower, and a LIKE pattern is built
 * by escaping each byte that LIKE treats specially.
 */
#include "text_rules.h"

#include <charconv>

namespace velmora::text {
std::optional<std::int64_t> parseId(std::string_view s) {
    const std::string_view t = trim(s);
    if (t.empty()) return std::nullopt;
    const char* first = t.data();
    // from_chars accepts no leading '+', so it is skipped here; a lone "+" leaves first equal to
    // end and fails below.
    if (*first == '+') ++first;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size() || first == end) return std::nullopt;
    return value;
}

bool containsNoCase(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return false;
    return asciiLower(haystack).find(asciiLower(needle)) != std::string::npos;
}

std::string likeContains(std::string_view s) {
    std::string out = "%";
    for (char c : s) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    out += '%';
    return out;
}

} // namespace velmora::text
