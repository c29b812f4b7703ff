/*
 * Links the playing song to the main window's song list. Whenever the playing song changes, the
 * list model is told that song's file id so it can mark the row. A locate action, added to both
 * song-list context menus, selects and centres the row, selecting the all-music node first when
 * the shown list lacks it.
 */
#include "now_playing.h"

#include "play_control.h"

#include "app/library_tree.h"
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>

namespace velmora::play {
namespace {

std::int64_t playingId(const TPlayControl& control) {
    // Zero means "no library song", both when nothing was started and when FileID is not a
    // positive number.
    if (!control.HasPlayingFile()) return 0;
    bool ok = false;
    const qlonglong id = control.PlayingFile().FileID.toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

int playingRow(app::MainWindow& window, std::int64_t id) {
    // Returns -1 when there is no id or the model lists no such row.
    return id > 0 ? window.songList()->songModel()->rowOf(id) : -1;
}

} // namespace

bool locatePlaying(app::MainWindow& window, const TPlayControl& control) {
    const std::int64_t id = playingId(control);
    if (id <= 0) return false;
    int row = playingRow(window, id);
    // When the row is not in the shown list, the song is looked up again after all music is
    // selected.
    if (row < 0) {
        // Not in the shown list: all music holds every song (listed even above the notice's
        // threshold, since the user asked for this row).
        window.tree()->selectCode(app::kNodeAll);
        if (window.coverShown()) window.showCoverList();
        row = playingRow(window, id);
    }
    // Still no row means the library no longer holds the song.
    if (row < 0) return false;
    app::SongList* list = window.songList();
    const QModelIndex index = list->songModel()->index(row, 0);
    // ClearAndSelect with Rows replaces any earlier selection with this one whole row.
    list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
    list->scrollTo(index, QAbstractItemView::PositionAtCenter);
    list->setFocus();
    return true;
}

QAction* installNowPlaying(app::MainWindow& window, TPlayControl& control) {
    app::SongListModel* model = window.songList()->songModel();
    // mark holds the control by reference; because the connection's context is the model, it ends
    // when the model is destroyed.
    auto mark = [model, &control] { model->setPlayingId(playingId(control)); };
    QObject::connect(&control, &TPlayControl::playingChanged, model, mark);

    auto* locate = new QAction(QStringLiteral("定位到正在播放"), &window);
    locate->setObjectName("MI_Play_LocatePlaying");
    QObject::connect(locate, &QAction::triggered, &window,
                     [&window, &control] { locatePlaying(window, control); });
    for (QMenu* menu : {window.menu().shortCutsMenu(), window.menu().shortCutsForFileMenu()}) {
        // A menu that does not exist is skipped; the same action object goes into each menu that
        // exists, after a separator.
        if (!menu) continue;
        QObject::connect(menu, &QMenu::aboutToShow, locate,
                         [locate, &control] { locate->setEnabled(control.HasPlayingFile()); });
        menu->addSeparator();
        menu->addAction(locate);
    }
    return locate;
}

} // namespace velmora::play
