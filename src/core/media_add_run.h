// Adding files to the library, one at a time as a scanner finds them: the type check, the tag
// library's probe and the store. Songs are committed in batches for speed; each song is still
// stored whole or not at all. A batch is opened only to store a song and is committed once it
// is due (250 ms or 500 songs) whatever the outcome of the next file, so another writer waits
// at most that long plus one probe.
#pragma once

#include "database.h"
#include "file_types.h"

#include "shared/codepage.h"
#include "shared/media_types.h"

#include <functional>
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

    // Adds one file; `stored` (when given) receives the new song's record. A file is stored
    // under its real path (links resolved), so a file reached several ways is one song. A
    // failure is logged as the path, ":" and the reason, and the run goes on.
    AddOutcome addFile(const std::string& path, TMediaInfo* stored = nullptr);
    // Commits the open batch when it is due; call while the scan walks folders between files.
    void tick();
    // Commits the open batch (call when the scan is done or paused). False when the commit
    // failed: its songs are then counted as failed.
    bool finish();
    const AddCounts& counts() const { return counts_; }

  private:
    AddOutcome addOne(const std::string& path, TMediaInfo* stored);
    bool settle();
    Database& db_;
    TFilterList filters_;
    int codePage_;
    WriteBatch batch_;
    AddCounts counts_;
    int pendingAdded_ = 0; // songs of the open batch
};

} // namespace velmora
