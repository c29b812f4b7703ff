/*
 * Builds the organizer dialog and drives it. The root folder, a chain of folder levels in the tree
 * under it and a file-name pattern make up OrganizeSettings, from which refreshPreview() plans
 * every loaded song's move and lists it with its status. openSongs() must come before a run: it
 * records the library, loads the songs and builds the OrganizeRun over the window's one copy
 * engine, wiring its callbacks to the preview rows, the status label and finished(). "开始整理"
 * rebuilds the plan and hands it to the run, and the engine's progress moves the gauge. While a
 * run is on, the same button stops it, the other inputs and "关闭" are disabled, and finished()
 * unlocks them and reloads the songs.
 */
#include "organizer_window.h"

#include "name_editor.h"

#include "core/journaled_change.h"
#include "core/media_query.h"
#include "fileops/safe_move.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace velmora::corvenna {

using namespace velmora::organizer;

namespace {

// Shown in the status label whenever no run is in progress.
constexpr const char* kIdle = "点击“开始整理”按钮执行整理操作";
// How long typing must pause before the preview is built again.
constexpr int kTypingPause = 300;

// Paths are kept as byte strings; display() and bytes() convert them to and from QString with
// QFile's file-name encoding.
QString display(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}
std::string bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Buttons are not auto-default, so Enter in an edit presses none of them; the object name lets
// findChild locate each one.
QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    b->setAutoDefault(false);
    return b;
}

// Returns the edit and hands back its new label through `label`, with the edit as its buddy.
QLineEdit* labelledEdit(const QString& caption, const char* name, QWidget* parent, QLabel** label) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAccessibleName(caption);
    *label = new QLabel(caption, parent);
    (*label)->setBuddy(e);
    return e;
}

// Head "整理完毕" with counts 3, 1, 0, 2 gives "整理完毕：完成 3，未变 1，跳过 0，失败 2".
QString countsText(const char* head, const OrganizeCounts& n) {
    return QString("%1：完成 %2，未变 %3，跳过 %4，失败 %5")
        .arg(head)
        .arg(n.done)
        .arg(n.unchanged)
        .arg(n.skipped)
        .arg(n.failed);
}

// Maps each plan status to the preview's status column; the final return is reached only by a
// value outside the enum.
QString statusText(PlanStatus s) {
    switch (s) {
    case PlanStatus::Ready:
        return "待整理";
    case PlanStatus::Unchanged:
        return "无需整理";
    case PlanStatus::Collision:
        return "跳过：目标已存在";
    case PlanStatus::DuplicateTarget:
        return "跳过：与其他歌曲同名";
    case PlanStatus::OutsideRoot:
        return "跳过：不在整理根目录内";
    case PlanStatus::BadName:
        return "跳过：名称不可用";
    case PlanStatus::SourceMissing:
        return "跳过：文件丢失";
    }
    return {};
}

} // namespace

