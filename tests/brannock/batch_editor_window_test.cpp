// The batch editor window driven through its real widgets, on a real library and real files.
#include "batch_editor_window.h"

#include "core/halvorn.h"
#include "fixtures_library.h"
#include "shared/data_dir.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
using namespace velmora::test;
using velmora::brannock::BatchEditorWindow;

namespace {

// The argc and argv handed to QApplication are static because QApplication keeps references to
// them for its whole life, and the application is created only once per process.
void ensureApp() {
    static int argc = 1;
    static char name[] = "brannock_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

// Each test gets its own temp data dir and a media library opened in it.
class BatchEditor : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureApp();
        setDataDir(dir.path().string());
        db = openMediaLibrary(dir.file("data"));
        ASSERT_TRUE(db);
    }
    // Writes a tagged song file under m/, reads its media info, saves it to the library and
    // returns its FileID as text.
    QString store(const std::string& name, const std::string& title, const std::string& artist) {
        const std::string path = dir.write("m/" + name, songFile(title, artist, "Album"));
        auto info = getMediaInfo(path);
        EXPECT_TRUE(info && saveMediaToDB(*db, *info));
        return QString::fromStdString(info->FileID);
    }
    // "应用" works on a thread of its own: waits until its results are shown.
    static void waitIdle(BatchEditorWindow& w) {
        // At most 1000 waits of 5 ms, about 5 seconds, before the assertion fails on a run that is
        // still going.
        for (int i = 0; i < 1000 && w.running(); ++i)
            QTest::qWait(5);
        ASSERT_FALSE(w.running());
    }
    // Reads the file name the library recorded, which follows a rename only if the run stored it.
    std::string fileNameOf(const QString& id) {
        return getMediaInfoFromDB(*db, id.toLongLong())->FileName;
    }
    TempDir dir;
    std::unique_ptr<Database> db;
};

} // namespace

// The default preset "%1 - %2" turns artist "AC/DC" into "AC_DC - Intro.mp3". b and c would both
// become "Band - Outro.mp3", so b's status column says it is skipped.
TEST_F(BatchEditor, PresetsPreviewAndTheInvalidExpression) {
    const QString a = store("a.mp3", "Intro", "AC/DC"), b = store("b.mp3", "Outro", "Band");
    const QString c = store("c.mp3", "Outro", "Band"); // the same new name as b
    BatchEditorWindow w;
    w.setSongs(db.get(), {a, b, c}, 936);
    w.show();

    auto* presets = w.findChild<QComboBox*>("ComboBox_PreLoad");
    ASSERT_EQ(presets->count(), 7);
    EXPECT_EQ(presets->currentText(), "艺术家 - 标题");
    EXPECT_EQ(w.expressionEdit()->text(), "%1 - %2");
    QTreeWidget* list = w.renameList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->headerItem()->text(0), "当前文件名");
    EXPECT_EQ(list->headerItem()->text(1), "修改后文件名");
    EXPECT_EQ(list->topLevelItem(0)->text(1), "AC_DC - Intro.mp3");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "跳过：与另一首歌曲的新文件名相同");

    // setCurrentIndex does not emit activated in Qt, so the test emits it the way a user's choice
    // would.
    presets->setCurrentIndex(2);
    emit presets->activated(2);
    EXPECT_EQ(w.expressionEdit()->text(), "%3.%2");

    // A placeholder button replaces the selected text.
    w.expressionEdit()->setText("%2 [x]");
    // Selecting the one character "x" at index 4 lets the placeholder button put %1 in its place.
    w.expressionEdit()->setSelection(4, 1);
    w.findChild<QPushButton*>("Button_Placeholder1")->click();
    EXPECT_EQ(w.expressionEdit()->text(), "%2 [%1]");

    // A repeated placeholder makes the expression invalid, which disables renaming and shows the
    // error in the summary.
    w.expressionEdit()->setText("%1 - %1");
    EXPECT_FALSE(w.applyRenameButton()->isEnabled());
    EXPECT_EQ(w.summary()->text(), "表达式不正确，请重新输入,！");
    w.expressionEdit()->setText("%1 - %2");
    EXPECT_TRUE(w.applyRenameButton()->isEnabled());

    // The tag job's choice is offered only on the tag page.
    EXPECT_FALSE(w.fullNameButton()->isEnabled());
    w.pages()->setCurrentIndex(1);
    EXPECT_TRUE(w.fullNameButton()->isEnabled());
}

