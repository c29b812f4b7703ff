/*
 * Runs the library's add and update jobs on a worker thread while a timer on the UI thread polls
 * their progress. The worker writes the newest status text, the songs just stored, the final
 * counts and the per-folder tallies into members guarded by mutex_, then raises done_. On each
 * tick, report swaps these out and emits progress and songsAdded. Once done_ is set, report joins
 * the thread, emits finished and starts the next queued add request. kind_, waiting_ and
 * lastCounts_ are used only on the UI thread.
 */
#include "library_runs.h"

#include "status_texts.h"

#include "core/directory_scanner.h"
#include "core/drives.h"
#include "core/media_add_run.h"
#include "core/schema.h"
#include "core/update_run.h"

#include "shared/utils.h"

#include <QFile>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace velmora::app {
namespace {

QString decodeName(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

} // namespace

LibraryRuns::LibraryRuns(std::string databasePath, TFilterList filters, int codePage,
                         QObject* parent)
    : QObject(parent), databasePath_(std::move(databasePath)), filters_(std::move(filters)),
      codePage_(codePage) {
    qRegisterMetaType<std::vector<velmora::TMediaInfo>>();
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &LibraryRuns::report);
}

LibraryRuns::~LibraryRuns() {
    stopAndWait();
}

// Empty paths and exact repeats are dropped, with all three fields compared, so {a, a, ""} leaves
// {a}. While a run is active the list is queued and true is returned.
bool LibraryRuns::startAdd(std::vector<IncludeEntry> entries) {
    std::vector<IncludeEntry> unique;
    for (IncludeEntry& e : entries)
        if (!e.path.empty() && std::find(unique.begin(), unique.end(), e) == unique.end())
            unique.push_back(std::move(e));
    if (unique.empty()) return false;
    if (kind_ != Kind::None) {
        waiting_.push_back(std::move(unique));
        return true;
    }
    kind_ = Kind::Add;
    done_ = false;
    cancelled_ = false;
    scanner_ = std::make_unique<DirectoryScanner>();
    bool autoSearch = false;
    for (const IncludeEntry& e : unique) {
        scanner_->addInclude(e.path, e.subfolders);
        autoSearch = autoSearch || e.autoSearch;
    }
    // One autoSearch entry turns on the skip filter and the per-folder tally for every entry of
    // this run.
    if (autoSearch) scanner_->setSkipFolder(isAutoSearchSkipped);
    emit started(kind_);
    timer_.start();
    thread_ = std::thread([this, autoSearch] {
        // This is set first so setBackground can renice this thread; before that it reads 0 and
        // does nothing.
        threadId_ = static_cast<int>(::syscall(SYS_gettid));
        std::string error;
        std::unique_ptr<Database> db = openMediaLibraryFile(databasePath_, &error);
        // On an open failure no counts are stored, so report closes the run with the zero counts
        // left from the last reset.
        if (!db) {
            writeLog(3, databasePath_ + ":" + error);
            done_ = true;
            return;
        }
        MediaAddRun run(*db, filters_, codePage_);
        // Only the newest text is kept, and report emits it at most once per tick.
        auto setText = [this](QString text) {
            std::lock_guard lock(mutex_);
            latestText_ = std::move(text);
            textChanged_ = true;
        };
        // The scanner and the probes run on the add run's reader thread, the store here.
        auto walk = [&](const MediaAddRun::Feed& feed) {
            DirectoryScanner::Events events;
            events.onScanFolder = [&](const std::string& folder) {
                setText(QStringLiteral("正在搜索：") + decodeName(folder));
            };
            events.onFileFound = [&](const std::string& path) {
                if (!checkFileSupported(path, filters_)) return;
                setText(QStringLiteral("正在添加：") + decodeName(path));
                feed(path);
            };
            scanner_->setEvents(events);
            scanner_->run();
        };
        run.addFound(walk, [&](const std::string&, AddOutcome outcome, const TMediaInfo* stored) {
            // Only songs that were added and came back with stored data reach the UI; every other
            // outcome shows only in the counts.
            if (outcome != AddOutcome::Added || !stored) return;
            std::lock_guard lock(mutex_);
            if (autoSearch) ++foundPerFolder_[stored->FilePath];
            added_.push_back(*stored);
        });
        run.finish();
        {
            std::lock_guard lock(mutex_);
            // The counts are stored before done_ is raised, so report never sees done_ without
            // them.
            counts_ = run.counts();
        }
        done_ = true;
    });
    return true;
}