OrganizerWindow::OrganizerWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("TForm_Main");
    setWindowTitle("音乐文件整理工具");
    // No title-bar close button, so the window closes through "关闭" or Esc, both of which end in
    // reject().
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    nameEditor_ = new NameEditor(this);
    // editName and chooseFolder are replaceable function members; by default they open the name
    // window and a folder chooser.
    editName = [this](const QString& text) { return nameEditor_->edit(text); };
    chooseFolder = [](QWidget* w) {
        return QFileDialog::getExistingDirectory(w, "选择整理根目录");
    };

    auto* layout = new QVBoxLayout(this);
    QLabel* label = nullptr;
    auto* rootRow = new QHBoxLayout;
    root_ = labelledEdit("整理根目录", "DSSkinEdit_RootFolder", this, &label);
    selectFolder_ = button("选择目录", "DSSkinButton_SelectFolder", this);
    rootRow->addWidget(label);
    rootRow->addWidget(root_, 1);
    rootRow->addWidget(selectFolder_);
    layout->addLayout(rootRow);

    auto* pathBox = new QGroupBox("存放路径设置", this);
    auto* pathLayout = new QHBoxLayout(pathBox);
    tree_ = new QTreeWidget(pathBox);
    tree_->setObjectName("DSSkinTreeView_Path");
    tree_->setAccessibleName("存放路径设置");
    tree_->setHeaderHidden(true);
    pathLayout->addWidget(tree_, 1);
    auto* levelButtons = new QVBoxLayout;
    addFolder_ = button("添加目录", "DSSkinButton_AddFolder", pathBox);
    editFolder_ = button("修改目录", "DSSkinButton_EditFolder", pathBox);
    delFolder_ = button("删除目录", "DSSkinButton_DelFolder", pathBox);
    for (auto* b : {addFolder_, editFolder_, delFolder_})
        levelButtons->addWidget(b);
    levelButtons->addStretch();
    pathLayout->addLayout(levelButtons);
    layout->addWidget(pathBox);

    auto* nameRow = new QHBoxLayout;
    fileName_ = labelledEdit("存放文件名", "DSSkinEdit_FileName", this, &label);
    setFileName_ = button("设定文件名", "DSSkinButton_SetFileName", this);
    nameRow->addWidget(label);
    nameRow->addWidget(fileName_, 1);
    nameRow->addWidget(setFileName_);
    layout->addLayout(nameRow);

    auto* previewBox = new QGroupBox("预览", this);
    previewBox->setObjectName("GroupBox_Preview");
    auto* grid = new QGridLayout(previewBox);
    before_ = labelledEdit("整理前", "DSSkinEdit_Before", previewBox, &label);
    before_->setReadOnly(true);
    grid->addWidget(label, 0, 0);
    grid->addWidget(before_, 0, 1);
    after_ = labelledEdit("整理后", "DSSkinEdit_After", previewBox, &label);
    after_->setReadOnly(true);
    grid->addWidget(label, 1, 0);
    grid->addWidget(after_, 1, 1);
    preview_ = new QTreeWidget(previewBox);
    preview_->setObjectName("TreeWidget_Preview");
    preview_->setAccessibleName("整理预览");
    preview_->setRootIsDecorated(false);
    preview_->setHeaderLabels({"整理前", "整理后", "状态"});
    preview_->header()->setSectionResizeMode(QHeaderView::Interactive);
    preview_->setColumnWidth(0, 280);
    preview_->setColumnWidth(1, 280);
    grid->addWidget(preview_, 2, 0, 1, 2);
    layout->addWidget(previewBox, 1);

    gauge_ = new QProgressBar(this);
    gauge_->setObjectName("DSSkinGauge");
    gauge_->setAccessibleName("整理进度");
    // The gauge counts in tenths of a percent, from 0 to 1000.
    gauge_->setRange(0, 1000);
    gauge_->setValue(0);
    progress_ = new QLabel(kIdle, this);
    progress_->setObjectName("DSSkinStdLabel_Progress");
    progress_->setAccessibleName("整理状态");
    progress_->setWordWrap(true);
    layout->addWidget(gauge_);
    layout->addWidget(progress_);

    auto* buttons = new QHBoxLayout;
    apply_ = button("开始整理", "DSSkinButton_Apply", this);
    close_ = button("关闭", "DSSkinButton_Close", this);
    buttons->addStretch();
    buttons->addWidget(apply_);
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    resize(760, 620);

    connect(selectFolder_, &QPushButton::clicked, this, [this] {
        const QString folder = chooseFolder(this);
        if (!folder.isEmpty()) root_->setText(folder);
    });
    // Typing waits for a pause before the preview is built again (a whole library's plan per
    // key froze the window); a text set at once (a chosen folder, a name from the name window)
    // shows at once. A run always starts from a fresh plan.
    previewTimer_ = new QTimer(this);
    // The single-shot timer restarts on every key, so the preview is rebuilt kTypingPause ms after
    // the last key.
    previewTimer_->setSingleShot(true);
    previewTimer_->setInterval(kTypingPause);
    connect(previewTimer_, &QTimer::timeout, this, &OrganizerWindow::refreshPreview);
    auto textChanged = [this](QLineEdit* edit) {
        // isModified() is set only by user edits and setText() clears it, so text set by code
        // refreshes at once instead of waiting.
        if (edit->isModified())
            previewTimer_->start();
        else
            refreshPreview();
    };
    connect(root_, &QLineEdit::textChanged, this, [this, textChanged] {
        // A root change also re-checks whether the root is a directory, which enables or disables
        // the tree and the level buttons.
        updateStates();
        textChanged(root_);
    });
    connect(fileName_, &QLineEdit::textChanged, this,
            [this, textChanged] { textChanged(fileName_); });
    connect(setFileName_, &QPushButton::clicked, this, [this] {
        if (auto text = editName(fileName_->text())) fileName_->setText(*text);
    });
    connect(addFolder_, &QPushButton::clicked, this, &OrganizerWindow::addLevel);
    connect(editFolder_, &QPushButton::clicked, this, &OrganizerWindow::editLevel);
    connect(delFolder_, &QPushButton::clicked, this, &OrganizerWindow::deleteLevel);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &OrganizerWindow::updateStates);
    connect(tree_, &QTreeWidget::itemChanged, this, [this] {
        // refreshing_ is set while code itself changes tree items, so those changes do not each
        // rebuild the plan; a level renamed in the tree does.
        if (!refreshing_) refreshPreview();
    });
    connect(apply_, &QPushButton::clicked, this, &OrganizerWindow::startOrStop);
    // Goes through reject(), which refuses while a run is on.
    connect(close_, &QPushButton::clicked, this, &OrganizerWindow::reject);

    engine_ = std::make_unique<TZnCopy>();
    engine_->Priority = -10; // raised where allowed; refused quietly otherwise
    // Each hand-over posts Pump() to this window's event loop as a queued call, so it runs after
    // the current event has returned.
    engine_->SetHandOver([this] {
        QMetaObject::invokeMethod(
            this, [this] { engine_->Pump(); }, Qt::QueuedConnection);
    });
    engine_->OnBegin = [this](std::uint64_t n) {
        total_ = n;
        // An empty job shows the gauge full at once.
        gauge_->setValue(n == 0 ? 1000 : 0);
    };
    engine_->OnProcess = [this](std::uint64_t done) {
        // done * 1000 / total_ is worked out in 64 bits before narrowing: 250 done of 1000 gives
        // 250.
        gauge_->setValue(total_ == 0 ? 1000 : static_cast<int>(done * 1000 / total_));
    };
    updateStates();
}

