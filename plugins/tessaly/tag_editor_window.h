// The tag editor's window ("标签编辑器"): the file line, the lyric association, the use boxes, the
// stream facts, five pages of fields with copy buttons, the file-name expression panel, and the
// buttons "更新 (&U)", "取消 (&C)" and "撤销改变". Its logic is the model's; the window shows it.
#pragma once

#include "tageditor/tag_editor_model.h"

#include <QDialog>

#include <array>
#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QWidget;
class QAction;
class QFrame;
class QVBoxLayout;

namespace velmora::tessaly {

class TagEditorWindow : public QDialog {
    Q_OBJECT
  public:
    explicit TagEditorWindow(QWidget* parent = nullptr);
    ~TagEditorWindow() override;

    // Loads the song (the first line of the host's selection) into the window.
    void openSong(Database& library, std::int64_t mediaId, int codePage);

    // Replaceable for tests: the information message box and the lyric file dialog.
    std::function<void(QWidget*, const QString&)> inform;
    std::function<QString(QWidget*, const QString& startDir)> chooseLyricFile;

    tageditor::TagEditorModel* model() { return model_.get(); }

    // The controls by their names ("Edit_v1Title", "CheckBox_UseV1", "Button_v2ToAPE", ...).
    template <typename T> T* control(const QString& name) const { return findChild<T*>(name); }

  private:
    struct PageWidgets {
        QWidget* tab = nullptr;
        QWidget* panel = nullptr;
        QCheckBox* use = nullptr;
        std::map<tageditor::Field, QLineEdit*> edits;
        QComboBox* genre = nullptr;
        QPlainTextEdit* comment = nullptr;
        std::map<tageditor::Page, QPushButton*> copies;
    };

    void buildFileLine(QWidget* parent, QVBoxLayout* layout);
    QWidget* buildAdvancedPanel();
    QWidget* buildUseBoxes();
    QWidget* buildFacts();
    QWidget* buildPage(tageditor::Page p);

    void loadTags();
    void pullFromModel();
    Result pushToModel();
    void applyUseBoxes();
    void copyTag(tageditor::Page from, tageditor::Page to);
    bool checkPattern();
    void preview();
    void applyFileName();
    void insertPlaceholder(const QString& placeholder);
    void toggleAdvanced();
    // Sizes the window to its content, no taller than the screen (the content then scrolls).
    void fitToScreen();
    void updateLyricMenu();
    void save();
    tageditor::NameSource nameSource() const;
    PageWidgets& widgets(tageditor::Page p) { return pages_[static_cast<std::size_t>(p)]; }

    std::unique_ptr<tageditor::TagEditorModel> model_;
    Database* library_ = nullptr;
    std::int64_t mediaId_ = 0;
    int codePage_ = 936;

    QLineEdit* fileName_ = nullptr;
    QToolButton* setLyric_ = nullptr;
    QAction* lyricSet_ = nullptr;
    QAction* lyricDel_ = nullptr;
    QPushButton* viewAdv_ = nullptr;
    QFrame* panelAdv_ = nullptr;
    QLineEdit* express_ = nullptr;
    QComboBox* preload_ = nullptr;
    QRadioButton* fullPath_ = nullptr;
    QRadioButton* nameOnly_ = nullptr;
    std::array<QLabel*, 6> previewValues_{};
    std::array<QLabel*, 8> facts_{};
    QTabWidget* tabs_ = nullptr;
    std::array<PageWidgets, tageditor::kPages.size()> pages_;
    QPushButton* update_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* undo_ = nullptr;
    QWidget* content_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

} // namespace velmora::tessaly
