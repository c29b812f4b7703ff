// Adding files to the library: the type check, the tag library's probe and the store. Songs are
// committed in batches for speed; each song is still stored whole or not at all. The batch (and
// with it the library's write lock) is never held while a file is read: a run fed by a walk
// probes on a reader thread of its own and commits the open batch whenever the next song is not
// ready at once, and a file added on its own is committed before addFile returns. A batch is
// also committed when it is due (250 ms or 500 songs). The file system of each folder songs are
// stored from is recorded beside them (see file_systems.h).
#pragma once

#include "database.h"
#include "drives.h"
#include "file_systems.h"
#include "file_types.h"
#include "media_probe.h"

#include "shared/codepage.h"
#include "shared/media_types.h"

#include <functional>
#include <optional>
#include <string>

namespace velmora {

enum class AddOutcome { Added, AlreadyStored, Unsupported, Failed };

struct AddCounts {
    int added = 0;
    int alreadyStored = 0;
    int unsupported = 0;
    int failed = 0;
};

class MediaAddRun {
  public:
    MediaAddRun(Database& db, TFilterList filters, int codePage = kDefaultCodePage);
    ~MediaAddRun(); // commits what is stored
    MediaAddRun(const MediaAddRun&) = delete;
    MediaAddRun& operator=(const MediaAddRun&) = delete;

    // Another probe in place of the tag library's, and another mount table in place of the
    // system's (/proc/self/mountinfo form); set before adding.
    void setProbe(MediaProbe probe) { probe_ = std::move(probe); }
    void setMountInfoPath(std::string path) { fileSystems_ = FileSystemRecorder(std::move(path)); }

    // Adds one file on the calling thread and commits it before returning; `stored` (when
    // given) receives the new song's record. A file is stored under its real path (links
    // resolved), so a file reached several ways is one song. A failure is logged as the path,
    // ":" and the reason, and the run goes on. A file of a type whose audio stream the tag
    // library reads, in which the probe finds none (an empty file, a web page named ".mp3"), is
    // logged and counted as unsupported.
    AddOutcome addFile(const std::string& path, TMediaInfo* stored = nullptr);

    // Hands each file found to the run; may block while the reader is ahead of the store.
    using Feed = std::function<void(const std::string& path)>;
    // Hears of each file fed, in order: what became of it and, when added, the stored record.
    using ResultFn =
        std::function<void(const std::string& path, AddOutcome outcome, const TMediaInfo* stored)>;
    // Adds every file `walk` feeds (a scanner's run, with the feed as its file event). The walk
    // and the probes run on a reader thread of the run's own, the store on the calling thread,
    // which also hears `onResult`; returns when the walk has ended and every file is settled.
    void addFound(const std::function<void(const Feed&)>& walk, const ResultFn& onResult = {});

    // Commits the open batch when it is due.
    void tick();
    // Commits the open batch. False when the commit failed: its songs are then counted as
    // failed.
    bool finish();
    const AddCounts& counts() const { return counts_; }

  private:
    // A file read and ready to store (outcome Added), or settled without the store.
    struct Prepared {
        AddOutcome outcome = AddOutcome::Failed;
        std::optional<TMediaInfo> info;
    };
    // Real paths (absolute, links resolved; empty when the file is gone).
    class RealPaths {
      public:
        std::string of(const std::string& path);

      private:
        std::string folder_, realFolder_;
    };
    Prepared prepare(Database* db, RealPaths& realPaths, const std::string& path) const;
    AddOutcome store(const std::string& path, Prepared& prepared, TMediaInfo* stored);
    bool settle();
    Database& db_;
    TFilterList filters_;
    int codePage_;
    MediaProbe probe_;
    FileSystemRecorder fileSystems_;
    WriteBatch batch_;
    AddCounts counts_;
    int pendingAdded_ = 0; // songs of the open batch
};

} // namespace velmora
