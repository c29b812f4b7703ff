// The window over a library of 100,000 songs: start to a shown window, "显示音乐列表" for all
// rows, sorting by title and by size, a toolbar search, memory with every row listed, and an add
// run through the window against the same run of larvessa-cli.
// Usage: bench_window [SONGS] [FILES] [DATA_DIR]   (defaults 100000 and 2000; a DATA_DIR that
// already holds a library is reused as it is)
#include "bench_util.h"

#include "app/app_paths.h"
#include "app/cover_panel.h"
#include "app/library_tree.h"
#include "app/main_window.h"
#include "app/search_dialog.h"
#include "app/tools/sample_library.h"

#include "core/media_query.h"
#include "core/schema.h"

#include "fixtures_library.h"
#include "shared/data_dir.h"
#include "test_files.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>

using namespace velmora;
using namespace velmora::app;
using velmora::bench::currentRssKiB;
using velmora::bench::nowSeconds;

namespace {

// Lets the window paint what changed.
void settle() {
    // Each round runs the events the previous one posted, such as layout and then paint; a single
    // round can leave repaints queued.
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Opens the library in dataDir, shows a window on it and times startAddRun on the music folder.
// The loop polls every 5 ms until the run kind is back to None, so the time can run up to one poll
// late.
double addThroughWindow(const std::string& dataDir, const std::string& music) {
    auto db = openMediaLibrary(dataDir);
    MainWindow w(AppPaths{AppPaths::currentProgramDir(), dataDir}, std::move(db));
    w.show();
    settle();
    const double start = nowSeconds();
    w.startAddRun({{music, true}});
    while (w.runs()->running() != LibraryRuns::Kind::None)
        QTest::qWait(5);
    const double sec = nowSeconds() - start;
    w.close();
    return sec;
}

// Times the CLI add into dataDir from start to exit, including the process start-up.
double addThroughCli(const std::string& dataDir, const std::string& music) {
    const std::string cli = std::string(VELMORA_BINARY_DIR) + "/src/cli/larvessa-cli";
    QProcess p;
    const double start = nowSeconds();
    p.start(QString::fromStdString(cli),
            {"--data-dir", QString::fromStdString(dataDir), "add", QString::fromStdString(music)});
    p.waitForFinished(-1);
    return nowSeconds() - start;
}

} // namespace

int main(int argc, char** argv) {
    // With neither variable set, Qt's offscreen platform is chosen so the benchmark runs without a
    // display. It has to be set before QApplication is built.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // atoi gives 0 for a non-number; a FILES of 0 or less skips the add run.
    const int songs = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 2000;
    test::TempDir dir;
    // A data dir given on the command line outlives the run; the default lies inside the TempDir
    // and is removed with it.
    const std::string dataDir = argc > 3 ? argv[3] : dir.file("data");
    std::filesystem::create_directories(dataDir);
    // Reuse depends only on SongInfo.db existing, so a reused library keeps its own song count
    // whatever SONGS says, while the header still prints SONGS.
    const bool reuse = std::filesystem::exists(dataDir + "/SongInfo.db");
    setDataDir(dataDir);

    std::printf("== Window over a library of %d songs\n", songs);
    if (!reuse) {
        const double start = nowSeconds();
        auto db = openMediaLibrary(dataDir);
        generateSampleLibrary(*db, songs);
        std::printf("library built in %.1f s\n", nowSeconds() - start);
    }
    {
        // The clock starts before the library is opened, so the start figure covers the open,
        // building the window and the first paints.
        const long rssBefore = currentRssKiB();
        double start = nowSeconds();
        auto db = openMediaLibrary(dataDir);
        MainWindow w(AppPaths{AppPaths::currentProgramDir(), dataDir}, std::move(db));
        w.show();
        settle();
        std::printf("start to shown window:        %8.1f ms  (target < 1000)\n",
                    (nowSeconds() - start) * 1000);

        // Taken before the core stream below, so memory that the stream keeps is also counted in
        // the listed-rows figure.
        const long rssShown = currentRssKiB();
        {
            // For comparison: the core streaming the same records with nothing listed.
            start = nowSeconds();
            int n = 0;
            forEachMediaByConditon(w.database(), createCondition(), [&](TMediaInfo&) {
                ++n;
                return true;
            });
            std::printf("core streams %d records:  %8.1f ms\n", n, (nowSeconds() - start) * 1000);
        }
        start = nowSeconds();
        w.coverPanel()->showListButton()->click();
        settle();
        // Read after settle, so it counts the rows the model holds once the list is up.
        const int listed = w.songList()->model()->rowCount();
        std::printf("显示音乐列表 (%d rows):      %8.1f ms  (target < 500)\n", listed,
                    (nowSeconds() - start) * 1000);
        const long rssListed = currentRssKiB();
        std::printf("memory with the rows listed:  %8.1f MB more (target < 150)\n",
                    static_cast<double>(rssListed - rssShown) / 1024.0);

        // Title first, then size; each sort is timed through settle so its repaint counts too.
        for (int column : {int(SongListModel::ColTitle), int(SongListModel::ColSize)}) {
            start = nowSeconds();
            w.songList()->sortByColumn(column);
            settle();
            std::printf("sort by %-12s          %8.1f ms  (target < 300)\n",
                        column == SongListModel::ColTitle ? "title" : "size",
                        (nowSeconds() - start) * 1000);
        }

        // The text is set before the clock starts, so filling the edit is not timed.
        w.searchToolBar()->titleEdit()->setText(QStringLiteral("晴天"));
        start = nowSeconds();
        w.searchToolBar()->searchButton()->click();
        // When the search leaves the cover panel in front, pressing the list button brings the
        // results up inside the timed span, so the row count below reads the results list.
        if (w.coverShown()) w.coverPanel()->showListButton()->click();
        settle();
        std::printf("toolbar search (%d found):  %8.1f ms\n", w.songList()->model()->rowCount(),
                    (nowSeconds() - start) * 1000);
        (void)rssBefore;
        w.close();
    }

    if (files <= 0) return 0;
    std::printf("\n== Add run of %d small MP3 files\n", files);
    const std::string music = dir.file("music");
    std::filesystem::create_directories(music);
    for (int i = 0; i < files; ++i) {
        test::writeFile(music + "/song" + std::to_string(i) + ".mp3",
                        test::songFile("Song " + std::to_string(i),
                                       "Artist " + std::to_string(i % 50),
                                       "Album " + std::to_string(i % 200)));
    }
    // One warm-up of each so both find the files in the page cache.
    const std::string warm = dir.file("warm");
    // The warm-up adds into its own directory, so both timed runs below start from an empty
    // library.
    std::filesystem::create_directories(warm);
    addThroughCli(warm, music);
    const std::string cliDir = dir.file("cli"), winDir = dir.file("win");
    std::filesystem::create_directories(cliDir);
    std::filesystem::create_directories(winDir);
    // The CLI goes first and then the window, each into a fresh directory and over the same files.
    const double cliSec = addThroughCli(cliDir, music);
    const double winSec = addThroughWindow(winDir, music);
    std::printf("larvessa-cli add:             %8.0f files/s\n", files / cliSec);
    std::printf(
        "window add run:               %8.0f files/s  (%.0f%% of the CLI; target >= 90%%)\n",
        files / winSec, 100.0 * cliSec / winSec);
    return 0;
}
