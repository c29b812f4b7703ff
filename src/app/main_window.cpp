/*
 * Implements the main window. It lays out the lyric panel, the search bar, the category tree
 * beside a stack holding either the song list or a cover panel, and the status bar, then wires the
 * table-built menu to handlers that recheck enabling when triggered. Selecting a tree node counts
 * the songs matching the node's condition. Below the options' threshold they are listed; above it
 * the cover panel is shown first. Add and update work goes through LibraryRuns, whose signals
 * drive the progress dialog, the status text and the follow-up reports. Options are loaded before
 * the tree is built, pushed into widgets, rewritten on each change, and saved once more on close
 * after the library is released.
 */
#include "main_window.h"

#include "about_dialog.h"
#include "cover_panel.h"
#include "library_tree.h"
#include "processing_dialog.h"
#include "search_dialog.h"
#include "status_texts.h"
#include "window_keys.h"
#include "window_layout.h"

#include "core/drives.h"
#include "core/media_query.h"

#include "playlist/playlist.h"
#include "shared/legacy_code_page.h"
#include "shared/qt_path.h"
#include "shared/qt_shown_name.h"
#include "shared/utils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace velmora::app {
namespace {

constexpr int kMinimumWidth = 640;

std::string toBytes(const QString& s) {
    return pathBytes(s);
}

// stat follows symlinks, so a link to a regular file counts as that file. A missing path or a
// failed stat yields false. The same holds for the folder check below.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

QUrl fileUrl(const std::string& path) {
    // Percent-encoding the bytes keeps names that are not UTF-8 intact.
    QUrl url;
    url.setScheme("file");
    // toPercentEncoding escapes every byte except unreserved characters and "/". The Latin-1
    // conversion therefore only ever sees ASCII, and TolerantMode accepts the escapes as given.
    url.setPath(QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/")),
                QUrl::TolerantMode);
    return url;
}

// The full local paths of dropped URLs, as bytes.
std::vector<std::string> droppedPaths(const QMimeData* mime) {
    std::vector<std::string> out;
    if (!mime) return out;
    // The raw uri-list is parsed by hand so percent-escapes decode straight to bytes without
    // passing through QString. Empty lines and "#" comment lines are skipped.
    if (mime->hasFormat("text/uri-list")) {
        for (const QByteArray& line : mime->data("text/uri-list").split('\n')) {
            QByteArray t = line.trimmed();
            if (t.isEmpty() || t.startsWith('#') || !t.startsWith("file:")) continue;
            t = t.mid(5);
            if (t.startsWith("//")) {
                const qsizetype slash = t.indexOf('/', 2);
                const QByteArray host = t.mid(2, slash < 0 ? -1 : slash - 2);
                if (!host.isEmpty() && host != "localhost") continue; // not a local file
                t = slash < 0 ? QByteArray() : t.mid(slash);
            }
            const QByteArray bytes = QByteArray::fromPercentEncoding(t);
            if (!bytes.isEmpty()) out.push_back(bytes.toStdString());
        }
        return out;
    }
    // Without a uri-list the URLs Qt parsed are used instead, converted back to bytes with
    // pathBytes. Non-local URLs are ignored.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) out.push_back(toBytes(url.toLocalFile()));
    return out;
}

} // namespace

MainWindow::MainWindow(AppPaths paths, std::unique_ptr<Database> db, QWidget* parent)
    : QMainWindow(parent), paths_(std::move(paths)), db_(std::move(db)) {
    setObjectName("TForm_Main");
    setWindowTitle(QStringLiteral("Velmora"));
    setAccessibleName(QStringLiteral("Velmora"));
    setWindowIcon(QIcon(":/velmora/velmora.svg"));
    // filters_ is read once here; addFiles and LibraryRuns both work from this list.
    filters_ = getFilterList();

    // Construction order matters. The menu must exist before buildLayout hands its context menus
    // to the song list. runs_ must exist before connectMenu connects to it, and before
    // applyOptions calls setCodePage on it. db_ is dereferenced on the way, so it must not be
    // null.
    menu_ = std::make_unique<MainMenu>(menuBar(), this);
    buildLayout();
    processing_ = new ProcessingDialog(this);
    searchDialog_ = new SearchDialog(this);
    // The code page passed here is options_ as it stands before the options file is read.
    // applyOptions hands the loaded value on later.
    runs_ = new LibraryRuns(db_->path(), filters_, options_.CodePage, this);
    connectMenu();
    installWindowKeys(*this);
    setUpTray();

    // The options first: the kept layout and the large-list threshold decide what the tree
    // selects and shows.
    loadAndApplyOptions();
    applyWindowGeometry(*this, options_);
    rebuildTree();
    applyTreeState(*tree_, options_);
    updateMenuEnabling();
}

MainWindow::~MainWindow() {
    // Stops any library run and waits for it before the members, the database among them, are
    // destroyed.
    if (runs_) runs_->stopAndWait();
}

// ---- layout ----