OrganizerWindow::~OrganizerWindow() {
    // Stops the engine before the members its callbacks use are destroyed.
    if (engine_) engine_->Stop();
}

void OrganizerWindow::openSongs(Database& library, const QStringList& ids, int legacyCodePage) {
    db_ = &library;
    codePage_ = legacyCodePage;
    // Songs an earlier run moved before it was killed are found where their files are.
    reconcileInterruptedMoves(library);
    ids_.clear();
    // Each line is trimmed and parsed as a 64-bit id, and blank, non-numeric and non-positive
    // lines are dropped: " 42 " gives 42, "0" gives nothing.
    for (const QString& line : ids) {
        bool ok = false;
        const qlonglong id = line.trimmed().toLongLong(&ok);
        if (ok && id > 0) ids_.push_back(id);
    }
    // The files are read only once a pattern uses their track, year or comment.
    songs_ = loadSongs(library, ids_, codePage_, false);
    // Marks the file tags unread, so refreshPreview() reads them the first time the settings need
    // them.
    fileTagsRead_ = false;
    // A new run for each openSongs(), bound to this library and the window's single engine.
    run_ = std::make_unique<OrganizeRun>(library, *engine_);
    // With no beforeMove hook set, every move goes ahead; with one set, its answer decides.
    run_->beforeMove = [this](const PlannedMove& p) { return !beforeMove || beforeMove(p); };
    run_->onInit = [this](const std::string& from) {
        progress_->setText("正在整理" + display(from));
    };
    run_->onSong = [this](const SongReport& r) {
        // rowsOf_ can hold several rows for one id, and each of them gets the result in the status
        // column, with the reason after a colon when there is one.
        const auto [first, last] = rowsOf_.equal_range(r.id);
        for (auto it = first; it != last; ++it) {
            // Any result other than done, unchanged or skipped shows as 失败.
            const QString head = r.result == "done"        ? "已整理"
                                 : r.result == "unchanged" ? "无需整理"
                                 : r.result == "skipped"   ? "跳过"
                                                           : "失败";
            it->second->setText(
                2, r.reason.empty() ? head : head + "：" + QString::fromStdString(r.reason));
        }
    };
    run_->onFinished = [this] {
        // Called from inside the engine's last event: finish once it has returned.
        QMetaObject::invokeMethod(
            this, [this] { finished(); }, Qt::QueuedConnection);
    };
    // Resets the gauge and the status label for the new selection before the first preview.
    gauge_->setValue(0);
    progress_->setText(kIdle);
    updateStates();
    refreshPreview();
}

