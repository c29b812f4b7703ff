// The tree (fixed nodes, expansion on demand, the cover panel above 200 songs), the search
// toolbar and dialog, and the song list (texts, exact ids, numeric sorts, refreshed rows).
#include "app_fixture.h"

#include "app/cover_panel.h"
#include "app/library_tree.h"
#include "app/search_dialog.h"
#include "app/song_list.h"

#include "core/media_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

using namespace velmora;
using namespace velmora::app;
using velmora::test::AppTest;

namespace {

// Returns the captions of the direct children only, in tree order, so each comparison checks both
// what an expansion fetched and how it is sorted.
QStringList childCaptions(const QTreeWidgetItem* node) {
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

} // namespace

TEST_F(AppTest, TreeHasTheFixedNodesAndAllMusicIsSelected) {
    store("x");
    MainWindow& w = window();
    LibraryTree* t = w.tree();
    // Exactly four top-level nodes exist before any code generates more; the later check for six
    // depends on this.
    ASSERT_EQ(t->topLevelItemCount(), 4);
    EXPECT_EQ(t->nodeAt("1")->text(0), "所有音乐");
    EXPECT_EQ(t->nodeAt("2")->text(0), "音乐分类");
    EXPECT_EQ(childCaptions(t->nodeAt("2")),
              QStringList({"艺术家", "专辑", "物理地址", "自定义分类"}));
    EXPECT_EQ(t->nodeAt("3")->text(0), "音乐收藏夹");
    EXPECT_EQ(t->nodeAt("4")->text(0), "搜索结果");
    EXPECT_EQ(t->nodeCode(t->selectedNode()), "1");
    EXPECT_EQ(listedRows(), 1);
    // Placeholders give every browse node an expander.
    EXPECT_EQ(t->nodeAt("2.1")->childCount(), 1);
    // Position codes.
    EXPECT_EQ(t->locateOrGenerateNode("2", "changed")->text(0), "音乐分类");
    EXPECT_EQ(t->parentOfCode("2.3"), t->nodeAt("2"));
    // A top-level code has no parent node, so the result is nullptr rather than the tree's
    // invisible root.
    EXPECT_EQ(t->parentOfCode("3"), nullptr);
    // With four top-level nodes, asking for "6" also creates the missing "5", and both get the
    // caption passed in, as the check on "5" shows.
    LibraryNode* six = t->locateOrGenerateNode("6", "new");
    EXPECT_EQ(t->topLevelItemCount(), 6);
    EXPECT_EQ(t->nodeCode(six), "6");
    EXPECT_EQ(t->nodeAt("5")->text(0), "new");
}

TEST_F(AppTest, ExpandingFetchesCurrentContent) {
    store("s1", "Alpha", "Zed", "/m/a");
    store("s2", "周杰伦", "Yes", "/m/b");
    MainWindow& w = window();
    LibraryTree* t = w.tree();
    // Artists are grouped by first letter: "Alpha" gives A and "周杰伦" falls in the second group, Z.
    t->expandItem(t->nodeAt(kNodeArtists));
    EXPECT_EQ(childCaptions(t->nodeAt(kNodeArtists)), QStringList({"A", "Z"}));
    // Codes are dotted positions, so "2.1.2" is the second child of the artists node, that is, the
    // Z group.
    t->expandItem(t->nodeAt("2.1.2"));
    ASSERT_EQ(childCaptions(t->nodeAt("2.1.2")), QStringList({"周杰伦"}));
    t->setCurrentItem(t->nodeAt("2.1.2.1"));
    ASSERT_EQ(listedRows(), 1);
    EXPECT_EQ(w.songList()->allFileInfos()[0].Title, "s2");

    // Selecting a node without data leaves the list alone.
    t->setCurrentItem(t->nodeAt("2.1"));
    EXPECT_EQ(listedRows(), 1);

    t->expandItem(t->nodeAt(kNodeFolders));
    EXPECT_EQ(childCaptions(t->nodeAt(kNodeFolders)), QStringList({"/m/a", "/m/b"}));

    // New artists show after collapsing and expanding, without a rebuild.
    store("s3", "Beta");
    t->collapseItem(t->nodeAt(kNodeArtists));
    t->expandItem(t->nodeAt(kNodeArtists));
    EXPECT_EQ(childCaptions(t->nodeAt(kNodeArtists)), QStringList({"A", "B", "Z"}));
    // The albums "Yes" and "Zed" give Y and Z; the third song's album adds B.
    t->expandItem(t->nodeAt(kNodeAlbums));
    EXPECT_EQ(childCaptions(t->nodeAt(kNodeAlbums)), QStringList({"B", "Y", "Z"}));
}

TEST_F(AppTest, TwoHundredSongsListButTwoHundredAndOneShowTheCover) {
    storeMany(200, "Two");
    storeMany(201, "Three");
    MainWindow& w = window();
    LibraryTree* t = w.tree();
    // 200 + 201 = 401 songs under "所有音乐", which is above the 200 limit.
    EXPECT_TRUE(w.coverShown()); // all 401
    t->expandItem(t->nodeAt(kNodeArtists));
    // Both artists start with T, so they share one group, and "Three" sorts before "Two".
    t->expandItem(t->nodeAt("2.1.1")); // T
    ASSERT_EQ(childCaptions(t->nodeAt("2.1.1")), QStringList({"Three", "Two"}));
    // "Two" has exactly 200 songs, which is still at the limit, so its songs are listed.
    t->setCurrentItem(t->nodeAt("2.1.1.2"));
    EXPECT_FALSE(w.coverShown());
    EXPECT_EQ(listedRows(), 200);
    // Selecting rows enables deletion, so the later disabled state proves that the cover cleared
    // the selection.
    selectRows({0, 1, 2});
    ASSERT_TRUE(w.menuAction("MI_Oper_DelFromDB")->isEnabled());

    t->setCurrentItem(t->nodeAt("2.1.1.1"));
    EXPECT_TRUE(w.coverShown());
    // The list and its selection are gone: nothing acts on rows the user does not see.
    EXPECT_EQ(listedRows(), 0);
    EXPECT_EQ(w.songList()->selectedCount(), 0);
    EXPECT_FALSE(w.menuAction("MI_Oper_DelFromDB")->isEnabled());

    // The panel's button lists the songs anyway, here all 201 of them.
    QTest::mouseClick(w.coverPanel()->showListButton(), Qt::LeftButton);
    EXPECT_FALSE(w.coverShown());
    EXPECT_EQ(listedRows(), 201);
}

TEST_F(AppTest, SearchToolbarAndDialogFillTheResultNode) {
    store("Hello World", "Ann", "First", "/m", "hello.mp3");
    store("World Tour", "Bob", "Second", "/m", "tour.mp3");
    store("Other", "Ann", "Third", "/m", "other.mp3");
    MainWindow& w = window();
    // The padding and lower case still match "Hello World" and "World Tour", so the text is
    // trimmed and compared without case.
    w.searchToolBar()->titleEdit()->setText("  world ");
    QTest::keyClick(w.searchToolBar()->titleEdit(), Qt::Key_Return);
    EXPECT_EQ(w.tree()->nodeCode(w.tree()->selectedNode()), "4");
    EXPECT_EQ(listedRows(), 2);

    // Searching again with the result node selected lists again.
    w.searchToolBar()->artistEdit()->setText("ann");
    QTest::mouseClick(w.searchToolBar()->searchButton(), Qt::LeftButton);
    // Title "world" and artist "ann" together leave only "Hello World".
    EXPECT_EQ(listedRows(), 1);

    SearchDialog* d = w.searchDialog();
    d->fileNameEdit()->setText("tour");
    // A text typed in the dialog is not an exact match until its box is ticked.
    EXPECT_EQ(d->condition().FileName.Value, "tour");
    EXPECT_FALSE(d->condition().FileName.Exact);
    w.showSearchResult(d->condition());
    EXPECT_EQ(listedRows(), 1);
    // Box 3 makes the file name exact: "tour" no longer matches "tour.mp3", but the whole name
    // does.
    d->exactBox(3)->setChecked(true);
    w.showSearchResult(d->condition());
    EXPECT_EQ(listedRows(), 0);
    d->fileNameEdit()->setText("tour.mp3");
    w.showSearchResult(d->condition());
    EXPECT_EQ(listedRows(), 1);

    // Only "完全匹配" ticked with empty texts lists every song.
    d->fileNameEdit()->clear();
    w.showSearchResult(d->condition());
    EXPECT_EQ(listedRows(), 3);
}

TEST(SongListText, SizesAreSixtyFourBitAndTrimmed) {
    const QLocale c(QLocale::English, QLocale::UnitedStates);
    // A fixed English locale makes the group separators predictable; the default is process-wide
    // and stays set for the tests that follow.
    QLocale::setDefault(c);
    EXPECT_EQ(sizeText(1024), "1,024 B");
    EXPECT_EQ(sizeText(1536), "1.5 KB");
    // Exactly 1 GiB is still shown in MB; one more byte switches to GB, and the trailing zeros are
    // trimmed.
    EXPECT_EQ(sizeText(1073741824ULL), "1,024 MB");
    EXPECT_EQ(sizeText(1073741825ULL), "1 GB");
    EXPECT_EQ(sizeText(3221225472ULL), "3 GB");
    // 5 << 40 does not fit in 32 bits; GB is the largest unit, so this shows 5,120 GB.
    EXPECT_EQ(sizeText(5ULL << 40), "5,120 GB");
}

TEST_F(AppTest, ListFindsRowsByExactIdAndSortsNumbersByValue) {
    for (int i = 0; i < 12; ++i)
        store("t" + std::to_string(i));
    MainWindow& w = window();
    SongList* list = w.songList();
    SongListModel* m = list->songModel();
    ASSERT_EQ(listedRows(), 12);
    // Row "1" exists; removing "1" must not remove "10", "11" or "12".
    list->removeRow("1");
    EXPECT_EQ(listedRows(), 11);
    // rowOf gives a row of zero or more for an id that is listed.
    EXPECT_GE(m->rowOf(10), 0);
    EXPECT_GE(m->rowOf(12), 0);
    // Offering a record whose id has a listed prefix still adds it.
    list->clearRows();
    TMediaInfo ten;
    ten.FileID = "10";
    ten.Title = "ten";
    // "10" is offered first so that the following "1" has a listed id with the same prefix; the
    // ids are compared whole, so both are added.
    list->offer(ten);
    TMediaInfo one;
    one.FileID = "1";
    one.Title = "one";
    list->offer(one);
    EXPECT_EQ(listedRows(), 2);
    // Relists the whole library, so the sort checks below see all 12 ids again.
    w.refillList();

    // 编号: the first click sorts ascending by value, the next descending.
    list->sortByColumn(SongListModel::ColId);
    EXPECT_EQ(m->cellText(0, 0), "1");
    EXPECT_EQ(m->cellText(1, 0), "2");
    // Sorting by value puts "10" at row 9, where a text sort would put it right after "1".
    EXPECT_EQ(m->cellText(9, 0), "10");
    list->sortByColumn(SongListModel::ColId);
    EXPECT_EQ(m->cellText(0, 0), "12");
    EXPECT_EQ(m->cellText(11, 0), "1");
    // Another column starts ascending again.
    list->sortByColumn(SongListModel::ColTitle);
    EXPECT_EQ(m->cellText(0, SongListModel::ColTitle), "t0");
}

TEST_F(AppTest, SelectionSurvivesSortingAndRowsAreRewritten) {
    const std::string a = store("b-song", "X", "Y", "/m/one");
    const std::string b = store("a-song", "X", "Y", "/m/two");
    MainWindow& w = window();
    SongList* list = w.songList();
    selectRows({0});
    ASSERT_EQ(list->selectedFileIds(), std::vector<std::string>{a});
    // The selection follows the record id rather than the row, so after the sort it is still the
    // "b-song" record.
    list->sortByColumn(SongListModel::ColTitle); // ascending: a-song first
    EXPECT_EQ(list->songModel()->cellText(0, SongListModel::ColTitle), "a-song");
    EXPECT_EQ(list->selectedFileIds(), std::vector<std::string>{a});
    EXPECT_EQ(list->selectedFileInfos()[0].FullName, "/m/one/b-song.mp3");

    // A changed record is rewritten under "所有音乐"; under a folder node it leaves the list.
    w.database().execute("UPDATE SongList SET SongName = 'renamed' WHERE ID = " + b);
    list->refreshRows({b});
    // rowOf takes the numeric id, so the string id is converted with std::stoll.
    EXPECT_EQ(list->songModel()->cellText(list->songModel()->rowOf(std::stoll(b)), 1), "renamed");
    w.tree()->expandItem(w.tree()->nodeAt(kNodeFolders));
    // "2.3.1" is the first folder, "/m/one", which holds only the first song.
    w.tree()->setCurrentItem(w.tree()->nodeAt("2.3.1"));
    ASSERT_EQ(listedIds(), std::vector<std::string>{a});
    w.database().execute("UPDATE SongList SET FilePath = '/m/moved' WHERE ID = " + a);
    // The new path no longer belongs to the selected folder, so refreshing removes the row instead
    // of rewriting it.
    list->refreshRows({a});
    EXPECT_EQ(listedRows(), 0);
    // A song no longer stored loses its row.
    selectNode(kNodeAll);
    ASSERT_TRUE(DeleteMediaFromDB(w.database(), b));
    list->refreshRows({b});
    EXPECT_EQ(listedIds(), std::vector<std::string>{a});
}

TEST_F(AppTest, NamesThatAreNotUtf8KeepTheirBytes) {
    const std::string gbkFolder = "/m/\xD2\xF4\xC0\xD6"; // "音乐" in GBK
    const std::string gbkFile = "\xB8\xE8.mp3";          // "歌" in GBK
    store("gbk", "A", "B", gbkFolder, gbkFile);
    MainWindow& w = window();
    ASSERT_EQ(listedRows(), 1);
    EXPECT_EQ(w.songList()->allFileInfos()[0].FullName, gbkFolder + "/" + gbkFile);
    // The file name cell still shows text even though its bytes are not valid UTF-8.
    EXPECT_FALSE(w.songList()->songModel()->cellText(0, SongListModel::ColFileName).isEmpty());
    w.tree()->expandItem(w.tree()->nodeAt(kNodeFolders));
    // The folder node made from the GBK bytes still finds the song, so matching uses the stored
    // bytes.
    w.tree()->setCurrentItem(w.tree()->nodeAt("2.3.1"));
    EXPECT_EQ(listedRows(), 1);
}
