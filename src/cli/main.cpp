// larvessa-cli: the music library without the window.
#include "cli.h"
#include "commands.h"

#include "shared/data_dir.h"
#include "shared/legacy_code_page.h"

#include <QCoreApplication>

#include <cstdio>

using namespace velmora;
using namespace velmora::cli;

namespace {

void printUsage(std::FILE* to) {
    // The whole text is built first and written with a single fputs.
    std::string text =
        "Usage: larvessa-cli [--data-dir DIR] [--code-page N] COMMAND [ARGS...]\n\n"
        "Global options:\n"
        "  --data-dir DIR   data folder (default $VELMORA_HOME, else ~/.local/share/velmora)\n"
        "  --code-page N    legacy code page of tag texts (default 936, GBK)\n\n"
        "Commands (COMMAND --help for each):\n";
    for (const Command& c : commands()) {
        char line[256];
        // Names are padded to 15 columns. snprintf cuts off any entry longer than 255 characters.
        std::snprintf(line, sizeof line, "  %-15s %s\n", c.name, c.summary);
        text += line;
    }
    std::fputs(text.c_str(), to);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("larvessa-cli");
    // File names are bytes: every argument keeps its exact bytes (see argText).
    QStringList args;
    for (int a = 0; a < argc; ++a)
        args << argText(argv[a]);
    Context ctx;
    QString dataDir;
    int i = 1;
    // Global options are read until the first argument that does not start with '-'. That argument
    // is the command, and i is left pointing at it.
    for (; i < args.size(); ++i) {
        const QString& a = args[i];
        // Both "--name=value" and "--name value" are accepted, and the second form moves i past
        // the value. A trailing "--data-dir" with nothing after it matches neither form and ends
        // up as an unknown option.
        auto value = [&](const QString& name, QString& out) {
            if (a.startsWith(name + "=")) {
                out = a.mid(name.size() + 1);
                return true;
            }
            if (a == name && i + 1 < args.size()) {
                out = args[++i];
                return true;
            }
            return false;
        };
        QString v;
        if (a == "-h" || a == "--help") {
            printUsage(stdout);
            return kExitOk;
        }
        if (a == "--version") {
            std::puts("larvessa-cli " VELMORA_VERSION);
            return kExitOk;
        }
        if (value("--data-dir", v)) {
            dataDir = v;
        } else if (value("--code-page", v)) {
            if (!parseCodePage(v, ctx.codePage)) return kExitUsage;
        } else if (a.startsWith("-")) {
            printError("unknown or incomplete option: " + a + " (see --help)");
            return kExitUsage;
        } else {
            break;
        }
    }
    if (i >= args.size()) {
        printUsage(stderr);
        return kExitUsage;
    }
    // ctx.dataDir takes whatever velmora::dataDir() returns after the option is applied, not the
    // raw option text.
    setDataDir(argBytes(dataDir));
    ctx.dataDir = velmora::dataDir();
    setLegacyCodePage(ctx.codePage);
    for (const Command& c : commands()) {
        if (args[i] == c.name) {
            // Each command gets its own argument list, whose first entry stands in the place of
            // the program name. For example, "larvessa-cli --code-page 936 list --favor" gives
            // ["larvessa-cli list", "--favor"].
            QStringList sub = args.mid(i + 1);
            sub.prepend(QString("larvessa-cli ") + c.name);
            return c.run(ctx, sub);
        }
    }
    printError("unknown command: " + args[i] + " (see --help)");
    return kExitUsage;
}
