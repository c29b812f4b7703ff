/*
 * Turns the command line into StartOptions and starts the window program. runMainWindow sets up
 * the application names and translations, then the data folder. Next it hands the paths to an
 * already running copy if there is one, opens the library, fixes rows left by interrupted moves,
 * and then builds and shows the main window. Later launches raise this window and add their paths
 * to it, and termination signals close it.
 */
#include "app_start.h"

#include "extensions.h"
#include "main_window.h"
#include "message_service.h"
#include "qt_translations.h"
#include "single_instance.h"
#include "termination_signals.h"

#include "play/window_playback.h"

#include "core/journaled_change.h"
#include "core/schema.h"

#include "shared/data_dir.h"
#include "shared/utils.h"

#include <QApplication>
#include <QFile>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

namespace velmora::app {
namespace {

// Relative paths are joined to the current folder, e.g. "a.mp3" in /home/u gives "/home/u/a.mp3";
// if the folder cannot be read, the path is kept as it was.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

} // namespace

StartOptions parseArguments(int argc, char** argv) {
    StartOptions out;
    bool onlyPaths = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // After "--", every argument is a path, even one that starts with "-".
        if (!onlyPaths && a == "--") {
            onlyPaths = true;
        } else if (!onlyPaths && (a == "-h" || a == "--help")) {
            out.help = true;
        } else if (!onlyPaths && a == "--version") {
            out.version = true;
        } else if (!onlyPaths && a.rfind("--data-dir=", 0) == 0) {
            // 11 is the length of "--data-dir=", so "--data-dir=/tmp/x" gives "/tmp/x".
            out.dataDir = a.substr(11);
        } else if (!onlyPaths && a == "--data-dir") {
            if (i + 1 >= argc) {
                out.error = "--data-dir needs a folder";
                break;
            }
            out.dataDir = argv[++i];
        } else if (!onlyPaths && a.rfind("--sink=", 0) == 0) {
            // 7 is the length of "--sink=".
            out.sink = a.substr(7);
        } else if (!onlyPaths && a == "--sink") {
            if (i + 1 >= argc) {
                out.error = "--sink needs a GStreamer sink description";
                break;
            }
            out.sink = argv[++i];
        } else if (!onlyPaths && a.size() > 1 && a[0] == '-') {
            // Options of the toolkit (-platform, -style, ...) were taken by QApplication.
            out.error = "unknown option " + a;
            break;
        } else {
            out.paths.push_back(absolute(a));
        }
    }
    return out;
}

int runMainWindow(const StartOptions& start) {
    QApplication::setApplicationName("Velmora");
    QApplication::setApplicationDisplayName("Velmora");
    QApplication::setDesktopFileName("org.velmora.Velmora");
    if (auto* app = QCoreApplication::instance()) installQtTranslations(*app);
    const std::string dataDir = resolveDataDir(start.dataDir);
    setDataDir(dataDir);

    SingleInstance instance(dataDir);
    // When another copy is already running, it receives the paths and this process exits with 0.
    if (!instance.claim(start.paths)) return 0; // the running program takes over

    // From here a termination signal waits for the window and closes it in order.
    TerminationSignals termination;
    AppPaths paths{AppPaths::currentProgramDir(), dataDir};
    std::string error;
    std::unique_ptr<Database> db = openMediaLibraryFile(paths.databaseFile(), &error);
    if (!db) {
        const std::string message =
            "cannot open the library " + paths.databaseFile() + ": " + error;
        writeLog(3, message);
        std::fprintf(stderr, "larvessa: %s\n", message.c_str());
        MessageService::instance().error(
            nullptr, QStringLiteral("无法打开音乐库：") +
                         QFile::decodeName(QByteArray::fromStdString(paths.databaseFile())) + "\n" +
                         QString::fromStdString(error));
        // Exit code 2 means the library could not be opened; the error has already been logged,
        // printed and shown.
        return 2;
    }

    // Rows left stale by a killed run (a move, a swap, an undo) are put right before anything
    // shows them.
    reconcileInterruptedMoves(*db);
    // The window takes ownership of the library, so db is null after this line.
    MainWindow window(paths, std::move(db));
    installExtensions(window);
    if (!start.sink.empty())
        play::playbackOf(window)->setSinkOverride(QString::fromStdString(start.sink));
    QObject::connect(&instance, &SingleInstance::activated, &window,
                     [&window](const std::vector<std::string>& more) {
                         window.showNormal();
                         window.raise();
                         window.activateWindow();
                         window.addPaths(more);
                     });
    // SIGTERM (a logout, `kill`) and Ctrl-C close the window as "退出" does.
    QObject::connect(&termination, &TerminationSignals::received, &window, [&window] {
        // close() can be refused, e.g. while something still runs, and in that case the program
        // keeps running.
        if (window.close()) QApplication::quit();
    });
    window.show();
    // Paths from the command line are added only after the window is shown.
    if (!start.paths.empty()) window.addPaths(start.paths);
    return QApplication::exec();
}

} // namespace velmora::app
