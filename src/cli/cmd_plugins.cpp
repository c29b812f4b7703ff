// plugins: which tool plug-ins the program would load, and what it would offer for each.
#include "cli.h"
#include "commands.h"
#include "media_json.h"

#include "app/plugin_host.h"
#include "shared/data_dir.h"

#include <QFile>
#include <QJsonObject>

namespace velmora::cli {

int cmdPlugins(Context&, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption dir("dir", "Plug-in folder instead of the usual ones (repeatable).",
                                 "D");
    p.addOption(dir);
    if (int rc = parseCommand(p, args,
                              "Loads the tool plug-ins: one JSON line per plug-in on stdout, one "
                              "line per skipped library on stderr.",
                              0, 0);
        rc >= 0)
        return rc;
    std::vector<std::string> folders;
    for (const QString& d : p.values(dir))
        folders.push_back(QFile::encodeName(d).toStdString());
    // The usual folders, as the window loads them: the program's own, and the user's only when
    // the options file turns it on.
    std::string userFolder;
    if (folders.empty()) {
        folders = app::TPluginDriver::defaultFolders(app::TPluginDriver::programDir());
        if (app::TPluginDriver::userPluginsEnabled(dataDir() + "/Larvessa.ini"))
            userFolder = app::TPluginDriver::userFolder();
    }
    app::TPluginDriver driver;
    driver.Load(folders, nullptr, QString(), userFolder);
    for (const auto& plugin : driver.plugins()) {
        QJsonObject o;
        o["file"] = QFile::decodeName(QByteArray::fromStdString(plugin->path()));
        o["menuCaption"] = plugin->showInMenu() ? QJsonValue(plugin->menuCaption()) : QJsonValue();
        o["tag"] = plugin->menuTag();
        o["shortCut"] = plugin->shortCut();
        o["dblClickCaption"] =
            plugin->dblClickEnabled() ? QJsonValue(plugin->dblClickCaption()) : QJsonValue();
        printLine(compact(o));
    }
    for (const auto& s : driver.skipped())
        printError(QFile::decodeName(QByteArray::fromStdString(s.path)) + ": skipped, " +
                   QString::fromStdString(s.reason));
    return kExitOk;
}

} // namespace velmora::cli
