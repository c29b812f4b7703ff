#include "batch_rename.h"

#include "core/journal.h"
#include "core/journaled_change.h"
#include "fileops/safe_move.h"

#include <array>
#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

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

// A placeholder of the expression whose value is blank would leave its separators dangling
// ("- 序曲.mp3" from "%1 - %2" without an artist): such a row is skipped with this reason.
std::string emptyValueReason(const std::array<bool, fileops::kPlaceholderCount>& used,
                             const fileops::PlaceholderValues& values) {
    static const char* const kReasons[fileops::kPlaceholderCount] = {
        "the artist is empty", "the title is empty", "the track is empty",
        "the album is empty",  "the year is empty",  "the comment is empty"};
    for (std::size_t i = 0; i < values.size(); ++i)
        if (used[i] && values[i].find_first_not_of(" \t\r\n") == std::string::npos)
            return kReasons[i];
    return {};
}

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

// The names in a folder, listed once, so that a folder with many targets needs no stat per
// target to tell which are taken. Nothing when it cannot be listed, or where one entry may
// answer to several spellings (Windows file systems, case-folding folders): there only a stat
// finds it.
std::optional<std::unordered_set<std::string>> namesIn(const std::string& folder, NameRules rules) {
    if (rules == NameRules::Windows) return std::nullopt;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    int flags = 0;
    if (::ioctl(::dirfd(dir), FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL)) {
        ::closedir(dir);
        return std::nullopt;
    }
    std::unordered_set<std::string> names;
    errno = 0;
    while (const dirent* e = ::readdir(dir))
        names.insert(e->d_name);
    const bool complete = errno == 0;
    ::closedir(dir);
    if (!complete) return std::nullopt;
    return names;
}

// Flags what cannot be done without overwriting: two songs with one new name (neither moves),
// and a target that exists and is not a file that moves away in the same run.
void checkTargets(std::vector<RenameRow>& rows, RulesCache& rules) {
    std::vector<std::string> from(rows.size()), to(rows.size());
    std::unordered_map<std::string_view, int> targets;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].outcome != Outcome::Done) continue;
        from[i] = rows[i].from();
        to[i] = rows[i].to();
        ++targets[to[i]];
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].outcome == Outcome::Done && targets[to[i]] > 1) {
            rows[i].outcome = Outcome::Skipped;
            rows[i].reason = "another song gets the same name";
        }
    // What is at each target now, and for a taken one what the source is. Folders with many
    // targets are listed once; the others are asked target by target.
    std::unordered_map<std::string, std::vector<std::size_t>> byFolder;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].outcome == Outcome::Done) byFolder[rows[i].folder].push_back(i);
    std::vector<const std::string*> folders;
    for (auto& [folder, members] : byFolder)
        if (members.size() >= 32) folders.push_back(&folder);
    std::vector<NameRules> folderRules;
    for (const std::string* folder : folders)
        folderRules.push_back(rules.of(*folder));
    std::vector<std::optional<std::unordered_set<std::string>>> listed(folders.size());
    forEachOnThreads(folders.size(),
                     [&](std::size_t f) { listed[f] = namesIn(*folders[f], folderRules[f]); });
    std::vector<char> knownFree(rows.size(), 0);
    for (std::size_t f = 0; f < folders.size(); ++f)
        if (listed[f])
            for (std::size_t i : byFolder[*folders[f]])
                knownFree[i] = !listed[f]->count(rows[i].newName);
    struct Seen {
        std::optional<fileops::FileIdentity> target, source;
    };
    std::vector<Seen> seen(rows.size());
    forEachOnThreads(rows.size(), [&](std::size_t i) {
        if (rows[i].outcome != Outcome::Done || knownFree[i]) return;
        seen[i].target = fileops::identityOf(to[i]);
        if (seen[i].target) seen[i].source = fileops::identityOf(from[i]);
    });
    // A skipped row's file stays, which may block another row: repeat until nothing changes.
    for (bool changed = true; changed;) {
        changed = false;
        std::unordered_set<std::string_view> leaving;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].outcome == Outcome::Done) leaving.insert(from[i]);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            RenameRow& r = rows[i];
            if (r.outcome != Outcome::Done) continue;
            const auto& target = seen[i].target;
            if (!target || leaving.count(to[i])) continue;
            const auto& source = seen[i].source;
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
    const auto used = fileops::placeholdersUsed(expression);
    for (const Song& s : songs) {
        RenameRow r = baseRow(s);
        if (!s.values) {
            r.outcome = Outcome::Skipped;
            r.reason = "the file is missing";
        } else {
            r.reason = emptyValueReason(used, *s.values);
            if (!r.reason.empty())
                r.outcome = Outcome::Skipped;
            else
                takeRendered(
                    r, fileops::renderFileName(expression, *s.values, s.name, rules.of(s.folder)));
        }
        rows.push_back(std::move(r));
    }
    checkTargets(rows, rules);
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
        } else if (!s.values) {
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
    checkTargets(rows, rules);
    return rows;
}

void applyRename(Database& db, std::vector<RenameRow>& rows, const RunControl& control) {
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
    // file is at its target. Each group of renames that depend on each other goes as one batch.
    std::size_t reached = 0;
    for (const std::vector<std::size_t>& group : dependentRenameGroups(plan)) {
        if (control.stopped()) {
            for (std::size_t k : group) {
                rows[ready[k]].outcome = Outcome::Skipped;
                rows[ready[k]].reason = kStoppedReason;
                run->drop(entries[k]);
            }
            continue;
        }
        control.report(reached, ready.size());
        reached += group.size();
        std::vector<fileops::RenamePlanEntry> part;
        for (std::size_t k : group)
            part.push_back(plan[k]);
        const fileops::RenameBatchResult result = fileops::renameBatch(
            part,
            [&](std::size_t j, const std::string& now) {
                const std::size_t k = group[j];
                try {
                    Transaction tx(db);
                    if (!relocateSongRow(db, rows[ready[k]].id, now)) return false;
                    if (now == plan[k].to && !run->done(entries[k], now)) return false;
                    if (now == plan[k].from && !run->parked(entries[k], {})) return false;
                    tx.commit();
                    return true;
                } catch (const DbError&) {
                    return false;
                }
            },
            {},
            // Where a swap parks a file is recorded before it goes there, so the repair of
            // interrupted runs finds it after a kill.
            [&](std::size_t j, const std::string& parking) {
                return run->parked(entries[group[j]], parking);
            });
        for (std::size_t j = 0; j < group.size(); ++j) {
            const std::size_t k = group[j];
            RenameRow& r = rows[ready[k]];
            const fileops::MoveOutcome& o = result.outcomes[j];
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
    control.report(reached, ready.size());
}

RunCounts countRows(const std::vector<RenameRow>& rows) {
    RunCounts c;
    for (const RenameRow& r : rows)
        c.add(r.outcome, r.reason);
    return c;
}

} // namespace velmora::batch
