// The main menu of the main window, built from one table: every item's object name
// (`MI_<Menu>_<Item>`), caption, shortcut, enabling tag and the separators. The two context
// menus of the song list reuse the same actions, so a twin always does what its item does.
#pragma once

#include <QHash>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace velmora::app {

struct MenuItemSpec {
    const char* name;     // object name of the action ("MI_File_AddFile")
    const char* parent;   // object name of the submenu it sits in ("MI_File"); "" for the bar
    const char* caption;  // with its "&" accelerator
    const char* shortcut; // QKeySequence text, "" for none
    int tag;              // enabling tag; 0 for none
    bool submenu;         // the item opens a submenu
    bool checkable;
    bool separatorAfter;
};

// The table, in menu order.
const std::vector<MenuItemSpec>& mainMenuTable();

class MainMenu {
  public:
    // Builds the menus into `bar`; actions are parented to `owner` (the main window) so their
    // shortcuts work while the window is active.
    MainMenu(QMenuBar* bar, QWidget* owner);

    // The action of an item by object name (a submenu's own action for submenus); nullptr when
    // there is none.
    QAction* action(const QString& name) const { return actions_.value(name); }
    QMenu* menu(const QString& name) const { return menus_.value(name); }
    // The separator after an item (the one hidden together with the transfer item).
    QAction* separatorAfter(const QString& name) const { return separators_.value(name); }

    // The song list's context menus: without a selection, and with one.
    QMenu* shortCutsMenu() const { return shortCuts_; }
    QMenu* shortCutsForFileMenu() const { return shortCutsForFile_; }
    QAction* fileMenuTransferSeparator() const { return popupTransferSeparator_; }

  private:
    QHash<QString, QAction*> actions_;
    QHash<QString, QMenu*> menus_;
    QHash<QString, QAction*> separators_;
    QMenu* shortCuts_ = nullptr;
    QMenu* shortCutsForFile_ = nullptr;
    QAction* popupTransferSeparator_ = nullptr;
};

} // namespace velmora::app
