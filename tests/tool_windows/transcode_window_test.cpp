// The converter's window: "确定" only with both code pages and a kind, a conversion on the worker
// thread with its closing counts, and the garbled-text finder with accepted repairs.
#include "transcode_window.h"

#include "core/journal.h"
#include "core/media_query.h"
#include "core/media_store.h"
#include "core/schema.h"
#include "fixtures_id3.h"
#include "fixtures_mpeg.h"
#include "shared/codepage.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace velmora::transcode_window {
namespace {

using namespace velmora::test;

class TranscodeWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        db = openMediaLibrary(dir.file("data"), &error);
        ASSERT_TRUE(db) << error;
    }
    // Encodes the title as code page 950 bytes in a legacy ID3v2.3 text frame followed by four
    // MPEG frames. The file is then read with code page 936, so the stored title stays garbled
    // until it is converted.
    QString addBig5Song(const std::string& name, const std::string& title) {
        const std::string bytes =
            id3v2Tag(3, id3v2Frame(3, "TIT2", legacyText(*encodeLegacy(title, 950)))) +
            mpegFrames(MpegFrameSpec{}, 4);
        auto m = getMediaInfo(dir.write(name, bytes), 936);
        EXPECT_TRUE(m && saveMediaToDB(*db, *m));
        return QString::fromStdString(m->FileID);
    }
    // Polls for at most 5 s while the run is going. The extra 20 ms lets events queued at the end
    // of the run be processed before the checks.
    void waitIdle(TranscodeWindow& w) {
        for (int i = 0; i < 500 && w.running(); ++i)
            QTest::qWait(10);
        QTest::qWait(20);
    }
    TempDir dir;
    std::unique_ptr<Database> db;
};

TEST_F(TranscodeWindowTest, ConvertsWhenEverythingIsChosen) {
    const QString id = addBig5Song("a.mp3", "張學友");
    TranscodeWindow w;
    w.openSongs(*db, {id}, 936);
    w.show();
    EXPECT_EQ(w.windowTitle(), "标签内码转换");
    auto* ok = w.control<QPushButton>("Button_OK");
    // OK stays disabled until a source, a target and a kind are all chosen; each click below adds
    // one of them.
    EXPECT_FALSE(ok->isEnabled());
    w.control<QRadioButton>("RadioGroup_Source_BIG5")->click();
    EXPECT_FALSE(ok->isEnabled());
    w.control<QRadioButton>("RadioGroup_Target_GB")->click();
    EXPECT_FALSE(ok->isEnabled());
    w.control<QCheckBox>("CheckBox_ID3v2")->click();
    // ASSERT is used because clicking a disabled button would do nothing.
    ASSERT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    waitIdle(w);
    EXPECT_EQ(w.control<QLabel>("Label_Status")->text(),
              "转换完毕：完成 1，未变 0，跳过 0，失败 0");
    // Converting Big5 to GB turns the traditional title into the simplified "张学友" in the library
    // row.
    EXPECT_EQ(getMediaInfoFromDB(*db, id.toLongLong())->Title, "张学友");
    // Recorded for "撤销上次操作".
    const auto op = lastUndoableOperation(*db);
    ASSERT_TRUE(op);
    EXPECT_EQ(journalOperation(*db, *op)->kind, JournalKind::Convert);
}

TEST_F(TranscodeWindowTest, DetectsAndRepairsAcceptedFields) {
    const QString a = addBig5Song("a.mp3", "張學友");
    const QString b = addBig5Song("b.mp3", "吻別");
    TranscodeWindow w;
    w.openSongs(*db, {a, b}, 936);
    w.show();
    QTest::mouseClick(w.control<QPushButton>("Button_Detect"), Qt::LeftButton);
    waitIdle(w);
    auto* found = w.control<QTreeWidget>("TreeWidget_Garbled");
    // Both songs' titles are reported as garbled, one row per song.
    ASSERT_EQ(found->topLevelItemCount(), 2);
    EXPECT_EQ(found->topLevelItem(0)->text(0), "a.mp3"); // the file, not its identifier
    EXPECT_EQ(found->topLevelItem(1)->text(0), "b.mp3");
    // Column 4 holds the repaired text and column 5 the code page it was detected in.
    EXPECT_EQ(found->topLevelItem(0)->text(4), "張學友");
    EXPECT_EQ(found->topLevelItem(0)->text(5), "BIG5");
    // With the second finding unchecked, only song a is repaired, and b's stored title stays
    // garbled.
    found->topLevelItem(1)->setCheckState(0, Qt::Unchecked); // not accepted
    QTest::mouseClick(w.control<QPushButton>("Button_Repair"), Qt::LeftButton);
    waitIdle(w);
    EXPECT_EQ(w.control<QLabel>("Label_Status")->text(),
              "修复完毕：完成 1，未变 0，跳过 0，失败 0");
    EXPECT_EQ(getMediaInfoFromDB(*db, a.toLongLong())->Title, "張學友");
    EXPECT_NE(getMediaInfoFromDB(*db, b.toLongLong())->Title, "吻別");
}

TEST_F(TranscodeWindowTest, EveryControlIsNamedAndReachable) {
    TranscodeWindow w;
    w.openSongs(*db, {}, 936);
    w.show();
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (!c->isVisibleTo(&w) || c->focusPolicy() == Qt::NoFocus) continue;
        // QAbstractButton covers push buttons, radio buttons and check boxes alike.
        if (qobject_cast<QAbstractButton*>(c) || qobject_cast<QTreeWidget*>(c)) {
            EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();
            EXPECT_TRUE(c->focusPolicy() & Qt::TabFocus) << c->objectName().toStdString();
        }
    }
}

} // namespace
} // namespace velmora::transcode_window
