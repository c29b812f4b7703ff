// The command-line tool's shared pieces: global context, the command table, output helpers.
#pragma once

#include "cli_exit.h"

#include <QCommandLineParser>
#include <QStringList>

#include <string>
#include <string_view>

namespace velmora::cli {

struct Context {
    std::string dataDir; // resolved data folder
    int codePage = 936;  // legacy code page of tag byte texts
};

// A subcommand gets its own arguments (args[0] is "larvessa-cli <name>").
using CommandFn = int (*)(Context&, const QStringList& args);

// The command `name` (usage.h has each one's summary).
struct Command {
    const char* name;
    CommandFn run;
};

// Parses `args` with `parser` (which gets --help added); prints the error or the help and returns
// the exit code to leave with, or -1 to go on.
int parseCommand(QCommandLineParser& parser, const QStringList& args, const QString& description,
                 int minPositional = 0, int maxPositional = -1);

void printLine(const QByteArray& utf8);  // stdout, one line
void printError(const QString& message); // stderr: "larvessa-cli: message"
bool stderrIsTerminal();

// Arguments as the commands get them: UTF-8 text, with each byte that is not part of valid UTF-8
// kept as U+DC80 + byte, so that argBytes() gives back the exact bytes of a file name.
QString argText(std::string_view bytes);
std::string argBytes(const QString& arg);
// A name for messages (bytes that are not UTF-8 shown as U+FFFD).
QString displayName(const std::string& bytes);

// Reads a Windows code page number option; false (with an error printed) when it is unusable.
bool parseCodePage(const QString& text, int& codePage);

} // namespace velmora::cli
