/*
 * Gives each test a data folder inside the fixture's temporary directory and a message handler
 * that answers 0 to every box, with the record of shown boxes cleared. Songs can be stored before
 * the window exists, through setupDb, or after, through the window's own database. window()
 * releases setupDb before opening its library on the same folder. The tree and list helpers go
 * through window(), so they build the window when needed, and the selection helpers process
 * pending Qt events before returning.
 */
#include "app_fixture.h"

#include "app/library_tree.h"
#include "app/message_service.h"

#include "core/media_store.h"
#include "core/schema.h"

#include <QApplication>
#include <QItemSelectionModel>

namespace velmora::test {

void AppTest::SetUp() {
    dataDir = dir.file("data");
    std::filesystem::create_directories(dataDir);
    app::MessageService::instance().setHandler(
        [](const app::MessageService::Message&) { return 0; });
    app::MessageService::instance().clearShown();
}

// The window is closed and destroyed first, then the setup handle released, and only then is the
// message handler removed.
void AppTest::TearDown() {
    if (win) {
        win->close();
        win.reset();
    }
    setupDb.reset();
    app::MessageService::instance().setHandler({});
}

app::MainWindow& AppTest::window() {
    if (!win) {
        // The setup handle is released before the window opens its own library on the same data
        // folder.
        setupDb.reset();
        std::string error;
        auto db = openMediaLibrary(dataDir, &error);
        // A failed open is reported, but the window is still built with whatever openMediaLibrary
        // returned.
        EXPECT_TRUE(db) << error;
        win = std::make_unique<app::MainWindow>(app::AppPaths{dir.file("program"), dataDir},
                                                std::move(db));
    }
    return *win;
}

std::string AppTest::store(const std::string& title, const std::string& artist,
                           const std::string& album, const std::string& folder,
                           const std::string& file) {
    Database* db = nullptr;
    if (win) {
        db = &win->database();
    } else {
        if (!setupDb) setupDb = openMediaLibrary(dataDir);
        db = setupDb.get();
    }
    TMediaInfo m;
    m.Title = title;
    m.Artist = artist;
    m.Album = album;
    m.FilePath = folder;
    // An empty file name becomes the title plus ".mp3", e.g. store("one") gives "one.mp3" in
    // "/music".
    m.FileName = file.empty() ? title + ".mp3" : file;
    m.MusicType = "MP3";
    m.FileSize = 4096;
    m.BitRate = 128;
    m.TimeLength = 180000;
    m.Valid = true;
    EXPECT_TRUE(saveMediaToDB(*db, m)) << title;
    return m.FileID;
}

void AppTest::storeMany(int count, const std::string& artist) {
    if (!setupDb && !win) setupDb = openMediaLibrary(dataDir);
    Database& db = win ? win->database() : *setupDb;
    // All inserts run in one transaction committed once; unlike store, the results of
    // saveMediaToDB are not checked.
    Transaction tx(db);
    for (int i = 0; i < count; ++i) {
        TMediaInfo m;
        m.Title = "Song " + std::to_string(i);
        m.Artist = artist;
        m.Album = "Album";
        m.FilePath = "/many/" + artist;
        m.FileName = "song" + std::to_string(i) + ".mp3";
        m.FileSize = 1000 + i;
        saveMediaToDB(db, m);
    }
    tx.commit();
}

void AppTest::selectNode(const QString& code) {
    app::LibraryTree* tree = window().tree();
    tree->selectCode(code);
    QApplication::processEvents();
}

void AppTest::selectRows(const std::vector<int>& rows) {
    app::SongList* list = window().songList();
    list->clearSelection();
    // Each row is added to a selection cleared just above, with whole rows selected.
    for (int r : rows)
        list->selectionModel()->select(list->model()->index(r, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::processEvents();
}

int AppTest::listedRows() {
    return window().songList()->model()->rowCount();
}

std::vector<std::string> AppTest::listedIds() {
    std::vector<std::string> out;
    for (const app::TFileInfo& f : window().songList()->allFileInfos())
        out.push_back(f.FileID);
    return out;
}

} // namespace velmora::test
