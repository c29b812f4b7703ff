// ASCII text rules for parsers: blanks, letter case and digits of the ASCII range only, the same
// under every locale (the C library's toupper and isspace follow the locale: under a Turkish
// one, 'i' does not turn into 'I'). Bytes from 0x80 up are never changed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::text {

constexpr bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20; // blanks, control bytes, padding zeros
}
constexpr bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = asciiUpper(c);
    return out;
}
inline std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = asciiLower(c);
    return out;
}

// A trimmed part of a text: a view into it, that also converts to a string of its own (so that
// `std::string t = trim(s);` keeps a copy).
struct Trimmed : std::string_view {
    constexpr explicit Trimmed(std::string_view s) : std::string_view(s) {}
    operator std::string() const { return std::string(data(), size()); }
};

// Without leading and trailing bytes at or below the space.
constexpr Trimmed trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return Trimmed(s);
}
constexpr Trimmed trimRight(std::string_view s) {
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return Trimmed(s);
}

// Equal when ASCII letter case is ignored.
constexpr bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

} // namespace velmora::text
