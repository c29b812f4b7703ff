// Carrying out an organizer plan with the copy engine: each moved song's row follows its file
// (keeping its identifier, custom tag, lyric file, favourite mark and categories); when the row
// cannot be updated the file goes back, so the library never loses track of a song.
#pragma once

#include "copy_engine.h"
#include "organize_plan.h"

#include "core/database.h"

#include <functional>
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

    // Called before a file is moved (the undo journal hooks in here); false skips the song.
    std::function<bool(const PlannedMove&)> beforeMove;
    // Called with every song's final report, and when the queue is done.
    std::function<void(const SongReport&)> onSong;
    std::function<void(const std::string& from)> onInit;
    std::function<void()> onFinished;

    // The plan's records must stay alive until the run has finished.
    // Reports the songs the plan keeps where they are, queues the others (cmCut, adRestore,
    // under the root) and starts the engine. False when nothing was queued (already finished).
    bool start(const std::vector<PlannedMove>& plan, const std::string& root);
    // Songs still queued after a stop count as skipped.
    void finishStopped();

    const OrganizeCounts& counts() const { return counts_; }

  private:
    void report(const SongReport& r);
    void entryEnded(bool success, int left);

    Database& db_;
    TZnCopy& engine_;
    std::vector<PlannedMove> plan_;
    std::unordered_map<std::string, std::size_t> bySource_;
    std::vector<bool> reported_;
    OrganizeCounts counts_;
};

} // namespace velmora::organizer