// Only a gets a new name, "Band - Intro.mp3". b and c both map to "X - Same.mp3" and are skipped,
// which gives 1 done, 0 unchanged, 2 skipped and 0 failed.
TEST_F(BatchEditor, ApplyRenamesAndReportsTheCounts) {
    const QString a = store("a.mp3", "Intro", "Band"), b = store("b.mp3", "Same", "X");
    const QString c = store("c.mp3", "Same", "X");
    BatchEditorWindow w;
    w.setSongs(db.get(), {a, b, c}, 936);
    w.show();
    w.applyRenameButton()->click();
    // At work: the page and the expression are locked, "关闭" stops instead of closing.
    EXPECT_TRUE(w.running());
    EXPECT_FALSE(w.pages()->isEnabled());
    EXPECT_FALSE(w.expressionEdit()->isEnabled());
    EXPECT_EQ(w.closeButton()->text(), "停止");
    EXPECT_EQ(w.closeButton()->accessibleName(), "停止");
    // While a run is going, reject only asks it to stop and leaves the window open.
    w.reject(); // Esc: asks the run to stop, the window stays
    EXPECT_TRUE(w.isVisible());
    waitIdle(w);
    EXPECT_EQ(w.closeButton()->text(), "关闭");
    EXPECT_TRUE(w.pages()->isEnabled());
    // The stop came before or after the only song that moves: either way it is told.
    if (fileNameOf(a) == "a.mp3") {
        EXPECT_EQ(w.renameList()->topLevelItem(0)->text(2), "跳过：已停止");
        w.applyRenameButton()->click();
        waitIdle(w);
    }
    EXPECT_EQ(w.progressBar()->value(), w.progressBar()->maximum());
    EXPECT_EQ(fileNameOf(a), "Band - Intro.mp3");
    EXPECT_TRUE(std::filesystem::exists(dir.file("m/Band - Intro.mp3")));
    EXPECT_EQ(fileNameOf(b), "b.mp3");
    EXPECT_TRUE(w.summary()->text().startsWith("完成 1，不变 0，跳过 2，失败 0"))
        << w.summary()->text().toStdString();
    EXPECT_EQ(w.renameList()->topLevelItem(0)->text(2), "已完成");
    // Again: nothing left to do for the first song.
    w.applyRenameButton()->click();
    waitIdle(w);
    EXPECT_TRUE(w.summary()->text().startsWith("完成 0，不变 1"))
        << w.summary()->text().toStdString();
}

// "Band - Song.mp3" fits the default pattern, so its tags read artist Band and title Song. "x.mp3"
// has no match and an empty artist, so it is skipped both when tags are written and when it is
// renamed.
TEST_F(BatchEditor, NamesFileAndTagsFromNames) {
    const QString a = store("Band - Song.mp3", "old", "old"), b = store("x.mp3", "keep", "");
    BatchEditorWindow w;
    w.setSongs(db.get(), {a, b}, 936);
    // "%1 - %2" without an artist would leave "- keep.mp3": the row is skipped and says why.
    EXPECT_EQ(w.renameList()->topLevelItem(1)->text(1), "");
    EXPECT_EQ(w.renameList()->topLevelItem(1)->text(2), "跳过：艺术家为空");
    w.pages()->setCurrentIndex(1);
    w.fileList()->setCurrentRow(0);
    EXPECT_EQ(w.fieldLabel(fileops::kArtist)->text(), "Band");
    EXPECT_EQ(w.fieldLabel(fileops::kTitle)->text(), "Song");
    w.fileList()->setCurrentRow(1);
    EXPECT_EQ(w.fieldLabel(fileops::kArtist)->text(), ""); // no match: empty labels

    w.kindBox(1)->setChecked(true); // ID3v2
    w.applyTagsButton()->click();
    waitIdle(w);
    EXPECT_EQ(getMediaInfo(dir.file("m/Band - Song.mp3"))->ID3v2.Title, "Song");
    EXPECT_EQ(getMediaInfo(dir.file("m/x.mp3"))->ID3v2.Title, "keep"); // skipped, unwritten
    EXPECT_TRUE(w.summary()->text().startsWith("完成 1，不变 0，跳过 1"))
        << w.summary()->text().toStdString();

    // A names file with a UTF-8 byte order mark and a CRLF line ending gives the first song "new
    // one.mp3" with neither mark nor CR. The second song has no line and keeps its name.
    writeFile(dir.file("names.txt"), "\xEF\xBB\xBFnew one\r\n");
    ASSERT_TRUE(w.loadNamesFile(QString::fromStdString(dir.file("names.txt"))));
    EXPECT_EQ(w.renameList()->topLevelItem(0)->text(1), "new one.mp3");
    EXPECT_EQ(w.renameList()->topLevelItem(1)->text(1), ""); // keeps its name
    w.applyRenameButton()->click();
    waitIdle(w);
    EXPECT_EQ(fileNameOf(a), "new one.mp3");
    EXPECT_EQ(fileNameOf(b), "x.mp3");
}

// On both pages, every visible widget that takes tab focus, apart from tab bars and the children
// of scroll areas, must have an accessible name and be in the window's focus chain. Each page
// needs at least 14 such widgets.
TEST_F(BatchEditor, EveryControlIsNamedAndReachedByTab) {
    BatchEditorWindow w;
    w.setSongs(db.get(), {}, 936);
    w.show();
    QApplication::setActiveWindow(&w);
    for (int page : {0, 1}) {
        w.pages()->setCurrentIndex(page);
        QList<QWidget*> focusable;
        for (QWidget* child : w.findChildren<QWidget*>())
            if (child->focusPolicy() & Qt::TabFocus && child->isVisibleTo(&w) &&
                !child->inherits("QTabBar") &&
                !child->parentWidget()->inherits("QAbstractScrollArea"))
                focusable << child;
        ASSERT_GE(focusable.size(), 14);
        QList<QWidget*> chain;
        // The focus chain is circular, so the walk stops when it gets back to the window.
        for (QWidget* x = w.nextInFocusChain(); x != &w; x = x->nextInFocusChain())
            chain << x;
        for (QWidget* child : focusable) {
            EXPECT_FALSE(child->accessibleName().isEmpty()) << child->metaObject()->className();
            EXPECT_TRUE(chain.contains(child)) << child->accessibleName().toStdString();
        }
    }
}
