// The main window ("Velmora"): menus, the preview toolbar, the lyric panel, the search toolbar,
// the category tree beside the song list (or the cover panel), and the status bar.
//
// Extension points for the other parts of the program (all on the UI thread):
//   database()              the open library (valid until the window closes)
//   options(), saveOptions() the options object and writing it (see options.h)
//   messages()              the message-box service every box goes through
//   menu(), menuAction(n)   the main menu; actions by object name ("MI_Oper_CopyToFolder");
//                           connect to triggered() and call allowed(action) first in the handler
//   pluginMenu()            "插件(&P)"; give plug-in actions the property kTagProperty for
//                           enabling, updateMenuEnabling() keeps them current
//   previewToolBar()        the preview toolbar (play buttons, progress, play-mode boxes)
//   setLyricPanel(w)        puts the lyric widget into the lyric panel's slot
//   songList(), tree()      the song list (selectedFileInfos(), refreshRows(ids), ...) and tree
//   refillList()            lists the selected node again (after a run, a file operation, ...)
//   currentCategoryId()     the category used by category operations and plug-ins
//   currentSkinName()       "default" or the applied skin file's path
//   doubleClickPluginCaptions()  captions of the double-click plug-ins (after the 4 built-ins)
//   setOptionsDialogOpener(f)    what "选项(&O)..." and a click on the lyric panel run
//   processingDialog(), runs()   the progress dialog and the add/update runs
// Signals: playRequested (double-click operation 0), pluginDoubleClickRequested (4 and above),
// selectionCountChanged, nodeChanged, optionsApplied, firstShown and shuttingDown (the window
// closes: stop the player and lyric lookups and wait for them before returning).
#pragma once

#include "app_paths.h"
#include "library_runs.h"
#include "main_menu.h"
#include "menu_enabling.h"
#include "message_service.h"
#include "options.h"
#include "song_list.h"

#include "core/database.h"
#include "core/file_types.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QToolBar;

namespace velmora::app {

class CoverPanel;
class LibraryNode;
class LibraryTree;
class ProcessingDialog;
class SearchDialog;
class SearchToolBar;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(AppPaths paths, std::unique_ptr<Database> db, QWidget* parent = nullptr);
    ~MainWindow() override;

    Database& database() { return *db_; }
    const AppPaths& paths() const { return paths_; }
    TIniOptions& options() { return options_; }
    // Writes the options file; a failure is logged and reported once.
    bool saveOptions();
    // Reads the options file (creating it from the first-start defaults when missing) and
    // applies it to the window: what the start does and what OK of the options dialog does.
    void loadAndApplyOptions();
    void applyOptions();
    MessageService& messages() { return MessageService::instance(); }
    const TFilterList& filterList() const { return filters_; }

    MainMenu& menu() { return *menu_; }
    QAction* menuAction(const QString& name) const { return menu_->action(name); }
    QMenu* pluginMenu() const { return menu_->menu("MI_Plugin"); }
    QToolBar* previewToolBar() const { return previewBar_; }
    QWidget* lyricPanel() const { return lyricPanel_; }
    void setLyricPanel(QWidget* widget);
    SongList* songList() const { return songList_; }
    LibraryTree* tree() const { return tree_; }
    QSplitter* splitter() const { return splitter_; }
    SearchToolBar* searchToolBar() const { return searchBar_; }
    SearchDialog* searchDialog() const { return searchDialog_; }
    CoverPanel* coverPanel() const { return cover_; }
    bool coverShown() const;
    ProcessingDialog* processingDialog() const { return processing_; }
    LibraryRuns* runs() const { return runs_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }

    const QString& currentCategoryId() const { return currentCategoryId_; }
    void setCurrentCategoryId(const QString& id) { currentCategoryId_ = id; }
    const QString& currentSkinName() const { return currentSkinName_; }
    void setCurrentSkinName(const QString& name) { currentSkinName_ = name; }
    QStringList& doubleClickPluginCaptions() { return dblClickPlugins_; }
    void setOptionsDialogOpener(std::function<void(int page)> opener) {
        optionsOpener_ = std::move(opener);
    }
    // Runs the options opener at a page (a click on the lyric panel opens "歌词面板").
    void openOptions(int page) {
        if (optionsOpener_) optionsOpener_(page);
    }
    void showStatus(const QString& text);
    QString statusText() const;
    // The status bar's other texts: the songs in the view and their length, the selection.
    QString viewStatusText() const;
    QString selectionStatusText() const;

