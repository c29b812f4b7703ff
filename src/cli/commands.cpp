#include "commands.h"

namespace velmora::cli {

std::span<const Command> commands() {
    static const Command table[] = {
        {"probe", "Print what a music file holds, as JSON", cmdProbe},
        {"tag-from-name", "Read title, artist, ... from a file name by a pattern", cmdTagFromName},
        {"save-tag", "Write one tag kind (id3v1, id3v2, ape, wma) into a file", cmdSaveTag},
        {"add", "Add music files and folders to the library", cmdAdd},
        {"update", "Re-read every stored song; forget songs whose file is gone", cmdUpdate},
        {"list", "List songs of the library, or count them", cmdList},
        {"browse", "Browse lists: letters, artists, albums, folders, categories", cmdBrowse},
        {"category", "Add, rename or delete categories; put songs in or out", cmdCategory},
        {"favor", "Mark or unmark a favourite song", cmdFavor},
        {"tags", "Read or write a stored song's tags and custom tag", cmdTags},
        {"delete", "Remove a song from the library (and its file)", cmdDelete},
        {"types", "The supported file types", cmdTypes},
        {"lrc", "Print the normalised text of an LRC lyric file", cmdLrc},
        {"playlist", "Export library songs to an M3U playlist, or import one", cmdPlaylist},
        {"edit-tags", "The tag editor on one song: show, copy, fill, save", cmdEditTags},
        {"plugins", "List the tool plug-ins and the libraries skipped", cmdPlugins},
        {"play", "Play a music file or stream with the equalizer, showing the lyric line", cmdPlay},
        {"organize", "Move songs into folders named from their tags under a root", cmdOrganize},
        {"convert", "Re-encode tag texts between GB, BIG5 and Shift_JIS; find garbled ones",
         cmdConvert},
    };
    return table;
}

} // namespace velmora::cli
