// Removable drives: the size text of free space, change notification, and the transfer menu over a
// scratch folder standing in for a drive.
#include "app/drive_watch.h"
#include "app/song_list.h"

#include "test_files.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>

namespace velmora::app {
namespace {

TEST(DriveWatchTest, SizeTextFollowsTheListRule) {
    const std::pair<std::uint64_t, QString> cases[] = {
        {0, "0 B"},
        {1024, "1,024 B"},
        {1536, "1.5 KB"},
        {1073741824ull, "1,024 MB"},
        {1073741825ull, "1 GB"},
        {5ull * 1073741824ull + 1073741824ull / 4, "5.25 GB"}, // beyond 32 bits
        {2000ull * 1073741824ull, "2,000 GB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(sizeText(bytes), text) << bytes;
}

TEST(DriveWatchTest, RefreshReportsChangesOnly) {
    test::TempDir a, b;
    std::vector<std::string> mounted{a.path().string()};
    DriveWatch watch(nullptr, [&] { return mounted; });
    ASSERT_EQ(watch.drives().size(), 1u);
    EXPECT_GT(watch.drives()[0].FreeBytes, 0u);
    QSignalSpy changed(&watch, &DriveWatch::drivesChanged);
    watch.refresh();
    EXPECT_EQ(changed.size(), 0);
    mounted.push_back(b.path().string());
    watch.refresh();
    EXPECT_EQ(changed.size(), 1);
    mounted.clear();
    watch.refresh();
    EXPECT_EQ(changed.size(), 2);
    EXPECT_TRUE(watch.drives().empty());
}

// A mount in a private mount namespace (needs the right to make one; skipped otherwise) must
// reach the watch through the mount table's notification, with no polling.
TEST(DriveWatchTest, MountTableChangesWakeTheWatch) {
    test::TempDir point;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    // The watch reads the table of the namespace it was made in.
    int lists = 0;
    DriveWatch watch(nullptr, [&] {
        ++lists;
        return std::vector<std::string>{};
    });
    const int before = lists;
    ASSERT_EQ(::mount("velmora-test", point.path().c_str(), "tmpfs", 0, "size=64k"), 0);
    QTest::qWait(200);
    EXPECT_GT(lists, before);
    const int mounted = lists;
    ::umount(point.path().c_str());
    QTest::qWait(200);
    EXPECT_GT(lists, mounted);
}

TEST(DriveWatchTest, TransferMenuListsFoldersLazilyAndSkipsLinks) {
    test::TempDir drive;
    namespace fs = std::filesystem;
    fs::create_directories(drive.path() / "Music" / "Old");
    fs::create_directories(drive.path() / ".hidden");
    drive.write("file.mp3", "x");
    fs::create_directory_symlink("/", drive.path() / "loop");

    QMenu top;
    TransferMenu transfer(&top);
    std::vector<std::string> requested;
    QObject::connect(&transfer, &TransferMenu::transferRequested,
                     [&](const std::string& f) { requested.push_back(f); });
    transfer.rebuild({{drive.path().string(), 3ull * 1073741824ull}});
    ASSERT_EQ(top.actions().size(), 1);
    const std::string root = drive.path().string() + "/";
    EXPECT_EQ(top.actions()[0]->text(), QString::fromStdString(root) + "(剩余空间3 GB)");

    QMenu* driveMenu = top.actions()[0]->menu();
    ASSERT_NE(driveMenu, nullptr);
    EXPECT_TRUE(driveMenu->isEmpty()); // nothing read until it opens
    emit driveMenu->aboutToShow();
    QStringList captions;
    for (QAction* a : driveMenu->actions())
        if (!a->isSeparator()) captions << a->text();
    EXPECT_EQ(captions, QStringList({"传送到此目录", "Music"}));

    QMenu* music = driveMenu->actions().last()->menu();
    emit music->aboutToShow();
    ASSERT_GE(music->actions().size(), 3);
    EXPECT_EQ(music->actions()[2]->text(), "Old");
    music->actions()[0]->trigger();
    driveMenu->actions()[0]->trigger();
    EXPECT_EQ(requested, (std::vector<std::string>{root + "Music/", root}));
}

} // namespace
} // namespace velmora::app