void MainWindow::buildLayout() {
    setMinimumWidth(kMinimumWidth);
    menuBar()->setObjectName("DSMainMenuBar");
    menuBar()->setAccessibleName(QStringLiteral("菜单栏"));

    previewBar_ = new QToolBar(QStringLiteral("音乐预览工具栏"), this);
    previewBar_->setObjectName("DSToolBar");
    previewBar_->setAccessibleName(QStringLiteral("音乐预览工具栏"));
    previewBar_->setMovable(false);
    addToolBar(Qt::TopToolBarArea, previewBar_);
    addToolBarBreak();

    searchBar_ = new SearchToolBar(this);
    // A search from the toolbar takes the same path as a search from the dialog.
    connect(searchBar_, &SearchToolBar::searchRequested, this, &MainWindow::showSearchResult);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    lyricPanel_ = new QWidget(central);
    lyricPanel_->setObjectName("Panel_Lyric");
    lyricPanel_->setAccessibleName(QStringLiteral("歌词"));
    lyricPanel_->setAutoFillBackground(true);
    auto* lyricLayout = new QVBoxLayout(lyricPanel_);
    lyricLayout->setContentsMargins(4, 2, 4, 2);
    auto* placeholder = new QLabel(lyricPanel_);
    placeholder->setAccessibleDescription(QStringLiteral("歌词"));
    placeholder->setAlignment(Qt::AlignCenter);
    // The placeholder reserves one text line plus 4 pixels. applyOptions recomputes this height
    // from the lyric font.
    placeholder->setMinimumHeight(placeholder->fontMetrics().height() + 4);
    // lyricWidget_ is whatever widget currently fills the panel; setLyricPanel swaps it and
    // applyOptions styles it.
    lyricWidget_ = placeholder;
    lyricLayout->addWidget(placeholder);

    // The search toolbar sits below the lyric panel, above the body.
    auto* searchHolder = new QWidget(central);
    auto* searchLayout = new QVBoxLayout(searchHolder);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->addWidget(searchBar_);
    searchHolder->setObjectName("SearchHolder");

    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->setObjectName("DSSplitter");
    // Children cannot collapse, so neither the tree nor the list can be dragged down to zero
    // width.
    splitter_->setChildrenCollapsible(false);
    categoryPanel_ = new QWidget(splitter_);
    categoryPanel_->setObjectName("DSPanel_Category");
    auto* catLayout = new QVBoxLayout(categoryPanel_);
    catLayout->setContentsMargins(0, 0, 0, 0);
    tree_ = new LibraryTree(categoryPanel_);
    tree_->setDatabase(db_.get());
    catLayout->addWidget(tree_);

    body_ = new QStackedWidget(splitter_);
    songList_ = new SongList(body_);
    songList_->setDatabase(db_.get());
    songList_->setContextMenus(menu_->shortCutsMenu(), menu_->shortCutsForFileMenu());
    auto* listPanel = new QWidget(body_);
    listPanel->setObjectName("DSPanel_SongList");
    auto* listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(songList_);
    cover_ = new CoverPanel(body_);
    // Page 0 is the list panel and page 1 the cover panel. listCondition selects page 0 by index,
    // so this order must hold.
    body_->addWidget(listPanel);
    body_->addWidget(cover_);
    splitter_->addWidget(categoryPanel_);
    splitter_->addWidget(body_);
    // Only the body grows with the window; the tree panel keeps its width.
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setSizes({180, 452});

    column->addWidget(lyricPanel_);
    column->addWidget(searchHolder);
    column->addWidget(splitter_, 1);
    setCentralWidget(central);

    // The texts live in labels, which screen readers read as they change; an accessible name
    // on the bar or a label would stand in for the text.
    status_ = new QLabel(this);
    status_->setObjectName("DSStatusPanel");
    viewStatus_ = new QLabel(this);
    viewStatus_->setObjectName("DSStatusPanel_View");
    selectionStatus_ = new QLabel(this);
    selectionStatus_->setObjectName("DSStatusPanel_Selection");
    statusBar()->setObjectName("DSStatusBar");
    statusBar()->setAccessibleDescription(QStringLiteral("状态栏"));
    statusBar()->addWidget(status_, 1);
    statusBar()->addPermanentWidget(selectionStatus_);
    statusBar()->addPermanentWidget(viewStatus_);
    // The view summary follows every reset, insertion and removal in the song model. It therefore
    // stays current while songs arrive in pieces during an add run.
    connect(songList_->songModel(), &QAbstractItemModel::modelReset, this,
            &MainWindow::updateViewStatus);
    connect(songList_->songModel(), &QAbstractItemModel::rowsInserted, this,
            &MainWindow::updateViewStatus);
    connect(songList_->songModel(), &QAbstractItemModel::rowsRemoved, this,
            &MainWindow::updateViewStatus);

    connect(tree_, &LibraryTree::nodeSelected, this, &MainWindow::onNodeSelected);
    connect(cover_, &CoverPanel::showListRequested, this, &MainWindow::showCoverList);
    connect(cover_, &CoverPanel::noMoreNoticeToggled, this, [this](bool noMore) {
        options_.LargeListNotice = !noMore;
        saveOptions();
    });
    connect(songList_, &SongList::selectionCountChanged, this, [this](int n) {
        // A selection change updates the selection label and re-evaluates the tagged menu items,
        // whose state depends on the selected row count. The count is then forwarded to listeners.
        selectionStatus_->setText(selectionText(n));
        updateMenuEnabling();
        emit selectionCountChanged(n);
    });
    connect(songList_, &SongList::songDoubleClicked, this, &MainWindow::onDoubleClick);
    connect(songList_, &SongList::columnWidthsChanged, this, [this] {
        // Every change is copied into the options and saved at once. The indexing assumes
        // columnWidths returns at least kListColumnCount entries.
        const std::vector<int> w = songList_->columnWidths();
        for (int i = 0; i < kListColumnCount; ++i)
            options_.setItem(i, w[static_cast<size_t>(i)]);
        saveOptions();
    });
    setTabOrder(searchBar_->titleEdit(), searchBar_->artistEdit());
    setTabOrder(searchBar_->artistEdit(), searchBar_->albumEdit());
    setTabOrder(searchBar_->albumEdit(), searchBar_->searchButton());
    setTabOrder(searchBar_->searchButton(), tree_);
    setTabOrder(tree_, songList_);
    setTabOrder(songList_, cover_->showListButton());
    setTabOrder(cover_->showListButton(), cover_->noMoreNoticeBox());
}