    // Menu enabling by tag (see menu_enabling.h), from the selected node and rows.
    EnablingState enablingState() const;
    bool allowed(const QAction* action) const;
    void updateMenuEnabling();

    // Lists the selected node again (the change step of the tree).
    void refillList();
    // Lists the songs of the node kept by the cover panel ("显示音乐列表").
    void showCoverList();
    void rebuildTree();
    // Hangs the condition on "搜索结果" and selects it (listing it again when already selected).
    void showSearchResult(const TSearchConditon& condition);

    // Starts an add run over the entries (queued behind a running one), showing the dialog.
    bool startAddRun(std::vector<IncludeEntry> entries);
    bool startUpdateRun();
    // Paths from the command line, a second start or a drop: folders with subfolders, files
    // as they are; names that do not exist are skipped.
    bool addPaths(const std::vector<std::string>& paths);

    // Menu handlers, public so tests and other parts can run them as the menu does.
    void autoSearch();
    void addFiles();
    void addFolder();
    // Asks "是否包含子目录？" (是, 否, 取消) and adds the folder; false when cancelled.
    bool addFolderAsking(const std::string& folder);
    void importFromPlaylist();
    // Adds the files a playlist names; the counts are shown when the run ends (false: nothing
    // started, the reason shown).
    bool importPlaylistFile(const std::string& file);
    void saveAsPlaylist();
    void viewLog();
    void showHelp();
    void openWebSite();
    void showAbout();
    void setAlwaysOnTop(bool on);
    void setViewSwitch(const QString& actionName, bool on);

  signals:
    void playRequested(const velmora::app::TFileInfo& info);
    // Space in the list or the tree: pause what plays, or resume it.
    void pauseResumeRequested();
    void pluginDoubleClickRequested(int index, const velmora::app::TFileInfo& info);
    void selectionCountChanged(int count);
    void nodeChanged();
    void optionsApplied();
    void firstShown();
    void shuttingDown();
    void listRefilled();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildLayout();
    void connectMenu();
    void setUpTray();
    void onNodeSelected(LibraryNode* node);
    void listCondition(const TSearchConditon& condition, int expected = -1);
    void showCover(const TSearchConditon& condition, int count);
    void onDoubleClick(const TFileInfo& info);
    void copyViewStateToOptions();
    void showAutoSearchResult();
    void showPlaylistImportResult(int notFound);
    void updateViewStatus();
    void minimiseToTray();
    void restoreFromTray();

    AppPaths paths_;
    std::unique_ptr<Database> db_;
    TIniOptions options_;
    TFilterList filters_;
    std::unique_ptr<MainMenu> menu_;
    QToolBar* previewBar_ = nullptr;
    QWidget* lyricPanel_ = nullptr;
    QWidget* lyricWidget_ = nullptr;
    SearchToolBar* searchBar_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QWidget* categoryPanel_ = nullptr;
    LibraryTree* tree_ = nullptr;
    QStackedWidget* body_ = nullptr;
    SongList* songList_ = nullptr;
    CoverPanel* cover_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* viewStatus_ = nullptr;
    QLabel* selectionStatus_ = nullptr;
    ProcessingDialog* processing_ = nullptr;
    SearchDialog* searchDialog_ = nullptr;
    LibraryRuns* runs_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QString currentCategoryId_;
    QString currentSkinName_ = QStringLiteral("default");
    QStringList dblClickPlugins_;
    std::function<void(int)> optionsOpener_;
    std::optional<TSearchConditon> coverCondition_;
    int coverCount_ = -1;
    bool shownOnce_ = false;
    bool closing_ = false;
    bool inTray_ = false;
    bool saveErrorShown_ = false;
    bool autoSearchStarted_ = false;
    int playlistNotFound_ = -1; // an import's run is under way: its entries not found
};

} // namespace velmora::app
