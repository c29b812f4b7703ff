// The options dialog "选项": five pages chosen from a navigation tree, working on a copy of the
// options. Only "确定" hands the edited copy back (`options()`); the main window then stores it,
// writes the options file and applies it again.
#pragma once

#include "options.h"

#include <QColor>
#include <QDialog>
#include <QFont>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QGroupBox;

namespace velmora::app {

class MainWindow;

class OptionsDialog : public QDialog {
    Q_OBJECT
  public:
    enum Page {
        SystemPage = 0,
        ListPage = 1,
        LyricPanelPage = 2,
        OperationPage = 3,
        LyricPage = 4
    };

    explicit OptionsDialog(QWidget* parent = nullptr);

    // Fills every page from `options` (the main window passes its options with the current view
    // state copied in). Nothing is stored until "确定".
    void load(const TIniOptions& options);
    // The options as the dialog holds them: the copy given to `load` with every shown field
    // taken from the controls.
    TIniOptions options() const;

    void showPage(Page page);
    Page currentPage() const;

    // Entries after the four built-in double-click operations, one per double-click plug-in, in
    // the plug-in host's order (entry 4 + n runs plug-in n).
    void setDoubleClickPluginEntries(const QStringList& captions);
    void addDoubleClickPluginEntry(const QString& caption);

    // Dialog hooks (tests replace them; the defaults open the standard dialogs).
    using FontChooser = std::function<std::optional<QFont>(const QFont& current)>;
    using ColorChooser = std::function<std::optional<QColor>(const QColor& current)>;
    using FolderChooser = std::function<QString(const QString& start)>;
    void setFontChooser(FontChooser f) { chooseFont_ = std::move(f); }
    void setColorChooser(ColorChooser f) { chooseColor_ = std::move(f); }
    void setFolderChooser(FolderChooser f) { chooseFolder_ = std::move(f); }

    // The controls, by the names a listener hears (for tests and the screenshot tool).
    QTreeWidget* navigation() const { return tree_; }
    QPushButton* defaultButton() const { return defaultButton_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

  private:
    QWidget* buildSystemPage();
    QWidget* buildListPage();
    QWidget* buildLyricPanelPage();
    QWidget* buildOperationPage();
    QWidget* buildLyricPage();
    void fill(const TIniOptions& options);
    void columnSelected();
    void shownToggled(bool checked);
    void widthEdited(int value);
    void updatePreview();
    void updateSaveEnabled();

    TIniOptions base_;
    QTreeWidget* tree_;
    QStackedWidget* pages_;
    QPushButton *defaultButton_, *okButton_, *cancelButton_;
    QPushButton *fontButton_, *backgroundButton_, *browseButton_;
    // Page 0
    QCheckBox *showCategory_, *showPreview_, *showSearch_, *showLyric_, *saveLog_, *onTop_,
        *toTray_;
    QComboBox* codePage_;
    QComboBox* id3v2Encoding_;
    // Page 1: the column list and its two parallel lists (width, shown)
    QListWidget* columns_;
    QGroupBox* columnGroup_;
    QCheckBox* columnShown_;
    QLabel *widthLabel_, *pixelLabel_;
    QSpinBox* width_;
    std::array<int, kListColumnCount> widths_{};
    std::array<bool, kListColumnCount> shown_{};
    bool settingWidth_ = false;
    QCheckBox* largeNotice_;
    QSpinBox* largeThreshold_;
    // Page 2
    QLabel* preview_;
    QFont previewFont_;
    QColor previewColor_, previewBackground_;
    // Page 3
    QListWidget* doubleClick_;
    QStringList pluginEntries_;
    QCheckBox* acceptDrag_;
    // Page 4
    QLineEdit* lyricFolder_;
    QButtonGroup* downloadSite_;
    QCheckBox* saveToFolder_;

    FontChooser chooseFont_;
    ColorChooser chooseColor_;
    FolderChooser chooseFolder_;
};

// Makes "选项(&O)..." and the lyric panel open the dialog (one line of installExtensions).
OptionsDialog* installOptionsDialog(MainWindow& window);

} // namespace velmora::app