void MainWindow::setLyricPanel(QWidget* widget) {
    if (!widget || widget == lyricWidget_) return;
    // The new widget takes the old one's place in the panel layout. Null or the current widget is
    // ignored. deleteLater defers deleting the old widget to the event loop, and applyOptions then
    // applies font, palette and minimum height to the new one.
    lyricPanel_->layout()->replaceWidget(lyricWidget_, widget);
    lyricWidget_->deleteLater();
    lyricWidget_ = widget;
    applyOptions();
}

bool MainWindow::coverShown() const {
    return body_->currentWidget() == cover_;
}

void MainWindow::showStatus(const QString& text) {
    status_->setText(text);
}
QString MainWindow::statusText() const {
    return status_->text();
}
QString MainWindow::viewStatusText() const {
    return viewStatus_->text();
}
QString MainWindow::selectionStatusText() const {
    return selectionStatus_->text();
}

void MainWindow::updateViewStatus() {
    // In cover mode the count is the one taken when the cover was shown, and the time is passed as
    // -1. Otherwise the model's row count and total time are used.
    if (coverShown())
        viewStatus_->setText(viewSummaryText(coverCount_, -1));
    else
        viewStatus_->setText(viewSummaryText(songList_->songModel()->rowCount(),
                                             songList_->songModel()->totalTime()));
}

// ---- menus ----

void MainWindow::connectMenu() {
    // Connects an action by name and wraps its handler in allowed(). The enabling tag is rechecked
    // at trigger time, so a shortcut runs the handler only if the current tree and list state
    // permit it, whatever the action's enabled flag shows.
    auto on = [this](const char* name, auto&& fn) {
        QAction* a = menu_->action(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, a, fn](bool checked) {
            if (!allowed(a)) return;
            fn(checked);
        });
    };
    on("MI_File_AutoSearch", [this](bool) { autoSearch(); });
    on("MI_File_AddFile", [this](bool) { addFiles(); });
    on("MI_File_AddDir", [this](bool) { addFolder(); });
    on("MI_File_SaveLog", [this](bool checked) {
        options_.SaveErrorLog = checked;
        saveOptions();
    });
    on("MI_File_ViewLog", [this](bool) { viewLog(); });
    on("MI_File_SaveAsPlayList", [this](bool) { saveAsPlaylist(); });
    on("MI_File_ImportFromPlayList", [this](bool) { importFromPlaylist(); });
    on("MI_File_Exit", [this](bool) { close(); });
    for (const char* name :
         {"MI_View_Category", "MI_View_Preview", "MI_View_Search", "MI_View_Lyric"})
        on(name, [this, name](bool checked) { setViewSwitch(QString::fromLatin1(name), checked); });
    on("MI_View_RefreshCategory", [this](bool) {
        // Rebuilding leaves nothing selected, so the all-music node is selected explicitly. That
        // selection refills the list through nodeSelected.
        rebuildTree();
        tree_->selectCode(kNodeAll);
    });
    on("MI_View_RefreshList", [this](bool) { refillList(); });
    on("PopMenu_System_AlwaysOnTop", [this](bool checked) { setAlwaysOnTop(checked); });
    on("MI_Tools_Search", [this](bool) {
        if (searchDialog_->exec() == QDialog::Accepted)
            showSearchResult(searchDialog_->condition());
    });
    on("MI_Tools_UpdateDB", [this](bool) { startUpdateRun(); });
    on("MI_Tools_Option", [this](bool) {
        // Nothing happens until an options opener has been installed.
        if (optionsOpener_) optionsOpener_(0);
    });
    on("MI_Help_Help", [this](bool) { showHelp(); });
    on("MI_Help_WebSite", [this](bool) { openWebSite(); });
    on("MI_Help_About", [this](bool) { showAbout(); });

    // The progress dialog follows the runs.
    connect(runs_, &LibraryRuns::started, this,
            [this](LibraryRuns::Kind) { processing_->begin(); });
    connect(runs_, &LibraryRuns::progress, this, [this](const QString& text) {
        processing_->setText(text);
        showStatus(text);
    });
    connect(runs_, &LibraryRuns::songsAdded, this,
            [this](const std::vector<TMediaInfo>& songs) { songList_->offer(songs); });
    // Runs may overlap, so the dialog closes only once running() reports none left. An update
    // refills the list. The playlist and auto-search reports wait until no run is left after an
    // Add. std::exchange resets playlistNotFound_ to -1 so each import is reported only once.
    connect(runs_, &LibraryRuns::finished, this,
            [this](LibraryRuns::Kind kind, const QString& text) {
                processing_->setText(text);
                showStatus(text);
                if (runs_->running() == LibraryRuns::Kind::None) processing_->finish();
                if (kind == LibraryRuns::Kind::Update) refillList();
                if (kind == LibraryRuns::Kind::Add && playlistNotFound_ >= 0 &&
                    runs_->running() == LibraryRuns::Kind::None) {
                    showPlaylistImportResult(std::exchange(playlistNotFound_, -1));
                }
                if (kind == LibraryRuns::Kind::Add && autoSearchStarted_ &&
                    runs_->running() == LibraryRuns::Kind::None) {
                    autoSearchStarted_ = false;
                    showAutoSearchResult();
                }
            });
    // Cancel stops the runs; the background button sends the window and the dialog to the tray.
    connect(processing_, &ProcessingDialog::cancelRequested, runs_, &LibraryRuns::cancel);
    connect(processing_, &ProcessingDialog::backgroundRequested, this, &MainWindow::minimiseToTray);
}

