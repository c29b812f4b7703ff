// The tag editor's window under the offscreen platform: what is enabled, and that the controls
// reach the model (the model's own tests cover the rules). Also the real plug-in through the host.
#include "tag_editor_fixture.h"

#include "app/plugin_host.h"
#include "plugins/tessaly/tag_editor_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

namespace velmora::tessaly {
namespace {

using test::TagEditorTest;
namespace fs = std::filesystem;

// Adds one editor window per test on top of the scratch library. Messages the window would show
// are collected in `messages` instead of being shown, so tests can check their text without
// blocking on a dialog.
class TagEditorWindowTest : public TagEditorTest {
  protected:
    void SetUp() override {
        TagEditorTest::SetUp();
        // Replaces the window's message callback. Each text is appended, so a test expecting one
        // message can check for a size of 1 after a click.
        window.inform = [this](QWidget*, const QString& text) { messages << text; };
    }
    // Looks a control up by object name through the window. A missing name is reported as a test
    // failure that names the control, but the null is still returned to the caller.
    template <typename T> T* get(const QString& name) {
        T* c = window.control<T>(name);
        EXPECT_NE(c, nullptr) << name.toStdString();
        return c;
    }
    void click(const QString& name) { get<QAbstractButton>(name)->click(); }
    // Visibility is asked of the tab control for the page's index, so a page counts as shown only
    // when its tab is visible in PageControl_Tag.
    bool tabShown(const QString& name) {
        auto* tabs = get<QTabWidget>("PageControl_Tag");
        return tabs->isTabVisible(tabs->indexOf(get<QWidget>(name)));
    }

