// The window as it is used every day: names in a legacy code page, the layout kept across
// starts, the keys of the list and the tree, the status bar's texts and the long-list notice.
#include "app_fixture.h"

#include "app/cover_panel.h"
#include "app/file_operations_menu.h"
#include "app/library_tree.h"
#include "app/message_service.h"
#include "app/qt_translations.h"
#include "app/search_dialog.h"
#include "app/status_texts.h"
#include "app/window_layout.h"

#include "core/media_query.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTranslator>

using namespace velmora;
using namespace velmora::app;
using velmora::test::AppTest;

namespace {

// "歌手" and "歌曲" in GBK: not UTF-8.
const std::string kGbkSinger = "\xB8\xE8\xCA\xD6";
const std::string kGbkSong = "\xB8\xE8\xC7\xFA";

TIniOptions storedOptions(const std::string& dataDir) {
    TIniOptions o;
    EXPECT_TRUE(o.LoadFromFile(optionsPath(dataDir)));
    return o;
}

} // namespace

TEST_F(AppTest, NamesInTheLegacyCodePageShowAsTheirText) {
    const std::string folder = "/music/" + kGbkSinger;
    const std::string id = store("t", "A", "B", folder, kGbkSong + ".mp3");
    store("other", "A", "B", "/music/plain", "other.mp3");
    MainWindow& w = window();
    SongListModel* m = w.songList()->songModel();
    const int row = m->rowOf(std::stoll(id));
    ASSERT_GE(row, 0);
    EXPECT_EQ(m->cellText(row, SongListModel::ColFileName), "歌曲.mp3");
    EXPECT_EQ(m->cellText(row, SongListModel::ColPath), "/music/歌手");
    // Operations keep the bytes.
    EXPECT_EQ(m->fileInfo(row).FullName, folder + "/" + kGbkSong + ".mp3");

    // The folder node shows the text; its condition keeps the bytes and finds the song.
    LibraryTree* t = w.tree();
    t->expandItem(t->nodeAt(kNodeFolders));
    QTreeWidgetItem* node = t->nodeAt("2.3.2"); // after "/music/plain": bytes sort
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(0), "/music/歌手");
    t->setCurrentItem(node);
    EXPECT_EQ(listedIds(), std::vector<std::string>{id});

    // A search by file name matches what is shown, as a part and as the whole name; in the
    // library and for a record in memory alike.
    for (const auto& [value, exact] : {std::pair<std::string, bool>{"曲", false},
                                       {"歌曲.mp3", true},
                                       {kGbkSong + ".mp3", true}}) {
        TSearchConditon c = createCondition();
        c.FileName = {value, exact, true};
        w.showSearchResult(c);
        EXPECT_EQ(listedIds(), std::vector<std::string>{id}) << value;
        TMediaInfo record;
        record.FileName = kGbkSong + ".mp3";
        EXPECT_TRUE(mediaMatches(record, c)) << value;
    }
    // Bytes the code page does not map show as U+FFFD, the rest as text.
    const std::string u = store("u", "A", "B", "/music", "\xB8\xE8\xB8.mp3");
    selectNode(kNodeAll);
    const QString broken = m->cellText(m->rowOf(std::stoll(u)), SongListModel::ColFileName);
    EXPECT_TRUE(broken.startsWith("歌")) << broken.toStdString();
    EXPECT_TRUE(broken.contains(QChar(0xFFFD))) << broken.toStdString();
}

TEST_F(AppTest, FolderNodesShowTheirLastPartsAndTheWholePathAsTip) {
    store("deep", "A", "B", "/home/u/Music/周杰伦/叶惠美");
    MainWindow& w = window();
    w.tree()->expandItem(w.tree()->nodeAt(kNodeFolders));
    QTreeWidgetItem* node = w.tree()->nodeAt("2.3.1");
    EXPECT_EQ(node->text(0), "…/周杰伦/叶惠美");
    EXPECT_EQ(node->toolTip(0), "/home/u/Music/周杰伦/叶惠美");
    EXPECT_EQ(folderCaption("/a/b"), "/a/b");
}