EnablingState MainWindow::enablingState() const {
    // Snapshot of what the enabling tags depend on: the kind of selected node and the selected row
    // count. While the cover is shown the user sees no rows, so the count is taken as 0.
    EnablingState s;
    const LibraryNode* node = tree_->selectedNode();
    s.categoryNode = tree_->isCategoryNode(node);
    s.favouritesNode = tree_->isFavouritesNode(node);
    s.selectedRows = coverShown() ? 0 : songList_->selectedCount();
    return s;
}

// An action's enabling tag: its tag property, or for plug-in items the int in its data.
static std::optional<int> tagOf(const QAction* a) {
    // The data fallback counts only when it holds an int, so actions carrying other data have no
    // tag.
    const QVariant tag = a->property(kTagProperty);
    if (tag.isValid()) return tag.toInt();
    if (a->data().typeId() == QMetaType::Int) return a->data().toInt();
    return std::nullopt;
}

bool MainWindow::allowed(const QAction* action) const {
    // A null action is refused. Untagged actions are always allowed, and so is a tag on which
    // enabledByTag gives no verdict.
    if (!action) return false;
    const std::optional<int> tag = tagOf(action);
    if (!tag) return true;
    return enabledByTag(*tag, enablingState()).value_or(true);
}

void MainWindow::updateMenuEnabling() {
    // Walks every menu under the bar recursively and sets the enabled flag only on tagged actions
    // that get a verdict. Other actions keep their state, such as the web-site items set in
    // applyOptions. The context menus share these action objects, so they follow along.
    const EnablingState state = enablingState();
    std::function<void(QMenu*)> visit = [&](QMenu* m) {
        for (QAction* a : m->actions()) {
            if (const std::optional<int> tag = tagOf(a))
                if (std::optional<bool> on = enabledByTag(*tag, state)) a->setEnabled(*on);
            if (a->menu()) visit(a->menu());
        }
    };
    for (QAction* top : menuBar()->actions())
        if (top->menu()) visit(top->menu());
}

// ---- options ----

bool MainWindow::saveOptions() {
    // Runs on every toggle. A failure is logged each time but shown in a message box at most once
    // per session, and never while closing.
    std::string error;
    if (options_.SaveToFile(paths_.optionsFile(), &error)) return true;
    writeLog(3, paths_.optionsFile() + ":" + error);
    if (!saveErrorShown_ && !closing_) {
        saveErrorShown_ = true;
        messages().error(this,
                         QStringLiteral("无法保存选项文件：") +
                             QFile::decodeName(QByteArray::fromStdString(paths_.optionsFile())) +
                             "\n" + QString::fromStdString(error));
    }
    return false;
}

void MainWindow::loadAndApplyOptions() {
    const std::string path = paths_.optionsFile();
    // A missing options file is first written with defaults; the file is then loaded in either
    // case. A failed load with an empty error text is not logged.
    if (!isRegularFile(path)) {
        options_ = TIniOptions::CreateDefaultOptions();
        saveOptions();
    }
    std::string error;
    if (!options_.LoadFromFile(path, &error) && !error.empty()) writeLog(3, path + ":" + error);
    applyOptions();
}

