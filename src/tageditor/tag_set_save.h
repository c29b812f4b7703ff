// Saving several tag kinds of one file with a single rewrite of it.
#pragma once

#include "shared/media_types.h"
#include "shared/result.h"

#include <optional>
#include <string>

namespace velmora::tageditor {

// The kinds to change; a kind left empty stays byte for byte as it is. A given kind is written
// when its Valid is true and removed when it is false.
struct TagSetChange {
    std::optional<TID3V1Taglib> id3v1;
    std::optional<TID3V2Taglib> id3v2;
    std::optional<TAPETaglib> ape;
    // The kinds of the newer formats, each the only kind its file type carries.
    std::optional<TVorbisTaglib> vorbis;
    std::optional<TMP4Taglib> mp4;
};

// Writes the changes into an MPEG or Monkey's Audio file (or the Vorbis comment or MP4 tag of a
// file of those types, through their own writers). The tag writers work on a small
// stand-in holding only the file's leading ID3v2 tag and its trailing tags; the file itself is
// then rewritten once (atomically), or not at all when its bytes would not change. On failure the
// file is untouched. `rewritten` (when given) tells whether the file was replaced.
Result saveTagSet(const std::string& path, const TagSetChange& change, int codePage,
                  bool* rewritten = nullptr);

} // namespace velmora::tageditor
