// The main window: the menu table, enabling by node and selection (recomputed on every change
// and checked again by the handlers), view switches stored in the options, and the start with
// no options file.
#include "app_fixture.h"

#include "app/library_tree.h"
#include "app/main_menu.h"
#include "app/menu_enabling.h"
#include "app/search_dialog.h"

#include "core/categories.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>

#include <fstream>
#include <sstream>

using namespace velmora;
using namespace velmora::app;
using velmora::test::AppTest;

namespace {

// Reads the whole file into one string. A file that cannot be opened yields an empty string, so
// the later find checks fail instead of crashing.
std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Lists a menu's entries in order as their texts, writing each separator as "-", so a whole menu
// compares against one string list.
QStringList captions(const QMenu* menu) {
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? "-" : a->text());
    return out;
}

} // namespace

TEST(MenuEnabling, TagsCombineNodeAndSelection) {
    struct Case {
        int tag;
        EnablingState state;
        std::optional<bool> expected;
    };
    // EnablingState is filled positionally. cat and catOne set the first flag, favOne sets the
    // second, and the third field is the count that none, one and two vary.
    const EnablingState none{false, false, 0}, one{false, false, 1}, two{false, false, 2};
    const EnablingState favOne{false, true, 1}, catOne{true, false, 1}, cat{true, false, 0};
    // Across the rows: -101 wants a count of at least one, -103 exactly one and -102 at least two.
    // -110 turns on with the first flag even at zero. -141 and -121 are opposites on the second
    // flag. -111 needs the first flag and -131 is off under it. -151 and -109 stay off here. -1,
    // 101 and -1010 give no answer at all.
    const std::vector<Case> cases = {
        {-101, none, false},        {-101, one, true},       {-101, two, true},
        {-103, two, false},         {-103, one, true},       {-102, one, false},
        {-102, two, true},          {-110, none, false},     {-110, cat, true},
        {-141, favOne, false},      {-141, one, true},       {-121, one, false},
        {-121, favOne, true},       {-111, catOne, true},    {-111, one, false},
        {-131, catOne, false},      {-131, one, true},       {-151, one, false},
        {-109, one, false},         {-1, one, std::nullopt}, {101, one, std::nullopt},
        {-1010, one, std::nullopt},
    };
    // Streaming the tag labels a failure with its row, since the loop otherwise shows only the two
    // compared values.
    for (const Case& c : cases)
        EXPECT_EQ(enabledByTag(c.tag, c.state), c.expected) << c.tag;
}

