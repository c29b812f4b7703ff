#include "media_add_run.h"

#include "media_store.h"

#include "shared/utils.h"
#include "taglib/ferrolux.h"

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {
namespace {

// The file's real path: absolute, every link and "." or ".." resolved; empty when it is gone.
std::string realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> p(::realpath(path.c_str(), nullptr), &std::free);
    return p ? std::string(p.get()) : std::string();
}

constexpr std::chrono::microseconds kReadyAtOnce{2000};

// No stream facts at all: the reader found no audio frame or header.
bool hasNoAudioStream(const TMediaInfo& m) {
    return m.SampleRate == 0 && m.TimeLength == 0 && m.BitRate == 0;
}

// Files read ahead by the reader thread, handed to the storing thread in order and taken all
// that are ready at a time. The store is faster than the reader: it is woken when a handful of
// files are ready, when its short wait ends, or at once when it waits for a slow probe, never for
// each file (a wake-up costs more than storing a song). Bounded, so a fast walk does not fill
// memory while the store lags.
template <typename Item> class Pipe {
  public:
    // Blocks while full; false (and nothing queued) once the consumer has stopped.
    bool push(Item item) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return stopped_ || items_.size() < kCapacity; });
        if (stopped_) return false;
        items_.push_back(std::move(item));
        if (items_.size() == kWakeBatch || (waitingLong_ && items_.size() == 1))
            ready_.notify_one();
        return true;
    }
    // Moves every ready item into `out`, waiting at most `limit` for one; false when none came
    // (the limit passed, or the producer closed with nothing left).
    bool takeWithin(std::deque<Item>& out, std::chrono::microseconds limit) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, limit, [&] { return closed_ || items_.size() >= kWakeBatch; });
        return takeReady(out);
    }
    // The same, waiting as long as it takes.
    bool take(std::deque<Item>& out) {
        std::unique_lock lock(mutex_);
        waitingLong_ = true;
        ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
        waitingLong_ = false;
        return takeReady(out);
    }
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_one();
    }
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        items_.clear();
        space_.notify_one();
    }
    bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

  private:
    static constexpr size_t kCapacity = 64;
    static constexpr size_t kWakeBatch = 16;
    bool takeReady(std::deque<Item>& out) {
        if (items_.empty()) return false;
        std::swap(out, items_);
        space_.notify_one();
        return true;
    }
    std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::deque<Item> items_;
    bool closed_ = false;
    bool stopped_ = false;
    bool waitingLong_ = false;
};

} // namespace

MediaAddRun::MediaAddRun(Database& db, TFilterList filters, int codePage)
    : db_(db), filters_(std::move(filters)), codePage_(codePage), batch_(db) {}

MediaAddRun::~MediaAddRun() {
    finish();
}

AddOutcome MediaAddRun::addFile(const std::string& rawPath, TMediaInfo* stored) {
    settle(); // the probe below is not done under the write lock
    RealPaths realPaths;
    Prepared prepared = prepare(&db_, realPaths, rawPath);
    const AddOutcome outcome = store(rawPath, prepared, stored);
    settle(); // nothing is known of what the caller does next
    return outcome;
}

void MediaAddRun::addFound(const std::function<void(const Feed&)>& walk, const ResultFn& onResult) {
    settle();
    struct Item {
        std::string path;
        Prepared prepared;
    };
    Pipe<Item> pipe;
    std::thread reader([&] {
        RealPaths realPaths;
        // A connection of the reader's own looks up songs already stored, so that their files
        // are not probed again; without one the store finds them.
        std::unique_ptr<Database> lookup =
            Database::open(db_.path(), nullptr, Database::Mode::ReadExisting);
        try {
            walk([&](const std::string& path) {
                if (pipe.stopped()) return;
                pipe.push({path, prepare(lookup.get(), realPaths, path)});
            });
        } catch (const std::exception& e) {
            writeLog(3, std::string("the walk of an add run ended: ") + e.what());
        } catch (...) {
            writeLog(3, "the walk of an add run ended");
        }
        pipe.close();
    });
    // Ends the reader however the store ends (a callback may throw).
    struct Joiner {
        Pipe<Item>& pipe;
        std::thread& reader;
        ~Joiner() {
            pipe.stop();
            reader.join();
        }
    } joiner{pipe, reader};
    std::deque<Item> ready;
    for (;;) {
        // A probe of a small file takes well under a millisecond; a song not ready within
        // kReadyAtOnce is in a slow probe (a large file, a slow disk or share), which no other
        // writer waits for: the open batch is committed first.
        if (ready.empty() && !pipe.takeWithin(ready, kReadyAtOnce)) {
            settle();
            if (!pipe.take(ready)) break;
        }
        Item item = std::move(ready.front());
        ready.pop_front();
        const AddOutcome outcome = store(item.path, item.prepared, nullptr);
        tick();
        if (onResult)
            onResult(item.path, outcome,
                     outcome == AddOutcome::Added ? &*item.prepared.info : nullptr);
    }
    settle();
}

