// larvessa-screenshots OUTPUT_DIR [ONLY_NAME...]: shows the main window over a generated library
// and saves each registered window as OUTPUT_DIR/NAME.png.
#include "sample_library.h"
#include "screenshot_registry.h"

#include <algorithm>

#include "app/app_paths.h"
#include "app/extensions.h"
#include "app/main_window.h"

#include "core/schema.h"

#include "shared/data_dir.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <cstdio>

using namespace velmora;
using namespace velmora::app;

// The table is a function-local static, so each file's static registration can add to it before
// main runs, whatever order the files' initializers run in.
std::vector<ScreenshotEntry>& velmora::app::screenshotTable() {
    static std::vector<ScreenshotEntry> table;
    return table;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: larvessa-screenshots OUTPUT_DIR [NAME...]\n");
        return 64;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QStringList only;
    for (int i = 2; i < argc; ++i)
        only << QString::fromLocal8Bit(argv[i]);
    // Creates the output folder together with any missing parent folders; a folder that already
    // exists is left as it is.
    QDir().mkpath(out);

    // The temporary folder holds the generated library, and its data folder is removed when `data`
    // goes out of scope at the end of main.
    QTemporaryDir data;
    const std::string dataDir = data.path().toStdString();
    setDataDir(dataDir);
    {
        // This first connection exists only to fill the library, and it closes at the end of the
        // block before the window opens its own. A result of zero stored songs counts as a
        // failure.
        std::unique_ptr<Database> db = openMediaLibrary(dataDir);
        if (!db || generateSampleLibrary(*db, 3000) == 0) {
            std::fprintf(stderr, "larvessa-screenshots: cannot build the sample library\n");
            return 1;
        }
    }
    std::string error;
    std::unique_ptr<Database> db = openMediaLibrary(dataDir, &error);
    if (!db) return 1;
    MainWindow window(AppPaths{AppPaths::currentProgramDir(), dataDir}, std::move(db));
    installExtensions(window);
    window.resize(1000, 660);
    window.show();
    // Gives the window time to lay itself out and paint before the first builder runs and the
    // first grab is taken.
    QTest::qWait(300);

    ScreenshotContext context{window, dataDir, {}};
    int failures = 0;
    // Skinned shots change the whole application's look, so they come after all the others
    // (registrations from different files arrive in link order).
    std::vector<ScreenshotEntry> entries = screenshotTable();
    // Names starting with "skin_" move to the end, and stable_partition keeps registration order
    // within both groups. rfind with position 0 only tests the prefix.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const ScreenshotEntry& e) { return e.name.rfind("skin_", 0) != 0; });
    for (const ScreenshotEntry& entry : entries) {
        // When names are given on the command line, only entries with one of those exact names are
        // built.
        if (!only.isEmpty() && !only.contains(QString::fromStdString(entry.name))) continue;
        QWidget* shown = entry.build(context);
        if (!shown) {
            std::fprintf(stderr, "%s: nothing to grab\n", entry.name.c_str());
            ++failures;
            continue;
        }
        QTest::qWait(300);
        const QString file = out + "/" + QString::fromStdString(entry.name) + ".png";
        if (!shown->grab().save(file)) {
            std::fprintf(stderr, "%s: cannot save\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        // The main window stays shown as the background for the next builder. Other windows are
        // hidden, not closed.
        if (shown != &window) shown->hide();
        QTest::qWait(50);
    }
    window.close();
    // The exit status is 1 if any entry had nothing to grab or could not be saved.
    return failures == 0 ? 0 : 1;
}
