#include "organize_plan.h"

#include "core/custom_tag.h"
#include "core/media_query.h"
#include "fileops/safe_move.h"

#include <unordered_map>

namespace velmora::organizer {

namespace fo = velmora::fileops;

const char* planStatusText(PlanStatus s) {
    switch (s) {
    case PlanStatus::Ready:
        return "ready";
    case PlanStatus::Unchanged:
        return "unchanged";
    case PlanStatus::Collision:
        return "collision";
    case PlanStatus::DuplicateTarget:
        return "duplicate target";
    case PlanStatus::OutsideRoot:
        return "outside the root folder";
    case PlanStatus::BadName:
        return "unusable name";
    case PlanStatus::SourceMissing:
        return "file missing";
    }
    return "";
}

bool planSkips(PlanStatus s) {
    return s != PlanStatus::Ready && s != PlanStatus::Unchanged;
}

namespace {

fo::PlaceholderValues valuesOf(const TMediaInfo& m) {
    fo::PlaceholderValues v;
    v[fo::kArtist] = m.Artist;
    v[fo::kTitle] = m.Title;
    v[fo::kTrack] = m.Track;
    v[fo::kAlbum] = m.Album;
    v[fo::kYear] = m.Year;
    v[fo::kComment] = m.Comment;
    return v;
}

std::string withoutTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

bool blank(const std::string& s) {
    return s.find_first_not_of(" \t") == std::string::npos;
}

} // namespace

bool needsFileTags(const OrganizeSettings& settings) {
    auto uses = [](const std::string& text) {
        const auto used = fo::placeholdersUsed(text);
        return used[fo::kTrack] || used[fo::kYear] || used[fo::kComment];
    };
    if (uses(settings.namePattern)) return true;
    for (const std::string& level : settings.levels)
        if (uses(level)) return true;
    return false;
}

std::optional<TMediaInfo> loadSong(Database& db, std::int64_t id, int codePage, bool withFileTags) {
    auto row = getMediaInfoFromDB(db, id);
    if (!row || !withFileTags) return row;
    const TMediaInfo tags = getAllMediaTag(db, id, codePage);
    if (tags.Valid) {
        row->Track = tags.Track;
        row->Year = tags.Year;
        row->Comment = tags.Comment;
    }
    return row;
}

std::string targetFor(const TMediaInfo& record, const OrganizeSettings& settings,
                      fo::NameRules rules, std::string* reason, bool* cut) {
    auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return std::string();
    };
    if (settings.root.empty()) return refuse("no root folder");
    const fo::PlaceholderValues values = valuesOf(record);
    std::string folder = withoutTrailingSlashes(settings.root);
    for (const std::string& level : settings.levels) {
        const fo::RenderedName r = fo::renderFolderName(level, values, rules);
        if (cut && r.cut) *cut = true;
        // A level whose fields are all empty adds no folder (rather than an empty name).
        if (r.issue == fo::NameIssue::Empty) continue;
        if (r.issue != fo::NameIssue::None)
            return refuse(std::string("folder level \"") + level + "\": " + fo::describe(r.issue));
        folder = fo::joinPath(folder, r.name);
    }
    std::string name = record.FileName;
    if (!blank(settings.namePattern)) {
        const fo::RenderedName r =
            fo::renderFileName(settings.namePattern, values, record.FileName, rules);
        if (cut && r.cut) *cut = true;
        if (r.issue != fo::NameIssue::None && r.issue != fo::NameIssue::Unchanged)
            return refuse(std::string("file name: ") + fo::describe(r.issue));
        name = r.name;
    }
    return fo::joinPath(folder, name);
}

std::vector<PlannedMove> planOrganize(const std::vector<TMediaInfo>& records,
                                      const OrganizeSettings& settings) {
    std::vector<PlannedMove> plan;
    plan.reserve(records.size());
    const fo::NameRules rules = fo::nameRulesFor(settings.root);
    const bool rootOk = fo::identityFollowing(settings.root).has_value();
    std::unordered_map<std::string, std::vector<std::size_t>> byTarget;
    // Songs share folders: the real-path check is made once per target folder.
    std::unordered_map<std::string, bool> folderUnderRoot;
    // A target in a folder that does not exist yet cannot exist either.
    std::unordered_map<std::string, bool> folderExists;
    auto targetIdentity = [&](const std::string& target) -> std::optional<fo::FileIdentity> {
        auto [it, fresh] = folderExists.try_emplace(fo::folderOf(target), false);
        if (fresh) it->second = fo::identityOf(it->first).has_value();
        if (!it->second) return std::nullopt;
        return fo::identityOf(target);
    };
    auto underRoot = [&](const std::string& target) {
        const std::string folder = fo::folderOf(target);
        auto [it, fresh] = folderUnderRoot.try_emplace(folder, false);
        if (fresh) it->second = fo::isUnderRoot(fo::joinPath(folder, "x"), settings.root);
        return it->second;
    };
    for (const TMediaInfo& m : records) {
        PlannedMove p;
        p.record = &m;
        p.from = fo::joinPath(m.FilePath, m.FileName);
        std::string why;
        p.to = targetFor(m, settings, rules, &why, &p.nameCut);
        auto mark = [&](PlanStatus s, std::string reason) {
            p.status = s;
            p.reason = std::move(reason);
        };
        const auto source = fo::identityOf(p.from);
        if (!source) {
            mark(PlanStatus::SourceMissing, "file missing");
        } else if (!rootOk) {
            mark(PlanStatus::OutsideRoot, "the root folder does not exist");
        } else if (p.to.empty()) {
            mark(PlanStatus::BadName, why);
        } else if (p.to == p.from) {
            mark(PlanStatus::Unchanged, {});
        } else if (!underRoot(p.to)) {
            mark(PlanStatus::OutsideRoot, "the target is outside the root folder");
        } else if (const auto target = targetIdentity(p.to)) {
            if (fo::sameFile(*source, *target))
                mark(PlanStatus::Unchanged, "the target is this file");
            else
                mark(PlanStatus::Collision, "the target exists: " + p.to);
        }
        if (!p.to.empty() && p.status != PlanStatus::SourceMissing)
            byTarget[p.to].push_back(plan.size());
        plan.push_back(std::move(p));
    }
    for (auto& [target, songs] : byTarget) {
        if (songs.size() < 2) continue;
        for (std::size_t i : songs) {
            if (plan[i].status == PlanStatus::Unchanged && plan[i].from == target) continue;
            plan[i].status = PlanStatus::DuplicateTarget;
            plan[i].reason = "another song is planned to the same name: " + target;
        }
    }
    return plan;
}

} // namespace velmora::organizer
