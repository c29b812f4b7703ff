// Probing one media file: the reader chosen by extension, the stream facts it gives, and the
// basic fields merged from the tags found.
#pragma once

#include "ape/ape_tag.h"
#include "id3v1/id3v1.h"
#include "id3v2/id3v2.h"
#include "shared/media_types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

struct MergedTag {
    std::string Title, Artist, Album, Year, Genre, Comment;
    int Track = 0;
    std::string AlbumArtist, Disc;
};

// What one probe found; getMediaInfo turns it into a TMediaInfo.
struct TMediaFile {
    std::string FileName, FilePath, Extension;
    bool Valid = false;
    std::int64_t FileSize = 0;
    std::string ChannelMode;
    std::int32_t SampleRate = 0;
    double Duration = 0.0; // seconds
    double BitRate = 0.0;  // kbit/s
    std::string Version, Layer;
    std::int32_t FrameCount = 0;
    MergedTag Merged;
    TID3v1 ID3v1;
    TID3v2 ID3v2;
    TAPEtag APE;
    TWMATaglib WMA;       // Valid when the WMA reader judged the file valid
    TVorbisTaglib Vorbis; // Valid when the file has a Vorbis comment
    TMP4Taglib MP4;       // Valid when the file has an MP4 tag

    // False when the file cannot be probed (missing, unreadable, the reader refused it).
    bool Probe(const std::string& path, int codePage);
};

// Extension as the probe uses it: after the last "." of the last path component, lower case.
std::string probeExtension(const std::string& path);

} // namespace velmora