    TagEditorWindow window;
    QStringList messages;
};

TEST_F(TagEditorWindowTest, EnablingFollowsTheFileAndTheUseBoxes) {
    // The MP3 carries ID3v2 and ID3v1 but no APE tag. The APE tab is shown, but its use box starts
    // unchecked and its panel disabled.
    window.openSong(*db, add("a.mp3", test::mp3With(true, false, true)), 936);
    EXPECT_EQ(get<QLineEdit>("Edit_FileName")->text().toStdString(), pathOf("a.mp3"));
    EXPECT_TRUE(get<QPushButton>("Button_Update")->isEnabled());
    EXPECT_TRUE(tabShown("TabSheet_v1") && tabShown("TabSheet_APE") && tabShown("TabSheet_Cus"));
    EXPECT_FALSE(tabShown("TabSheet_WMA"));
    EXPECT_FALSE(get<QCheckBox>("CheckBox_UseWMA")->isEnabled());
    EXPECT_TRUE(get<QCheckBox>("CheckBox_UseV1")->isChecked());
    EXPECT_FALSE(get<QCheckBox>("CheckBox_UseAPE")->isChecked());
    EXPECT_FALSE(get<QWidget>("Panel_APE")->isEnabled());
    EXPECT_EQ(get<QComboBox>("ComboBox_v1Genre")->currentText(), "Blues");
    // 149 entries are the empty item at position 0 plus 148 genres, which puts genre 0 (Blues) at
    // position 1.
    EXPECT_EQ(get<QComboBox>("ComboBox_v1Genre")->count(), 149);
    EXPECT_EQ(get<QLabel>("Label_Fact5")->text(), "128 kbit");

    // Unchecking the ID3v1 box disables its panel. The second click restores it so the copy steps
    // below can fill the ID3v1 fields.
    get<QCheckBox>("CheckBox_UseV1")->click();
    EXPECT_FALSE(get<QWidget>("Panel_v1")->isEnabled());
    get<QCheckBox>("CheckBox_UseV1")->click();

    // A typed edit goes through the copy button, cut to the ID3v1 limit.
    get<QLineEdit>("Edit_v2Title")->setText(QString("七").repeated(40));
    // Copying from ID3v2 to APE checks the APE box and enables its panel. APE keeps all 40
    // characters.
    click("Button_v2ToAPE");
    EXPECT_TRUE(get<QCheckBox>("CheckBox_UseAPE")->isChecked());
    EXPECT_TRUE(get<QWidget>("Panel_APE")->isEnabled());
    EXPECT_EQ(get<QLineEdit>("Edit_APETitle")->text(), QString("七").repeated(40));
    // On from APE to ID3v1 the title is cut to 15 characters: each 七 takes 2 bytes in code page
    // 936, so 15 fill the 30-byte field.
    click("Button_APETov1");
    EXPECT_EQ(get<QLineEdit>("Edit_v1Title")->text(), QString("七").repeated(15));
    // Typing cannot pass the limit either.
    QString sixteen = QString("七").repeated(16);
    // validate takes the cursor position by reference. Sixteen characters would be 32 bytes, over
    // the 30-byte field.
    int pos = 0;
    EXPECT_EQ(get<QLineEdit>("Edit_v1Title")->validator()->validate(sixteen, pos),
              QValidator::Invalid);

    // "撤销改变" brings back the file's values.
    click("Button_Undo");
    // Both the typed title and the APE box checked by the copy return to their loaded state.
    EXPECT_EQ(get<QLineEdit>("Edit_v2Title")->text(), "七里香");
    EXPECT_FALSE(get<QCheckBox>("CheckBox_UseAPE")->isChecked());

    // A song that cannot be read: everything off.
    window.openSong(*db, 999, 936);
    // Unknown id 999 puts the no-file text in the file line and leaves the save button and the
    // ID3v1 box off and unchecked.
    EXPECT_EQ(get<QLineEdit>("Edit_FileName")->text(), "文件不存在");
    EXPECT_FALSE(get<QPushButton>("Button_Update")->isEnabled());
    EXPECT_FALSE(get<QCheckBox>("CheckBox_UseV1")->isEnabled());
    EXPECT_FALSE(get<QCheckBox>("CheckBox_UseV1")->isChecked());
}

TEST_F(TagEditorWindowTest, ExpressionPanelWiring) {
    window.openSong(*db, add("Singer - Song.mp3", test::mp3With(true, false, true)), 936);
    // The expression panel starts hidden. The toggle button shows it and switches its caption to
    // the hide text.
    EXPECT_TRUE(get<QWidget>("Panel_Adv")->isHidden());
    click("Button_ViewAdv");
    EXPECT_FALSE(get<QWidget>("Panel_Adv")->isHidden());
    EXPECT_EQ(get<QPushButton>("Button_ViewAdv")->text(), "隐藏高级选项");
    // Open, it fits a small screen: the content scrolls and 更新 stays inside the window.
    window.show();
    QApplication::processEvents();
    // The window is shown and events are processed before geometry is measured. Its frame must fit
    // within the screen's available height.
    EXPECT_LE(window.frameGeometry().height(), window.screen()->availableGeometry().height());
    EXPECT_TRUE(window.rect().contains(get<QPushButton>("Button_Update")->geometry()));
    // Defaults are the first preset's expression and the file-name-only source.
    EXPECT_EQ(get<QLineEdit>("Edit_Express")->text(), "%1 - %2");
    EXPECT_TRUE(get<QRadioButton>("RadioButton_FileName")->isChecked());

    auto* preset = get<QComboBox>("ComboBox_PreLoad");
    ASSERT_EQ(preset->count(), 7);
    // activated is emitted directly, as a user's choice would emit it, because setting
    // currentIndex alone does not emit it. Preset 1 replaces the expression text.
    preset->activated(1);
    EXPECT_EQ(get<QLineEdit>("Edit_Express")->text(), "%2 (%1)");
    get<QLineEdit>("Edit_Express")->setText("x - ");
    // The artist button appends %1 after the text already in the field.
    click("SpeedButton_Artist");
    EXPECT_EQ(get<QLineEdit>("Edit_Express")->text(), "x - %1");

    // A leading * fails the pattern check. The window reports the error through inform and selects
    // the whole expression for retyping.
    get<QLineEdit>("Edit_Express")->setText("*%1");
    click("DSSkinButton_Preview");
    EXPECT_EQ(messages, QStringList{"表达式不正确，请重新输入,！"});
    EXPECT_EQ(get<QLineEdit>("Edit_Express")->selectedText(), "*%1");

    get<QLineEdit>("Edit_Express")->setText("%1 - %2");
    // Preview parses the file name "Singer - Song" into the labels only. OK then writes into the
    // checked pages, here both ID3v2 and ID3v1.
    click("DSSkinButton_Preview");
    EXPECT_EQ(get<QLabel>("Label_Preview1")->text(), "Singer");
    EXPECT_EQ(get<QLabel>("Label_Preview2")->text(), "Song");
    click("SpeedButton_OK");
    EXPECT_EQ(get<QLineEdit>("Edit_v2Artist")->text(), "Singer");
    EXPECT_EQ(get<QLineEdit>("Edit_v1Title")->text(), "Song");
}

TEST_F(TagEditorWindowTest, UpdateSavesAndClosesOrSaysWhyAndStays) {
    const auto id = add("a.mp3", test::mp3With(true, false, true));
    window.openSong(*db, id, 936);
    get<QLineEdit>("Edit_v2Title")->setText("新标题");
    // A read-only file makes the save fail. One message starts with the save-failed text, the
    // window stays open and the row keeps the old title.
    ASSERT_EQ(::chmod(pathOf("a.mp3").c_str(), 0444), 0);
    window.show();
    click("Button_Update");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("保存标签失败：")) << messages[0].toStdString();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(column(id, "SongName"), "七里香");

