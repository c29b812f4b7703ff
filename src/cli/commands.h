// Every subcommand of larvessa-cli; the table lives in commands.cpp.
#pragma once

#include "cli.h"

#include <span>

namespace velmora::cli {

// Each command takes the shared Context and its own arguments, whose first entry is "larvessa-cli"
// plus the command name. It returns the process exit code.
int cmdProbe(Context&, const QStringList&);
int cmdTagFromName(Context&, const QStringList&);
int cmdSaveTag(Context&, const QStringList&);
int cmdAdd(Context&, const QStringList&);
int cmdUpdate(Context&, const QStringList&);
int cmdList(Context&, const QStringList&);
int cmdBrowse(Context&, const QStringList&);
int cmdCategory(Context&, const QStringList&);
int cmdFavor(Context&, const QStringList&);
int cmdTags(Context&, const QStringList&);
int cmdDelete(Context&, const QStringList&);
int cmdTypes(Context&, const QStringList&);
int cmdLrc(Context&, const QStringList&);
// Unlike the others, this one reads a verb from args[1] and hands the rest to that verb's parser.
int cmdPlaylist(Context&, const QStringList&);
int cmdPlay(Context&, const QStringList&);
int cmdConvert(Context&, const QStringList&);
int cmdOrganize(Context&, const QStringList&);
int cmdPlugins(Context&, const QStringList&);
int cmdEditTags(Context&, const QStringList&);

// Returns the same span over static storage on every call, in the order of the table.
std::span<const Command> commands();

} // namespace velmora::cli
