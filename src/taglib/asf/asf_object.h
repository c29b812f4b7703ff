// ASF building blocks shared by the WMA reader and writer: object GUIDs, a bounded cursor over
// the file, and the UTF-16 text fields of the description objects.
#pragma once

#include "shared/file_io.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::asf {

using Guid = std::array<char, 16>;

// Parses "75B22630-668E-11CF-A6D9-00AA0062CE6C" into the file's byte order (the first three
// groups little-endian, the last two as written).
constexpr Guid guid(std::string_view text) {
    auto hex = [](char c) -> int {
        return c <= '9' ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10);
    };
    auto byteAt = [&](std::size_t i) {
        return static_cast<char>(hex(text[i]) << 4 | hex(text[i + 1]));
    };
    constexpr std::size_t order[16] = {6, 4, 2, 0, 11, 9, 16, 14, 19, 21, 24, 26, 28, 30, 32, 34};
    Guid g{};
    for (std::size_t i = 0; i < 16; ++i)
        g[i] = byteAt(order[i]);
    return g;
}

inline constexpr Guid kHeaderObject = guid("75B22630-668E-11CF-A6D9-00AA0062CE6C");
inline constexpr Guid kFilePropertiesObject = guid("8CABDCA1-A947-11CF-8EE4-00C00C205365");
inline constexpr Guid kStreamPropertiesObject = guid("B7DC0791-A9B7-11CF-8EE6-00C00C205365");
inline constexpr Guid kAudioMedia = guid("F8699E40-5B4D-11CF-A8FD-00805F5C442B");
inline constexpr Guid kContentDescriptionObject = guid("75B22633-668E-11CF-A6D9-00AA0062CE6C");
inline constexpr Guid kExtendedContentDescriptionObject =
    guid("D2D0A440-E307-11D2-97F0-00A0C95EA850");

inline bool isGuid(std::string_view bytes, const Guid& g) {
    return bytes.size() >= 16 && bytes.substr(0, 16) == std::string_view(g.data(), g.size());
}

// GUID and size in front of every object; the Header Object adds a count and two reserved bytes.
inline constexpr std::size_t kObjectHeaderSize = 24;
inline constexpr std::size_t kHeaderObjectPrefix = 30;

// Thrown for damaged structure: sizes that leave their parent object or the file.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Little-endian reads over [pos, end) of a file, through a small window so that walking many
// short fields costs few system calls. Never reads past `end`.
class Cursor {
  public:
    Cursor(const InputFile& file, std::uint64_t pos, std::uint64_t end)
        : file_(file), pos_(pos), end_(end) {}

    std::uint64_t pos() const { return pos_; }
    std::uint64_t remaining() const { return end_ > pos_ ? end_ - pos_ : 0; }

    std::uint16_t u16();
    std::uint32_t u32();
    std::string bytes(std::size_t count);
    void skip(std::uint64_t count);

  private:
    std::string_view take(std::size_t count);

    const InputFile& file_;
    std::uint64_t pos_;
    std::uint64_t end_;
    std::string window_;
    std::uint64_t windowStart_ = 0;
};

// A UTF-16LE text field as UTF-8, up to its first zero character.
std::string decodeText(std::string_view utf16le);
// UTF-8 text as a UTF-16LE field with a terminating zero character.
std::string encodeText(std::string_view utf8);

// Removes characters at or below the space from the ends (the terminating zero included).
std::string trimBlanks(std::string_view text);
std::string trimTrailingBlanks(std::string_view text);

} // namespace velmora::asf
