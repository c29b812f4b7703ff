// The options dialog through its real widgets: what it shows, what OK hands back, what Cancel
// and the defaults button do, and that every control has a name and is reached by Tab.
#include "app/options_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

template <typename W> W* find(const OptionsDialog& d, const QString& name) {
    for (W* w : d.findChildren<W*>())
        if (w->accessibleName() == name) return w;
    ADD_FAILURE() << "no control named " << name.toStdString();
    return nullptr;
}

TEST(OptionsDialogTest, ShowsTheOptionsAndOkHandsBackTheEdits) {
    QTemporaryDir lyrics;
    TIniOptions in = TIniOptions::CreateDefaultOptions();
    in.ShowSearchTool = false;
    in.CodePage = 950;
    in.ID3v2TextEncoding = "Legacy";
    in.Item10 = 40;
    in.Item3 = 0;
    in.DBlClickOper = 1;
    in.LyricFolder = lyrics.path();
    in.AutoDownloadSite = 3;
    in.UpdateURL = "http://example.org/u.inf"; // not shown: kept as it was
    OptionsDialog dialog;
    dialog.load(in);

    EXPECT_FALSE(find<QCheckBox>(dialog, "显示音乐搜索工具栏")->isChecked());
    EXPECT_TRUE(find<QCheckBox>(dialog, "显示分类导航栏")->isChecked());
    EXPECT_EQ(find<QComboBox>(dialog, "旧标签代码页")->currentData().toInt(), 950);
    auto* encoding = find<QComboBox>(dialog, "ID3v2 文字编码");
    EXPECT_EQ(encoding->currentData().toString(), "Legacy");
    EXPECT_EQ(find<QListWidget>(dialog, "双击音乐时")->currentRow(), 1);

    // Untick "格式": OK writes width 0.
    dialog.showPage(OptionsDialog::ListPage);
    auto* columns = find<QListWidget>(dialog, "显示项目");
    auto* shown = find<QCheckBox>(dialog, "在列表中显示");
    auto* width = find<QSpinBox>(dialog, "显示宽度");
    columns->setCurrentRow(10);
    EXPECT_TRUE(shown->isChecked());
    EXPECT_EQ(width->value(), 40);
    shown->click();
    EXPECT_EQ(width->value(), 0);
    EXPECT_FALSE(width->isEnabled());
    // Tick "专辑", hidden at start: the spin box shows 0, and without a typed width it stays
    // hidden.
    columns->setCurrentRow(3);
    EXPECT_FALSE(shown->isChecked());
    shown->click();
    EXPECT_EQ(width->value(), 0);
    // "标题": a typed width is kept.
    columns->setCurrentRow(1);
    width->setValue(222);

    find<QCheckBox>(dialog, "显示音乐搜索工具栏")->click();
    auto* cp = find<QComboBox>(dialog, "旧标签代码页");
    cp->setCurrentIndex(cp->findData(932));
    encoding->setCurrentIndex(encoding->findData("UTF-16"));

    dialog.setFontChooser([](const QFont&) {
        QFont f("Serif", 14);
        f.setBold(true);
        f.setStrikeOut(true);
        return std::optional<QFont>(f);
    });
    dialog.setColorChooser([](const QColor&) { return std::optional<QColor>(QColor(0, 0, 255)); });
    find<QPushButton>(dialog, "字体设定")->click();
    find<QPushButton>(dialog, "背景设定")->click();

    const TIniOptions out = dialog.options();
    EXPECT_EQ(out.Item10, 0);
    EXPECT_EQ(out.Item3, 0);
    EXPECT_EQ(out.Item1, 222);
    EXPECT_EQ(out.Item0, in.Item0);
    EXPECT_TRUE(out.ShowSearchTool);
    EXPECT_EQ(out.CodePage, 932);
    EXPECT_EQ(out.ID3v2TextEncoding, "UTF-16");
    EXPECT_EQ(out.FontSize, 14);
    EXPECT_TRUE(out.FontBold);
    EXPECT_TRUE(out.FontStrikeOut);
    EXPECT_FALSE(out.FontItalic);
    EXPECT_EQ(out.BgColor, "FF0000"); // blue in the colour text's layout
    EXPECT_EQ(out.LyricFolder, lyrics.path());
    EXPECT_EQ(out.AutoDownloadSite, 3);
    EXPECT_EQ(out.DBlClickOper, 1);
    EXPECT_EQ(out.UpdateURL, in.UpdateURL);
}

