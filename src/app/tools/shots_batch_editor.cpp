// The batch editor's two pages over a few real music files of the generated library.
#include "screenshot_registry.h"

#include "app/main_window.h"
#include "batch_editor_window.h"
#include "core/halvorn.h"
#include "fixtures_library.h"
#include "taglib/ferrolux.h"

#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <fstream>

namespace velmora::app {
namespace {

// Writes a few songs (one pair sharing a new name, one without an artist) and stores them.
QStringList sampleSongs(Database& db) {
    // Static, so the folder and its files outlive the call and stay on disk while the editor shows
    // them. The folder is removed at program exit.
    static QTemporaryDir folder;
    const struct {
        const char *file, *title, *artist, *album;
    } songs[] = {
        {"track01.mp3", "晴天", "周杰伦", "叶惠美"},
        {"track02.mp3", "东风破", "周杰伦", "叶惠美"},
        {"track03.mp3", "Highway to Hell", "AC/DC", "Highway to Hell"},
        {"track04.mp3", "十年", "陈奕迅", "黑白灰"},
        {"track05.mp3", "十年", "陈奕迅", "黑白灰"},
        {"无名 - 序曲.mp3", "序曲", "", ""},
    };
    QStringList ids;
    for (const auto& s : songs) {
        const std::string path = folder.path().toStdString() + "/" + s.file;
        // The temporary stream is flushed and closed at the end of this statement, before
        // getMediaInfo reads the file back.
        std::ofstream(path, std::ios::binary) << test::songFile(s.title, s.artist, s.album);
        auto info = getMediaInfo(path);
        // A song that cannot be read or stored is left out, so fewer than six ids can come back.
        if (info && saveMediaToDB(db, *info)) ids << QString::fromStdString(info->FileID);
    }
    return ids;
}

brannock::BatchEditorWindow* editor(ScreenshotContext& c) {
    // Both batch-editor shots share this one editor, built on first use, so the second shot reuses
    // the same songs. 936 is passed as the code page.
    static brannock::BatchEditorWindow* w = nullptr;
    if (!w) {
        w = new brannock::BatchEditorWindow(&c.window);
        w->setSongs(&c.window.database(), sampleSongs(c.window.database()), 936);
    }
    return w;
}

QWidget* names(ScreenshotContext& c) {
    brannock::BatchEditorWindow* w = editor(c);
    w->pages()->setCurrentIndex(0);
    w->show();
    return w;
}

QWidget* tags(ScreenshotContext& c) {
    brannock::BatchEditorWindow* w = editor(c);
    w->pages()->setCurrentIndex(1);
    // Row 5 is the sixth file, the one without an artist, but only when all six songs were stored.
    w->fileList()->setCurrentRow(5);
    w->show();
    return w;
}

ScreenshotRegistration r1("batch_editor_names", names);
ScreenshotRegistration r2("batch_editor_tags", tags);

} // namespace
} // namespace velmora::app
