// The "操作(&R)" menu's handlers in the main window: the file operations on the selected songs
// (run off the UI thread, progress and "取消" in the status bar), favourites, categories and their
// submenus, open folder, copy path, and the transfer to removable drives.
#pragma once

#include "file_operations.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QPushButton;
class QUrl;

namespace velmora::app {

class DriveWatch;
class MainWindow;
class TransferMenu;

class FileOperationsMenu : public QObject {
    Q_OBJECT
  public:
    explicit FileOperationsMenu(MainWindow& window);
    ~FileOperationsMenu() override;

    // Dialog and desktop hooks (tests replace them).
    using FolderChooser = std::function<std::string(const QString& title)>; // bytes; empty: none
    using TextInput =
        std::function<std::optional<QString>(const QString& title, const QString& label)>;
    using UrlOpener = std::function<void(const QUrl& url)>;
    void setFolderChooser(FolderChooser f) { chooseFolder_ = std::move(f); }
    void setTextInput(TextInput f) { inputText_ = std::move(f); }
    void setUrlOpener(UrlOpener f) { openUrl_ = std::move(f); }

    // The handlers, as the menu items run them (each checks its condition again).
    void copyToFolder();
    void moveToFolder();
    void deleteFromLibrary();
    void deleteFromDisk();
    void addToFavourites();
    void removeFromFavourites();
    void addToCategory(const QString& categoryID);
    void addToNewCategory();
    void removeFromCategory();
    void addCategory();
    void renameCategory();
    void deleteCategory();
    void openFolder();
    void copyPath();
    void transferTo(const std::string& folder);

    // Rebuilds the category items of "添加到类别(N)" from the library.
    void rebuildCategoryMenu();
    // Shows, enables and fills the transfer items from the current drive list.
    void prepareTransferMenu();

    FileOperationRun& run() { return *run_; }
    DriveWatch& drives() { return *drives_; }
    bool busy() const { return run_->isRunning(); }

  signals:
    void operationFinished(const velmora::app::FileOperationSummary& summary);

  private:
    bool start(FileOperation op, const std::string& folder = {}, const QString& category = {},
               bool deleteForGood = false);
    std::vector<SelectedSong> selection() const;
    bool requireSelection();
    bool requireOneSelected();
    // Creates a category by asking its name; its identifier, or empty.
    QString createCategory();
    QAction* action(const char* name) const;

    MainWindow& window_;
    FileOperationRun* run_;
    DriveWatch* drives_;
    TransferMenu* transfer_;
    QPushButton* cancel_;
    FolderChooser chooseFolder_;
    TextInput inputText_;
    UrlOpener openUrl_;
};

// Installs the handlers into the main window (one line of installExtensions).
FileOperationsMenu* installFileOperations(MainWindow& window);

} // namespace velmora::app
