// The "操作(&R)" handlers in a real main window: the selection checks and their messages,
// category creation, renaming and deletion with the submenu, the category-only removal, and
// open folder and copy path on names that are not UTF-8.
#include "app/file_operations_menu.h"

#include "app_fixture.h"

#include "app/library_tree.h"
#include "app/message_service.h"

#include "core/categories.h"
#include "core/media_query.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace velmora::test {
namespace {

using app::FileOperationsMenu;
using app::MessageService;

// Fixture over the application window from AppTest; it adds helpers that drive the 操作 menu
// handlers and read back what they showed or stored.
class FileOperationsMenuTest : public AppTest {
  protected:
    // Installs the handlers into the window on first use and keeps the pointer. Tests call it
    // before triggering menu actions so that the actions have handlers connected.
    FileOperationsMenu& ops() {
        if (!ops_) ops_ = app::installFileOperations(window());
        return *ops_;
    }
    // Fires the window's menu action by name, so the check goes through the same enable and
    // dispatch path as a click.
    void trigger(const char* name) { window().menuAction(QString::fromLatin1(name))->trigger(); }
    // Waits for the running operation's end.
    void settle() {
        // With nothing running, return at once: a spy made after the finish signal would wait ten
        // seconds and fail.
        if (!ops().busy()) return;
        QSignalSpy done(&ops(), &FileOperationsMenu::operationFinished);
        ASSERT_TRUE(done.wait(10000));
    }
    // Every message text shown so far, oldest first. Tests compare the whole list, so a phase that
    // checks again later first calls clearShown().
    QStringList messages() const {
        QStringList texts;
        for (const auto& m : MessageService::instance().shown())
            texts << m.text;
        return texts;
    }
    // Captions of the add-to-category submenu without separators; the first caption is always the
    // add-new entry.
    QStringList categoryItems() {
        QStringList captions;
        for (QAction* a : window().menu().menu("MI_Oper_AddToCategory")->actions())
            if (!a->isSeparator()) captions << a->text();
        return captions;
    }
    // A count of 1 for the song's ID restricted to the category means the song is a member; 0
    // means it is not.
    bool isMember(const std::string& category, const std::string& song) {
        TSearchConditon c = createCondition();
        c.CategoryID = {category, true, true};
        c.ID = {song, true, true};
        return getMediaNumFromDBByConditon(window().database(), c) == 1;
    }
    // Null until the first ops() call.
    FileOperationsMenu* ops_ = nullptr;
};

TEST_F(FileOperationsMenuTest, SelectionChecksGiveTheirMessages) {
    store("One");
    store("Two");
    ops();
    selectNode("1");
    trigger("MI_Oper_CopyToFolder"); // enabled by tag only with a selection: no message either
    ops().copyToFolder();            // the handler itself checks again
    ops().openFolder();
    selectRows({0, 1});
    ops().openFolder();
    ops().copyPath();
    // Two "select first" messages come from copyToFolder and openFolder with no row selected. Two
    // "not several" messages come from openFolder and copyPath with both rows selected. The
    // triggered action added none.
    EXPECT_EQ(messages(), QStringList({"请先选择要操作的音乐文件", "请先选择要操作的音乐文件",
                                       "不能选择多个音乐文件", "不能选择多个音乐文件"}));
}

TEST_F(FileOperationsMenuTest, OpenFolderAndCopyPathKeepTheBytes) {
    const std::string gbk = "/music/\xC4\xE3\xBA\xC3"; // "你好" in GBK: not UTF-8
    store("Song", "A", "B", gbk, "\xB8\xE8.mp3");
    ops();
    QList<QUrl> opened;
    // Captures the URL instead of opening a file manager, so the encoded bytes can be checked.
    ops().setUrlOpener([&](const QUrl& url) { opened << url; });
    selectNode("1");
    selectRows({0});
    trigger("MI_Oper_OpenFolder");
    ASSERT_EQ(opened.size(), 1);
    // The folder's raw bytes appear percent-encoded one by one, with no conversion through UTF-8.
    EXPECT_EQ(opened[0].toEncoded(), "file:///music/%C4%E3%BA%C3");

    trigger("MI_Oper_CopyPathToClip");
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toEncoded(), "file:///music/%C4%E3%BA%C3/%B8%E8.mp3");
    EXPECT_EQ(messages().value(0), "文件路径已经复制到剪贴板");
}

