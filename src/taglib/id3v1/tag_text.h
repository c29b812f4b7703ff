// Small text rules shared by the ID3 readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Removes characters at or below the space (control bytes, NULs, blanks) from the right end,
// or from both ends.
std::string_view trimRightControl(std::string_view s);
std::string_view trimControl(std::string_view s);

// A track text as a number: optional blanks, an optional sign and decimal digits that fit a
// 32-bit integer. An empty or blank text is 0 (no track). Anything else gives nothing.
std::optional<std::int32_t> parseTrackText(std::string_view text);

// Encodes UTF-8 text into the legacy code page (unmappable characters become '?') and cuts it
// to at most `maxBytes` without splitting a multi-byte character.
std::string encodeLegacyFitting(std::string_view utf8, int codePage, std::size_t maxBytes);

} // namespace velmora
