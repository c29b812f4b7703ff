// The organizer's and the converter's windows over songs of the generated library: the organizer
// with levels, a name pattern and a collision in its preview; the name window; the converter
// after "检测乱码" found Big5 texts read as GBK.
#include "screenshot_registry.h"

#include "app/main_window.h"
#include "core/media_store.h"
#include "plugins/corvenna/name_editor.h"
#include "plugins/corvenna/organizer_window.h"
#include "plugins/transcode/transcode_window.h"
#include "shared/codepage.h"
#include "taglib/ferrolux.h"

#include <QApplication>
#include <QLineEdit>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

namespace velmora::app {
namespace {

// A short MPEG-1 layer III file with an ID3v2 tag (texts given as read with the code page).
std::string writeSong(const std::string& path, const std::string& title, const std::string& artist,
                      const std::string& album, const std::string& track, int codePage = 936) {
    // Creates the parent folder of the file, so songs can be written into new nested folders.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string frame("\xFF\xFB\x90\x40", 4);
    frame.resize(417, '\0');
    std::string audio;
    for (int i = 0; i < 20; ++i)
        audio += frame;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << audio;
    TID3V2Taglib v2;
    v2.Valid = true;
    v2.Title = title;
    v2.Artist = artist;
    v2.Album = album;
    v2.Track = track;
    // The tag texts are saved with the given code page. The transcode shot depends on this to
    // store strings that the default reading turns into other characters.
    saveID3V2ToFile(path, v2, codePage);
    return path;
}

// Each file is read with the same code page it was written with. Files that fail to read or store
// are dropped, so the ids can be fewer than the paths.
QStringList store(MainWindow& w, const std::vector<std::string>& paths, int codePage = 936) {
    QStringList ids;
    for (const std::string& p : paths)
        if (auto m = getMediaInfo(p, codePage); m && saveMediaToDB(w.database(), *m))
            ids << QString::fromStdString(m->FileID);
    return ids;
}

QWidget* organizer(ScreenshotContext& c) {
    const std::string in = c.dataDir + "/待整理";
    const std::string root = c.dataDir + "/音乐库";
    const QStringList ids = store(
        c.window, {writeSong(in + "/track01.mp3", "晴天", "周杰伦", "叶惠美", "3"),
                   writeSong(in + "/track02.mp3", "七里香", "周杰伦", "七里香", "1"),
                   writeSong(in + "/track03.mp3", "Back in Black", "AC/DC", "Back in Black", "6"),
                   writeSong(in + "/track04.mp3", "红豆", "王菲", "唱游", "5")});
    // This file is only written to disk and never stored, so it is not among the organizer's
    // songs. It sits in the target root and gives the preview its collision.
    writeSong(root + "/王菲/唱游/5 - 红豆.mp3", "红豆", "王菲", "唱游", "5"); // already taken
    auto* w = new corvenna::OrganizerWindow(&c.window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->openSongs(c.window.database(), ids);
    w->control<QLineEdit>("DSSkinEdit_RootFolder")->setText(QString::fromStdString(root));
    int level = 0;
    const QString levels[] = {"%1", "%4"};
    // Each name prompt is answered by the next entry of `levels`: the first addLevel gets "%1" and
    // the second gets "%4". The lambda refers to this function's locals by reference.
    w->editName = [&](const QString&) { return std::optional<QString>(levels[level++]); };
    w->addLevel();
    w->control<QTreeWidget>("DSSkinTreeView_Path")->clearSelection();
    w->addLevel();
    // The file-name pattern is set after both levels exist, so the preview tree shows the full
    // paths.
    w->control<QLineEdit>("DSSkinEdit_FileName")->setText("%3 - %2");
    w->control<QTreeWidget>("DSSkinTreeView_Path")->expandAll();
    w->show();
    return w;
}

QWidget* nameEditor(ScreenshotContext& c) {
    auto* w = new corvenna::NameEditor(&c.window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->nameEdit()->setText("%3 - %2");
    w->nameEdit()->selectAll();
    w->show();
    return w;
}

QWidget* transcode(ScreenshotContext& c) {
    // Big5 bytes stored as legacy texts, so a GBK reading shows them garbled.
    auto big5AsGbk = [](const std::string& s) { return decodeLegacy(*encodeLegacy(s, 950), 936); };
    const std::string in = c.dataDir + "/台湾";
    const QStringList ids = store(
        c.window,
        {writeSong(in + "/a.mp3", big5AsGbk("吻別"), big5AsGbk("張學友"), big5AsGbk("吻別"), "1"),
         writeSong(in + "/b.mp3", big5AsGbk("領悟"), big5AsGbk("辛曉琪"), big5AsGbk("領悟"), "2"),
         writeSong(in + "/c.mp3", "晴天", "周杰伦", "叶惠美", "3")});
    auto* w = new transcode_window::TranscodeWindow(&c.window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->openSongs(c.window.database(), ids, 936);
    w->show();
    // Runs at most 500 passes of up to 10 ms of event processing each, and stops as soon as the
    // detection reports it is no longer running.
    w->detect();
    for (int i = 0; i < 500 && w->running(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    // One more pass delivers any updates posted as the detection ended, so the grab shows the
    // final results.
    QApplication::processEvents();
    return w;
}

ScreenshotRegistration r1("organizer", organizer);
ScreenshotRegistration r2("organizer_name", nameEditor);
ScreenshotRegistration r3("transcode", transcode);

} // namespace
} // namespace velmora::app