TEST_F(AppTest, LayoutIsKeptAcrossTwoStarts) {
    store("s1", "Alpha", "X", "/m/a");
    store("s2", "Beta", "Y", "/m/b");
    {
        MainWindow& w = window();
        // A first start fills about two thirds of the screen.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_NEAR(w.width(), std::max(640, screen.width() * 2 / 3), 2);
        EXPECT_NEAR(w.height(), screen.height() * 2 / 3, 2);
        w.show();
        w.setGeometry(40, 50, 900, 600);
        w.splitter()->setSizes({260, 640});
        w.tree()->expandItem(w.tree()->nodeAt(kNodeArtists));
        w.tree()->expandItem(w.tree()->nodeAt(kNodeFolders));
        w.tree()->setCurrentItem(w.tree()->nodeAt("2.3.2")); // "/m/b"
        ASSERT_EQ(listedRows(), 1);
        w.close();
        win.reset();
    }
    const TIniOptions kept = storedOptions(dataDir);
    EXPECT_EQ(kept.Width, 900);
    EXPECT_EQ(kept.SelectedNode, "音乐分类|物理地址|/m/b");

    // A song added meanwhile moves the folder node; it is found by its folder.
    store("s0", "Aaron", "Z", "/m/0");
    MainWindow& w = window();
    w.show();
    EXPECT_EQ(w.size(), QSize(900, 600));
    const QList<int> sizes = w.splitter()->sizes();
    EXPECT_EQ(sizes.value(0), 260);
    EXPECT_TRUE(w.tree()->nodeAt(kNodeArtists)->isExpanded());
    EXPECT_TRUE(w.tree()->nodeAt(kNodeFolders)->isExpanded());
    EXPECT_FALSE(w.tree()->nodeAt(kNodeAlbums)->isExpanded());
    ASSERT_NE(w.tree()->selectedNode(), nullptr);
    EXPECT_EQ(w.tree()->selectedNode()->text(0), "/m/b");
    EXPECT_EQ(listedRows(), 1);

    // Maximised is kept too; a node that no longer exists leaves all music selected.
    w.showMaximized();
    QApplication::processEvents();
    const bool maximised = w.isMaximized();
    w.close();
    win.reset();
    TIniOptions o = storedOptions(dataDir);
    EXPECT_EQ(o.Maximized, maximised);
    EXPECT_EQ(o.Width, 900); // the size it returns to
    o.SelectedNode = "音乐分类|物理地址|/gone";
    ASSERT_TRUE(o.SaveToFile(optionsPath(dataDir)));
    MainWindow& again = window();
    EXPECT_EQ(again.isMaximized() || (again.windowState() & Qt::WindowMaximized), maximised);
    EXPECT_EQ(again.tree()->nodeCode(again.tree()->selectedNode()), kNodeAll);
}

TEST_F(AppTest, KeysOfTheListAndTheTree) {
    store("one");
    store("two");
    store("three");
    MainWindow& w = window();
    installFileOperations(w);
    w.show();
    SongList* list = w.songList();
    QStringList played;
    QObject::connect(&w, &MainWindow::playRequested, &w,
                     [&](const TFileInfo& info) { played << QString::fromStdString(info.Title); });
    QSignalSpy pause(&w, &MainWindow::pauseResumeRequested);

    selectRows({1});
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(played, QStringList{"two"});
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(w.tree(), Qt::Key_Space);
    EXPECT_EQ(pause.count(), 2);
    EXPECT_EQ(list->selectedCount(), 1); // Space did not touch the selection

    // Ctrl+A selects every song, in the list and from the tree.
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectedCount(), 3);
    selectRows({0});
    QTest::keyClick(w.tree(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(list->selectedCount(), 3);

    // Delete asks first; 否 keeps the songs, 是 removes them from the library.
    auto& messages = MessageService::instance();
    selectRows({0});
    messages.queueAnswer(1);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_FALSE(messages.shown().empty());
    EXPECT_TRUE(messages.shown().back().text.startsWith("即将从音乐库中删除选中的 1 首音乐"));
    EXPECT_EQ(listedRows(), 3);
    messages.queueAnswer(0);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listedRows() == 2; }, 10000));
    EXPECT_EQ(getMediaNumFromDBByConditon(w.database(), createCondition()), 2);
    // The menu's shortcuts keep their meaning.
    EXPECT_EQ(w.menuAction("MI_Oper_CopyToFolder")->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(w.menuAction("MI_Oper_DelFromDB")->shortcut(), QKeySequence("Ctrl+Del"));

    // The first click on a header sorts ascending, the next descending.
    QHeaderView* header = list->header();
    const int x = header->sectionViewportPosition(SongListModel::ColTitle) + 5;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    EXPECT_EQ(list->songModel()->cellText(0, SongListModel::ColTitle), "three");
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    EXPECT_EQ(list->songModel()->cellText(0, SongListModel::ColTitle), "two");
}

