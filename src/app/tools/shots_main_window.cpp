// The main window's own pictures: the browser with the tree open and the list filled, the cover
// panel, the progress dialog, the search dialog and the About box.
#include "screenshot_registry.h"

#include "app/about_dialog.h"
#include "app/library_tree.h"
#include "app/main_window.h"
#include "app/processing_dialog.h"
#include "app/search_dialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace velmora::app {
namespace {

// Opens the artists under their first letter and selects the first artist with songs.
QWidget* browser(ScreenshotContext& c) {
    LibraryTree* tree = c.window.tree();
    tree->expandItem(tree->nodeAt(kNodeGroups));
    tree->expandItem(tree->nodeAt(kNodeArtists));
    QTreeWidgetItem* artists = tree->nodeAt(kNodeArtists);
    for (int i = 0; i < artists->childCount(); ++i) {
        QTreeWidgetItem* letter = artists->child(i);
        if (letter->text(0) != "Z") continue;
        tree->expandItem(letter);
        if (letter->childCount() > 0) {
            tree->setCurrentItem(letter->child(0));
            break;
        }
    }
    c.window.songList()->selectionModel()->select(c.window.songList()->model()->index(1, 0),
                                                  QItemSelectionModel::Select |
                                                      QItemSelectionModel::Rows);
    return &c.window;
}

QWidget* cover(ScreenshotContext& c) {
    c.window.tree()->selectCode(kNodeAll);
    return &c.window;
}

QWidget* progress(ScreenshotContext& c) {
    ProcessingDialog* d = c.window.processingDialog();
    d->begin(QStringLiteral("正在添加：/home/user/音乐/周杰伦/叶惠美/03 - 晴天.mp3"));
    return d;
}

QWidget* search(ScreenshotContext& c) {
    SearchDialog* d = c.window.searchDialog();
    d->songNameEdit()->setText(QStringLiteral("晴天"));
    d->artistEdit()->setText(QStringLiteral("周杰伦"));
    d->show();
    return d;
}

QWidget* about(ScreenshotContext& c) {
    auto* d = new AboutDialog(&c.window);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->show();
    return d;
}

ScreenshotRegistration r1("main_window", browser);
ScreenshotRegistration r2("cover_panel", cover);
ScreenshotRegistration r3("progress_dialog", progress);
ScreenshotRegistration r4("search_dialog", search);
ScreenshotRegistration r5("about_dialog", about);

} // namespace
} // namespace velmora::app
