// Fixed-width integer decoding and encoding of byte buffers (no alignment assumptions).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::bytes {

// No bounds check, so the caller must keep `at` inside `b`. The cast through uint8_t turns a byte
// above 0x7F into 128..255 instead of a negative value, because char may be signed.
inline std::uint8_t u8(std::string_view b, std::size_t at) {
    return static_cast<std::uint8_t>(b[at]);
}

// Least significant byte first, so the bytes 0x34 0x12 give 0x1234.
inline std::uint16_t le16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(u8(b, at) | u8(b, at + 1) << 8);
}
inline std::uint32_t le32(std::string_view b, std::size_t at) {
    // Each byte is widened to 32 bits before it is shifted. A byte promoted only to int and
    // shifted by 24 could overflow, for example 0x80 << 24.
    return static_cast<std::uint32_t>(u8(b, at)) | static_cast<std::uint32_t>(u8(b, at + 1)) << 8 |
           static_cast<std::uint32_t>(u8(b, at + 2)) << 16 |
           static_cast<std::uint32_t>(u8(b, at + 3)) << 24;
}
// Reads 8 bytes: the low 32 bits at `at` and the high 32 bits at `at + 4`.
inline std::uint64_t le64(std::string_view b, std::size_t at) {
    return static_cast<std::uint64_t>(le32(b, at)) | static_cast<std::uint64_t>(le32(b, at + 4))
                                                         << 32;
}
// Most significant byte first, so the bytes 0x12 0x34 give 0x1234.
inline std::uint16_t be16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(u8(b, at) << 8 | u8(b, at + 1));
}
// Three bytes, most significant first: 0x01 0x02 0x03 gives 0x010203, which is 66051. The result
// never exceeds 24 bits.
inline std::uint32_t be24(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u8(b, at)) << 16 |
           static_cast<std::uint32_t>(u8(b, at + 1)) << 8 | u8(b, at + 2);
}
inline std::uint32_t be32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u8(b, at)) << 24 |
           static_cast<std::uint32_t>(u8(b, at + 1)) << 16 |
           static_cast<std::uint32_t>(u8(b, at + 2)) << 8 | u8(b, at + 3);
}

// Appends the low byte first, so 0x1234 becomes 0x34 0x12, the inverse of le16.
inline void putLE16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
inline void putLE32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void putLE64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Appends the highest byte first, so 0x01020304 becomes 01 02 03 04, the inverse of be32.
inline void putBE32(std::string& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

} // namespace velmora::bytes
