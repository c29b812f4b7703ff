// The organizer's window ("音乐文件整理工具"): root folder, the chain of folder levels, the file
// name pattern, a before/after preview of every song (collisions and skips shown), and
// "开始整理"/"停止整理" with progress. The plan and the run are the organizer model's; the window
// only shows them.
#pragma once

#include "organizer/organize_run.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmora::corvenna {

class NameEditor;

class OrganizerWindow : public QDialog {
    Q_OBJECT
  public:
    explicit OrganizerWindow(QWidget* parent = nullptr);
    ~OrganizerWindow() override;

    // Loads the songs of the host's selection (decimal identifiers) from the library.
    void openSongs(Database& library, const QStringList& ids, int legacyCodePage = 936);

    // Replaceable for tests: the folder dialog and the name window.
    std::function<QString(QWidget*)> chooseFolder;
    std::function<std::optional<QString>(const QString&)> editName;
    // Called before each move (the undo journal); false skips the song.
    std::function<bool(const organizer::PlannedMove&)> beforeMove;

    bool running() const { return running_; }
    const organizer::OrganizeCounts& counts() const { return run_->counts(); }
    const std::vector<organizer::PlannedMove>& plan() const { return plan_; }
    organizer::TZnCopy& engine() { return *engine_; }
    template <typename T> T* control(const QString& name) const { return findChild<T*>(name); }
    // True while typed text waits for its pause before the preview is built again.
    bool previewPending() const;

    // The settings the controls describe now.
    organizer::OrganizeSettings settings() const;

  public slots:
    void addLevel();
    void editLevel();
    void deleteLevel();
    void startOrStop();
    void reject() override;

  private:
    void updateStates();
    void refreshPreview();
    void setRunning(bool on);
    void finished();
    QTreeWidgetItem* chainEnd() const;
    QTreeWidgetItem* selectedLevel() const;

    Database* db_ = nullptr;
    int codePage_ = 936;
    std::vector<std::int64_t> ids_;
    std::vector<organizer::OrganizeSong> songs_;
    bool fileTagsRead_ = false; // the songs' track, year and comment came from their files
    std::vector<organizer::PlannedMove> plan_;
    // The preview's row of each song (a song selected twice has two), for its report.
    std::unordered_multimap<std::string, QTreeWidgetItem*> rowsOf_;

    QLineEdit* root_;
    QPushButton* selectFolder_;
    QTreeWidget* tree_;
    QPushButton* addFolder_;
    QPushButton* editFolder_;
    QPushButton* delFolder_;
    QLineEdit* fileName_;
    QPushButton* setFileName_;
    QLineEdit* before_;
    QLineEdit* after_;
    QTreeWidget* preview_;
    QProgressBar* gauge_;
    QLabel* progress_;
    QPushButton* apply_;
    QPushButton* close_;
    NameEditor* nameEditor_;
    QTimer* previewTimer_ = nullptr;

    bool running_ = false;
    bool refreshing_ = false;
    std::uint64_t total_ = 0;
    std::vector<std::pair<QWidget*, bool>> remembered_;
    std::unique_ptr<organizer::OrganizeRun> run_;
    std::unique_ptr<organizer::TZnCopy> engine_;
};

} // namespace velmora::corvenna
