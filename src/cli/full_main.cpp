// The full command set of larvessa-cli, on Qt: a library the program loads for every command
// that its quick path (front_main.cpp) does not serve, and runs with the program's own arguments.
#include "cli.h"
#include "commands.h"
#include "usage.h"

#include "lyrics/lyric_settings.h"
#include "shared/data_dir.h"
#include "shared/legacy_code_page.h"
#include "shared/qt_path.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>

using namespace velmora;
using namespace velmora::cli;

namespace {

// The form of ID3v2 texts the options file of the data folder chooses (the window's 选项).
Id3v2TextEncoding optionsId3v2TextEncoding(const std::string& dataDir) {
    const QString path = optionsFilePath(pathQString(dataDir));
    if (!isRegularFile(path)) return Id3v2TextEncoding::Utf16;
    const QSettings settings(path, QSettings::IniFormat);
    const QString text = settings.value("Option/ID3v2TextEncoding").toString();
    return parseId3v2TextEncoding(text.toStdString()).value_or(Id3v2TextEncoding::Utf16);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int velmoraCliMain(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("larvessa-cli");
    // File names are bytes: every argument keeps its exact bytes (see argText).
    QStringList args;
    for (int a = 0; a < argc; ++a)
        args << argText(argv[a]);
    Context ctx;
    QString dataDir;
    int i = 1;
    for (; i < args.size(); ++i) {
        const QString& a = args[i];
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
    setDataDir(argBytes(dataDir));
    ctx.dataDir = velmora::dataDir();
    setLegacyCodePage(ctx.codePage);
    setId3v2TextEncoding(optionsId3v2TextEncoding(ctx.dataDir));
    for (const Command& c : commands()) {
        if (args[i] == c.name) {
            QStringList sub = args.mid(i + 1);
            sub.prepend(QString("larvessa-cli ") + c.name);
            return c.run(ctx, sub);
        }
    }
    printError("unknown command: " + args[i] + " (see --help)");
    return kExitUsage;
}
