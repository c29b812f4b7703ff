// The organizer's window: enabled states, the level chain, the preview with its collisions (the
// files' tags read once a pattern needs them), a run to the end with its counts and its undo,
// and names a listener would understand.
#include "organizer_window.h"

#include "core/journaled_change.h"
#include "core/media_query.h"
#include "core/media_store.h"
#include "core/schema.h"
#include "fixtures_library.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace velmora::corvenna {
namespace {

using namespace velmora::test;

// Each test gets its own scratch folder, with the media library opened in its "data" subfolder.
// Songs are added as real files on disk, so the window reads them the way the library does.
class OrganizerWindowTest : public ::testing::Test {
  protected:
    // ASSERT_TRUE inside SetUp stops the test before its body runs if the library cannot be
    // opened, and prints the library's error text.
    void SetUp() override {
        std::string error;
        db = openMediaLibrary(dir.file("data"), &error);
        ASSERT_TRUE(db) << error;
    }
    // Writes a song with the given title and artist (album "Album") under the scratch folder, then
    // reads and stores its media info. It returns the FileID as a QString, which is the form
    // openSongs takes.
    QString addSong(const std::string& rel, const std::string& title, const std::string& artist) {
        auto m = getMediaInfo(dir.write(rel, songFile(title, artist, "Album")));
        EXPECT_TRUE(m && saveMediaToDB(*db, *m));
        return QString::fromStdString(m->FileID);
    }
    // Gives an absolute path inside the scratch folder as a QString, the same form the window's
    // line edits display.
    QString path(const std::string& rel) { return QString::fromStdString(dir.file(rel)); }
    TempDir dir;
    std::unique_ptr<Database> db;
};

TEST_F(OrganizerWindowTest, LevelsPreviewAndARunToTheEnd) {
    const QString a = addSong("in/a.mp3", "Intro", "Band");
    const QString b = addSong("in/b.mp3", "Taken", "Band");
    // A foreign file already sits where "Taken" would go, so that song collides in the preview and
    // the run has to skip it.
    dir.write("root/Band/Taken.mp3", "someone else's");
    OrganizerWindow w;
    w.openSongs(*db, {a, b});
    w.show();
    auto* root = w.control<QLineEdit>("DSSkinEdit_RootFolder");
    auto* tree = w.control<QTreeWidget>("DSSkinTreeView_Path");
    auto* add = w.control<QPushButton>("DSSkinButton_AddFolder");
    auto* apply = w.control<QPushButton>("DSSkinButton_Apply");
    EXPECT_EQ(w.windowTitle(), "音乐文件整理工具");
    // "Before" shows the current full path of the first opened song.
    EXPECT_EQ(w.control<QLineEdit>("DSSkinEdit_Before")->text(), path("in/a.mp3"));

    // A root folder that does not exist disables both the level tree and the add button.
    root->setText(path("missing"));
    EXPECT_FALSE(tree->isEnabled());
    EXPECT_FALSE(add->isEnabled());
    // Once the root exists, the tree is enabled and holds that folder as its only top-level item.
    root->setText(path("root"));
    EXPECT_TRUE(tree->isEnabled());
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), path("root"));

    // editName is called for each new level's pattern. Returning "%1" here adds the level without
    // a dialog.
    w.editName = [](const QString&) { return std::optional<QString>("%1"); };
    QTest::mouseClick(add, Qt::LeftButton);
    // Nothing is selected for the second add, and the new pattern still lands after the first,
    // giving the chain "%1", "%4".
    tree->clearSelection();
    w.editName = [](const QString&) { return std::optional<QString>("%4"); };
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(w.settings().levels, (std::vector<std::string>{"%1", "%4"}));
    // Deleting with the first level selected takes the one below it too.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0)->child(0));
    QTest::mouseClick(w.control<QPushButton>("DSSkinButton_DelFolder"), Qt::LeftButton);
    EXPECT_EQ(w.settings().levels, (std::vector<std::string>{"%1"}));

    // With level "%1" and file name "%2", "Intro" by "Band" goes to root/Band/Intro.mp3. So in
    // this chain "%1" takes the artist and "%2" the title, and the extension is kept.
    w.control<QLineEdit>("DSSkinEdit_FileName")->setText("%2");
    EXPECT_EQ(w.control<QLineEdit>("DSSkinEdit_After")->text(), path("root/Band/Intro.mp3"));
    auto* preview = w.control<QTreeWidget>("TreeWidget_Preview");
    ASSERT_EQ(preview->topLevelItemCount(), 2);
    // Row 1 is "Taken", whose target root/Band/Taken.mp3 already exists, so column 2 reports it as
    // skipped.
    EXPECT_TRUE(preview->topLevelItem(1)->text(2).startsWith("跳过：目标已存在"));

    QTest::mouseClick(apply, Qt::LeftButton);
    // The run may still be going or may already have finished its one move, so either state is
    // accepted.
    EXPECT_TRUE(w.running() || w.counts().done == 1);
    // Polls for at most 500 × 10 ms = 5 s for the run to end.
    for (int i = 0; i < 500 && w.running(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(w.running());
    EXPECT_EQ(apply->text(), "开始整理");
    EXPECT_TRUE(w.control<QPushButton>("DSSkinButton_Close")->isEnabled());
    EXPECT_EQ(w.control<QLabel>("DSSkinStdLabel_Progress")->text(),
              "整理完毕：完成 1，未变 0，跳过 1，失败 0");
    EXPECT_EQ(w.control<QProgressBar>("DSSkinGauge")->value(), 1000);
    EXPECT_TRUE(std::filesystem::exists(dir.file("root/Band/Intro.mp3")));
    // The foreign file keeps its contents, because the skip did not overwrite it.
    EXPECT_EQ(readFile(dir.file("root/Band/Taken.mp3")), "someone else's");
    // FilePath in the row holds the folder, not the file name, so after the move it is root/Band.
    EXPECT_EQ(getMediaInfoFromDB(*db, a.toLongLong())->FilePath, dir.file("root/Band"));
    EXPECT_TRUE(preview->topLevelItem(0)->text(2).startsWith("已整理"));

    // The run is one operation of the undo journal, and undoing it puts the song back.
    const auto last = lastUndoableOperation(*db);
    ASSERT_TRUE(last);
    EXPECT_EQ(journalOperation(*db, *last)->kind, JournalKind::Organize);
    // Only one song is undone, since the skipped song was never moved.
    EXPECT_EQ(undoOperation(*db, *last).undone, 1);
    EXPECT_EQ(getMediaInfoFromDB(*db, a.toLongLong())->FilePath, dir.file("in"));
    EXPECT_TRUE(std::filesystem::exists(dir.file("in/a.mp3")));
}

// The tag carries title "Intro", artist "Band" and track "7". With "%3 - %2" the target becomes "7
// - Intro.mp3", so "%3" is the track number.
TEST_F(OrganizerWindowTest, TheTrackComesFromTheFileOnceAPatternUsesIt) {
    const std::string file = id3v2Tag(3, id3v2Frame(3, "TIT2", utf16Text("Intro")) +
                                             id3v2Frame(3, "TPE1", utf16Text("Band")) +
                                             id3v2Frame(3, "TRCK", utf16Text("7"))) +
                             mpegFrames(MpegFrameSpec{}, 4);
    auto m = getMediaInfo(dir.write("in/a.mp3", file));
    ASSERT_TRUE(m && saveMediaToDB(*db, *m));
    OrganizerWindow w;
    w.openSongs(*db, {QString::fromStdString(m->FileID)});
    // The root is the song's own folder, so a file name of "%2" alone only renames the song inside
    // "in".
    w.control<QLineEdit>("DSSkinEdit_RootFolder")->setText(path("in"));
    w.control<QLineEdit>("DSSkinEdit_FileName")->setText("%2");
    EXPECT_EQ(w.control<QLineEdit>("DSSkinEdit_After")->text(), path("in/Intro.mp3"));
    w.control<QLineEdit>("DSSkinEdit_FileName")->setText("%3 - %2");
    EXPECT_EQ(w.control<QLineEdit>("DSSkinEdit_After")->text(), path("in/7 - Intro.mp3"));
}

// Each key typed in a pattern no longer rebuilds the whole preview: it is built once typing
// pauses, or at once when a run starts.
TEST_F(OrganizerWindowTest, TypingWaitsForAPauseBeforeThePreviewIsBuilt) {
    const QString a = addSong("in/a.mp3", "Intro", "Band");
    OrganizerWindow w;
    w.openSongs(*db, {a});
    w.show();
    auto* root = w.control<QLineEdit>("DSSkinEdit_RootFolder");
    auto* fileName = w.control<QLineEdit>("DSSkinEdit_FileName");
    fileName->setText("%2");
    root->setText(path("in"));
    // Text set from code updates "After" right away; only typed keys wait for a pause.
    ASSERT_EQ(w.control<QLineEdit>("DSSkinEdit_After")->text(), path("in/Intro.mp3"));

    fileName->setFocus();
    // Moves the cursor to the end so the typed " x" is appended to "%2".
    fileName->end(false);
    QTest::keyClicks(fileName, " x");
    // Right after typing, the preview is pending and "After" still shows the old target.
    EXPECT_TRUE(w.previewPending());
    EXPECT_EQ(w.control<QLineEdit>("DSSkinEdit_After")->text(), path("in/Intro.mp3"));
    // Gives the pause at most 10 s to pass and the preview to be rebuilt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.previewPending(); }, 10000));
    EXPECT_EQ(w.control<QLineEdit>("DSSkinEdit_After")->text(), path("in/Intro x.mp3"));
}

TEST_F(OrganizerWindowTest, EveryControlIsNamedAndReachable) {
    OrganizerWindow w;
    w.openSongs(*db, {});
    w.control<QLineEdit>("DSSkinEdit_RootFolder")->setText(path(""));
    w.show();
    // Every visible, focusable line edit, button or tree must have an accessible name and be
    // reachable with Tab. A failure prints the control's object name.
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (!c->isVisibleTo(&w) || c->focusPolicy() == Qt::NoFocus) continue;
        if (qobject_cast<QLineEdit*>(c) || qobject_cast<QPushButton*>(c) ||
            qobject_cast<QTreeWidget*>(c)) {
            EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();
            EXPECT_TRUE(c->focusPolicy() & Qt::TabFocus) << c->objectName().toStdString();
        }
    }
    EXPECT_EQ(w.control<QLabel>("DSSkinStdLabel_Progress")->text(),
              "点击“开始整理”按钮执行整理操作");
    // With no songs there is nothing to start.
    EXPECT_FALSE(w.control<QPushButton>("DSSkinButton_Apply")->isEnabled());
}

} // namespace
} // namespace velmora::corvenna
