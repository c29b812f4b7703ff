// The media types the library accepts, from the shared MIME database: every audio/* and
// video/* type's glob extensions, grouped by the type's description. Playlists are never media.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

struct TSupportTypeInfo {
    std::int32_t FileType = 0; // 0 audio, 1 video
    std::string Description;   // the type's description, then "(" + Extensions + ")"
    std::string Extensions;    // "*.mp3;*.mp2"
    bool operator==(const TSupportTypeInfo&) const = default;
};

using TFilterList = std::vector<TSupportTypeInfo>;

// The filter list, sorted by description (Latin letter case ignored).
TFilterList getFilterList();

// One extension (with its dot, ".mp3") of one content type; how getFilterList builds its list,
// open for other sources of types.
struct TContentTypeExtension {
    std::int32_t FileType = 0;
    std::string Description;
    std::string Extension;
};
TFilterList buildFilterList(const std::vector<TContentTypeExtension>& found);

// The extension of a file name or path: from its last "." to the end, when that dot comes after
// the last "/"; otherwise empty.
std::string fileExtension(const std::string& name);

// True when the name's extension (any case) is on the list; never for playlists.
bool checkFileSupported(const std::string& name, const TFilterList& list);
// FileType of the first entry listing the extension as written, else 0.
std::int32_t getFileType(const std::string& name, const TFilterList& list);
// True for the playlist extensions (m3u, m3u8, pls, xspf, asx, wpl), any case, without the dot.
bool isPlaylistExtension(const std::string& extension);

} // namespace velmora