void MainWindow::applyOptions() {
    // Pushes options_ into the widgets and into the process-wide code page and tag encoding
    // settings, then emits optionsApplied. It runs at start-up and each time the lyric widget is
    // replaced.
    const std::pair<const char*, bool> switches[] = {
        {"MI_View_Category", options_.ShowCategory},
        {"MI_View_Preview", options_.ShowPreview},
        {"MI_View_Search", options_.ShowSearchTool},
        {"MI_View_Lyric", options_.ShowLyric},
    };
    menu_->action("MI_File_SaveLog")->setChecked(options_.SaveErrorLog);
    for (const auto& [name, on] : switches) {
        menu_->action(name)->setChecked(on);
        // name is a const char*, so it is wrapped in std::string to compare text rather than
        // pointer values.
        if (name == std::string("MI_View_Category")) categoryPanel_->setVisible(on);
        if (name == std::string("MI_View_Preview")) previewBar_->setVisible(on);
        if (name == std::string("MI_View_Search")) searchBar_->parentWidget()->setVisible(on);
        if (name == std::string("MI_View_Lyric")) lyricPanel_->setVisible(on);
    }
    menu_->action("PopMenu_System_AlwaysOnTop")->setChecked(options_.AlwaysOnTop);
    // The flag is changed only when it differs, because setAlwaysOnTop re-shows a visible window
    // and saves the options.
    if (options_.AlwaysOnTop != bool(windowFlags() & Qt::WindowStaysOnTopHint))
        setAlwaysOnTop(options_.AlwaysOnTop);

    std::vector<int> widths;
    for (int i = 0; i < kListColumnCount; ++i)
        widths.push_back(options_.item(i));
    songList_->setColumnWidths(widths);

    QFont font(options_.FontName);
    // A non-positive size is clamped to 1 point. Colours that do not parse fall back to green text
    // on black.
    font.setPointSize(std::max(1, options_.FontSize));
    font.setBold(options_.FontBold);
    font.setItalic(options_.FontItalic);
    font.setUnderline(options_.FontUnderline);
    font.setStrikeOut(options_.FontStrikeOut);
    QPalette palette = lyricPanel_->palette();
    const QColor text = colorFromText(options_.FontColor);
    const QColor back = colorFromText(options_.BgColor);
    palette.setColor(QPalette::Window, back.isValid() ? back : Qt::black);
    palette.setColor(QPalette::WindowText, text.isValid() ? text : Qt::green);
    lyricPanel_->setPalette(palette);
    lyricPanel_->setFont(font);
    lyricWidget_->setFont(font);
    lyricWidget_->setPalette(palette);
    // One text line in the lyric font plus 4 pixels, matching the placeholder's first height.
    lyricWidget_->setMinimumHeight(QFontMetrics(font).height() + 4);

    setAcceptDrops(options_.AcceptDrag);
    // Items that lead to an address stay off while it is not set.
    const std::pair<const char*, const QString*> addressed[] = {
        {"MI_Help_WebSite", &options_.WebSite}, {"MI_Help_CheckForUpdate", &options_.UpdateURL}};
    for (const auto& [name, address] : addressed) {
        QAction* a = menu_->action(QString::fromLatin1(name));
        // A whitespace-only address counts as unset. Tooltips are made visible on the help menu so
        // the reason shows on the disabled items.
        const bool set = !address->trimmed().isEmpty();
        a->setEnabled(set);
        a->setToolTip(set ? QString() : QStringLiteral("选项文件中没有设置网址"));
    }
    menu_->menu("MI_Help")->setToolTipsVisible(true);
    runs_->setCodePage(options_.CodePage);
    // The tag writers of the window and of the plug-ins it loads follow these, and names that
    // are not UTF-8 show in the same code page as old tags.
    setLegacyCodePage(options_.CodePage);
    // An unrecognised encoding name falls back to UTF-16.
    setId3v2TextEncoding(parseId3v2TextEncoding(options_.ID3v2TextEncoding.toStdString())
                             .value_or(Id3v2TextEncoding::Utf16));
    emit optionsApplied();
}

void MainWindow::setViewSwitch(const QString& name, bool on) {
    // Checking the action here keeps it in step when the call does not come from the menu. An
    // unknown name changes nothing but still saves.
    menu_->action(name)->setChecked(on);
    if (name == "MI_View_Category") {
        categoryPanel_->setVisible(on);
        options_.ShowCategory = on;
    } else if (name == "MI_View_Preview") {
        previewBar_->setVisible(on);
        options_.ShowPreview = on;
    } else if (name == "MI_View_Search") {
        searchBar_->parentWidget()->setVisible(on);
        options_.ShowSearchTool = on;
    } else if (name == "MI_View_Lyric") {
        lyricPanel_->setVisible(on);
        options_.ShowLyric = on;
    }
    saveOptions();
}

void MainWindow::setAlwaysOnTop(bool on) {
    menu_->action("PopMenu_System_AlwaysOnTop")->setChecked(on);
    // Changing window flags hides a visible Qt window, so the geometry is captured before and
    // restored with show() afterwards. The option is saved only when it really changed, so
    // applyOptions does not resave the value it just loaded.
    const bool visible = isVisible();
    const QRect geometry = this->geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        setGeometry(geometry);
        show();
    }
    if (options_.AlwaysOnTop != on) {
        options_.AlwaysOnTop = on;
        saveOptions();
    }
}

void MainWindow::copyViewStateToOptions() {
    // Collects the state held only in widgets into options_ before the close-time save: the switch
    // and check states from their actions, the column widths from the list, and the window layout.
    options_.ShowCategory = menu_->action("MI_View_Category")->isChecked();
    options_.ShowPreview = menu_->action("MI_View_Preview")->isChecked();
    options_.ShowSearchTool = menu_->action("MI_View_Search")->isChecked();
    options_.ShowLyric = menu_->action("MI_View_Lyric")->isChecked();
    options_.SaveErrorLog = menu_->action("MI_File_SaveLog")->isChecked();
    options_.AlwaysOnTop = menu_->action("PopMenu_System_AlwaysOnTop")->isChecked();
    const std::vector<int> widths = songList_->columnWidths();
    for (int i = 0; i < kListColumnCount; ++i)
        options_.setItem(i, widths[static_cast<size_t>(i)]);
    storeWindowLayout(*this, options_);
    // The lyric font and colours are kept in the options as they are applied; the lyric panel's
    // own widget may have changed them (the options dialog writes them directly).
}