// The root text is trimmed and turned into bytes; the levels and the pattern are taken as UTF-8
// text.
OrganizeSettings OrganizerWindow::settings() const {
    OrganizeSettings s;
    s.root = bytes(root_->text().trimmed());
    if (tree_->topLevelItemCount() > 0) {
        // The levels follow the first child at each depth below the root item, so root → "%1" →
        // "%4" gives levels {"%1", "%4"}.
        for (QTreeWidgetItem* it = tree_->topLevelItem(0); it && it->childCount() > 0;) {
            it = it->child(0);
            s.levels.push_back(it->text(0).toStdString());
        }
    }
    s.namePattern = fileName_->text().toStdString();
    return s;
}

// The last item of that same first-child chain: the root item when there are no levels, and
// nullptr when there is no root item.
QTreeWidgetItem* OrganizerWindow::chainEnd() const {
    QTreeWidgetItem* it = tree_->topLevelItemCount() ? tree_->topLevelItem(0) : nullptr;
    while (it && it->childCount() > 0)
        it = it->child(0);
    return it;
}

QTreeWidgetItem* OrganizerWindow::selectedLevel() const {
    const auto items = tree_->selectedItems();
    if (items.isEmpty() || !items.first()->parent()) return nullptr; // the root is no level
    return items.first();
}

void OrganizerWindow::updateStates() {
    std::error_code ec;
    // The root counts only when its trimmed text names an existing directory; the error_code
    // overload turns filesystem errors into false instead of throwing.
    const bool rootOk = !root_->text().trimmed().isEmpty() &&
                        std::filesystem::is_directory(bytes(root_->text().trimmed()), ec);
    tree_->setEnabled(rootOk && !running_);
    if (rootOk) {
        refreshing_ = true;
        // The root item is made once and kept, and its text follows the edit; refreshing_ keeps
        // these changes from rebuilding the plan.
        if (tree_->topLevelItemCount() == 0) tree_->addTopLevelItem(new QTreeWidgetItem(tree_));
        tree_->topLevelItem(0)->setText(0, root_->text().trimmed());
        refreshing_ = false;
    }
    const auto sel = tree_->selectedItems();
    // Adding is allowed only below an item without children, which keeps the tree a single chain;
    // with nothing selected, addLevel() appends at the chain's end.
    addFolder_->setEnabled(rootOk && !running_ &&
                           (sel.isEmpty() || sel.first()->childCount() == 0));
    editFolder_->setEnabled(rootOk && !running_ && selectedLevel());
    delFolder_->setEnabled(rootOk && !running_ && selectedLevel());
}

void OrganizerWindow::addLevel() {
    QTreeWidgetItem* parent = nullptr;
    const auto sel = tree_->selectedItems();
    // A selected item without children, such as the root with no levels, gets the new level;
    // otherwise the level goes at the chain's end.
    parent = !sel.isEmpty() && sel.first()->childCount() == 0 ? sel.first() : chainEnd();
    if (!parent) return;
    refreshing_ = true;
    // Made while refreshing_ is set, so its itemChanged signals do not rebuild the plan; the
    // single refreshPreview() below does that.
    auto* item = new QTreeWidgetItem(parent, {"新目录"});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    refreshing_ = false;
    tree_->expandAll();
    tree_->setCurrentItem(item);
    tree_->setFocus();
    refreshPreview();
    // The name window then renames the new level, and a cancel keeps "新目录". A rename fires
    // itemChanged, which rebuilds the preview.
    if (auto text = editName(item->text(0))) item->setText(0, *text);
}

void OrganizerWindow::editLevel() {
    QTreeWidgetItem* item = selectedLevel();
    if (!item) return;
    if (auto text = editName(item->text(0))) item->setText(0, *text);
    // Rebuilds the preview even when the name window was cancelled.
    refreshPreview();
}

void OrganizerWindow::deleteLevel() {
    // Does nothing unless there is at least one level.
    if (tree_->topLevelItemCount() == 0 || tree_->topLevelItem(0)->childCount() == 0) return;
    QTreeWidgetItem* item = selectedLevel();
    // With no level selected, the deepest level is deleted.
    if (!item) item = chainEnd();
    if (!item || !item->parent()) return;
    delete item; // with the levels below it
    updateStates();
    refreshPreview();
}

