// "撤销上次操作": the newest journal operation is reverted from the window.
#include "app_fixture.h"

#include "app/message_service.h"
#include "app/undo_action.h"
#include "core/halvorn.h"
#include "fixtures_library.h"
#include "taglib/ferrolux.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <filesystem>

using namespace velmora;
using namespace velmora::test;

TEST_F(AppTest, UndoLastOperationRevertsTheNewestRun) {
    app::MainWindow& w = window();
    // The undo item is installed on the window first, because the menu lookup below finds it by
    // object name and would return null otherwise.
    app::installUndoAction(w);
    app::MessageService& m = app::MessageService::instance();
    QAction* undo = w.menuAction("MI_Oper_Undo");
    ASSERT_NE(undo, nullptr);

    // With nothing in the journal yet, triggering only shows a message and reverts nothing.
    undo->trigger();
    ASSERT_FALSE(m.shown().empty());
    EXPECT_EQ(m.shown().back().text, "没有可以撤销的操作");

    const std::string path = dir.write("m/a.mp3", songFile("Intro", "Band", "Album"));
    auto info = getMediaInfo(path);
    ASSERT_TRUE(info && saveMediaToDB(w.database(), *info));
    // One rename run is recorded, in which the saved song moves from m/a.mp3 to m/b.mp3, so undo
    // has exactly one song to restore.
    auto run = JournalRun::start(w.database(), JournalKind::Rename);
    ASSERT_TRUE(
        moveSongFile(w.database(), *run, std::stoll(info->FileID), path, dir.file("m/b.mp3")).ok());

    // Cleared so that the undo's two messages, the confirmation and the result, are counted from
    // zero.
    m.clearShown();
    // The progress is closed before the result shows.
    bool progressShownWithResult = false;
    m.setHandler([&](const app::MessageService::Message& msg) {
        if (msg.text.startsWith("撤销完成"))
            for (QWidget* top : QApplication::topLevelWidgets())
                progressShownWithResult = progressShownWithResult ||
                                          (top->inherits("QProgressDialog") && top->isVisible());
        return 0;
    });
    undo->trigger(); // the handler answers "是"; the undo then works on a thread of its own
    // Waits up to five seconds with the event loop running, since the result is shown only after
    // the worker finishes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.shown().size() >= 2; }, 5000));
    ASSERT_EQ(m.shown().size(), 2u);
    EXPECT_EQ(m.shown()[0].kind, app::MessageService::Kind::Confirmation);
    EXPECT_TRUE(m.shown()[0].text.startsWith("撤销上次操作（重命名，1 首歌曲"));
    EXPECT_EQ(m.shown()[1].text, "撤销完成：还原 1，跳过 0，失败 0");
    EXPECT_FALSE(progressShownWithResult);
    // Reverting moves the file back to its first path and puts the old name back in the database
    // row.
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(getMediaInfoFromDB(w.database(), std::stoll(info->FileID))->FileName, "a.mp3");
}