TEST_F(FileOperationsMenuTest, CategoriesAreAddedRenamedAndDeletedWithTheirSubmenu) {
    const std::string song = store("Song");
    ops();
    std::optional<QString> answer = QString("Road");
    // Both the add and rename dialogs get the current value of answer, which the test changes
    // between triggers.
    ops().setTextInput([&](const QString& title, const QString&) {
        EXPECT_TRUE(title == "添加新类别" || title == "修改类别名称");
        return answer;
    });
    trigger("MI_Oper_AddCategory");
    EXPECT_EQ(categoryItems(), QStringList({"添加到新类别(&R)...", "Road"}));
    answer = QString("   "); // blank: nothing is created
    trigger("MI_Oper_AddCategory");
    // The first add succeeded; the blank name failed.
    EXPECT_EQ(messages(), QStringList({"添加成功", "添加失败"}));
    MessageService::instance().clearShown();

    std::vector<TBrowseItem> categories;
    getCategoryList(window().database(), categories);
    ASSERT_EQ(categories.size(), 1u);
    const std::string id = categories[0].ID;

    // Rename and delete act only on a selected category node.
    selectNode("1");
    answer = QString("Trip");
    trigger("MI_Oper_EditCategory");
    trigger("MI_Oper_DelCategory");
    EXPECT_TRUE(messages().isEmpty());

    // Loads the category children under node "2.4" so that "2.4.1" exists to be selected.
    window().tree()->fillNode(window().tree()->nodeAt("2.4"));
    selectNode("2.4.1");
    trigger("MI_Oper_EditCategory");
    EXPECT_EQ(window().tree()->selectedNode()->text(0), "Trip");
    EXPECT_EQ(categoryItems(), QStringList({"添加到新类别(&R)...", "Trip"}));
    trigger("MI_Oper_EditCategory"); // its own name again: refused
    EXPECT_EQ(messages(), QStringList({"修改成功", "修改失败"}));

    // Gives the category a member so that the last check shows deletion also drops memberships.
    ASSERT_TRUE(AddMediaToCategory(window().database(), id, song));
    trigger("MI_Oper_DelCategory");
    EXPECT_EQ(messages().last(), "删除成功");
    EXPECT_EQ(categoryItems(), QStringList({"添加到新类别(&R)..."}));
    EXPECT_FALSE(isMember(id, song));
}

TEST_F(FileOperationsMenuTest, RemovalFromACategoryActsOnlyUnderACategoryNode) {
    const std::string song = store("Song");
    std::string id;
    ASSERT_TRUE(AddCategory(window().database(), "Road", id));
    ASSERT_TRUE(AddMediaToCategory(window().database(), id, song));
    ops();
    window().tree()->fillNode(window().tree()->nodeAt("2.4"));

    // After visiting the category, the same shortcut under "所有音乐" changes nothing.
    selectNode("2.4.1");
    selectNode("1");
    selectRows({0});
    trigger("MI_Oper_DelFromCategory");
    // Calling the handler directly is refused the same way as the shortcut.
    ops().removeFromCategory();
    settle();
    EXPECT_TRUE(isMember(id, song));

    selectNode("2.4.1");
    selectRows({0});
    trigger("MI_Oper_DelFromCategory");
    settle();
    EXPECT_FALSE(isMember(id, song));
    // The category's list is still shown, so the removed row disappears from it.
    EXPECT_EQ(listedRows(), 0); // its row left the category's list
}

TEST_F(FileOperationsMenuTest, AddToCategoryItemsAndFavouritesRunOnTheSelection) {
    const std::string a = store("A");
    const std::string b = store("B");
    std::string id;
    ASSERT_TRUE(AddCategory(window().database(), "Road", id));
    // Builds the submenu from the database after the category was added directly; this call also
    // installs the handlers.
    ops().rebuildCategoryMenu();
    selectNode("1");
    selectRows({0, 1});
    // The category item: both songs join, although their files do not exist.
    window().menu().menu("MI_Oper_AddToCategory")->actions().last()->trigger();
    settle();
    EXPECT_TRUE(isMember(id, a));
    EXPECT_TRUE(isMember(id, b));
    // Adding to a category records it as the window's current category.
    EXPECT_EQ(window().currentCategoryId(), QString::fromStdString(id));

    trigger("MI_Oper_AddToFavor");
    settle();
    // Node "3" lists the favourites: two rows after adding, one after removing the first.
    selectNode("3");
    EXPECT_EQ(listedRows(), 2);
    selectRows({0});
    trigger("MI_Oper_DelFromFavor");
    settle();
    EXPECT_EQ(listedRows(), 1);
}

TEST_F(FileOperationsMenuTest, DeleteFromDiskAsksFirst) {
    store("A");
    ops();
    selectNode("1");
    selectRows({0});
    // Answers the confirmation with button 1, so nothing is moved and the row stays.
    MessageService::instance().setHandler([](const MessageService::Message&) { return 1; }); // 否
    trigger("MI_Oper_DelFromHD");
    settle();
    EXPECT_EQ(listedRows(), 1);
    ASSERT_EQ(MessageService::instance().shown().size(), 1u);
    EXPECT_EQ(MessageService::instance().shown()[0].text,
              "即将把所选的 1 个文件移到回收站，并从音乐库中删除。\n"
              "可以从回收站恢复这些文件，或用“撤销上次操作”还原。\n是否确定进行此操作？");
    EXPECT_EQ(MessageService::instance().shown()[0].defaultButton, 1);                       // 否
    MessageService::instance().setHandler([](const MessageService::Message&) { return 0; }); // 是
    trigger("MI_Oper_DelFromHD");
    settle();
    EXPECT_EQ(listedRows(), 0);
    // The confirmed run ends with the status bar showing completion.
    EXPECT_EQ(window().statusText(), "完成");
}

} // namespace
} // namespace velmora::test
