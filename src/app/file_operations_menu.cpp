/*
 * Connects the actions of the Operation menu to handlers that read the song list's selection, ask
 * the user for a folder, a name or a confirmation, and pass a FileOperationRequest to a
 * FileOperationRun owned by this object. The run's signals update the song list and the status
 * bar, and its finished signal hides the cancel button, shows the closing text and refreshes menu
 * enabling. Category actions run directly on the window's database, then update the tree and
 * rebuild the category submenu. A DriveWatch and a TransferMenu keep the transfer submenu in step
 * with the removable drives and the selection. Shutting down and destruction both cancel the run
 * and join its thread.
 */
#include "file_operations_menu.h"

#include "drive_watch.h"
#include "library_tree.h"
#include "main_window.h"

#include "core/categories.h"
#include "core/media_query.h"
#include "fileops/safe_move.h"
#include "fileops/trash.h"

#include "shared/qt_path.h"
#include "shared/utils.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QUrl>

namespace velmora::app {
namespace {

// Shown whenever an action needs at least one selected song and there is none.
const QString kSelectFirst = QStringLiteral("请先选择要操作的音乐文件");
// A dynamic property that marks the category actions built by rebuildCategoryMenu, so a rebuild
// deletes only those and leaves the fixed items.
const char kCategoryItem[] = "velmoraCategoryItem";

// A local file's address from its path's bytes: every byte survives, whatever its encoding.
QUrl fileUrl(const std::string& path) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
}

// Examples: "a.mp3" gives ".", "/a.mp3" gives "/", and "/m/a.mp3" gives "/m".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

// The cancel button is created without a parent; addPermanentWidget below places it in the status
// bar and reparents it there.
FileOperationsMenu::FileOperationsMenu(MainWindow& window)
    : QObject(&window), window_(window),
      run_(new FileOperationRun(window.paths().databaseFile(), window.filterList(),
                                window.options().CodePage, this)),
      drives_(new DriveWatch(this)),
      transfer_(new TransferMenu(window.menu().menu("MI_Oper_TransferToMoveable"), this)),
      cancel_(new QPushButton(QStringLiteral("取消"))) {
    // A cancelled folder dialog returns an empty path, which every caller takes as "do nothing".
    chooseFolder_ = [this](const QString& title) {
        const QString folder = QFileDialog::getExistingDirectory(&window_, title);
        return folder.isEmpty() ? std::string() : pathBytes(folder);
    };
    // nullopt means the dialog was cancelled, which stays distinct from confirmed empty text.
    inputText_ = [this](const QString& title, const QString& label) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(&window_, title, label, QLineEdit::Normal, {}, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    openUrl_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // Progress and the cancel button live in the status bar while an operation runs.
    cancel_->setAccessibleName(QStringLiteral("取消"));
    cancel_->setVisible(false);
    window_.statusBar()->addPermanentWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, run_, &FileOperationRun::cancel);
    connect(run_, &FileOperationRun::progress, this,
            [this](const QString& t) { window_.showStatus(t); });
    connect(run_, &FileOperationRun::removeRow, this,
            [this](const std::string& id) { window_.songList()->removeRow(id); });
    connect(run_, &FileOperationRun::updateRow, this,
            [this](const TMediaInfo& m) { window_.songList()->updateRow(m); });
    connect(run_, &FileOperationRun::offerRecord, this,
            [this](const TMediaInfo& m) { window_.songList()->offer(m); });
    connect(run_, &FileOperationRun::finished, this, [this](const FileOperationSummary& s) {
        cancel_->setVisible(false);
        window_.showStatus(closingText(s));
        window_.updateMenuEnabling();
        emit operationFinished(s);
    });
    // The worker must end before the window goes, since its queued calls reach into this object
    // and the song list.
    connect(&window_, &MainWindow::shuttingDown, this, [this] {
        run_->cancel();
        run_->wait();
    });
    connect(&window_, &MainWindow::optionsApplied, this,
            [this] { run_->setCodePage(window_.options().CodePage); });

    // An action missing from the menu is skipped. Each handler runs only when the window allows
    // that action at that moment.
    auto on = [this](const char* name, auto fn) {
        QAction* a = action(name);
        if (!a) return;
        connect(a, &QAction::triggered, this, [this, a, fn] {
            if (window_.allowed(a)) (this->*fn)();
        });
    };
    on("MI_Oper_CopyToFolder", &FileOperationsMenu::copyToFolder);
    on("MI_Oper_MoveToFolder", &FileOperationsMenu::moveToFolder);
    on("MI_Oper_DelFromDB", &FileOperationsMenu::deleteFromLibrary);
    on("MI_Oper_DelFromHD", &FileOperationsMenu::deleteFromDisk);
    on("MI_Oper_AddToFavor", &FileOperationsMenu::addToFavourites);
    on("MI_Oper_DelFromFavor", &FileOperationsMenu::removeFromFavourites);
    on("MI_Oper_AddToCategory_AddToNewCategory", &FileOperationsMenu::addToNewCategory);
    on("MI_Oper_DelFromCategory", &FileOperationsMenu::removeFromCategory);
    on("MI_Oper_AddCategory", &FileOperationsMenu::addCategory);
    on("MI_Oper_EditCategory", &FileOperationsMenu::renameCategory);
    on("MI_Oper_DelCategory", &FileOperationsMenu::deleteCategory);
    on("MI_Oper_OpenFolder", &FileOperationsMenu::openFolder);
    on("MI_Oper_CopyPathToClip", &FileOperationsMenu::copyPath);

    connect(transfer_, &TransferMenu::transferRequested, this, &FileOperationsMenu::transferTo);
    // A change in the set of drives rebuilds the transfer submenu at once, even while no menu is
    // open.
    connect(drives_, &DriveWatch::drivesChanged, this, &FileOperationsMenu::prepareTransferMenu);
    // Free space is read again whenever a menu holding the transfer item opens.
    for (QMenu* m : {window_.menu().menu("MI_Oper"), window_.menu().shortCutsForFileMenu()})
        if (m)
            connect(m, &QMenu::aboutToShow, this, [this] {
                // Re-reading the drives before the menu shows keeps the free space in the captions
                // current.
                drives_->refresh();
                prepareTransferMenu();
            });
    // The transfer submenu is enabled only while songs are selected, so it follows every change in
    // the selection count.
    connect(&window_, &MainWindow::selectionCountChanged, this,
            [this](int) { prepareTransferMenu(); });
    rebuildCategoryMenu();
    prepareTransferMenu();
}

FileOperationsMenu::~FileOperationsMenu() {
    run_->cancel();
    run_->wait();
}

QAction* FileOperationsMenu::action(const char* name) const {
    return window_.menuAction(QString::fromLatin1(name));
}

std::vector<SelectedSong> FileOperationsMenu::selection() const {
    std::vector<SelectedSong> songs;
    // While the cover is shown, the list's rows are not on screen, so every action sees an empty
    // selection.
    if (window_.coverShown()) return songs; // the list's rows are not on screen
    for (const TFileInfo& f : window_.songList()->selectedFileInfos())
        songs.push_back({f.FileID, f.FullName, f.LyricFile});
    return songs;
}

bool FileOperationsMenu::requireSelection() {
    if (!selection().empty()) return true;
    window_.messages().error(&window_, kSelectFirst);
    return false;
}

bool FileOperationsMenu::requireOneSelected() {
    const auto songs = selection();
    if (songs.empty()) {
        window_.messages().error(&window_, kSelectFirst);
        return false;
    }
    if (songs.size() > 1) {
        window_.messages().error(&window_, QStringLiteral("不能选择多个音乐文件"));
        return false;
    }
    return true;
}

// The selection is taken at this moment. Returns false on an empty selection, while another
// operation is running (with a status message), or when the run refuses to start.
bool FileOperationsMenu::start(FileOperation op, const std::string& folder, const QString& category,
                               bool deleteForGood) {
    std::vector<SelectedSong> songs = selection();
    if (songs.empty()) return false;
    if (run_->isRunning()) {
        window_.showStatus(QStringLiteral("正在处理中，请稍候"));
        return false;
    }
    FileOperationRequest request{op, std::move(songs), folder, category.toStdString(),
                                 deleteForGood};
    if (!run_->start(std::move(request))) return false;
    cancel_->setVisible(true);
    return true;
}

// The selection is checked before the dialog, so the user never picks a folder for nothing.
void FileOperationsMenu::copyToFolder() {
    if (!requireSelection()) return;
    const std::string folder = chooseFolder_(QStringLiteral("选择目标目录"));
    if (!folder.empty()) start(FileOperation::CopyToFolder, folder);
}

void FileOperationsMenu::moveToFolder() {
    if (!requireSelection()) return;
    const std::string folder = chooseFolder_(QStringLiteral("选择目标目录"));
    if (!folder.empty()) start(FileOperation::MoveToFolder, folder);
}

void FileOperationsMenu::deleteFromLibrary() {
    if (requireSelection()) start(FileOperation::DeleteFromLibrary);
}

// The files go to the desktop trash (restorable there, and by "撤销上次操作"); 否 is the
// default. Files on a file system without a trash are deleted only when the user says so again.
void FileOperationsMenu::deleteFromDisk() {
    if (!requireSelection()) return;
    const std::vector<SelectedSong> songs = selection();
    const QStringList yesNo{QStringLiteral("是"), QStringLiteral("否")};
    // Index 1 ("否") is passed as the default. Any answer other than 0, including a dismissed
    // dialog, stops here.
    const int answer = window_.messages().confirm(
        &window_,
        QStringLiteral("即将把所选的 %1 个文件移到回收站，并从音乐库中删除。\n"
                       "可以从回收站恢复这些文件，或用“撤销上次操作”还原。\n是否确定进行此操作？")
            .arg(songs.size()),
        yesNo, {}, MessageService::Kind::Confirmation, 1);
    if (answer != 0) return;
    int withoutTrash = 0;
    // Only files that exist and have no trash on their file system are counted; missing files are
    // left for the run to skip.
    for (const SelectedSong& song : songs)
        if (fileops::identityOf(song.FullName) && !fileops::trashFor(song.FullName, false))
            ++withoutTrash;
    bool forGood = false;
    if (withoutTrash > 0) {
        const int again = window_.messages().confirm(
            &window_,
            QStringLiteral("其中 %1 个文件所在的磁盘没有回收站，删除后不可恢复！\n"
                           "是否永久删除这些文件？选择“否”将保留这些文件。")
                .arg(withoutTrash),
            yesNo, {}, MessageService::Kind::Confirmation, 1);
        // Dismissing the second question cancels the whole deletion. "否" still starts it, and the
        // files without a trash are then skipped.
        if (again < 0) return;
        forGood = again == 0;
    }
    start(FileOperation::DeleteFromDisk, {}, {}, forGood);
}

void FileOperationsMenu::addToFavourites() {
    // There is no selection check here: start returns false quietly when nothing is selected.
    start(FileOperation::AddToFavourites);
}

void FileOperationsMenu::removeFromFavourites() {
    start(FileOperation::RemoveFromFavourites);
}

void FileOperationsMenu::addToCategory(const QString& categoryID) {
    if (categoryID.isEmpty()) return;
    // Records the chosen category as the current one before the run starts.
    window_.setCurrentCategoryId(categoryID);
    start(FileOperation::AddToCategory, {}, categoryID);
}

void FileOperationsMenu::addToNewCategory() {
    // Returns quietly on an empty selection, before the user is asked for a name.
    if (selection().empty()) return;
    const QString id = createCategory();
    if (!id.isEmpty()) addToCategory(id);
}

void FileOperationsMenu::removeFromCategory() {
    if (!requireSelection()) return;
    // Only under a user category: elsewhere "the current category" is whatever was used last,
    // and the songs on screen are not its members.
    const LibraryNode* node = window_.tree()->selectedNode();
    if (!window_.tree()->isCategoryNode(node) || !node->condition->CategoryID.Enabled) return;
    const QString id = QString::fromStdString(node->condition->CategoryID.Value);
    window_.setCurrentCategoryId(id);
    start(FileOperation::RemoveFromCategory, {}, id);
}

// Returns an empty id when the dialog is cancelled, the name is blank, the core refuses, or it
// throws. On success the tree gets the new node and the submenu is rebuilt.
QString FileOperationsMenu::createCategory() {
    const auto name =
        inputText_(QStringLiteral("添加新类别"), QStringLiteral("请输入新类别的名称"));
    if (!name || name->trimmed().isEmpty()) return {};
    std::string id;
    try {
        if (!AddCategory(window_.database(), name->toStdString(), id)) return {};
    } catch (const std::exception& e) {
        writeLog(3, name->toStdString() + ":" + e.what());
        return {};
    }
    window_.tree()->appendCategoryNode(id, *name);
    rebuildCategoryMenu();
    return QString::fromStdString(id);
}

void FileOperationsMenu::addCategory() {
    // A cancelled dialog also ends in "添加失败", since createCategory cannot tell cancel from
    // failure.
    if (!createCategory().isEmpty())
        window_.messages().information(&window_, QStringLiteral("添加成功"));
    else
        window_.messages().error(&window_, QStringLiteral("添加失败"));
}

void FileOperationsMenu::renameCategory() {
    LibraryNode* node = window_.tree()->selectedNode();
    if (!window_.tree()->isCategoryNode(node) || !node->condition->CategoryID.Enabled) return;
    const auto name =
        inputText_(QStringLiteral("修改类别名称"), QStringLiteral("请输入类别的新名称"));
    if (!name || name->trimmed().isEmpty()) return;
    // ok stays false when UpdateCategory throws, so the node keeps its old name.
    bool ok = false;
    try {
        ok = UpdateCategory(window_.database(), name->toStdString(),
                            node->condition->CategoryID.Value);
    } catch (const std::exception& e) {
        writeLog(3, name->toStdString() + ":" + e.what());
    }
    if (!ok) {
        window_.messages().error(&window_, QStringLiteral("修改失败"));
        return;
    }
    node->setText(0, *name);
    rebuildCategoryMenu();
    window_.messages().information(&window_, QStringLiteral("修改成功"));
}

void FileOperationsMenu::deleteCategory() {
    LibraryNode* node = window_.tree()->selectedNode();
    if (!window_.tree()->isCategoryNode(node) || !node->condition->CategoryID.Enabled) return;
    bool ok = false;
    try {
        ok = DeleteCategory(window_.database(), node->condition->CategoryID.Value);
    } catch (const std::exception& e) {
        writeLog(3, node->condition->CategoryID.Value + ":" + e.what());
    }
    if (!ok) {
        window_.messages().error(&window_, QStringLiteral("删除失败"));
        return;
    }
    delete node; // the tree selects a neighbour, which lists its songs
    rebuildCategoryMenu();
    window_.messages().information(&window_, QStringLiteral("删除成功"));
}

void FileOperationsMenu::openFolder() {
    if (!requireOneSelected()) return;
    // Opens the folder holding the one selected file, through a byte-exact file URL.
    openUrl_(fileUrl(folderOf(selection().front().FullName)));
}

void FileOperationsMenu::copyPath() {
    if (!requireOneSelected()) return;
    const std::string path = selection().front().FullName;
    // Readable text for pasting anywhere, and the exact bytes as a file address for file
    // managers (a name in a legacy encoding has no faithful text form).
    auto* data = new QMimeData;
    data->setText(shownPath(path, window_.options().CodePage));
    data->setUrls({fileUrl(path)});
    QApplication::clipboard()->setMimeData(data);
    window_.messages().information(&window_, QStringLiteral("文件路径已经复制到剪贴板"));
}

void FileOperationsMenu::transferTo(const std::string& folder) {
    start(FileOperation::TransferToDrive, folder);
}

void FileOperationsMenu::rebuildCategoryMenu() {
    QMenu* menu = window_.menu().menu("MI_Oper_AddToCategory");
    if (!menu) return;
    // actions() returns a copy of the list, so deleting the marked actions while looping over it
    // is sound.
    for (QAction* a : menu->actions())
        if (a->property(kCategoryItem).toBool()) delete a;
    std::vector<TBrowseItem> categories;
    try {
        getCategoryList(window_.database(), categories);
    } catch (const std::exception& e) {
        writeLog(3, std::string("category list:") + e.what());
    }
    // With no categories, the separator is left out as well, so the menu ends at its fixed items.
    if (categories.empty()) return;
    menu->addSeparator()->setProperty(kCategoryItem, true);
    for (const TBrowseItem& c : categories) {
        QAction* item = menu->addAction(QString::fromStdString(c.Name));
        item->setProperty(kCategoryItem, true);
        item->setProperty("accessibleName", item->text());
        const QString id = QString::fromStdString(c.ID);
        connect(item, &QAction::triggered, this, [this, id] {
            // The permission is checked against the parent submenu's action at the moment the item
            // is chosen.
            if (window_.allowed(action("MI_Oper_AddToCategory"))) addToCategory(id);
        });
    }
}

// The submenu and both of its separators are visible only while some drive exists, and the submenu
// is enabled only while songs are selected. The drive submenus are rebuilt each time.
void FileOperationsMenu::prepareTransferMenu() {
    QMenu* menu = transfer_->menu();
    if (!menu) return;
    const bool any = !drives_->drives().empty();
    menu->menuAction()->setVisible(any);
    if (QAction* sep = window_.menu().separatorAfter("MI_Oper_CopyPathToClip"))
        sep->setVisible(any);
    if (QAction* sep = window_.menu().fileMenuTransferSeparator()) sep->setVisible(any);
    menu->menuAction()->setEnabled(!selection().empty());
    transfer_->rebuild(drives_->drives());
}

FileOperationsMenu* installFileOperations(MainWindow& window) {
    return new FileOperationsMenu(window);
}

} // namespace velmora::app
