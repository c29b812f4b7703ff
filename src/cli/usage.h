// The commands of larvessa-cli with their one-line summaries, and the usage text. Free of Qt:
// larvessa-cli prints it without loading the full command set.
#pragma once

#include <cstdio>
#include <span>

namespace velmora::cli {

struct CommandSummary {
    const char* name;
    const char* summary;
};

// Every command in the order of the usage text (commands.cpp runs them).
std::span<const CommandSummary> commandSummaries();

void printUsage(std::FILE* to);

} // namespace velmora::cli
