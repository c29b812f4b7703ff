#include "copy_engine.h"

#include <chrono>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace velmora::organizer {

namespace fo = velmora::fileops;

std::string TZnCopy::msgSourceMissing(const std::string& source) {
    return "错误: 源文件丢失(" + source + ")";
}
std::string TZnCopy::msgResume(const std::string& dest) {
    return "提示: 开启断点拷贝功能(" + dest + ")";
}
std::string TZnCopy::msgFolder(const std::string& folder) {
    return "错误: 无法创建文件夹(" + folder + ")";
}

TZnCopy::~TZnCopy() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

bool TZnCopy::SetBufSize(int size) {
    if (Busy()) {
        msg(kMsgBusy);
        return false;
    }
    if (size < kMinBufSize || size > kMaxBufSize) {
        msg(kMsgBufSize);
        return false;
    }
    bufSize_ = size;
    return true;
}

int TZnCopy::FileNum() const {
    std::lock_guard lock(queueMutex_);
    return static_cast<int>(queue_.size());
}

bool TZnCopy::AddFile(const std::string& source, const std::string& dest) {
    if (Busy()) {
        msg(kMsgBusy);
        return false;
    }
    if (!fo::identityOf(source)) {
        msg(msgSourceMissing(source));
        return false;
    }
    std::lock_guard lock(queueMutex_);
    // Paths keep their letter case: on Linux two spellings are two files.
    for (const Entry& e : queue_)
        if (e.from == source && e.dest == dest) return true;
    queue_.push_back({source, dest});
    return true;
}

void TZnCopy::Clear() {
    if (Busy()) {
        msg(kMsgBusy);
        return;
    }
    std::lock_guard lock(queueMutex_);
    queue_.clear();
}

void TZnCopy::Start() {
    if (Busy()) {
        msg(kMsgBusy);
        return;
    }
    if (FileNum() == 0) {
        msg(kMsgEmptyQueue);
        return;
    }
    if (thread_.joinable()) thread_.join(); // the previous run has ended
    stop_ = false;
    readyFolders_.clear();
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void TZnCopy::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    Wait();
}

void TZnCopy::Wait() {
    if (!thread_.joinable()) return;
    if (notify_) {
        // The copy thread may be waiting for a hand-over: keep delivering until it ends.
        while (running_) {
            Pump();
            std::unique_lock lock(handMutex_);
            handCv_.wait_for(lock, std::chrono::milliseconds(5),
                             [this] { return !pending_.empty() || !running_; });
        }
    }
    thread_.join();
}

void TZnCopy::Pump() {
    for (;;) {
        std::function<void()>* task = nullptr;
        {
            std::lock_guard lock(handMutex_);
            if (pending_.empty()) return;
            task = pending_.front();
            pending_.pop_front();
        }
        (*task)();
        {
            std::lock_guard lock(handMutex_);
            ++handled_;
        }
        handCv_.notify_all();
    }
}

void TZnCopy::raise(const std::function<void()>& event) {
    if (!notify_ || std::this_thread::get_id() != copyThread_) {
        event();
        return;
    }
    std::function<void()> task = event;
    std::unique_lock lock(handMutex_);
    const std::uint64_t ticket = ++posted_;
    pending_.push_back(&task);
    lock.unlock();
    handCv_.notify_all();
    notify_();
    lock.lock();
    handCv_.wait(lock, [&] { return handled_ >= ticket; });
}

void TZnCopy::msg(const std::string& text) {
    if (OnMsg) raise([&] { OnMsg(text); });
}

void TZnCopy::run() {
    copyThread_ = std::this_thread::get_id();
    if (Priority != 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), Priority);
    while (!stop_) {
        Entry e;
        {
            std::lock_guard lock(queueMutex_);
            if (queue_.empty()) break;
            e = queue_.front();
        }
        bool ok = false;
        try {
            ok = workOn(e);
        } catch (...) {
            ok = false;
        }
        int left = 0;
        {
            std::lock_guard lock(queueMutex_);
            // An entry cut short by Stop stays at the head for the next start.
            if ((!stop_ || ok) && !queue_.empty()) queue_.pop_front();
            left = static_cast<int>(queue_.size());
        }
        // The run's plain copies are on the disk before the last entry is reported.
        if (left == 0 || stop_) flushCopies();
        if (OnEnd) raise([&] { OnEnd(ok, left); });
    }
    {
        std::lock_guard lock(handMutex_);
        running_ = false;
    }
    handCv_.notify_all();
    if (notify_) notify_();
}