    // With write access back, the same click saves, accepts and hides the dialog, and the row
    // takes the new title.
    ASSERT_EQ(::chmod(pathOf("a.mp3").c_str(), 0644), 0);
    click("Button_Update");
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(column(id, "SongName"), "新标题");
}

TEST_F(TagEditorWindowTest, AFlacFileShowsItsVorbisPageOnly) {
    test::FlacSpec spec;
    // REPLAYGAIN has no control in the window but must still be in the file's bytes after the
    // save. Track and total are shown joined as 3/12.
    spec.comments = {"TITLE=晴天", "TRACKNUMBER=3", "TRACKTOTAL=12", "DATE=2003-07-31",
                     "REPLAYGAIN_TRACK_GAIN=-2.0"};
    const auto id = add("a.flac", test::flacFile(spec));
    window.openSong(*db, id, 936);
    // A FLAC file gets only the Vorbis and custom pages; the ID3 and MP4 tabs and the MP4 use box
    // stay hidden.
    EXPECT_TRUE(tabShown("TabSheet_Vorbis") && tabShown("TabSheet_Cus"));
    EXPECT_FALSE(tabShown("TabSheet_v1") || tabShown("TabSheet_v2") || tabShown("TabSheet_MP4"));
    EXPECT_FALSE(get<QCheckBox>("CheckBox_UseMP4")->isVisible());
    EXPECT_EQ(get<QLineEdit>("Edit_VorbisTitle")->text(), "晴天");
    EXPECT_EQ(get<QLineEdit>("Edit_VorbisTrack")->text(), "3/12");
    EXPECT_EQ(get<QLineEdit>("Edit_VorbisYear")->text(), "2003-07-31");
    get<QLineEdit>("Edit_VorbisTitle")->setText("七里香");
    get<QLineEdit>("Edit_VorbisDisc")->setText("1/2");
    get<QLineEdit>("Edit_VorbisAlbumArtist")->setText("周杰伦");
    window.show();
    click("Button_Update");
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    const auto m = getMediaInfo(pathOf("a.flac"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->VorbisComment.Title, "七里香");
    // Fields left untouched, the track and the year, are written back unchanged.
    EXPECT_EQ(m->VorbisComment.Track, "3/12");
    EXPECT_EQ(m->VorbisComment.Disc, "1/2");
    EXPECT_EQ(m->VorbisComment.AlbumArtist, "周杰伦");
    EXPECT_EQ(m->VorbisComment.Year, "2003-07-31");
    EXPECT_NE(test::readFile(pathOf("a.flac")).find("REPLAYGAIN_TRACK_GAIN=-2.0"),
              std::string::npos);
    EXPECT_EQ(column(id, "SongName"), "七里香");
}

TEST_F(TagEditorWindowTest, EveryControlHasANameAndTakesFocus) {
    window.openSong(*db, add("a.mp3", test::mp3With(true, false, true)), 936);
    // Buttons, line edits, combo boxes and plain text edits count as controls. Skipped are the
    // ones inside a line edit or combo box and Qt's own qt_-named helpers. Every other control
    // must have an accessible name and accept tab focus.
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                             qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w);
        if (!control || w->parent() == nullptr || qobject_cast<QLineEdit*>(w->parent()) ||
            qobject_cast<QComboBox*>(w->parent()) || w->objectName().startsWith("qt_"))
            continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
        EXPECT_TRUE(w->focusPolicy() & Qt::TabFocus) << w->objectName().toStdString();
    }
}

