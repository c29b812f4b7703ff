// A play entry's file name as the player, the lyric look-up and MPRIS take it: byte-exact (see
// shared/qt_path.h), so a name that is not UTF-8 (GBK, Big5) still names the file.
#pragma once

#include "play_queue.h"

#include "shared/qt_path.h"

#include <string_view>

namespace velmora::play {

inline QString bytePathText(const QByteArray& bytes) {
    return pathQString(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

inline QString entryPath(const PlayEntry& entry) {
    return bytePathText(entry.FullName);
}

} // namespace velmora::play
