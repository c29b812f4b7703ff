// TZnCopy: a queue of (source, destination) pairs worked through on a background thread, block
// by block, with events for each step. A destination never replaces an existing file: the copy
// goes to the engine's own partial file, which an interrupted run continues when its bytes are
// the source's start. Within one file system a move is a rename. Free of Qt: events are raised
// on the copy thread, or handed over to the owner's thread when a hand-over is set.
#pragma once

#include "fileops/safe_move.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

namespace velmora::organizer {

enum TAutoDo { adDelete, adRestore };
enum TCopyMode { cmCopy, cmCut };

// What happened to the last entry (read in OnEnd).
struct EntryReport {
    std::string from, dest;
    fileops::MoveStatus status = fileops::MoveStatus::Failed;
    std::string message;
    bool stopped = false; // interrupted by Stop; the entry stays queued
};

class TZnCopy {
  public:
    static constexpr int kMinBufSize = 1024;
    static constexpr int kMaxBufSize = 10240;

    // The texts sent through OnMsg.
    static constexpr const char* kMsgBusy = "提示: 操作正在进行,请稍后...";
    static constexpr const char* kMsgBufSize = "提示: 请输入1024至10240之间的数值";
    static constexpr const char* kMsgEmptyQueue = "提示: 请添加文件到拷贝列表中";
    static std::string msgSourceMissing(const std::string& source);
    static std::string msgResume(const std::string& dest);
    static std::string msgFolder(const std::string& folder);

    std::function<void(const std::string& nMsg)> OnMsg;
    std::function<void(const std::string& nFrom, const std::string& nDest, bool& nDoCopy)> OnInit;
    std::function<void(std::uint64_t nSize)> OnBegin;
    std::function<void(std::uint64_t nHasDone)> OnProcess;
    std::function<void(bool nSuccess, int nLeft)> OnEnd;

    TZnCopy() = default;
    ~TZnCopy();
    TZnCopy(const TZnCopy&) = delete;
    TZnCopy& operator=(const TZnCopy&) = delete;

    TAutoDo AutoDo = adRestore;
    TCopyMode CopyMode = cmCopy;
    // Thread priority as a nice value for the copy thread (0: unchanged). Raising it needs
    // privileges the program normally lacks, so a refused change is ignored.
    int Priority = 0;
    // When set, every destination must lie under this folder.
    std::string Root;

    // The block size: OnProcess reports every block when events are raised on the copy thread.
    int BufSize() const { return bufSize_; }
    bool SetBufSize(int size);
    // Bytes read and written per step (and per check for Stop): kernel copies of large steps
    // run near the disks' speed where 4 KiB steps did not. 0 means kIoStep.
    static constexpr std::size_t kIoStep = 1 << 20;
    std::size_t IoSize = 0;
    // With a hand-over, progress goes to the owner's thread at most this often (and when an
    // entry is complete): a window cannot show more, and each event makes the copy wait.
    std::chrono::milliseconds HandOverEvery{20};

    int FileNum() const;
    bool AddFile(const std::string& source, const std::string& dest);
    void Clear();
    void Start();
    void Stop();
    bool Busy() const { return running_.load(); }
    // Blocks until the copy thread has finished (for callers without an event loop).
    void Wait();

    // Events go to the owner's thread: `notify` is called from the copy thread and must make
    // the owner call Pump() soon; the copy thread waits until the event has been handled.
    void SetHandOver(std::function<void()> notify) { notify_ = std::move(notify); }
    void Pump();

    const EntryReport& LastReport() const { return report_; }

  private:
    struct Entry {
        std::string from, dest;
    };
    void run();
    bool workOn(const Entry& e);
    void raise(const std::function<void()>& event);
    void msg(const std::string& text);

    int bufSize_ = 4096;
    std::deque<Entry> queue_;
    mutable std::mutex queueMutex_;
    std::thread thread_;
    std::thread::id copyThread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::function<void()> notify_;
    EntryReport report_;
    std::unordered_set<std::string> readyFolders_; // checked and created in this run
    std::unordered_set<std::string> unflushed_;    // folders given plain copies not yet flushed
    void flushCopies();

    std::mutex handMutex_;
    std::condition_variable handCv_;
    std::deque<std::function<void()>*> pending_;
    std::uint64_t handled_ = 0, posted_ = 0;
};

} // namespace velmora::organizer
