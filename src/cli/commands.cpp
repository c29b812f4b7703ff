/*
 * Holds the table that maps every subcommand name to its function, built once as a function-local
 * static and handed out as a read-only span.
 */
#include "commands.h"

namespace velmora::cli {

std::span<const Command> commands() {
    // In the order of commandSummaries().
    static const Command table[] = {
        {"probe", cmdProbe},
        {"tag-from-name", cmdTagFromName},
        {"save-tag", cmdSaveTag},
        {"add", cmdAdd},
        {"update", cmdUpdate},
        {"list", cmdList},
        {"browse", cmdBrowse},
        {"category", cmdCategory},
        {"favor", cmdFavor},
        {"tags", cmdTags},
        {"delete", cmdDelete},
        {"types", cmdTypes},
        {"lrc", cmdLrc},
        {"playlist", cmdPlaylist},
        {"edit-tags", cmdEditTags},
        {"plugins", cmdPlugins},
        {"play", cmdPlay},
        {"history", cmdHistory},
        {"undo", cmdUndo},
        {"rename", cmdRename},
        {"tags-from-name", cmdTagsFromName},
        {"organize", cmdOrganize},
        {"convert", cmdConvert},
    };
    // The array converts to a span over static storage, so it stays valid after the return. The
    // dispatcher tries the names in this order and stops at the first match.
    return table;
}

} // namespace velmora::cli
