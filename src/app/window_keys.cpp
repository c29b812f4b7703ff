/*
 * Key handling as an event filter installed on both the song list and the category tree: each key
 * press is checked against a few plain keys and the select-all shortcut, and a handled key returns
 * true so the watched widget never sees it. Any other key, or a handled key that finds nothing to
 * act on, returns false and reaches the widget as usual.
 */
#include "window_keys.h"

#include "library_tree.h"
#include "main_window.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>

#include <optional>

namespace velmora::app {
namespace {

class WindowKeys : public QObject {
  public:
    // The filter is parented to the window, so it lives exactly as long as the window and needs no
    // other owner.
    explicit WindowKeys(MainWindow& window) : QObject(&window), window_(window) {
        window.songList()->installEventFilter(this);
        window.tree()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keypad is masked out so that the keypad's Enter counts as an unmodified key, like the
        // main Return key.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool inList = watched == window_.songList();
        if (mods == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Space:
                emit window_.pauseResumeRequested();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (!inList) return false; // the tree keeps Enter for its nodes
                // With nothing selected this falls through to false, and the list handles Enter
                // itself.
                if (const std::optional<TFileInfo> song = selectedSong()) {
                    emit window_.playRequested(*song);
                    return true;
                }
                return false;
            case Qt::Key_Delete:
                if (!inList) return false;
                deleteFromLibrary();
                return true;
            default:
                return false;
            }
        }
        // Select-all in the tree selects every song in the list rather than the tree's nodes; in
        // the list itself the list's own handling runs.
        if (!inList && key->matches(QKeySequence::SelectAll)) {
            window_.songList()->selectAll();
            return true;
        }
        return false;
    }

  private:
    // A key is easier to hit by mistake than a menu item: it asks first (the files stay).
    void deleteFromLibrary() {
        QAction* action = window_.menuAction("MI_Oper_DelFromDB");
        const int count = window_.songList()->selectedCount();
        // Nothing is asked when no song is selected or the menu item is disabled.
        if (count <= 0 || !action->isEnabled()) return;
        const int answer = window_.messages().confirm(
            &window_, QStringLiteral("即将从音乐库中删除选中的 %1 首音乐（硬盘上的文件保留）。\n"
                                     "是否确定进行此操作？")
                          .arg(count));
        // Answer 0 is the first button; the deletion itself is left to the menu item's action.
        if (answer == 0) action->trigger();
    }

    std::optional<TFileInfo> selectedSong() const {
        const std::vector<TFileInfo> selected = window_.songList()->selectedFileInfos();
        if (selected.empty()) return std::nullopt;
        // Only the first selected song is played, even when several are selected.
        return selected.front();
    }

    MainWindow& window_;
};

} // namespace

void installWindowKeys(MainWindow& window) {
    // No pointer is kept: the window, as parent, owns the filter.
    new WindowKeys(window);
}

} // namespace velmora::app