// ---- tree and list ----

void MainWindow::rebuildTree() {
    tree_->rebuild();
}

void MainWindow::onNodeSelected(LibraryNode* node) {
    // Counting first lets a large result go to the cover panel without loading any rows. With the
    // notice on and a threshold of 5000, a node matching 5001 songs shows the cover and one
    // matching 5000 is listed directly. nodeChanged is emitted in every case.
    if (node && node->condition) {
        const int count = getMediaNumFromDBByConditon(*db_, *node->condition);
        if (options_.LargeListNotice && count > options_.LargeListThreshold)
            showCover(*node->condition, count);
        else
            listCondition(*node->condition, count);
    }
    // A node without data leaves the list as it is.
    updateMenuEnabling();
    emit nodeChanged();
}

void MainWindow::refillList() {
    // Re-runs the selection handling on the current node, so its condition is queried again.
    onNodeSelected(tree_->selectedNode());
}

void MainWindow::listCondition(const TSearchConditon& condition, int expected) {
    body_->setCurrentIndex(0);
    // The count already taken is passed on as the expected number of rows.
    songList_->listFromLibrary(condition, expected);
    emit listRefilled();
}

void MainWindow::showCover(const TSearchConditon& condition, int count) {
    // Nothing the user no longer sees stays selectable: the list and its selection go.
    songList_->clearRows();
    // The condition still goes to the list and is remembered with its count. showCoverList can
    // then list it later without counting again.
    songList_->setCondition(condition);
    coverCondition_ = condition;
    coverCount_ = count;
    body_->setCurrentWidget(cover_);
    updateViewStatus();
    emit listRefilled();
}

void MainWindow::showCoverList() {
    if (!coverCondition_) return;
    listCondition(*coverCondition_, coverCount_);
    updateMenuEnabling();
}

void MainWindow::showSearchResult(const TSearchConditon& condition) {
    // Results always go into the single search node, which is reused or created with its existing
    // caption kept; only its condition is replaced. When that node is already selected, selecting
    // it again would not be a change, so the handler is called directly.
    LibraryNode* node = tree_->locateOrGenerateNode(kNodeSearch, QStringLiteral("搜索结果"));
    node->condition = condition;
    if (tree_->selectedNode() == node)
        onNodeSelected(node);
    else
        tree_->setCurrentItem(node);
    // The nothing-found notice appears only when the list is visible and empty; a cover view means
    // the count was above the threshold.
    if (!coverShown() && songList_->songModel()->rowCount() == 0) showStatus(kNothingFoundText);
}

void MainWindow::onDoubleClick(const TFileInfo& info) {
    // Acts only when exactly one row is selected. A negative DBlClickOper does nothing, 0 to 3 are
    // built-in actions, and 4 upward pick the plug-in at index op - 4. A value past the last
    // plug-in falls back to playing; with two plug-ins, 5 asks plug-in 1 and 6 plays.
    if (songList_->selectedCount() != 1) return;
    int op = options_.DBlClickOper;
    if (op < 0) return;
    if (op >= 4 + dblClickPlugins_.size()) op = 0;
    switch (op) {
    case 0:
        emit playRequested(info);
        break;
    case 1:
        // The action is triggered through the menu so the enabling check in connectMenu applies.
        menu_->action("MI_Oper_AddToFavor")->trigger();
        break;
    case 2:
        menu_->action("MI_Oper_OpenFolder")->trigger();
        break;
    case 3:
        QDesktopServices::openUrl(fileUrl(info.FullName));
        break;
    default:
        emit pluginDoubleClickRequested(op - 4, info);
    }
}

// ---- library runs ----

bool MainWindow::startAddRun(std::vector<IncludeEntry> entries) {
    return runs_->startAdd(std::move(entries));
}

bool MainWindow::startUpdateRun() {
    return runs_->startUpdate();
}

bool MainWindow::addPaths(const std::vector<std::string>& paths) {
    // Folders are added recursively and regular files singly; paths that are neither, or that do
    // not exist, are dropped. Returns false when nothing is left or the run does not start.
    std::vector<IncludeEntry> entries;
    for (const std::string& p : paths) {
        if (isDirectory(p))
            entries.push_back({p, true});
        else if (isRegularFile(p))
            entries.push_back({p, false});
    }
    return !entries.empty() && startAddRun(std::move(entries));
}

void MainWindow::autoSearch() {
    const int answer = messages().confirm(
        this, QStringLiteral("自动搜索将在所有磁盘中查找音乐文件（跳过系统目录和隐藏目录），"
                             "可能需要较长时间。\n是否开始搜索？"));
    // Only the first button, index 0, starts the search. Each root is added recursively with the
    // third IncludeEntry field set.
    if (answer != 0) return;
    std::vector<IncludeEntry> entries;
    for (const std::string& root : autoSearchRoots())
        entries.push_back({root, true, true});
    // A failed start leaves an earlier pending auto-search flag as it was instead of clearing it.
    autoSearchStarted_ = startAddRun(std::move(entries)) || autoSearchStarted_;
}

