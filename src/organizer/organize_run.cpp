#include "organize_run.h"

#include "core/media_store.h"
#include "fileops/safe_move.h"
#include "shared/utils.h"

namespace velmora::organizer {

namespace fo = velmora::fileops;

OrganizeRun::OrganizeRun(Database& db, TZnCopy& engine) : db_(db), engine_(engine) {
    engine_.OnInit = [this](const std::string& from, const std::string&, bool& doCopy) {
        if (onInit) onInit(from);
        const auto it = bySource_.find(from);
        if (it == bySource_.end()) return;
        if (beforeMove && !beforeMove(plan_[it->second])) {
            doCopy = false;
            report({plan_[it->second].record->FileID, from, plan_[it->second].to, "failed",
                    "the undo journal could not be written"});
            reported_[it->second] = true;
        }
    };
    engine_.OnEnd = [this](bool success, int left) { entryEnded(success, left); };
}

void OrganizeRun::report(const SongReport& r) {
    if (r.result == "done")
        ++counts_.done;
    else if (r.result == "unchanged")
        ++counts_.unchanged;
    else if (r.result == "skipped")
        ++counts_.skipped;
    else
        ++counts_.failed;
    if (r.result == "skipped" || r.result == "failed")
        counts_.reasons.push_back(r.from + ": " + r.reason);
    if (onSong) onSong(r);
}

bool OrganizeRun::start(const std::vector<PlannedMove>& plan, const std::string& root) {
    plan_ = plan;
    bySource_.clear();
    reported_.assign(plan_.size(), false);
    counts_ = {};
    engine_.Clear();
    engine_.CopyMode = cmCut;
    engine_.AutoDo = adRestore;
    engine_.Root = root;
    bool any = false;
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        const PlannedMove& p = plan_[i];
        if (p.status != PlanStatus::Ready) {
            report({p.record->FileID, p.from, p.to,
                    p.status == PlanStatus::Unchanged ? "unchanged" : "skipped",
                    p.status == PlanStatus::Unchanged ? p.reason
                    : p.reason.empty()                ? planStatusText(p.status)
                                                      : p.reason});
            reported_[i] = true;
            continue;
        }
        if (!engine_.AddFile(p.from, p.to)) {
            report({p.record->FileID, p.from, p.to, "skipped", "file missing"});
            reported_[i] = true;
            continue;
        }
        bySource_[p.from] = i;
        any = true;
    }
    if (!any) {
        if (onFinished) onFinished();
        return false;
    }
    engine_.Start();
    return true;
}

void OrganizeRun::finishStopped() {
    for (std::size_t i = 0; i < plan_.size(); ++i) {
        if (reported_[i]) continue;
        reported_[i] = true;
        report({plan_[i].record->FileID, plan_[i].from, plan_[i].to, "skipped",
                "stopped before it was moved"});
    }
}

void OrganizeRun::entryEnded(bool success, int left) {
    const EntryReport& e = engine_.LastReport();
    const auto it = bySource_.find(e.from);
    if (it != bySource_.end() && !reported_[it->second] && !e.stopped) {
        const std::size_t i = it->second;
        PlannedMove& p = plan_[i];
        reported_[i] = true;
        SongReport r{p.record->FileID, p.from, p.to, "done", {}};
        if (!success) {
            const bool skip = e.status == fo::MoveStatus::Collision ||
                              e.status == fo::MoveStatus::SourceMissing ||
                              e.status == fo::MoveStatus::OutsideRoot ||
                              e.status == fo::MoveStatus::NotRegular ||
                              e.status == fo::MoveStatus::BadName;
            r.result = skip ? "skipped" : "failed";
            r.reason = e.message;
        } else if (e.status == fo::MoveStatus::NothingToDo) {
            r.result = "unchanged";
            r.reason = "the target is this file";
        } else {
            TMediaInfo moved = *p.record;
            moved.FilePath = fo::folderOf(p.to);
            moved.FileName = fo::nameOf(p.to);
            if (!updateMediaInDB(db_, moved)) {
                // The row still names the old place: put the file back there.
                const fo::MoveOutcome back = fo::moveFile(p.to, p.from);
                r.result = "failed";
                r.reason = back.ok()
                               ? "the library row could not be updated; the file was moved back"
                               : "the library row could not be updated and the file could not be "
                                 "moved back: " +
                                     back.message;
                writeLog(3, p.from + ":" + r.reason);
            }
        }
        report(r);
    }
    if (left == 0 && onFinished) onFinished();
}

} // namespace velmora::organizer
