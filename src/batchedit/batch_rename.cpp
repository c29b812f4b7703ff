#include "batch_rename.h"

#include "core/journal.h"
#include "core/journaled_change.h"
#include "fileops/safe_move.h"

#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace velmora::batch {
namespace {

using fileops::NameRules;

// The name rules of each folder, looked up once.
class RulesCache {
  public:
    NameRules of(const std::string& folder) {
        auto it = cache_.find(folder);
        if (it == cache_.end()) it = cache_.emplace(folder, fileops::nameRulesFor(folder)).first;
        return it->second;
    }

  private:
    std::unordered_map<std::string, NameRules> cache_;
};

RenameRow baseRow(const Song& s) {
    RenameRow r;
    r.id = s.id;
    r.folder = s.folder;
    r.currentName = s.name;
    return r;
}

void takeRendered(RenameRow& r, const fileops::RenderedName& n) {
    r.newName = n.name;
    r.cut = n.cut;
    if (n.issue == fileops::NameIssue::Unchanged) {
        r.outcome = Outcome::Unchanged;
        r.newName = r.currentName;
    } else if (n.issue != fileops::NameIssue::None) {
        r.outcome = Outcome::Skipped;
        r.reason = fileops::describe(n.issue);
    }
}

// Flags what cannot be done without overwriting: two songs with one new name (neither moves),
// and a target that exists and is not a file that moves away in the same run.
void checkTargets(std::vector<RenameRow>& rows) {
    std::unordered_map<std::string, int> targets;
    for (const RenameRow& r : rows)
        if (r.outcome == Outcome::Done) ++targets[r.to()];
    for (RenameRow& r : rows)
        if (r.outcome == Outcome::Done && targets[r.to()] > 1) {
            r.outcome = Outcome::Skipped;
            r.reason = "another song gets the same name";
        }
    // A skipped row's file stays, which may block another row: repeat until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        std::unordered_set<std::string> leaving;
        for (const RenameRow& r : rows)
            if (r.outcome == Outcome::Done) leaving.insert(r.from());
        for (RenameRow& r : rows) {
            if (r.outcome != Outcome::Done) continue;
            const auto target = fileops::identityOf(r.to());
            if (!target || leaving.count(r.to())) continue;
            const auto source = fileops::identityOf(r.from());
            if (source && fileops::sameFile(*source, *target)) {
                if (target->links > 1) {
                    r.outcome = Outcome::Unchanged;
                    r.reason = "the new name is another link of the same file";
                    changed = true;
                }
                continue; // the same entry spelt in another case
            }
            r.outcome = Outcome::Skipped;
            r.reason = "the target exists";
            changed = true;
        }
    }
}

} // namespace

std::vector<RenameRow> planRenameByExpression(const std::vector<Song>& songs,
                                              const std::string& expression) {
    std::vector<RenameRow> rows;
    rows.reserve(songs.size());
    RulesCache rules;
    for (const Song& s : songs) {
        RenameRow r = baseRow(s);
        if (!s.media) {
            r.outcome = Outcome::Skipped;
            r.reason = "the file is missing";
        } else {
            takeRendered(r, fileops::renderFileName(expression, placeholderValues(*s.media), s.name,
                                                    rules.of(s.folder)));
        }
        rows.push_back(std::move(r));
    }
    checkTargets(rows);
    return rows;
}

std::vector<RenameRow> planRenameByNames(const std::vector<Song>& songs,
                                         const std::vector<std::string>& lines) {
    std::vector<RenameRow> rows;
    rows.reserve(songs.size());
    RulesCache rules;
    for (std::size_t i = 0; i < songs.size(); ++i) {
        const Song& s = songs[i];
        RenameRow r = baseRow(s);
        if (i >= lines.size()) {
            r.outcome = Outcome::Unchanged;
            r.newName = s.name;
            r.reason = "no line in the names file";
        } else if (!s.media) {
            r.outcome = Outcome::Skipped;
            r.reason = "the file is missing";
        } else {
            const std::string& line = lines[i];
            const auto slash = line.find_last_of('/');
            const std::string name = slash == std::string::npos ? line : line.substr(slash + 1);
            takeRendered(r, fileops::renderLiteralName(name, s.name, rules.of(s.folder)));
        }
        rows.push_back(std::move(r));
    }
    checkTargets(rows);
    return rows;
}

void applyRename(Database& db, std::vector<RenameRow>& rows) {
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].outcome == Outcome::Done) ready.push_back(i);
    if (ready.empty()) return;
    auto fail = [&](const std::string& why) {
        for (std::size_t i : ready) {
            rows[i].outcome = Outcome::Failed;
            rows[i].reason = why;
        }
    };
    auto run = JournalRun::start(db, JournalKind::Rename);
    if (!run) return fail("the change could not be recorded for undo (see the log)");
    // Every change is recorded before the first file moves.
    std::vector<std::int64_t> entries;
    std::vector<fileops::RenamePlanEntry> plan;
    try {
        Transaction tx(db);
        for (std::size_t i : ready) {
            const std::int64_t e = run->planMove(rows[i].id, rows[i].from(), rows[i].to());
            if (e == 0) throw DbError("journal", "");
            entries.push_back(e);
            plan.push_back({rows[i].from(), rows[i].to()});
        }
        tx.commit();
    } catch (const DbError&) {
        return fail("the change could not be recorded for undo (see the log)");
    }
    // The row follows its file at every step (a swap parks one file and its row at a
    // temporary name, since two rows cannot name one file); the journal entry is done when the
    // file is at its target.
    const fileops::RenameBatchResult result =
        fileops::renameBatch(plan, [&](std::size_t k, const std::string& now) {
            try {
                Transaction tx(db);
                if (!relocateSongRow(db, rows[ready[k]].id, now)) return false;
                if (now == plan[k].to && !run->done(entries[k], now)) return false;
                tx.commit();
                return true;
            } catch (const DbError&) {
                return false;
            }
        });
    for (std::size_t k = 0; k < ready.size(); ++k) {
        RenameRow& r = rows[ready[k]];
        const fileops::MoveOutcome& o = result.outcomes[k];
        switch (o.status) {
        case fileops::MoveStatus::Done:
            r.outcome = Outcome::Done;
            continue;
        case fileops::MoveStatus::NothingToDo:
            r.outcome = Outcome::Unchanged;
            break;
        case fileops::MoveStatus::Collision:
        case fileops::MoveStatus::SourceMissing:
        case fileops::MoveStatus::NotRegular:
            r.outcome = Outcome::Skipped;
            break;
        default:
            r.outcome = Outcome::Failed;
        }
        r.reason = o.message;
        run->drop(entries[k]);
    }
}

RunCounts countRows(const std::vector<RenameRow>& rows) {
    RunCounts c;
    for (const RenameRow& r : rows)
        c.add(r.outcome, r.reason);
    return c;
}

} // namespace velmora::batch