// True while a typing pause is still running, that is, while the preview shown may lag behind the
// edits.
bool OrganizerWindow::previewPending() const {
    return previewTimer_->isActive();
}

void OrganizerWindow::refreshPreview() {
    // Stops the timer so that a pending typed refresh does not rebuild the plan a second time.
    previewTimer_->stop();
    const OrganizeSettings s = settings();
    // rowsOf_ is cleared before preview_->clear() deletes the rows it points to.
    rowsOf_.clear();
    preview_->clear();
    // File tags are read at most once for each openSongs(), the first time the settings need them,
    // and later plans reuse them.
    if (db_ && !fileTagsRead_ && needsFileTags(s)) {
        addFileTags(*db_, songs_, codePage_);
        fileTagsRead_ = true;
    }
    plan_ = planOrganize(songs_, s);
    // The two edits show the first planned move as a sample.
    before_->setText(plan_.empty() ? QString() : display(plan_.front().from));
    after_->setText(plan_.empty() ? QString() : display(plan_.front().to));
    QList<QTreeWidgetItem*> rows;
    for (const PlannedMove& p : plan_) {
        QString status = statusText(p.status);
        if (p.nameCut) status += "（名称已截短）";
        auto* row = new QTreeWidgetItem({display(p.from), display(p.to), status});
        // The file library's reason is a technical detail: on hover, not in the Chinese column.
        if (planSkips(p.status) && !p.reason.empty())
            row->setToolTip(2, QString::fromStdString(p.reason));
        // The song id is stored on the row under Qt::UserRole.
        row->setData(0, Qt::UserRole, QString::fromStdString(p.id));
        rowsOf_.emplace(p.id, row);
        rows << row;
    }
    preview_->addTopLevelItems(rows);
    // The button stays enabled during a run so that it can stop it; otherwise it is enabled only
    // when some move is Ready.
    apply_->setEnabled(running_ ||
                       std::any_of(plan_.begin(), plan_.end(), [](const PlannedMove& p) {
                           return p.status == PlanStatus::Ready;
                       }));
}

void OrganizerWindow::setRunning(bool on) {
    running_ = on;
    if (on) {
        // Each widget's enabled state is saved and put back afterwards, so a widget that was off
        // before the run stays off after it.
        remembered_.clear();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 root_, selectFolder_, tree_, addFolder_, editFolder_, delFolder_, fileName_,
                 setFileName_, findChild<QWidget*>("GroupBox_Preview"), close_}) {
            remembered_.emplace_back(w, w->isEnabled());
            w->setEnabled(false);
        }
        apply_->setText("停止整理");
        apply_->setAccessibleName("停止整理");
    } else {
        for (auto& [w, enabled] : remembered_)
            w->setEnabled(enabled);
        remembered_.clear();
        apply_->setText("开始整理");
        apply_->setAccessibleName("开始整理");
    }
}

void OrganizerWindow::startOrStop() {
    if (!run_) return;
    if (running_) {
        // Stopping halts the engine, has the run finish as stopped and unlocks the window, then
        // shows the counts so far.
        engine_->Stop();
        run_->finishStopped();
        setRunning(false);
        progress_->setText(countsText("已停止整理", run_->counts()));
        return;
    }
    // A fresh plan, so a run never works from a preview still waiting on a typing pause.
    refreshPreview();
    setRunning(true);
    gauge_->setValue(0);
    if (!run_->start(plan_, settings().root)) return; // nothing queued: finished() follows
}

void OrganizerWindow::finished() {
    // Does nothing when a stop has already ended the run.
    if (!running_) return;
    // Waits for the engine to go idle before the counts are read.
    if (engine_->Busy()) engine_->Wait();
    gauge_->setValue(1000);
    setRunning(false);
    progress_->setText(countsText("整理完毕", run_->counts()));
    // The next run starts from where the songs are now.
    songs_ = loadSongs(*db_, ids_, codePage_, fileTagsRead_);
}

void OrganizerWindow::reject() {
    if (running_) return; // "关闭" is off while running; Esc waits too
    QDialog::reject();
}

} // namespace velmora::corvenna
