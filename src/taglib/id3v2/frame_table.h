// The frames the tag reader knows, in the order in which the writer emits them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velmora::id3frames {

enum Index : int {
    kTitle,
    kArtist,
    kAlbum,
    kTrack,
    kYear,
    kGenre,
    kComment,
    kComposer,
    kEncoder,
    kCopyright,
    kLanguage,
    kLink,
    kAlbumArtist,
    kDisc,
    kYearFallback, // read only
    kArtistFallback,
    kTitleFallback,
    kAlbumFallback,
    kSize, // recognised, not used
    kCount
};

// The entries up to the disc are written.
inline constexpr int kWrittenCount = kDisc + 1;

inline constexpr std::array<std::string_view, kCount> kIds = {
    "TIT2", "TPE1", "TALB", "TRCK", "TYER", "TCON", "COMM", "TCOM", "TENC", "TCOP",
    "TLAN", "WXXX", "TPE2", "TPOS", "TDRC", "TOPE", "TIT1", "TOAL", "TSIZ"};
inline constexpr std::array<std::string_view, kCount> kIds22 = {
    "TT2", "TP1", "TAL", "TRK", "TYE", "TCO", "COM", "TCM", "TEN", "TCR",
    "TLA", "WXX", "TP2", "TPA", "TOR", "TOA", "TT1", "TOT", "TSI"};

// Table index of a frame identifier of the given major version, or -1.
inline int indexOf(std::string_view id, std::uint8_t version) {
    const auto& ids = version == 2 ? kIds22 : kIds;
    for (int i = 0; i < kCount; ++i) {
        if (ids[static_cast<std::size_t>(i)] == id) return i;
    }
    return -1;
}

} // namespace velmora::id3frames
