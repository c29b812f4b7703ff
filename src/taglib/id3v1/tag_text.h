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

// A track or disc number with its optional total, as ID3v2 and the newer tags write it ("5" or
// "5/12"); each part keeps its low 16 bits. 0 means none.
struct PartNumber {
    std::uint16_t number = 0;
    std::uint16_t total = 0;
    bool operator==(const PartNumber&) const = default;
};
// Strict, for what is written: "", "N" or "N/M" with each part a parseTrackText number.
std::optional<PartNumber> parsePartNumber(std::string_view text);
// Lenient, for what is read: the parts that are numbers, 0 for the others.
PartNumber readPartNumber(std::string_view text);
// "N" or "N/M" (the total only when above 0); empty when both are 0.
std::string partNumberText(const PartNumber& p);

// Encodes UTF-8 text into the legacy code page (unmappable characters become '?') and cuts it
// to at most `maxBytes` without splitting a multi-byte character.
std::string encodeLegacyFitting(std::string_view utf8, int codePage, std::size_t maxBytes);

} // namespace velmora