void MainWindow::showAutoSearchResult() {
    std::map<std::string, int> found = runs_->takeFoundPerFolder();
    if (found.empty()) {
        messages().information(this, QStringLiteral("自动搜索没有找到新的音乐文件。"));
        return;
    }
    // The folders with the most songs first; a long result is cut after 30 of them.
    std::vector<std::pair<std::string, int>> folders(found.begin(), found.end());
    // stable_sort keeps folders with equal counts in the map's path order. With 40 folders, the
    // top 30 are listed and a final line counts the other 10.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    int total = 0;
    for (const auto& f : folders)
        total += f.second;
    QString text = QStringLiteral("自动搜索添加了 %1 首音乐：").arg(countText(total));
    constexpr size_t kShown = 30;
    for (size_t i = 0; i < folders.size() && i < kShown; ++i)
        text += "\n" + shownName(folders[i].first) +
                QStringLiteral("：%1 首").arg(countText(folders[i].second));
    if (folders.size() > kShown)
        text += QStringLiteral("\n……另有 %1 个目录").arg(folders.size() - kShown);
    messages().information(this, text);
}

void MainWindow::addFiles() {
    // Each type's extension mask is split on ";", so "*.mp3;*.wma" gives two patterns for the
    // combined entry. That entry comes first, followed by each type's own description and then
    // "all files".
    QStringList masks;
    QString filter;
    for (const TSupportTypeInfo& t : filters_) {
        const QString mask = QString::fromStdString(t.Extensions);
        filter += QString::fromStdString(t.Description) + ";;";
        masks << mask.split(';', Qt::SkipEmptyParts);
    }
    const QString all = QStringLiteral("所有支持的文件 (%1)").arg(masks.join(' '));
    filter = all + ";;" + filter + QStringLiteral("所有文件 (*)");
    const QStringList files =
        QFileDialog::getOpenFileNames(this, QStringLiteral("添加音乐文件"), {}, filter, nullptr);
    std::vector<IncludeEntry> entries;
    for (const QString& f : files)
        entries.push_back({toBytes(f), false});
    startAddRun(std::move(entries));
}

void MainWindow::addFolder() {
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("选择音乐目录"));
    if (!dir.isEmpty()) addFolderAsking(toBytes(dir));
}

bool MainWindow::addFolderAsking(const std::string& folder) {
    // Button 0 includes subfolders and button 1 adds only the folder itself. Any other answer,
    // such as cancel or closing the box, returns false.
    const int answer =
        messages().confirm(this, QStringLiteral("是否包含子目录？"),
                           {QStringLiteral("是"), QStringLiteral("否"), QStringLiteral("取消")});
    if (answer != 0 && answer != 1) return false;
    return startAddRun({{folder, answer == 0}});
}

void MainWindow::importFromPlaylist() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("从播放列表导入音乐文件"), {}, QStringLiteral("播放列表文件 (*.m3u)"));
    if (!file.isEmpty()) importPlaylistFile(toBytes(file));
}

bool MainWindow::importPlaylistFile(const std::string& file) {
    PlaylistEntries entries;
    // The playlist is read in the configured code page, and entries whose files are missing are
    // only counted. The count is stored only after the run starts, so the finished handler reports
    // it once the Add runs end. When no file was found at all, the error message gives that count
    // instead.
    const Result r = readPlaylist(file, entries, options_.CodePage);
    if (!r) {
        messages().error(this, QStringLiteral("无法读取播放列表：") + shownName(file));
        return false;
    }
    if (entries.Files.empty()) {
        messages().error(this, entries.NotFound > 0
                                   ? QStringLiteral("播放列表中的 %1 个条目都没有找到对应的文件。")
                                         .arg(countText(static_cast<int>(entries.NotFound)))
                                   : QStringLiteral("播放列表中没有音乐文件。"));
        return false;
    }
    std::vector<IncludeEntry> include;
    for (const std::string& f : entries.Files)
        include.push_back({f, false});
    if (!startAddRun(std::move(include))) return false;
    playlistNotFound_ = static_cast<int>(entries.NotFound);
    return true;
}

void MainWindow::showPlaylistImportResult(int notFound) {
    // Combines the last run's add counts with the playlist's not-found count. The unsupported and
    // failed parts are appended only when they are non-zero.
    const AddCounts& n = runs_->lastCounts();
    QString text = QStringLiteral("从播放列表导入：添加 %1 首，已在音乐库中 %2 首，未找到 %3 个")
                       .arg(countText(n.added), countText(n.alreadyStored), countText(notFound));
    if (n.unsupported > 0) text += QStringLiteral("，不支持 %1 个").arg(countText(n.unsupported));
    if (n.failed > 0) text += QStringLiteral("，失败 %1 个（详见日志）").arg(countText(n.failed));
    showStatus(text);
    messages().information(this, text);
}

