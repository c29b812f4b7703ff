/*
 * Carries out an organizer plan with the copy engine while keeping each song's library row and
 * undo journal entry in step with its file. start reports the songs that stay where they are,
 * journals every queued move in one transaction and starts the engine. The engine's OnInit hook
 * may refuse a file, and OnEnd (entryEnded) collects moved songs in moved_ and the entries of
 * unmoved ones in dropped_. storeMoved settles both lists in one transaction, moving a file back
 * when its row cannot be stored. reported_ marks songs already settled, so later hooks and
 * finishStopped skip them.
 */
#include "organize_run.h"

#include "core/journaled_change.h"
#include "fileops/safe_move.h"
#include "shared/utils.h"

namespace velmora::organizer {

namespace fo = velmora::fileops;

namespace {
// Reason given to a song that has no journal entry, so it is never moved.
constexpr const char* kNotRecorded = "the change could not be recorded for undo (see the log)";

// Any id that std::stoll rejects (not a number, or out of range) gives 0; for example "42" gives
// 42 and "abc" gives 0.
std::int64_t idOf(const PlannedMove& p) {
    try {
        return std::stoll(p.id);
    } catch (const std::exception&) {
        return 0; // no stored song: its row cannot follow, so its file goes back
    }
}
} // namespace

OrganizeRun::OrganizeRun(Database& db, TZnCopy& engine) : db_(db), engine_(engine) {
    // Runs before the engine handles each file; clearing doCopy is how this hook refuses the file.
    engine_.OnInit = [this](const std::string& from, const std::string&, bool& doCopy) {
        // Rows of earlier moves are stored before a copy may keep the next file busy a while.
        if (!moved_.empty() && std::chrono::steady_clock::now() - movedSince_ >= batchAge)
            storeMoved();
        if (onInit) onInit(from);
        const auto it = bySource_.find(from);
        // A source not in bySource_ is not one of this plan's queued songs, so the hook leaves it
        // to the engine.
        if (it == bySource_.end()) return;
        const std::size_t i = it->second;
        // beforeMove is only consulted for a recorded song. A recorded song that beforeMove
        // refuses gets the journal reason, and its entry goes to dropped_ to be forgotten by the
        // next storeMoved.
        const bool recorded = entries_[i] != 0;
        if (!recorded || (beforeMove && !beforeMove(plan_[i]))) {
            doCopy = false;
            report({plan_[i].id, from, plan_[i].to, "failed",
                    recorded ? "the undo journal could not be written" : kNotRecorded});
            // Marks the song as settled, so its OnEnd call in entryEnded is ignored.
            reported_[i] = true;
            if (recorded) dropped_.push_back(entries_[i]);
        }
    };
    engine_.OnEnd = [this](bool success, int left) { entryEnded(success, left); };
}

OrganizeRun::~OrganizeRun() {
    // Stores the rows of files moved since the last batch, so no moved file is left with a stale
    // row.
    storeMoved();
}

void OrganizeRun::report(const SongReport& r) {
    // Any result other than the three named ones counts as failed.
    if (r.result == "done")
        ++counts_.done;
    else if (r.result == "unchanged")
        ++counts_.unchanged;
    else if (r.result == "skipped")
        ++counts_.skipped;
    else
        ++counts_.failed;
    // Only skipped and failed songs add a reason, formatted as "<from>: <reason>".
    if (r.result == "skipped" || r.result == "failed")
        counts_.reasons.push_back(r.from + ": " + r.reason);
    if (onSong) onSong(r);
}

// Every move of the run is written, in one transaction, before the first file moves: a run
// killed at any moment leaves planned entries that name where each file may be.
bool OrganizeRun::recordPlan(const std::vector<std::size_t>& queued) {
    // Without a journal run nothing can be recorded, so the caller fails every queued song.
    journal_ = JournalRun::start(db_, JournalKind::Organize);
    if (!journal_) return false;
    try {
        Transaction tx(db_);
        for (std::size_t i : queued) {
            const PlannedMove& p = plan_[i];
            entries_[i] = journal_->planMove(idOf(p), p.from, p.to);
            // planMove gives 0 when it cannot write; throwing leaves tx uncommitted and reaches
            // the catch below.
            if (entries_[i] == 0) throw DbError("journal", "");
        }
        tx.commit();
        return true;
    } catch (const std::exception&) {
        // Clears every entry so no song points at an entry from the uncommitted transaction.
        for (std::size_t i : queued)
            entries_[i] = 0;
        return false;
    }
}

bool OrganizeRun::start(const std::vector<PlannedMove>& plan, const std::string& root) {
    // Stores the previous run's batch first: storeMoved reads plan_ by index, so this must run
    // before plan_ is replaced.
    storeMoved();
    plan_ = plan;
    bySource_.clear();
    reported_.assign(plan_.size(), false);
    entries_.assign(plan_.size(), 0);
    moved_.clear();
    dropped_.clear();
    journal_.reset();
    counts_ = {};
    engine_.Clear();
    engine_.CopyMode = cmCut;
    engine_.AutoDo = adRestore;
    engine_.Root = root;
    std::vector<std::size_t> queued;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        const PlannedMove& p = plan_[i];
        // A non-Ready song is settled at once: Unchanged keeps its own reason, and any other
        // status is skipped, with planStatusText as the reason when none is given.
        if (p.status != PlanStatus::Ready) {
            report({p.id, p.from, p.to, p.status == PlanStatus::Unchanged ? "unchanged" : "skipped",
                    p.status == PlanStatus::Unchanged ? p.reason
                    : p.reason.empty()                ? planStatusText(p.status)
                                                      : p.reason});
            reported_[i] = true;
            continue;
        }
        // The engine refused the file, so it counts as skipped with "file missing".
        if (!engine_.AddFile(p.from, p.to)) {
            report({p.id, p.from, p.to, "skipped", "file missing"});
            reported_[i] = true;
            continue;
        }
        // Lets the engine hooks, which only know the source path, find the plan index.
        bySource_[p.from] = i;
        queued.push_back(i);
    }
    // When the plan cannot be journaled, the engine queue is cleared so no file moves without an
    // undo entry, and every queued song fails.
    if (!queued.empty() && !recordPlan(queued)) {
        if (journal_) journal_->dropIfEmpty();
        engine_.Clear();
        for (std::size_t i : queued) {
            report({plan_[i].id, plan_[i].from, plan_[i].to, "failed", kNotRecorded});
            reported_[i] = true;
        }
        queued.clear();
    }
    // With nothing queued the engine is not started and no OnEnd will arrive, so onFinished is
    // called here.
    if (queued.empty()) {
        if (onFinished) onFinished();
        return false;
    }
    engine_.Start();
    return true;
}

