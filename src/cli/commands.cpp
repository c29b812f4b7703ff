#include "commands.h"

namespace velmora::cli {

std::span<const Command> commands() {
    static const Command table[] = {
        {"probe", "Print what a music file holds, as JSON", cmdProbe},
        {"tag-from-name", "Read title, artist, ... from a file name by a pattern", cmdTagFromName},
        {"save-tag", "Write one tag kind (id3v1, id3v2, ape, wma) into a file", cmdSaveTag},
        {"lrc", "Print the normalised text of an LRC lyric file", cmdLrc},
    };
    return table;
}

} // namespace velmora::cli
