// The add and update runs of the main window. Each works on a thread of its own with a
// connection of its own (the window never blocks), and reports at most ten times a second:
// the text for the progress dialog and the status bar, and the songs added since the last
// report (the window offers them to the song list). One run at a time; add requests that
// arrive during a run (drops, a second start's arguments) are kept and run after it.
#pragma once

#include "core/file_types.h"
#include "core/media_add_run.h"

#include "shared/media_types.h"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora {
class DirectoryScanner;
class TThreadUpdateMediaDB;
} // namespace velmora

namespace velmora::app {

// One entry of an add run: an exact file, or a folder with or without its subfolders.
struct IncludeEntry {
    std::string path; // bytes
    bool subfolders = false;
    // The automatic search: system and hidden folders below it are left alone, and the run
    // counts what it added per folder.
    bool autoSearch = false;
    bool operator==(const IncludeEntry&) const = default;
};

class LibraryRuns : public QObject {
    Q_OBJECT
  public:
    enum class Kind { None, Add, Update };

    LibraryRuns(std::string databasePath, TFilterList filters, int codePage,
                QObject* parent = nullptr);
    ~LibraryRuns() override; // stops a run and waits for it

    Kind running() const { return kind_; }
    void setCodePage(int codePage) { codePage_ = codePage; }

    // Starts an add run over the entries (a repeated entry is walked once); when a run is
    // active, the entries wait for it. False when there is nothing to add.
    bool startAdd(std::vector<IncludeEntry> entries);
    bool startUpdate();
    // Asks the run to stop ("取消"); files stored so far stay stored.
    void cancel();
    // Stops the run and the waiting requests, and waits for the thread (closing the window).
    void stopAndWait();
    // Lowers the run's thread to idle priority while the window sits in the tray.
    void setBackground(bool background);

    // The counts of the last add run that ended.
    const AddCounts& lastCounts() const { return lastCounts_; }
    // What the last automatic search added, per folder (the folder's path as bytes).
    std::map<std::string, int> takeFoundPerFolder();

    // The last report interval in milliseconds (default 100: ten reports a second).
    void setReportInterval(int ms) { timer_.setInterval(ms); }

  signals:
    void started(Kind kind);
    // "正在搜索：", "正在添加：", "正在处理：" + the path or name.
    void progress(const QString& text);
    void songsAdded(const std::vector<velmora::TMediaInfo>& songs);
    // The run is over; `text` is its closing text ("完成", "处理完成", "用户中止操作").
    void finished(Kind kind, const QString& text);

  private:
    void report();
    void joinThread();
    void startNext();
    std::string databasePath_;
    TFilterList filters_;
    int codePage_;
    Kind kind_ = Kind::None;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<DirectoryScanner> scanner_;
    std::unique_ptr<TThreadUpdateMediaDB> update_;
    std::vector<std::vector<IncludeEntry>> waiting_;
    QTimer timer_;
    // Shared with the run's thread.
    std::mutex mutex_;
    QString latestText_;
    bool textChanged_ = false;
    std::vector<TMediaInfo> added_;
    AddCounts counts_; // of the last add run, set when it ends
    std::map<std::string, int> foundPerFolder_;
    AddCounts lastCounts_; // UI thread only
    std::atomic<int> threadId_{0};
};

} // namespace velmora::app

Q_DECLARE_METATYPE(std::vector<velmora::TMediaInfo>)
