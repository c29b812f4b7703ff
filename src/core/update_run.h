// The update run: goes through every stored song, re-reads each file that still exists and
// stores what it finds, and removes each song whose file is gone. A song whose file system is
// not mounted (an unplugged disk, an unmounted share) is kept and reported as unreachable. Runs
// on a thread of its own with a connection of its own, and stops between songs when asked; files
// are read with no transaction open, and changes are committed in short batches. The song list
// is read once at the start: a song is rewritten or forgotten only while its row still names the
// file the run read, so a song another writer moves or removes meanwhile is left as it made it.
#pragma once

#include "database.h"
#include "drives.h"
#include "media_probe.h"

#include "shared/codepage.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace velmora {

class FileSystemRecorder;

class TThreadUpdateMediaDB {
  public:
    // Progress codes.
    static constexpr int kProcessing = 1001; // the song is about to be processed
    static constexpr int kDeleted = 2001;    // its file is gone: the song was removed
    static constexpr int kUpdated = 2002;    // the song was stored again from its file
    static constexpr int kFailed = 2003;     // the update or removal failed, or unreachable
    static constexpr int kSkipped = 2004;    // moved or removed by another writer meanwhile

    struct Progress {
        std::string FileID, FilePath, FileName, Title;
        int code = 0;
        bool unreachable = false; // with kFailed: kept, its file system is not mounted
    };
    using ProgressFn = std::function<void(const Progress&)>;
    using FinishFn = std::function<void()>;

    // `databasePath`: the library file; the run opens its own connection to it.
    explicit TThreadUpdateMediaDB(std::string databasePath, int codePage = kDefaultCodePage);
    ~TThreadUpdateMediaDB(); // asks the run to stop and waits for it
    TThreadUpdateMediaDB(const TThreadUpdateMediaDB&) = delete;
    TThreadUpdateMediaDB& operator=(const TThreadUpdateMediaDB&) = delete;

    // Both callbacks run on the run's thread; a window hands them to its own thread.
    void setOnProgress(ProgressFn fn) { onProgress_ = std::move(fn); }
    void setOnFinish(FinishFn fn) { onFinish_ = std::move(fn); }
    // Another probe in place of the tag library's, and another mount table in place of the
    // system's (/proc/self/mountinfo form); set before the run starts.
    void setProbe(MediaProbe probe) { probe_ = std::move(probe); }
    void setMountInfoPath(std::string path) { mountInfoPath_ = std::move(path); }

    void start(); // on a new thread
    void run();   // on the calling thread
    void terminate() { stop_ = true; }
    void wait();
    bool terminated() const { return stop_; }

  private:
    // What the run needs of each song; kept small so that a large library fits in memory.
    struct StoredSong {
        std::string FileID, FilePath, FileName, Title, LyricFile;
    };
    int updateOne(Database& db, WriteBatch& batch, FileSystemRecorder& fileSystems,
                  const StoredSong& song, Progress& p) const;
    void report(const Progress& p) const {
        if (onProgress_) onProgress_(p);
    }
    std::string databasePath_;
    int codePage_;
    ProgressFn onProgress_;
    FinishFn onFinish_;
    MediaProbe probe_;
    std::string mountInfoPath_ = kMountInfoPath;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace velmora