TEST_F(AppTest, MenuBarFollowsTheTable) {
    MainWindow& w = window();
    EXPECT_EQ(w.windowTitle(), "Velmora");
    QStringList top;
    for (QAction* a : w.menuBar()->actions())
        top << a->text();
    // Top-level captions keep the & marker of their access key, so the comparison includes it.
    EXPECT_EQ(
        top, QStringList({"文件(&F)", "查看(&V)", "操作(&R)", "插件(&P)", "工具(&T)", "帮助(&H)"}));
    EXPECT_EQ(
        captions(w.menu().menu("MI_File")),
        QStringList({"自动搜索音乐文件(&O)", "添加音乐文件(&A)...", "添加音乐目录(&D)...", "-",
                     "允许记录系统错误日志(&L)", "查看系统错误日志(&V)", "-",
                     "另存为播放列表(&L)...", "从播放列表导入音乐文件(&I)...", "-", "退出(&X)"}));
    EXPECT_EQ(captions(w.menu().menu("MI_Oper")), QStringList({"撤销上次操作(&U)",
                                                               "-",
                                                               "添加新类别(&A)...",
                                                               "修改类别名称(&E)...",
                                                               "删除分类(&D)",
                                                               "-",
                                                               "复制到目录(C)...",
                                                               "移动到目录(&M)...",
                                                               "从音乐库中删除(B)",
                                                               "从硬盘中删除(&H)",
                                                               "-",
                                                               "添加到音乐收藏夹(&F)",
                                                               "从音乐收藏夹中删除(&L)",
                                                               "添加到类别(N)",
                                                               "从当前类别中删除(&T)",
                                                               "-",
                                                               "打开文件所在目录(&I)",
                                                               "复制文件物理地址(&P)",
                                                               "-",
                                                               "传送到可移动磁盘(&O)"}));
    EXPECT_EQ(captions(w.menu().menu("MI_Tools")),
              QStringList({"搜索音乐(&S)...", "-", "更新数据库(&U)", "-", "选项(&O)..."}));
    EXPECT_EQ(
        captions(w.menu().menu("MI_Help")),
        QStringList({"帮助主题(&H)", "访问Quorral(&W)", "-", "检查更新(&U)", "-", "关于(&A)..."}));
    // Every table entry exists with its shortcut and tag.
    for (const MenuItemSpec& spec : mainMenuTable()) {
        // menuAction looks actions up by the table's name. ASSERT stops the loop on a missing one
        // before the next lines dereference it.
        QAction* a = w.menuAction(spec.name);
        ASSERT_NE(a, nullptr) << spec.name;
        EXPECT_EQ(a->text(), QString::fromUtf8(spec.caption)) << spec.name;
        // The table keeps shortcuts as Latin-1 text. An empty text gives an empty QKeySequence, so
        // entries without a shortcut must have none on the action.
        EXPECT_EQ(a->shortcut(), QKeySequence(QString::fromLatin1(spec.shortcut))) << spec.name;
        // Each action carries its table tag in a dynamic property under kTagProperty.
        EXPECT_EQ(a->property(kTagProperty).toInt(), spec.tag) << spec.name;
    }
    // The transfer item and its separator stay hidden without a removable drive.
    EXPECT_FALSE(w.menu().menu("MI_Oper_TransferToMoveable")->menuAction()->isVisible());
    // separatorAfter gives the separator following the named item. It hides along with the
    // transfer submenu, so MI_Oper does not end in a bare separator.
    EXPECT_FALSE(w.menu().separatorAfter("MI_Oper_CopyPathToClip")->isVisible());
    // The shortcut menu repeats the file items without the log entries and exit, keeping one
    // separator between the two groups.
    EXPECT_EQ(captions(w.menu().shortCutsMenu()),
              QStringList({"自动搜索音乐文件(&O)", "添加音乐文件(&A)...", "添加音乐目录(&D)...",
                           "-", "另存为播放列表(&L)...", "从播放列表导入音乐文件(&I)..."}));
    // A name on the bar would hide its texts from screen readers.
    EXPECT_TRUE(w.statusBar()->accessibleName().isEmpty());
    // Unlike the status bar, the tree and the song list must carry names.
    EXPECT_EQ(w.tree()->accessibleName(), "分类导航栏");
    EXPECT_EQ(w.songList()->accessibleName(), "音乐列表");
}