void MediaAddRun::tick() {
    if (batch_.due()) settle();
}

std::string MediaAddRun::RealPaths::of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return realPath(path);
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return realPath(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return realPath(path);
    // Files come folder by folder: each folder is resolved once.
    if (folder_.size() != slash || path.compare(0, slash, folder_) != 0) {
        folder_ = path.substr(0, slash);
        realFolder_ = realPath(folder_);
    }
    if (realFolder_.empty()) return {};
    return (realFolder_ == "/" ? std::string() : realFolder_) + "/" + name;
}

MediaAddRun::Prepared MediaAddRun::prepare(Database* db, RealPaths& realPaths,
                                           const std::string& rawPath) const {
    if (!checkFileSupported(rawPath, filters_)) return {AddOutcome::Unsupported, std::nullopt};
    const std::filesystem::path real = realPaths.of(rawPath);
    if (real.empty()) {
        writeLog(3, rawPath + ":the file is gone");
        return {AddOutcome::Failed, std::nullopt};
    }
    const std::string folder = real.parent_path().string();
    const std::string name = real.filename().string();
    if (db && isMediaStored(*db, folder, name)) return {AddOutcome::AlreadyStored, std::nullopt};
    std::optional<TMediaInfo> info =
        probe_ ? probe_(real.string()) : getMediaInfo(real.string(), codePage_);
    if (!info || !info->Valid) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(real, ec) &&
            std::filesystem::file_size(real, ec) == 0 && !ec) {
            writeLog(3, rawPath + ":an empty file, not a song");
            return {AddOutcome::Unsupported, std::nullopt};
        }
        writeLog(3, rawPath + ":the file could not be read as media");
        return {AddOutcome::Failed, std::nullopt};
    }
    if (readsAudioStream(real.string()) && hasNoAudioStream(*info)) {
        writeLog(3, rawPath + ":no audio stream found, not a song");
        return {AddOutcome::Unsupported, std::nullopt};
    }
    info->FilePath = folder;
    info->FileName = name;
    return {AddOutcome::Added, std::move(info)};
}

AddOutcome MediaAddRun::store(const std::string& rawPath, Prepared& prepared, TMediaInfo* stored) {
    switch (prepared.outcome) {
    case AddOutcome::Unsupported:
        ++counts_.unsupported;
        return AddOutcome::Unsupported;
    case AddOutcome::AlreadyStored:
        ++counts_.alreadyStored;
        return AddOutcome::AlreadyStored;
    case AddOutcome::Failed:
        ++counts_.failed;
        return AddOutcome::Failed;
    case AddOutcome::Added:
        break;
    }
    TMediaInfo& info = *prepared.info;
    batch_.open();
    const ChangeResult saved = saveMediaToDB(db_, info);
    if (!saved && batch_.pending() == 0) settle(); // an empty batch still holds the lock
    if (saved.reason() == ChangeReason::NothingToDo) {
        // Stored meanwhile by another writer, or reached another way in this run.
        ++counts_.alreadyStored;
        return AddOutcome::AlreadyStored;
    }
    if (!saved) {
        writeLog(3, rawPath + ":the song could not be stored: " + describe(saved.reason()));
        ++counts_.failed;
        return AddOutcome::Failed;
    }
    try {
        fileSystems_.record(db_, info.FilePath);
    } catch (const DbError& e) {
        // The song stays; its file system is recorded by a later run.
        writeLog(3, e.sql() + ":" + e.what());
    }
    ++counts_.added;
    ++pendingAdded_;
    if (stored) *stored = info;
    if (!batch_.changed()) {
        counts_.added -= pendingAdded_;
        counts_.failed += pendingAdded_;
        pendingAdded_ = 0;
    } else if (batch_.pending() == 0) {
        pendingAdded_ = 0;
    }
    return AddOutcome::Added;
}

bool MediaAddRun::settle() {
    const bool ok = batch_.commit();
    if (!ok) {
        counts_.added -= pendingAdded_;
        counts_.failed += pendingAdded_;
    }
    pendingAdded_ = 0;
    return ok;
}

bool MediaAddRun::finish() {
    return settle();
}

} // namespace velmora