void OrganizeRun::finishStopped() {
    // The moved files' rows first: every entry still planned after that was not moved, and
    // one statement forgets them however many songs were left.
    storeMoved();
    if (journal_) {
        journal_->dropPlanned();
        journal_->dropIfEmpty(); // nothing moved: no empty line in the history
    }
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        if (reported_[i]) continue;
        reported_[i] = true;
        report({plan_[i].id, plan_[i].from, plan_[i].to, "skipped", "stopped before it was moved"});
    }
}

// Moves the file from its target back to its source and builds a failed report; for example why
// "the library row could not be updated" becomes "...; the file was moved back" when the move back
// works.
SongReport OrganizeRun::putBack(std::size_t i, const std::string& why) {
    const PlannedMove& p = plan_[i];
    const fo::MoveOutcome back = fo::moveFile(p.to, p.from);
    SongReport r{p.id, p.from, p.to, "failed", {}};
    r.reason = back.ok() ? why + "; the file was moved back"
                         : why + " and the file could not be moved back: " + back.message;
    writeLog(3, p.from + ":" + r.reason);
    return r;
}

// Stores the rows of the moved files (and their journal entries as done) in one transaction.
// A row that cannot be stored sends its file back before the commit, and a failed commit sends
// every file of the batch back, so no row is ever left naming a place its file has left.
void OrganizeRun::storeMoved() {
    if (moved_.empty() && dropped_.empty()) return;
    std::vector<SongReport> out;
    // Records which files were already sent back inside the transaction, so the catch below does
    // not move them a second time.
    std::vector<bool> back(moved_.size(), false);
    try {
        Transaction tx(db_);
        for (std::size_t k = 0; k < moved_.size(); ++k) {
            const std::size_t i = moved_[k];
            const PlannedMove& p = plan_[i];
            // Both the row update and the journal's done mark must succeed; done is not called
            // when the row update fails.
            if (relocateSongRow(db_, idOf(p), p.to) && journal_->done(entries_[i], p.to)) {
                out.push_back({p.id, p.from, p.to, "done", {}});
                continue;
            }
            back[k] = true;
            out.push_back(putBack(i, "the library row could not be updated"));
            journal_->drop(entries_[i]);
        }
        for (std::int64_t e : dropped_)
            journal_->drop(e);
        tx.commit();
    } catch (const std::exception& e) {
        writeLog(3,
                 std::string("organize: the rows of moved files could not be stored: ") + e.what());
        out.clear();
        for (std::size_t k = 0; k < moved_.size(); ++k)
            out.push_back(back[k] ? SongReport{plan_[moved_[k]].id, plan_[moved_[k]].from,
                                               plan_[moved_[k]].to, "failed",
                                               "the library row could not be updated; the file "
                                               "was moved back"}
                                  : putBack(moved_[k], "the library row could not be updated"));
    }
    // Both lists are emptied on either path, so a later call never processes the same songs twice.
    moved_.clear();
    dropped_.clear();
    // Reports go out only after the transaction's outcome is known, so counts and onSong see the
    // final result.
    for (const SongReport& r : out)
        report(r);
}

