// Legacy code pages (the "ANSI" code page of tag texts written by older software) <-> UTF-8.
// Every conversion between tag bytes and text goes through here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr int kDefaultCodePage = 936; // GBK
inline constexpr int kCodePageUtf8 = 65001;

// ICU converter name for a Windows code page number, or empty when the number is unknown.
std::string codePageName(int codePage);
bool isKnownCodePage(int codePage);

// Decodes legacy bytes to UTF-8. Byte sequences the code page does not map become U+FFFD;
// `lossless` (when given) tells whether every byte mapped.
std::string decodeLegacy(std::string_view bytes, int codePage, bool* lossless = nullptr);

// Encodes UTF-8 text into the code page. Returns nothing when any character cannot be held:
// callers then choose a Unicode form instead of writing a lossy text.
std::optional<std::string> encodeLegacy(std::string_view utf8, int codePage);

// Encodes with '?' for characters the code page cannot hold (for fixed-width legacy fields
// whose format offers nothing better); `lossless` reports whether anything was replaced.
std::string encodeLegacyLossy(std::string_view utf8, int codePage, bool* lossless = nullptr);

bool isValidUtf8(std::string_view bytes);

// UTF-16 (either byte order, as raw bytes) <-> UTF-8. Invalid units become U+FFFD.
std::string utf16ToUtf8(std::string_view bytes, bool bigEndian);
std::string utf8ToUtf16(std::string_view utf8, bool bigEndian);

} // namespace velmora
