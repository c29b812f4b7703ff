// Which part of a file's path a file-name pattern over the full path is matched against.
#pragma once

#include <string>

namespace velmora {

// As many trailing parts of `path` as the pattern has ("%4/%1 - %2.mp3" meets
// "Album/Singer - Song.mp3" of ".../Pop/Album/Singer - Song.mp3"), so that its first placeholder
// starts at a folder name instead of taking in the whole path.
std::string pathTailForPattern(const std::string& path, const std::string& pattern);

} // namespace velmora