TEST_F(TagEditorWindowTest, TheRealPluginFolderLoadsBesideJunk) {
    // The plug-ins this build made, plus what must be skipped.
    test::TempDir folder;
    std::size_t real = 0;
    // Copies each .so in the build's plugin folder and counts them. Then three entries the driver
    // must skip are added: 1000 bytes of junk, the no_execute plug-in, and a directory named like
    // a library.
    for (const auto& e : fs::directory_iterator(fs::path(VELMORA_BINARY_DIR) / "plugin"))
        if (e.path().extension() == ".so") {
            fs::copy_file(e.path(), folder.path() / e.path().filename());
            ++real;
        }
    folder.write("junk.so", std::string(1000, 'x'));
    fs::copy_file(fs::path(TEST_PLUGIN_DIR) / "no_execute.so", folder.path() / "no_execute.so");
    fs::create_directory(folder.path() / "x.so");
    app::TPluginDriver driver;
    QWidget mainWindow;
    driver.Load({folder.path().string()}, &mainWindow, {});
    ASSERT_EQ(driver.plugins().size(), real);
    EXPECT_EQ(driver.skipped().size(), 3u);
    const app::TPlugInType* tessaly = nullptr;
    for (const auto& p : driver.plugins())
        if (p->fileName() == "tessaly.so") tessaly = p.get();
    ASSERT_NE(tessaly, nullptr);
    EXPECT_EQ(tessaly->menuCaption(), "标签编辑器(&G)...");
    EXPECT_EQ(tessaly->menuTag(), -103);
    EXPECT_EQ(tessaly->shortCut(), "");
    EXPECT_EQ(driver.dblClickCaptions(), QStringList{"标签编辑器"});

    // A run shows the editor on the first song of the selection, modally.
    const auto id = add("a.mp3", test::mp3With(true, false, true));
    QString shownFile;
    // Execute blocks in the modal editor, so the check is queued with a zero-delay timer that runs
    // inside the dialog's event loop, reads the file line and cancels. If no modal is active,
    // shownFile stays empty and the path check below fails.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        shownFile = modal->findChild<QLineEdit*>("Edit_FileName")->text();
        modal->findChild<QPushButton*>("Button_Cancel")->click();
    });
    // 12345 is not a stored song. The editor opens the first id, and the selection list still
    // holds both entries afterwards.
    QStringList selection{QString::number(id), "12345"};
    // Execute reports true even though the dialog was cancelled.
    EXPECT_TRUE(tessaly->Execute(db.get(), "default", selection, {}));
    EXPECT_EQ(shownFile.toStdString(), pathOf("a.mp3"));
    EXPECT_EQ(selection.size(), 2);
}

} // namespace
} // namespace velmora::tessaly