TEST(StatusTexts, CountsAndLengths) {
    EXPECT_EQ(runCountsText(2411, 3, 1), "添加 2,411 首，跳过 3 个，失败 1 个（详见日志）");
    EXPECT_EQ(runCountsText(5, 0, 0), "添加 5 首，跳过 0 个");
    const std::int64_t hour = 3600 * 1000;
    EXPECT_EQ(viewSummaryText(1234, 76 * hour), "共 1,234 首，3 天 4 小时");
    EXPECT_EQ(viewSummaryText(201, -1), "共 201 首");
    EXPECT_EQ(durationText(hour + 12 * 60 * 1000), "1 小时 12 分钟");
    EXPECT_EQ(durationText(125 * 1000), "2 分钟 5 秒");
    EXPECT_EQ(durationText(0), "0 秒");
    EXPECT_EQ(selectionText(12), "已选 12 首");
    EXPECT_EQ(selectionText(0), "");
}

TEST_F(AppTest, StatusBarSaysWhatIsShownAndSelected) {
    store("a"); // 3 minutes each
    store("b");
    MainWindow& w = window();
    EXPECT_EQ(w.viewStatusText(), "共 2 首，6 分钟 0 秒");
    selectRows({0, 1});
    EXPECT_EQ(w.selectionStatusText(), "已选 2 首");
    // The texts are labels of the bar, which screen readers read; the bar has no name.
    QStringList texts;
    for (QLabel* l : w.statusBar()->findChildren<QLabel*>())
        texts << l->text();
    EXPECT_TRUE(texts.contains("已选 2 首"));
    EXPECT_TRUE(w.statusBar()->accessibleName().isEmpty());

    TSearchConditon c = createCondition();
    c.SongName = {"nothing like it", false, true};
    w.showSearchResult(c);
    EXPECT_EQ(w.statusText(), "没有找到符合条件的音乐");
    EXPECT_EQ(w.viewStatusText(), "共 0 首，0 秒");
    EXPECT_EQ(w.selectionStatusText(), "");

    // Items that lead to an address are off while it is empty, and say why.
    for (const char* name : {"MI_Help_WebSite", "MI_Help_CheckForUpdate"}) {
        EXPECT_FALSE(w.menuAction(name)->isEnabled()) << name;
        EXPECT_FALSE(w.menuAction(name)->toolTip().isEmpty()) << name;
    }
    w.options().WebSite = "https://example.invalid/";
    w.applyOptions();
    EXPECT_TRUE(w.menuAction("MI_Help_WebSite")->isEnabled());
}

TEST_F(AppTest, LongListNoticeCanBeTurnedOffAndHasAThreshold) {
    storeMany(201);
    MainWindow& w = window();
    ASSERT_TRUE(w.coverShown());
    EXPECT_EQ(w.viewStatusText(), "共 201 首");
    QCheckBox* noMore = w.coverPanel()->noMoreNoticeBox();
    EXPECT_EQ(noMore->text(), "不再提示");
    noMore->click();
    EXPECT_FALSE(storedOptions(dataDir).LargeListNotice);
    w.refillList();
    EXPECT_FALSE(w.coverShown());
    EXPECT_EQ(listedRows(), 201);

    // The threshold: 201 songs stay under 500.
    w.options().LargeListNotice = true;
    w.options().LargeListThreshold = 500;
    w.refillList();
    EXPECT_FALSE(w.coverShown());
    w.options().LargeListThreshold = 200;
    w.refillList();
    EXPECT_TRUE(w.coverShown());
    EXPECT_NE(TIniOptions::CreateDefaultOptions().toText().find(
                  "LargeListNotice=1\nLargeListThreshold=200\n"),
              std::string::npos);
}

TEST(QtTranslations, QtsOwnTextsSpeakTheInterfaceLanguage) {
    EXPECT_EQ(interfaceLocale(QLocale(QLocale::English, QLocale::UnitedStates)).name(), "zh_CN");
    EXPECT_EQ(interfaceLocale(QLocale(QLocale::Chinese, QLocale::Taiwan)).name(), "zh_TW");
    EXPECT_EQ(interfaceLocale(QLocale(QLocale::Chinese, QLocale::HongKong)).name(), "zh_TW");
    ASSERT_TRUE(installQtTranslations(*QCoreApplication::instance(), QLocale("zh_CN")));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "取消");
    // The other tests of this program see Qt as it was.
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
}
