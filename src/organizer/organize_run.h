// Carrying out an organizer plan with the copy engine: each moved song's row follows its file
// (keeping its identifier, custom tag, lyric file, favourite mark and categories); when the row
// cannot be updated the file goes back, so the library never loses track of a song. Every move
// of a run is recorded in the undo journal, as one operation, before the first file moves.
#pragma once

#include "copy_engine.h"
#include "organize_plan.h"

#include "core/database.h"
#include "core/journal.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmora::organizer {

struct SongReport {
    std::string id, from, to;
    std::string result; // "done", "unchanged", "skipped", "failed"
    std::string reason;
};

class OrganizeRun {
  public:
    // Sets the engine's OnInit and OnEnd; the caller may set OnBegin, OnProcess and OnMsg.
    OrganizeRun(Database& db, TZnCopy& engine);
    ~OrganizeRun(); // stores the rows of files already moved
    OrganizeRun(const OrganizeRun&) = delete;
    OrganizeRun& operator=(const OrganizeRun&) = delete;

    // Moved songs' rows are stored in batches of this many songs or this age (one transaction
    // each); a file whose row cannot be stored goes back.
    int batchSongs = 500;
    std::chrono::milliseconds batchAge{250};

    // Called before a file is moved (the undo journal hooks in here); false skips the song.
    std::function<bool(const PlannedMove&)> beforeMove;
    // Called with every song's final report, and when the queue is done.
    std::function<void(const SongReport&)> onSong;
    std::function<void(const std::string& from)> onInit;
    std::function<void()> onFinished;

    // Reports the songs the plan keeps where they are, queues the others (cmCut, adRestore,
    // under the root) and starts the engine. False when nothing was queued (already finished).
    bool start(const std::vector<PlannedMove>& plan, const std::string& root);
    // Songs still queued after a stop count as skipped.
    void finishStopped();

    const OrganizeCounts& counts() const { return counts_; }
    // The journal operation of the last start (0: nothing was queued).
    std::int64_t operation() const { return journal_ ? journal_->id() : 0; }

  private:
    void report(const SongReport& r);
    void entryEnded(bool success, int left);
    bool recordPlan(const std::vector<std::size_t>& queued);
    void storeMoved();
    SongReport putBack(std::size_t i, const std::string& why);

    Database& db_;
    TZnCopy& engine_;
    std::vector<PlannedMove> plan_;
    std::unordered_map<std::string, std::size_t> bySource_;
    std::vector<bool> reported_;
    OrganizeCounts counts_;
    std::optional<JournalRun> journal_;
    std::vector<std::int64_t> entries_; // the journal entry of each song of the plan (0: none)
    std::vector<std::size_t> moved_;    // songs whose file moved and whose row is not stored
    std::vector<std::int64_t> dropped_; // entries of songs that did not move, to forget
    std::chrono::steady_clock::time_point movedSince_;
};

} // namespace velmora::organizer
