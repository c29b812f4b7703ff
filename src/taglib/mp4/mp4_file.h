// MP4/M4A/M4B files (AAC, ALAC): stream facts from the first sound track and the text items of
// the iTunes-style `ilst` list.
#pragma once

#include "shared/file_io.h"
#include "shared/media_types.h"

#include <cstdint>
#include <string>

namespace velmora {

struct TMP4File {
    bool Valid = false; // a `moov` atom with a sound track
    std::uint32_t SampleRate = 0;
    std::uint32_t Channels = 0;
    double Duration = 0.0; // seconds
    double BitRate = 0.0;  // kbit/s
    std::string Codec;     // the sample entry's type ("mp4a", "alac", ...)
    TMP4Taglib Tag;        // Valid when the file has an `ilst` list

    // False only when the file cannot be read at all.
    bool ReadFromFile(const InputFile& file);
};

// The MP4 item types of the record's fields.
namespace mp4items {
inline constexpr char kTitle[] = "\xA9nam";
inline constexpr char kArtist[] = "\xA9"
                                  "ART";
inline constexpr char kAlbum[] = "\xA9"
                                 "alb";
inline constexpr char kAlbumArtist[] = "aART";
inline constexpr char kTrack[] = "trkn";
inline constexpr char kDisc[] = "disk";
inline constexpr char kYear[] = "\xA9"
                                "day";
inline constexpr char kGenre[] = "\xA9gen";
inline constexpr char kGenreNumber[] = "gnre";
inline constexpr char kComment[] = "\xA9"
                                   "cmt";
inline constexpr char kComposer[] = "\xA9wrt";
} // namespace mp4items

// "3", "3/12" or "" from a number pair (0 stands for none).
std::string numberPairText(unsigned number, unsigned total);

} // namespace velmora
