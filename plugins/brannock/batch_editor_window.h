// The batch editor's window: new file names from an expression or a names file, and tag
// fields from file names, for the songs selected in the program. The work itself is done by
// the widget-free batch model (src/batchedit), which larvessa-cli shares.
#pragma once

#include "batchedit/batch_rename.h"
#include "batchedit/tags_from_name.h"
#include "plugins/frame/library_worker.h"

#include <QDialog>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace velmora::brannock {

class BatchEditorWindow : public QDialog {
    Q_OBJECT
  public:
    explicit BatchEditorWindow(QWidget* parent = nullptr);
    ~BatchEditorWindow() override;

    // Loads the selected songs (identifiers in list order) and fills both pages.
    void setSongs(Database* library, const QStringList& selection, int codePage);

    // The presets, in their order: name and expression.
    static const std::vector<std::pair<QString, QString>>& presets();

    // Reads a names file into the new-name column (what "从文件命名" does after its dialog).
    bool loadNamesFile(const QString& path);

    QLineEdit* expressionEdit() const { return expression_; }
    QTreeWidget* renameList() const { return renameList_; }
    QListWidget* fileList() const { return fileList_; }
    QTabWidget* pages() const { return pages_; }
    QPushButton* applyRenameButton() const { return applyRename_; }
    QPushButton* applyTagsButton() const { return applyTags_; }
    QLabel* summary() const { return summary_; }
    QLabel* fieldLabel(int placeholder) const { return fields_[placeholder]; }
    QCheckBox* kindBox(int i) const { return kinds_[i]; }
    QRadioButton* fullNameButton() const { return fullName_; }
    QProgressBar* progressBar() const { return gauge_; }
    // "关闭", which reads "停止" while "应用" is at work.
    QPushButton* closeButton() const { return close_; }

    // "应用" works on a thread of its own; true until its results are shown.
    bool running() const { return worker_.running(); }

  public slots:
    // Stops a running "应用" (after the song at hand) instead of closing.
    void reject() override;

  private:
    void refresh();
    void refreshNames();
    void refreshFields();
    bool checkExpression();
    void insertPlaceholder(const QString& placeholder);
    void chooseNamesFile();
    void applyRenames();
    void applyTags();
    void showSummary(const batch::RunCounts& counts);
    void pageChanged();
    // Runs `work` on the worker thread, over a connection of its own to the library (the
    // program goes on using its own), with the run's control; `done` back on this one, with
    // runError_ set when the library could not be opened (and `work` was not run).
    void startWork(std::function<void(Database&, const batch::RunControl&)> work,
                   std::function<void()> done);
    void stopWork();
    void updateStates();

    Database* library_ = nullptr;
    int codePage_ = 936;
    std::vector<batch::Song> songs_;
    std::vector<batch::RenameRow> plan_;
    std::vector<std::string> names_; // lines of a names file; empty: the expression names
    bool useNames_ = false;

    QComboBox* presets_;
    QLineEdit* expression_;
    QRadioButton* nameOnly_;
    QRadioButton* fullName_;
    QTabWidget* pages_;
    QTreeWidget* renameList_;
    QPushButton* fromFile_;
    QPushButton* applyRename_;
    QListWidget* fileList_;
    std::array<QLabel*, 6> fields_{};
    std::array<QCheckBox*, 7> kinds_{};
    QPushButton* applyTags_;
    QLabel* summary_;
    QProgressBar* gauge_;
    QPushButton* close_;
    std::vector<QWidget*> lockedWhileBusy_;

    LibraryWorker worker_{this};
    std::string runError_;
};

// The reason of a row in the window's language.
QString reasonText(const std::string& reason);

} // namespace velmora::brannock
