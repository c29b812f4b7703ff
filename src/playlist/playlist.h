// M3U playlist files: one file path per line, CR LF line ends, UTF-8. Reading takes every line that
// names an existing regular file (relative paths are resolved against the playlist's own folder)
// and skips the rest, so comment lines and blank lines drop out. Playlists written on Windows
// read too: a line in the legacy code page, "\" separators, a root path without drive.
#pragma once

#include "shared/codepage.h"
#include "shared/result.h"

#include <string>
#include <vector>

namespace velmora {

// Writes the paths, each followed by CR LF, replacing `path` atomically. Fails without touching
// the file when a path holds a line break (it could not be read back).
Result writePlaylist(const std::string& path, const std::vector<std::string>& files);

struct PlaylistEntries {
    std::vector<std::string> Files; // existing files, in playlist order
    std::size_t Skipped = 0;        // lines that named no existing file (comments included)
    std::size_t NotFound = 0;       // entries (neither blank nor comments) naming no file
};

// Reads a playlist. Fails when the file cannot be read or is larger than kMaxPlaylistBytes.
// `codePage`: the legacy code page of lines that are not UTF-8.
Result readPlaylist(const std::string& path, PlaylistEntries& out, int codePage = kDefaultCodePage);

inline constexpr std::size_t kMaxPlaylistBytes = 64u << 20;

} // namespace velmora
