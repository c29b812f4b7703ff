// The Lyrics3 v2 block: "LYRICSBEGIN", fields of a 3-letter name, a 5-digit length and the
// value, then a 6-digit size and "LYRICS200".
#pragma once

#include "shared/file_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr std::string_view kLyrics3Begin = "LYRICSBEGIN";
inline constexpr std::string_view kLyrics3End = "LYRICS200";
inline constexpr std::size_t kLyrics3TrailerSize = 15; // size digits + end mark
inline constexpr std::size_t kLyrics3MaxFieldValue = 99999;
inline constexpr std::size_t kLyrics3MaxSize = 999999;

// Where the tags at the end of a file lie.
struct TailLayout {
    bool id3v1 = false;              // the file ends in "TAG" + 125 bytes
    bool lyrics3 = false;            // a Lyrics3 v2 block stands before (or in place of) it
    std::uint32_t lyrics3Size = 0;   // size stated by the block's trailer
    std::uint64_t lyrics3Offset = 0; // where "LYRICSBEGIN" starts

    std::uint64_t size() const {
        return (id3v1 ? 128u : 0u) + (lyrics3 ? lyrics3Size + kLyrics3TrailerSize : 0u);
    }
};

// Finds the ID3v1 tag and the Lyrics3 block; nothing when the file could not be read.
std::optional<TailLayout> locateTail(const InputFile& file);

struct Lyrics3Field {
    std::string name;  // 3 bytes
    std::string value; // bytes of the legacy code page
};

// The fields of a block body (the bytes between the start mark and the size digits).
// `rest` receives bytes after the last well-formed field (kept verbatim by a rewrite).
std::vector<Lyrics3Field> parseLyrics3Fields(std::string_view body, std::string* rest = nullptr);

// A whole block from fields; nothing when it would exceed the size the trailer can state.
std::optional<std::string> renderLyrics3(const std::vector<Lyrics3Field>& fields,
                                         std::string_view rest = {});

} // namespace velmora