bool LibraryRuns::startUpdate() {
    // Unlike startAdd, an update is never queued: it returns false while any run is active.
    if (kind_ != Kind::None) return false;
    kind_ = Kind::Update;
    done_ = false;
    cancelled_ = false;
    update_ = std::make_unique<TThreadUpdateMediaDB>(databasePath_, codePage_);
    update_->setOnProgress([this](const TThreadUpdateMediaDB::Progress& p) {
        std::lock_guard lock(mutex_);
        latestText_ = QStringLiteral("正在处理：") + decodeName(p.FileName);
        textChanged_ = true;
    });
    // Both this callback and the thread set done_; report still joins the thread, so it waits for
    // update_->run to return.
    update_->setOnFinish([this] { done_ = true; });
    emit started(kind_);
    timer_.start();
    thread_ = std::thread([this] {
        threadId_ = static_cast<int>(::syscall(SYS_gettid));
        update_->run();
        done_ = true;
    });
    return true;
}

std::map<std::string, int> LibraryRuns::takeFoundPerFolder() {
    std::lock_guard lock(mutex_);
    return std::exchange(foundPerFolder_, {});
}

void LibraryRuns::cancel() {
    // This only asks the run to stop; the next report that sees done_ joins the thread and emits
    // finished.
    cancelled_ = true;
    if (scanner_) scanner_->abort();
    if (update_) update_->terminate();
}

void LibraryRuns::stopAndWait() {
    // Queued requests are dropped first so nothing starts afterwards; no finished signal is
    // emitted here.
    waiting_.clear();
    cancel();
    joinThread();
    timer_.stop();
    scanner_.reset();
    update_.reset();
    kind_ = Kind::None;
}

void LibraryRuns::joinThread() {
    if (thread_.joinable()) thread_.join();
    // Reset so setBackground never renices a thread that has already ended.
    threadId_ = 0;
}

void LibraryRuns::setBackground(bool background) {
    // Linux threads have their own nice value; the run yields to everything else in the tray.
    const int tid = threadId_;
    // Nice 19 is the lowest priority and 0 the normal one.
    if (tid > 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), background ? 19 : 0);
}

void LibraryRuns::report() {
    QString text;
    bool changed = false;
    std::vector<TMediaInfo> added;
    {
        std::lock_guard lock(mutex_);
        changed = textChanged_;
        textChanged_ = false;
        text = latestText_;
        // The songs are swapped out under the lock and emitted after it, so slots never run while
        // the worker waits on mutex_.
        added.swap(added_);
    }
    if (changed) emit progress(text);
    if (!added.empty()) emit songsAdded(added);
    if (!done_) return;

    // The update's finish callback can raise done_ before its thread returns, so the join may
    // still wait.
    joinThread();
    timer_.stop();
    {
        // What the thread stored after the last report.
        std::lock_guard lock(mutex_);
        added.swap(added_);
    }
    if (!added.empty()) emit songsAdded(added);
    const Kind kind = kind_;
    // kind_ is cleared before finished is emitted, so a slot of finished can start a new run.
    kind_ = Kind::None;
    scanner_.reset();
    update_.reset();
    AddCounts counts;
    {
        std::lock_guard lock(mutex_);
        counts = std::exchange(counts_, AddCounts{});
    }
    if (kind == Kind::Add) lastCounts_ = counts;
    // Already stored and unsupported files share one number: added 5, alreadyStored 2, unsupported
    // 1, failed 0 gives runCountsText(5, 3, 0). An update run ignores the counts and closes with
    // its own text.
    const QString countsText =
        runCountsText(counts.added, counts.alreadyStored + counts.unsupported, counts.failed);
    const QString closing = kind == Kind::Update ? QStringLiteral("处理完成")
                            : cancelled_ ? QStringLiteral("用户中止操作，") + countsText
                                         : countsText;
    emit finished(kind, closing);
    if (!cancelled_)
        startNext();
    else
        waiting_.clear();
}

void LibraryRuns::startNext() {
    // Queued requests start in arrival order, one each time a run finishes without being
    // cancelled.
    if (waiting_.empty() || kind_ != Kind::None) return;
    std::vector<IncludeEntry> next = std::move(waiting_.front());
    waiting_.erase(waiting_.begin());
    startAdd(std::move(next));
}

} // namespace velmora::app
