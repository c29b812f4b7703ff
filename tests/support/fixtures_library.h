// Small MP3 files with ID3v2 titles, artists and albums, for the library tests and benchmark.
#pragma once

#include "fixtures_id3.h"
#include "fixtures_mpeg.h"

#include <string>

namespace velmora::test {

inline std::string songFile(const std::string& title, const std::string& artist,
                            const std::string& album, std::size_t frames = 4) {
    std::string body;
    if (!title.empty()) body += id3v2Frame(3, "TIT2", utf16Text(title));
    if (!artist.empty()) body += id3v2Frame(3, "TPE1", utf16Text(artist));
    if (!album.empty()) body += id3v2Frame(3, "TALB", utf16Text(album));
    return id3v2Tag(3, body) + mpegFrames(MpegFrameSpec{}, frames);
}

} // namespace velmora::test
