/*
 * Reverts the newest operation of the undo journal from the operations menu. undoLastOperation
 * first reconciles interrupted moves and looks up the last undoable operation, then asks for
 * confirmation and hands the operation id to the window's single UndoRun. UndoRun opens its own
 * database connection from the window database's path and calls undoOperation on a worker thread.
 * The worker is given an atomic stop flag, set by the progress dialog's cancel button, and a
 * progress callback that posts updates back to the GUI thread. When the worker ends, finish runs
 * on the GUI thread: it joins the thread, closes the progress dialog, refills the song list and
 * shows the counts and per-song reasons.
 */
#include "undo_action.h"

#include "main_window.h"

#include "core/journaled_change.h"
#include "core/schema.h"
#include "shared/legacy_code_page.h"
#include "shared/utils.h"

#include <QAction>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>

#include <atomic>
#include <memory>
#include <thread>

namespace velmora::app {
namespace {

// Gives the caption of each journal kind for the confirmation question; a value outside the switch
// gives an empty string.
QString kindText(JournalKind kind) {
    switch (kind) {
    case JournalKind::Rename:
        return QStringLiteral("重命名");
    case JournalKind::Move:
        return QStringLiteral("移动");
    case JournalKind::Organize:
        return QStringLiteral("整理");
    case JournalKind::Tags:
        return QStringLiteral("修改标签");
    case JournalKind::Convert:
        return QStringLiteral("标签内码转换");
    case JournalKind::Trash:
        return QStringLiteral("从硬盘中删除");
    case JournalKind::Copy:
        return QStringLiteral("复制");
    case JournalKind::Transfer:
        return QStringLiteral("传送到可移动磁盘");
    }
    return {};
}

// One undo at a time, on a thread of its own with a connection of its own to the library, so a
// large operation neither freezes the window nor goes on after the window is gone.
class UndoRun : public QObject {
  public:
    // Parented to the window, so Qt deletes it with the window. The destructor then raises the
    // stop flag and blocks until undoOperation returns.
    explicit UndoRun(MainWindow& window) : QObject(&window), window_(window) {}
    ~UndoRun() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Stays true after the worker has ended until finish joins it, so a new undo is refused until
    // the previous result has been handled.
    bool running() const { return thread_.joinable(); }

    void start(std::int64_t operation) {
        // Reset because a cancelled earlier run left the flag set.
        stop_ = false;
        dialog_ = new QProgressDialog(QStringLiteral("正在撤销上次操作…"), QStringLiteral("取消"),
                                      0, 0, &window_);
        dialog_->setWindowTitle(QStringLiteral("撤销上次操作"));
        dialog_->setAccessibleName(QStringLiteral("撤销进度"));
        dialog_->setWindowModality(Qt::WindowModal);
        dialog_->setMinimumDuration(300);
        // Auto close and auto reset are off, so reaching the maximum neither hides nor resets the
        // dialog; only finish closes it.
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        connect(dialog_, &QProgressDialog::canceled, this, [this] { stop_ = true; });
        // The path and the code page are read here on the GUI thread and copied into the worker,
        // which then never touches the window's own database.
        const std::string path = window_.database().path();
        const int codePage = legacyCodePage();
        thread_ = std::thread([this, path, operation, codePage] {
            UndoReport report;
            std::string error;
            if (auto db = openMediaLibraryFile(path, &error)) {
                UndoControl control;
                control.stop = &stop_;
                // Called on the worker thread. The update is queued to this object's thread, and
                // the QPointer check skips it once finish has let the dialog go.
                control.progress = [this](std::size_t done, std::size_t total) {
                    QMetaObject::invokeMethod(
                        this,
                        [this, done, total] {
                            if (!dialog_) return;
                            dialog_->setMaximum(static_cast<int>(total));
                            dialog_->setValue(static_cast<int>(done));
                        },
                        Qt::QueuedConnection);
                };
                report = undoOperation(*db, operation, codePage, control);
            } else {
                writeLog(3, path + ":" + error);
                report.error = "the library could not be opened: " + error;
            }
            // Queued as the worker's last step, so finish runs on the GUI thread and the join
            // there returns promptly.
            QMetaObject::invokeMethod(
                this, [this, report] { finish(report); }, Qt::QueuedConnection);
        });
    }

  private:
    void finish(const UndoReport& r) {
        if (thread_.joinable()) thread_.join();
        // Closed now, not when the event loop deletes it: the result box is modal and would
        // show over the finished progress.
        if (dialog_) {
            dialog_->hide();
            dialog_->deleteLater();
        }
        dialog_ = nullptr;
        // The list is refilled before any report, so it shows the restored files even when the
        // undo ended with an error.
        window_.refillList();
        if (!r.error.empty()) {
            window_.messages().error(&window_, QString::fromStdString(r.error));
            return;
        }
        QString text = QStringLiteral("撤销完成：还原 %1，跳过 %2，失败 %3")
                           .arg(r.undone)
                           .arg(r.skipped)
                           .arg(r.failed);
        // Tags too large to have been kept: their fields went back, not the whole tags.
        if (r.partly > 0) text += QStringLiteral("，部分还原 %1").arg(r.partly);
        // Every song whose result is not "undone" adds a line with its original path and reason; a
        // stop caused by cancelling is shown as the cancel caption.
        for (const UndoSong& s : r.songs)
            if (s.result != "undone")
                text += QStringLiteral("\n%1：%2")
                            .arg(QString::fromStdString(s.from),
                                 s.reason == kUndoStopped ? QStringLiteral("已取消")
                                                          : QString::fromStdString(s.reason));
        // For example, 10 restored, 0 skipped and 1 failed gives an error box. Only a run with
        // nothing skipped, failed or partly restored gets an information box.
        if (r.skipped + r.failed + r.partly > 0)
            window_.messages().error(&window_, text);
        else
            window_.messages().information(&window_, text);
    }

    MainWindow& window_;
    QPointer<QProgressDialog> dialog_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Each window gets one UndoRun, found by object name among its direct children and created on
// first use, so running() sees any earlier run.
UndoRun& undoRunOf(MainWindow& window) {
    auto* run = window.findChild<UndoRun*>(QStringLiteral("UndoRun"), Qt::FindDirectChildrenOnly);
    if (!run) {
        run = new UndoRun(window);
        run->setObjectName(QStringLiteral("UndoRun"));
    }
    return *run;
}

} // namespace

void installUndoAction(MainWindow& window) {
    QAction* action = window.menuAction("MI_Oper_Undo");
    // A window without that menu item gets no undo command.
    if (!action) return;
    QObject::connect(action, &QAction::triggered, &window,
                     [&window] { undoLastOperation(window); });
}

void undoLastOperation(MainWindow& window) {
    UndoRun& run = undoRunOf(window);
    if (run.running()) return; // one undo at a time
    Database& db = window.database();
    reconcileInterruptedMoves(db); // moves of a killed run are undone too
    const auto last = lastUndoableOperation(db);
    // A missing last operation and a missing journal entry both lead to the "nothing to undo"
    // message.
    const auto op = last ? journalOperation(db, *last) : std::nullopt;
    if (!op) {
        window.messages().information(&window, QStringLiteral("没有可以撤销的操作"));
        return;
    }
    const QString question = QStringLiteral("撤销上次操作（%1，%2 首歌曲，%3）？")
                                 .arg(kindText(op->kind))
                                 .arg(op->songs)
                                 .arg(QString::fromStdString(op->time));
    // Any answer other than 0 leaves the journal untouched.
    if (window.messages().confirm(&window, question) != 0) return;
    run.start(op->id);
}

} // namespace velmora::app