// Plain copies are not flushed one by one (see copyFileSafely): one syncfs per file system
// they went to, at the end of the run, makes them durable together.
void TZnCopy::flushCopies() {
    std::unordered_set<std::uint64_t> devices;
    for (const std::string& folder : unflushed_) {
        const auto id = fo::identityFollowing(folder);
        if (id && devices.insert(id->device).second) fo::flushFileSystemOf(folder);
    }
    unflushed_.clear();
}

bool TZnCopy::workOn(const Entry& e) {
    report_ = EntryReport{e.from, e.dest, fo::MoveStatus::Failed, {}, false};
    auto fail = [&](fo::MoveStatus s, std::string message) {
        report_.status = s;
        report_.message = std::move(message);
        return false;
    };
    bool doCopy = true;
    if (OnInit) raise([&] { OnInit(e.from, e.dest, doCopy); });

    const auto source = fo::identityOf(e.from);
    if (!source) {
        msg(msgSourceMissing(e.from));
        return fail(fo::MoveStatus::SourceMissing, "source file missing");
    }
    if (const auto target = fo::identityOf(e.dest)) {
        // An existing destination is never continued or replaced: it is either the source
        // itself (nothing to do) or someone else's file.
        if (!fo::sameFile(*source, *target))
            return fail(fo::MoveStatus::Collision, "the target exists");
    } else {
        const std::string folder = fo::folderOf(e.dest);
        // Many songs go to one folder: its checks are made once per run.
        if (!readyFolders_.count(folder)) {
            if (!Root.empty() && !fo::isUnderRoot(e.dest, Root))
                return fail(fo::MoveStatus::OutsideRoot, "the target is outside the root folder");
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            if (ec || !std::filesystem::is_directory(folder)) {
                msg(msgFolder(folder));
                return fail(fo::MoveStatus::Failed, "cannot create the folder " + folder);
            }
            readyFolders_.insert(folder);
        }
        if (AutoDo == adRestore) {
            if (const auto partial = fo::identityOf(fo::partialPathFor(e.dest));
                partial && partial->regular && partial->size > 0)
                msg(msgResume(e.dest));
        }
    }
    if (!doCopy) return fail(fo::MoveStatus::Cancelled, "skipped");

    fo::MoveOptions opts;
    opts.root.clear(); // checked above, once per folder
    opts.resumePartial = AutoDo == adRestore;
    opts.keepPartialOnCancel = AutoDo == adRestore;
    opts.blockSize = IoSize > 0 ? IoSize : kIoStep;
    opts.cancel = &stop_;
    opts.flushEach = false; // plain copies: flushed together at the end (moves always flush)
    bool begun = false;
    std::int64_t start = 0, reported = 0;
    auto lastEvent = std::chrono::steady_clock::now();
    const std::int64_t block = bufSize_;
    opts.progress = [&](std::int64_t done, std::int64_t total) {
        if (!begun) {
            begun = true;
            start = reported = done;
            if (OnBegin) raise([&] { OnBegin(static_cast<std::uint64_t>(total - done)); });
            if (done == total && OnProcess) raise([&] { OnProcess(0); });
            return;
        }
        if (!OnProcess) return;
        if (notify_) {
            // Handed over: the latest count, at most every HandOverEvery and at the end.
            const auto now = std::chrono::steady_clock::now();
            if (done < total && now - lastEvent < HandOverEvery) return;
            lastEvent = now;
            raise([&] { OnProcess(static_cast<std::uint64_t>(done - start)); });
            return;
        }
        // On the copy thread events are cheap: one per block, as the block size promises.
        while (reported + block < done) {
            reported += block;
            OnProcess(static_cast<std::uint64_t>(reported - start));
        }
        reported = done;
        OnProcess(static_cast<std::uint64_t>(done - start));
    };
    fo::MoveOutcome out;
    if (CopyMode == cmCut) {
        opts.keepSource = false;
        out = fo::moveFile(e.from, e.dest, opts);
    } else if (fo::identityOf(e.dest)) {
        out.status = fo::MoveStatus::NothingToDo;
    } else {
        out = fo::copyFileSafely(e.from, e.dest, opts);
        if (out.status == fo::MoveStatus::Done) unflushed_.insert(fo::folderOf(e.dest));
    }
    if (!begun && out.status == fo::MoveStatus::Done && (OnBegin || OnProcess)) {
        // A rename: the whole file arrived at once (one hand-over for both events).
        const auto size = static_cast<std::uint64_t>(source->size);
        raise([&] {
            if (OnBegin) OnBegin(size);
            if (OnProcess) OnProcess(size);
        });
    }
    report_.status = out.status;
    report_.message = out.message.empty() ? fo::describe(out.status) : out.message;
    report_.stopped = out.status == fo::MoveStatus::Cancelled;
    if (out.status == fo::MoveStatus::SourceMissing) msg(msgSourceMissing(e.from));
    return out.ok();
}

} // namespace velmora::organizer