void MainWindow::saveAsPlaylist() {
    QString file = QFileDialog::getSaveFileName(this, QStringLiteral("另存为播放列表"), {},
                                                QStringLiteral("播放列表文件 (*.m3u)"));
    if (file.isEmpty()) return;
    // A name without an extension gets ".m3u". Every row's full name is written in the order
    // allFileInfos returns them.
    if (QFileInfo(file).suffix().isEmpty()) file += ".m3u";
    std::vector<std::string> files;
    for (const TFileInfo& f : songList_->allFileInfos())
        files.push_back(f.FullName);
    const Result r = writePlaylist(toBytes(file), files);
    if (!r) messages().error(this, QStringLiteral("无法保存播放列表：") + file);
}

// ---- help, log, about ----

void MainWindow::viewLog() {
    const std::string log = paths_.logFile();
    // A missing log file is created empty first so there is a file for the desktop to open.
    if (!isRegularFile(log)) {
        QFile f(QFile::decodeName(QByteArray::fromStdString(log)));
        f.open(QIODevice::WriteOnly | QIODevice::Append);
    }
    QDesktopServices::openUrl(fileUrl(log));
}

void MainWindow::showHelp() {
    const std::string help = paths_.helpFile();
    if (!isRegularFile(help)) {
        messages().information(this, QStringLiteral("帮助文件不存在！"));
        return;
    }
    QDesktopServices::openUrl(fileUrl(help));
}

void MainWindow::openWebSite() {
    const QUrl url(options_.WebSite);
    // Only http and https addresses are opened; anything else, including an invalid URL, is
    // ignored without a message.
    if (url.isValid() && (url.scheme() == "http" || url.scheme() == "https"))
        QDesktopServices::openUrl(url);
}

void MainWindow::showAbout() {
    AboutDialog about(this);
    about.exec();
}

// ---- tray ----

void MainWindow::setUpTray() {
    // Without a system tray no icon is created, and minimiseToTray falls back to an ordinary
    // minimise.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(QStringLiteral("Velmora"));
    auto* trayMenu = new QMenu(this);
    QAction* restore = trayMenu->addAction(QStringLiteral("显示主窗口"));
    connect(restore, &QAction::triggered, this, &MainWindow::restoreFromTray);
    trayMenu->addSeparator();
    // The tray menu shares the always-on-top and exit actions, so their checks and enabling match
    // the main menu.
    trayMenu->addAction(menu_->action("PopMenu_System_AlwaysOnTop"));
    trayMenu->addSeparator();
    trayMenu->addAction(menu_->action("MI_File_Exit"));
    tray_->setContextMenu(trayMenu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A single or double click restores the window; the context click is left to the tray
        // menu.
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) restoreFromTray();
    });
    tray_->show();
}

void MainWindow::minimiseToTray() {
    // The runs are marked as background before hiding. inTray_ tells showEvent not to bring them
    // back to the foreground.
    runs_->setBackground(true);
    if (tray_ && tray_->isVisible()) {
        inTray_ = true;
        processing_->hide();
        hide();
    } else {
        // Without a tray the window minimises normally, so it stays within reach.
        showMinimized();
    }
}

void MainWindow::restoreFromTray() {
    runs_->setBackground(false);
    inTray_ = false;
    showNormal();
    raise();
    activateWindow();
    // If a run is still going, the progress dialog is shown again with its last text.
    if (runs_->running() != LibraryRuns::Kind::None) processing_->begin(processing_->text());
}

// ---- events ----

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // firstShown fires only on the first show. Any show outside the tray returns the runs to
    // foreground mode.
    if (!shownOnce_) {
        shownOnce_ = true;
        emit firstShown();
    }
    if (!inTray_) runs_->setBackground(false);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Minimising goes to the tray only when the option is on and a tray icon is visible. The hide
    // is queued so it runs after this state change has been handled, not inside the event handler.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && options_.MiniToTray &&
        tray_ && tray_->isVisible()) {
        inTray_ = true;
        runs_->setBackground(true);
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // A drag is accepted only when drops are enabled and the data carries URLs. dropEvent then
    // decides whether any path was usable.
    if (options_.AcceptDrag && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (!options_.AcceptDrag) return;
    if (addPaths(droppedPaths(event->mimeData()))) event->acceptProposedAction();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A repeated close request after the first is accepted at once. The order is: stop the runs,
    // close the dialog, let listeners shut down, copy widget state to options, detach the tree and
    // list, release the database, then save. An exception in that part is logged and the save
    // still happens. The save calls SaveToFile directly and logs failures, so no message box
    // appears while closing.
    if (closing_) {
        event->accept();
        return;
    }
    closing_ = true;
    // Stop everything that works on the library, then close it, then write the options.
    try {
        runs_->stopAndWait();
        processing_->finish();
        emit shuttingDown();
        copyViewStateToOptions();
        tree_->setDatabase(nullptr);
        songList_->setDatabase(nullptr);
        db_.reset();
    } catch (const std::exception& e) {
        writeLog(3, std::string("Close Err:") + e.what());
    }
    std::string error;
    if (!options_.SaveToFile(paths_.optionsFile(), &error))
        writeLog(3, "Close Err:" + paths_.optionsFile() + ":" + error);
    if (tray_) tray_->hide();
    event->accept();
}

} // namespace velmora::app