void OrganizeRun::entryEnded(bool success, int left) {
    const EntryReport& e = engine_.LastReport();
    const auto it = bySource_.find(e.from);
    // Songs that are unknown, already settled (refused in OnInit) or stopped by the engine are
    // left alone; finishStopped reports the stopped ones.
    if (it != bySource_.end() && !reported_[it->second] && !e.stopped) {
        const std::size_t i = it->second;
        PlannedMove& p = plan_[i];
        reported_[i] = true;
        if (success && e.status == fo::MoveStatus::Done) {
            // The first song of a batch starts the batch's age clock.
            if (moved_.empty()) movedSince_ = std::chrono::steady_clock::now();
            moved_.push_back(i);
        } else {
            // A success with a status other than Done means the file was already at its target.
            SongReport r{p.id, p.from, p.to, "unchanged", "the target is this file"};
            if (!success) {
                // These statuses leave the file untouched and count as skipped; any other failure
                // counts as failed with the engine's message.
                const bool skip = e.status == fo::MoveStatus::Collision ||
                                  e.status == fo::MoveStatus::SourceMissing ||
                                  e.status == fo::MoveStatus::OutsideRoot ||
                                  e.status == fo::MoveStatus::NotRegular ||
                                  e.status == fo::MoveStatus::BadName;
                r.result = skip ? "skipped" : "failed";
                r.reason = e.message;
            }
            if (entries_[i] != 0) dropped_.push_back(entries_[i]);
            report(r);
        }
    }
    // The batch is flushed at the end of the queue, at batchSongs moved songs (500 by default), or
    // once its oldest move is batchAge old (250 ms by default).
    if (left == 0 || static_cast<int>(moved_.size()) >= batchSongs ||
        (!moved_.empty() && std::chrono::steady_clock::now() - movedSince_ >= batchAge))
        storeMoved();
    if (left == 0 && journal_) journal_->dropIfEmpty(); // nothing moved: no empty history line
    // Called after the last batch is stored, so the counts are final.
    if (left == 0 && onFinished) onFinished();
}

} // namespace velmora::organizer