TEST(OptionsDialogTest, DefaultsAndFolderRules) {
    TIniOptions in = TIniOptions::CreateDefaultOptions();
    in.ShowLyric = false;
    in.DBlClickOper = 9; // beyond the list: the first entry
    in.LyricFolder = "/no/such/folder/anywhere";
    in.SaveToFolder = true;
    OptionsDialog dialog;
    dialog.load(in);
    EXPECT_EQ(find<QListWidget>(dialog, "双击音乐时")->currentRow(), 0);
    EXPECT_EQ(dialog.options().LyricFolder, ""); // a folder that does not exist is stored empty

    auto* folder = find<QLineEdit>(dialog, "歌词文件夹");
    auto* save = find<QCheckBox>(dialog, "将已下载的歌词保存到歌词文件夹");
    folder->setText("   ");
    EXPECT_FALSE(save->isEnabled());
    folder->setText("/tmp");
    EXPECT_TRUE(save->isEnabled());

    // "恢复到默认设置" fills the controls only; the caller stores nothing unless OK.
    dialog.defaultButton()->click();
    EXPECT_TRUE(find<QCheckBox>(dialog, "显示歌词")->isChecked());
    EXPECT_EQ(dialog.options().Item4, TIniOptions::CreateDefaultOptions().Item4);
}

TEST(OptionsDialogTest, PluginEntriesNavigationNamesAndTab) {
    OptionsDialog dialog;
    dialog.addDoubleClickPluginEntry("编辑标签");
    TIniOptions in = TIniOptions::CreateDefaultOptions();
    in.DBlClickOper = 4;
    dialog.load(in);
    auto* list = find<QListWidget>(dialog, "双击音乐时");
    ASSERT_EQ(list->count(), 5);
    EXPECT_EQ(list->item(4)->text(), "编辑标签");
    EXPECT_EQ(list->currentRow(), 4);

    // "外观" has no page of its own: it shows its first child's.
    QTreeWidget* tree = dialog.navigation();
    tree->setCurrentItem(tree->topLevelItem(0));
    EXPECT_EQ(dialog.currentPage(), OptionsDialog::SystemPage);
    tree->setCurrentItem(tree->topLevelItem(2));
    EXPECT_EQ(dialog.currentPage(), OptionsDialog::LyricPage);
    dialog.showPage(OptionsDialog::LyricPanelPage);
    EXPECT_EQ(tree->currentItem()->text(0), "歌词面板");

    // Every control of every page has a name, and Tab reaches it when its page shows.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* stack = dialog.findChild<QStackedWidget*>();
    for (int page = 0; page < stack->count(); ++page) {
        dialog.showPage(static_cast<OptionsDialog::Page>(page));
        dialog.navigation()->setFocus();
        QSet<QWidget*> reached;
        for (int i = 0; i < 60; ++i) {
            reached.insert(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        for (QWidget* w : stack->widget(page)->findChildren<QWidget*>()) {
            if (!w->isVisible() || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus) continue;
            if (w->inherits("QAbstractSpinBox") == false && w->parent() &&
                w->parent()->inherits("QAbstractSpinBox"))
                continue; // the spin box's own line edit
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
            // A group of radio buttons is one Tab stop; arrow keys move inside it.
            auto* radio = qobject_cast<QRadioButton*>(w);
            bool hit = reached.contains(w);
            if (radio)
                for (QRadioButton* other : w->parentWidget()->findChildren<QRadioButton*>())
                    hit = hit || reached.contains(other);
            EXPECT_TRUE(hit) << w->accessibleName().toStdString();
        }
    }
}

} // namespace
} // namespace velmora::app
