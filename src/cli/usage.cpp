/*
 * Holds the table of command names and summaries and renders the usage text from it: a fixed
 * header with the global options, then one aligned line per command. The table is a function-local
 * static, so the span handed out stays valid for the whole run.
 */
#include "usage.h"

#include <string>

namespace velmora::cli {

std::span<const CommandSummary> commandSummaries() {
    static const CommandSummary table[] = {
        {"probe", "Print what a music file holds, as JSON"},
        {"tag-from-name", "Read title, artist, ... from a file name by a pattern"},
        {"save-tag", "Write one tag kind (id3v1, id3v2, ape, wma, vorbis, mp4) into a file"},
        {"add", "Add music files and folders to the library"},
        {"update", "Re-read every stored song; forget songs whose file is gone"},
        {"list", "List songs of the library, or count them"},
        {"browse", "Browse lists: letters, artists, albums, folders, categories"},
        {"category", "Add, rename or delete categories; put songs in or out"},
        {"favor", "Mark or unmark a favourite song"},
        {"tags", "Read or write a stored song's tags and custom tag"},
        {"delete", "Remove a song from the library (and its file)"},
        {"types", "The supported file types"},
        {"lrc", "Print the normalised text of an LRC lyric file"},
        {"playlist", "Export library songs to an M3U playlist, or import one"},
        {"edit-tags", "The tag editor on one song: show, copy, fill, save"},
        {"plugins", "List the tool plug-ins and the libraries skipped"},
        {"play", "Play a music file or stream with the equalizer, showing the lyric line"},
        {"history", "List the recorded renames, moves and tag changes that can be undone"},
        {"undo", "Revert a recorded operation (default: the last one not undone)"},
        {"rename", "Rename songs' files from their tags or a names file"},
        {"tags-from-name", "Fill chosen tag kinds of songs from their file names"},
        {"organize", "Move songs into folders named from their tags under a root"},
        {"convert", "Re-encode tag texts between GB, BIG5 and Shift_JIS; find garbled ones"},
    };
    // The array converts to a span over all its 23 entries.
    return table;
}

void printUsage(std::FILE* to) {
    // The header and every command line are gathered in one string and printed with a single fputs
    // at the end.
    std::string text =
        "Usage: larvessa-cli [--data-dir DIR] [--code-page N] COMMAND [ARGS...]\n\n"
        "Global options:\n"
        "  --data-dir DIR   data folder (default $VELMORA_HOME, else ~/.local/share/velmora)\n"
        "  --code-page N    legacy code page of tag texts (default 936, GBK)\n\n"
        "Commands (COMMAND --help for each):\n";
    for (const CommandSummary& c : commandSummaries()) {
        char line[256];
        // %-15s pads the name to 15 columns so the summaries line up; the longest name,
        // "tags-from-name", has 14 characters and still gets a space before the literal one.
        // snprintf cuts any line longer than 255 bytes.
        std::snprintf(line, sizeof line, "  %-15s %s\n", c.name, c.summary);
        text += line;
    }
    std::fputs(text.c_str(), to);
}

} // namespace velmora::cli
