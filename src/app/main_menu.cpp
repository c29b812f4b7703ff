/*
 * Builds the window's menu bar and the song list's two context menus from one static table of item
 * specs. Each row becomes either a submenu, kept by name so later rows can name it as their
 * parent, or a plain action parented to the owner window. Every action is stored by name, and a
 * separator is recorded for rows that ask for one. A row's parent is looked up when that row is
 * read, so the table must list each submenu before the rows inside it. After the loop the
 * constructor moves the always-on-top item, sets the first checks and visibilities, and assembles
 * both context menus from the same action objects.
 */
#include "main_menu.h"

#include "menu_enabling.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <vector>

namespace velmora::app {

// The table is built once, on the first call, as a function-local static and shared by every later
// caller. Row order is the on-screen order within each menu. The always-on-top row comes last, so
// the constructor first appends it to the end of the view menu and then moves it.
const std::vector<MenuItemSpec>& mainMenuTable() {
    // clang-format off
    static const std::vector<MenuItemSpec> table = {
        {"MI_File", "", "文件(&F)", "", 0, true, false, false},
        {"MI_File_AutoSearch", "MI_File", "自动搜索音乐文件(&O)", "", 0, false, false, false},
        {"MI_File_AddFile", "MI_File", "添加音乐文件(&A)...", "Ins", 0, false, false, false},
        {"MI_File_AddDir", "MI_File", "添加音乐目录(&D)...", "Shift+Ins", 0, false, false, true},
        {"MI_File_SaveLog", "MI_File", "允许记录系统错误日志(&L)", "", 0, false, true, false},
        {"MI_File_ViewLog", "MI_File", "查看系统错误日志(&V)", "", 0, false, false, true},
        {"MI_File_SaveAsPlayList", "MI_File", "另存为播放列表(&L)...", "Ctrl+S", 0, false, false, false},
        {"MI_File_ImportFromPlayList", "MI_File", "从播放列表导入音乐文件(&I)...", "", 0, false, false, true},
        {"MI_File_Exit", "MI_File", "退出(&X)", "Alt+F4", 0, false, false, false},
        {"MI_View", "", "查看(&V)", "", 0, true, false, false},
        {"MI_View_Category", "MI_View", "显示分类导航栏(&N)", "", 0, false, true, false},
        {"MI_View_Preview", "MI_View", "显示音乐预览工具栏(&P)", "", 0, false, true, false},
        {"MI_View_Search", "MI_View", "显示音乐搜索工具栏(&R)", "", 0, false, true, false},
        {"MI_View_Lyric", "MI_View", "显示歌词(L)", "", 0, false, true, true},
        {"MI_View_RefreshCategory", "MI_View", "刷新分类导航栏(&O)", "F4", 0, false, false, false},
        {"MI_View_RefreshList", "MI_View", "刷新音乐列表(&G)", "F5", 0, false, false, true},
        {"MI_View_Skin", "MI_View", "界面风格(&S)", "", 0, true, false, false},
        {"MI_View_Skin_Default", "MI_View_Skin", "默认风格", "", 0, false, true, false},
        {"MI_Oper", "", "操作(&R)", "", 0, true, false, false},
        {"MI_Oper_AddCategory", "MI_Oper", "添加新类别(&A)...", "Ctrl+N", 0, false, false, false},
        {"MI_Oper_EditCategory", "MI_Oper", "修改类别名称(&E)...", "Ctrl+E", -110, false, false, false},
        {"MI_Oper_DelCategory", "MI_Oper", "删除分类(&D)", "", -110, false, false, true},
        {"MI_Oper_CopyToFolder", "MI_Oper", "复制到目录(C)...", "Ctrl+C", -101, false, false, false},
        {"MI_Oper_MoveToFolder", "MI_Oper", "移动到目录(&M)...", "Ctrl+M", -101, false, false, false},
        {"MI_Oper_DelFromDB", "MI_Oper", "从音乐库中删除(B)", "Ctrl+Del", -101, false, false, false},
        {"MI_Oper_DelFromHD", "MI_Oper", "从硬盘中删除(&H)", "Shift+Del", -101, false, false, true},
        {"MI_Oper_AddToFavor", "MI_Oper", "添加到音乐收藏夹(&F)", "Ctrl+D", -141, false, false, false},
        {"MI_Oper_DelFromFavor", "MI_Oper", "从音乐收藏夹中删除(&L)", "Ctrl+R", -121, false, false, false},
        {"MI_Oper_AddToCategory", "MI_Oper", "添加到类别(N)", "", -101, true, false, false},
        {"MI_Oper_AddToCategory_AddToNewCategory", "MI_Oper_AddToCategory", "添加到新类别(&R)...", "", -101, false, false, false},
        {"MI_Oper_DelFromCategory", "MI_Oper", "从当前类别中删除(&T)", "Ctrl+L", -111, false, false, true},
        {"MI_Oper_OpenFolder", "MI_Oper", "打开文件所在目录(&I)", "Ctrl+I", -103, false, false, false},
        {"MI_Oper_CopyPathToClip", "MI_Oper", "复制文件物理地址(&P)", "Ctrl+P", -103, false, false, true},
        {"MI_Oper_TransferToMoveable", "MI_Oper", "传送到可移动磁盘(&O)", "", 0, true, false, false},
        {"MI_Plugin", "", "插件(&P)", "", 0, true, false, false},
        {"MI_Tools", "", "工具(&T)", "", 0, true, false, false},
        {"MI_Tools_Search", "MI_Tools", "搜索音乐(&S)...", "Ctrl+F", 0, false, false, true},
        {"MI_Tools_UpdateDB", "MI_Tools", "更新数据库(&U)", "", 0, false, false, true},
        {"MI_Tools_Option", "MI_Tools", "选项(&O)...", "", 0, false, false, false},
        {"MI_Help", "", "帮助(&H)", "", 0, true, false, false},
        {"MI_Help_Help", "MI_Help", "帮助主题(&H)", "F1", 0, false, false, false},
        {"MI_Help_WebSite", "MI_Help", "访问Quorral(&W)", "", 0, false, false, true},
        {"MI_Help_CheckForUpdate", "MI_Help", "检查更新(&U)", "", 0, false, false, true},
        {"MI_Help_About", "MI_Help", "关于(&A)...", "", 0, false, false, false},
        // Always on top: the system menu's item, here in the view menu (and the tray menu).
        {"PopMenu_System_AlwaysOnTop", "MI_View", "总在最前(&O)", "", 0, false, true, false},
    };
    // clang-format on
    return table;
}

namespace {

// Strips the "&" accelerator markers so screen readers get the plain caption; for example "文件(&F)"
// becomes "文件(F)". Every ampersand is removed, so a doubled "&&" disappears too.
QString accessibleText(const QString& caption) {
    QString t = caption;
    t.remove('&');
    return t;
}

} // namespace

MainMenu::MainMenu(QMenuBar* bar, QWidget* owner) {
    for (const MenuItemSpec& spec : mainMenuTable()) {
        const QString name = QString::fromLatin1(spec.name);
        const QString caption = QString::fromUtf8(spec.caption);
        // An empty parent string marks a top-level menu. Any other parent is looked up among the
        // submenus created by earlier rows, and an unknown name yields nullptr.
        QMenu* parentMenu = *spec.parent ? menus_.value(QString::fromLatin1(spec.parent)) : nullptr;
        QAction* action = nullptr;
        if (spec.submenu) {
            auto* menu = new QMenu(caption, owner);
            menu->setObjectName(name);
            menu->setAccessibleName(accessibleText(caption));
            menus_.insert(name, menu);
            // A submenu's action is its menuAction, so the same name maps to the QMenu in menus_
            // and to that menu's QAction in actions_.
            action = menu->menuAction();
            if (parentMenu)
                parentMenu->addMenu(menu);
            else
                bar->addMenu(menu);
        } else {
            action = new QAction(caption, owner);
            if (*spec.shortcut) {
                // The shortcut is parsed from its text form, such as "Shift+Ins" or "Ctrl+Del".
                // WindowShortcut scope makes it fire anywhere inside the owner's window.
                action->setShortcut(QKeySequence(QString::fromLatin1(spec.shortcut)));
                action->setShortcutContext(Qt::WindowShortcut);
            }
            action->setCheckable(spec.checkable);
            owner->addAction(action); // shortcuts work while the menu is closed
            if (parentMenu) parentMenu->addAction(action);
        }
        action->setObjectName(name);
        // The tag is stored as a dynamic property that the window reads back to decide enabling.
        // Rows with tag 0 get no property, so the window's enabling check leaves them alone.
        if (spec.tag != 0) action->setProperty(kTagProperty, spec.tag);
        actions_.insert(name, action);
        // Each separator is created right after its action, so it sits directly below that item.
        // It is stored under the item's name so one particular separator can be hidden later.
        // Top-level rows never get one because they have no parent menu.
        if (spec.separatorAfter && parentMenu) separators_.insert(name, parentMenu->addSeparator());
    }
    // The always-on-top item stands between two separators, after the view switches' block.
    if (QMenu* view = menus_.value("MI_View")) {
        // The item was appended after the skin submenu. Reinserting it before the refresh item,
        // and then inserting a separator before that same item, gives this order: lyric switch,
        // its table separator, always on top, the new separator, then the refresh items.
        QAction* onTop = actions_.value("PopMenu_System_AlwaysOnTop");
        view->removeAction(onTop);
        view->insertAction(actions_.value("MI_View_RefreshCategory"), onTop);
        view->insertSeparator(actions_.value("MI_View_RefreshCategory"));
    }
    // These are only the first check states; the window's options overwrite SaveErrorLog later.
    actions_.value("MI_File_SaveLog")->setChecked(true);
    actions_.value("MI_View_Skin_Default")->setChecked(true);
    // The transfer submenu and the separator after the copy-path item start hidden. The context
    // menu's own transfer separator is hidden further down to match.
    menus_.value("MI_Oper_TransferToMoveable")->menuAction()->setVisible(false);
    separators_.value("MI_Oper_CopyPathToClip")->setVisible(false);

    // The no-selection context menu reuses the file menu's own QAction objects. Triggering an item
    // from the popup therefore runs the same connected handler and shows the same enabled and
    // checked state.
    shortCuts_ = new QMenu(owner);
    shortCuts_->setObjectName("DSPopupMenu_ShortCuts");
    for (const char* n : {"MI_File_AutoSearch", "MI_File_AddFile", "MI_File_AddDir"})
        shortCuts_->addAction(actions_.value(n));
    shortCuts_->addSeparator();
    for (const char* n : {"MI_File_SaveAsPlayList", "MI_File_ImportFromPlayList"})
        shortCuts_->addAction(actions_.value(n));

    // The with-selection menu ends with the transfer submenu's action. Because that action is
    // shared, it stays hidden here as long as the main menu hides it. popupTransferSeparator_ is
    // kept so the separator above it can be shown along with it.
    shortCutsForFile_ = new QMenu(owner);
    shortCutsForFile_->setObjectName("DSPopupMenu_ShortCutsForFile");
    for (const char* n :
         {"MI_Oper_CopyToFolder", "MI_Oper_MoveToFolder", "MI_Oper_DelFromDB", "MI_Oper_DelFromHD"})
        shortCutsForFile_->addAction(actions_.value(n));
    shortCutsForFile_->addSeparator();
    for (const char* n : {"MI_Oper_AddToFavor", "MI_Oper_DelFromFavor", "MI_Oper_AddToCategory",
                          "MI_Oper_DelFromCategory"})
        shortCutsForFile_->addAction(actions_.value(n));
    popupTransferSeparator_ = shortCutsForFile_->addSeparator();
    popupTransferSeparator_->setVisible(false);
    shortCutsForFile_->addAction(actions_.value("MI_Oper_TransferToMoveable"));
    // Plain actions get an accessibleName property without accelerator markers. Submenu actions
    // are skipped because their menus already received an accessible name in the loop.
    for (QAction* a : actions_) {
        if (a->menu() == nullptr) a->setProperty("accessibleName", accessibleText(a->text()));
    }
}

} // namespace velmora::app
