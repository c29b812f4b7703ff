// Every subcommand of larvessa-cli; the table lives in commands.cpp.
#pragma once

#include "cli.h"

#include <span>

namespace velmora::cli {

int cmdProbe(Context&, const QStringList&);
int cmdTagFromName(Context&, const QStringList&);
int cmdSaveTag(Context&, const QStringList&);
int cmdLrc(Context&, const QStringList&);

std::span<const Command> commands();

} // namespace velmora::cli