TEST_F(AppTest, EnablingFollowsNodeAndSelectionAtOnce) {
    // store adds a song to the setup database and returns the key that AddMediaToCategory takes.
    // Only the first key is kept, for the category.
    const std::string a = store("One");
    store("Two");
    std::string cat;
    // AddCategory fills cat with the new category's key. Putting song a into it makes the category
    // node list exactly one row later.
    ASSERT_TRUE(AddCategory(*setupDb, "Mine", cat));
    ASSERT_TRUE(AddMediaToCategory(*setupDb, cat, a));
    // The window is built only after the data is set up, so its first listing sees both songs and
    // the category.
    MainWindow& w = window();
    QAction* copy = w.menuAction("MI_Oper_CopyToFolder");
    QAction* openFolder = w.menuAction("MI_Oper_OpenFolder");
    QAction* addFavour = w.menuAction("MI_Oper_AddToFavor");
    QAction* delFavour = w.menuAction("MI_Oper_DelFromFavor");
    QAction* editCat = w.menuAction("MI_Oper_EditCategory");
    QAction* delFromCat = w.menuAction("MI_Oper_DelFromCategory");

    // With nothing selected, the selection items start disabled.
    ASSERT_EQ(listedRows(), 2);
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_FALSE(openFolder->isEnabled());
    // With two rows selected, the at-least-one rule enables copy, while -103 keeps open-folder
    // off.
    selectRows({0, 1});
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_FALSE(openFolder->isEnabled()); // -103: exactly one
    EXPECT_TRUE(addFavour->isEnabled());
    EXPECT_FALSE(delFavour->isEnabled());
    selectRows({1});
    EXPECT_TRUE(openFolder->isEnabled());

    // Favourites: nothing listed, so nothing selected; a favourite selected enables removal.
    w.database().execute("UPDATE SongList SET IsFavor = 1");
    selectNode(kNodeFavourites);
    ASSERT_EQ(listedRows(), 2);
    // With a favourite selected on the favourites node, the pair flips: adding is off and removing
    // is on.
    selectRows({0});
    EXPECT_FALSE(addFavour->isEnabled());
    EXPECT_TRUE(delFavour->isEnabled());

    // Back to all music: Ctrl+R must do nothing even though the favourites were visited.
    selectNode(kNodeAll);
    selectRows({0});
    EXPECT_FALSE(delFavour->isEnabled());
    // allowed is the check the handlers repeat, so it must agree with the disabled action.
    EXPECT_FALSE(w.allowed(delFavour));
    int fired = 0;
    // Every trigger of the removal action is counted. The key press below must leave the count at
    // zero.
    QObject::connect(delFavour, &QAction::triggered, [&] { ++fired; });
    // The window must be shown for a key press to reach its shortcuts.
    w.show();
    QTest::keyClick(w.songList(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(fired, 0);

    // A category node enables the category items.
    w.tree()->expandItem(w.tree()->nodeAt(kNodeCategories));
    LibraryNode* mine = w.tree()->nodeAt("2.4.1");
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->text(0), "Mine");
    w.tree()->setCurrentItem(mine);
    // On a category node with nothing selected, editing the category is on, but removing from it
    // needs a selection.
    EXPECT_TRUE(editCat->isEnabled());
    EXPECT_FALSE(delFromCat->isEnabled());
    selectRows({0});
    EXPECT_TRUE(delFromCat->isEnabled());
    // Leaving the node turns the category items off again at once, with no selection change.
    selectNode(kNodeAll);
    EXPECT_FALSE(editCat->isEnabled());
}

TEST_F(AppTest, FirstStartWritesTheDefaultsAndViewSwitchesAreStored) {
    MainWindow& w = window();
    // The options file lives in the fixture's data folder under this name.
    const std::string ini = dataDir + "/Larvessa.ini";
    const std::string first = readText(ini);
    // No file existed before, so the window wrote exactly the first-start defaults text.
    EXPECT_EQ(first, TIniOptions::CreateDefaultOptions().toText());
    EXPECT_TRUE(w.menuAction("MI_View_Search")->isChecked());

    // Triggering toggles the checked view switch, and the options file is rewritten at once,
    // before any close.
    w.menuAction("MI_View_Search")->trigger();
    EXPECT_FALSE(w.searchToolBar()->isVisibleTo(&w));
    EXPECT_NE(readText(ini).find("ShowSearchTool=0"), std::string::npos);
    w.menuAction("MI_View_Lyric")->trigger();
    EXPECT_NE(readText(ini).find("ShowLyric=0"), std::string::npos);
    w.close();
    // Dropping the window makes the next window() call build a new one that reads the stored file.
    win.reset();

    // The next start keeps them hidden.
    MainWindow& again = window();
    EXPECT_FALSE(again.menuAction("MI_View_Search")->isChecked());
    EXPECT_FALSE(again.searchToolBar()->isVisibleTo(&again));
    EXPECT_FALSE(again.lyricPanel()->isVisibleTo(&again));
    // The preview bar was never toggled, so it keeps its default and shows.
    EXPECT_TRUE(again.previewToolBar()->isVisibleTo(&again));
}

TEST_F(AppTest, PartialOptionsFileTakesReadDefaultsAndClosingWritesTheViewState) {
    test::TempDir unused;
    {
        // Only two keys are written. Everything else must come from the read defaults, not the
        // first-start ones.
        std::ofstream out(dataDir + "/Larvessa.ini");
        out << "[Option]\nShowCategory=0\n[List]\nItem10=0\n";
    }
    MainWindow& w = window();
    EXPECT_FALSE(w.menuAction("MI_View_Category")->isChecked());
    // Item0 is absent, so it gets its read default of 20, whereas the first start writes 40.
    EXPECT_EQ(w.options().Item0, 20);
    // Item10=0 gives the eleventh column width 0. The second column gets 100 with Item1 absent.
    EXPECT_EQ(w.songList()->columnWidths()[10], 0);
    EXPECT_EQ(w.songList()->columnWidths()[1], 100);
    // Closing writes the whole state back, so the file keeps the two given keys and gains the
    // rest, such as the read-default font colour.
    w.close();
    const std::string text = readText(dataDir + "/Larvessa.ini");
    EXPECT_NE(text.find("ShowCategory=0"), std::string::npos);
    EXPECT_NE(text.find("Item10=0"), std::string::npos);
    EXPECT_NE(text.find("FontColor=FF0000"), std::string::npos);
}

TEST_F(AppTest, WindowIsNeverNarrowerThan640) {
    MainWindow& w = window();
    w.show();
    // A width below 640 is refused. Processing events lets the resize take effect before the width
    // is read.
    w.resize(300, 400);
    QApplication::processEvents();
    EXPECT_GE(w.width(), 640);
}

TEST_F(AppTest, MissingHelpFileSaysSo) {
    MainWindow& w = window();
    // MessageService records each shown message. Clearing it first means only the help action's
    // message is counted.
    MessageService::instance().clearShown();
    // The fixture's data folder holds no help file, so the action reports instead of opening one.
    w.menuAction("MI_Help_Help")->trigger();
    ASSERT_EQ(MessageService::instance().shown().size(), 1u);
    EXPECT_EQ(MessageService::instance().shown()[0].text, "帮助文件不存在！");
}

TEST_F(AppTest, AlwaysOnTopIsStoredAndApplied) {
    MainWindow& w = window();
    w.show();
    w.menuAction("PopMenu_System_AlwaysOnTop")->trigger();
    // In Qt, changing window flags hides a shown widget, so the next check proves the window was
    // shown again.
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.options().AlwaysOnTop);
    EXPECT_NE(readText(dataDir + "/Larvessa.ini").find("AlwaysOnTop=1"), std::string::npos);
    // A second trigger toggles the flag off again.
    w.menuAction("PopMenu_System_AlwaysOnTop")->trigger();
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(AppTest, TabReachesTheMainControls) {
    MainWindow& w = window();
    w.show();
    // Tab moves focus only inside the active window.
    QApplication::setActiveWindow(&w);
    w.searchToolBar()->titleEdit()->setFocus();
    QSet<QWidget*> reached;
    // Every widget focused over twenty Tab presses is recorded, so only reachability is checked,
    // not order.
    for (int i = 0; i < 20; ++i) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_TRUE(reached.contains(w.searchToolBar()->titleEdit()));
    EXPECT_TRUE(reached.contains(w.searchToolBar()->albumEdit()));
    EXPECT_TRUE(reached.contains(w.searchToolBar()->searchButton()));
    EXPECT_TRUE(reached.contains(w.tree()));
    EXPECT_TRUE(reached.contains(w.songList()));
}
