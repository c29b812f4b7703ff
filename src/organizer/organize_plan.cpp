/*
 * Builds the organizer's plan: each song's target path under the root, and a status saying whether
 * it can move there. loadSongs reads only the columns a plan needs, in chunks, keeps the caller's
 * order and adds the track, year and comment from the files' tags when asked; needsFileTags tells
 * whether the patterns use those fields. planOrganize renders each target with targetFor, then
 * runs a fixed order of checks: source exists, root exists, a target could be made, target is the
 * source path, target folder is under the root, target exists. A second pass flags songs sharing
 * one target.
 */
#include "organize_plan.h"

#include "core/custom_tag.h"
#include "core/media_query.h"
#include "fileops/safe_move.h"

#include "shared/utils.h"

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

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
    // Reached only for a value outside the listed enumerators.
    return "";
}

// Only Ready and Unchanged keep a song in the run; every other status counts as skipped.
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

// Keeps at least one character, so "/" stays "/"; "/music//" becomes "/music".
std::string withoutTrailingSlashes(std::string s) {
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// An empty string is blank too, since find_first_not_of returns npos.
bool blank(const std::string& s) {
    return s.find_first_not_of(" \t") == std::string::npos;
}

// A folder is listed once when at least this many songs of a plan come from it.
constexpr int kListFolderFrom = 8;

// The names in a folder; nothing when it cannot be read.
std::optional<std::unordered_set<std::string>> namesIn(const std::string& folder) {
    // Every entry is kept whatever its type, including "." and "..", and names are compared
    // exactly as the directory stores them.
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::unordered_set<std::string> names;
    while (const dirent* e = ::readdir(dir))
        names.emplace(e->d_name);
    ::closedir(dir);
    return names;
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

OrganizeSong organizeSongOf(const TMediaInfo& m) {
    return {m.FileID, m.FilePath, m.FileName, valuesOf(m)};
}

void addFileTags(Database& db, std::vector<OrganizeSong>& songs, int codePage) {
    for (OrganizeSong& song : songs) {
        // The id is parsed back to a number; loadSongs makes it with std::to_string. An invalid
        // tag read leaves the song's three fields as they were.
        const TMediaInfo tags = getAllMediaTag(db, std::stoll(song.id), codePage);
        if (!tags.Valid) continue;
        song.values[fo::kTrack] = tags.Track;
        song.values[fo::kYear] = tags.Year;
        song.values[fo::kComment] = tags.Comment;
    }
}

std::vector<OrganizeSong> loadSongs(Database& db, const std::vector<std::int64_t>& ids,
                                    int codePage, bool withFileTags,
                                    std::vector<std::int64_t>* missing) {
    // Only the columns a plan uses, for a chunk of songs per statement: a large selection costs
    // a hundred statements rather than two per song.
    constexpr std::size_t kChunk = 500;
    std::vector<OrganizeSong> found;
    found.reserve(ids.size());
    std::unordered_map<std::int64_t, std::size_t> at; // song -> its place in `found`, then `songs`
    at.reserve(ids.size());
    try {
        ReadSnapshot snapshot(db);
        // Each statement binds one placeholder per id of its chunk: 1200 ids give chunks of 500,
        // 500 and 200.
        for (std::size_t first = 0; first < ids.size(); first += kChunk) {
            const std::size_t n = std::min(kChunk, ids.size() - first);
            std::string sql = "SELECT s.ID, s.SongName, a.ArtistName, b.AlbumName, s.FilePath, "
                              "s.FileName FROM SongList s LEFT JOIN Artist a ON a.ID = "
                              "s.ArtistID LEFT JOIN Album b ON b.ID = s.AlbumID WHERE s.ID IN (?";
            for (std::size_t k = 1; k < n; ++k)
                sql += ",?";
            sql += ")";
            Query q = db.prepare(sql);
            for (std::size_t k = 0; k < n; ++k)
                q.bind(static_cast<int>(k + 1), ids[first + k]);
            while (q.next()) {
                // try_emplace keeps the first place of an ID, so a row returned again for the same
                // song is dropped.
                if (!at.try_emplace(q.integer(0), found.size()).second) continue;
                OrganizeSong& song = found.emplace_back();
                song.id = std::to_string(q.integer(0));
                song.values[fo::kTitle] = q.text(1);
                song.values[fo::kArtist] = q.text(2);
                song.values[fo::kAlbum] = q.text(3);
                song.folder = q.text(4);
                song.name = q.text(5);
            }
        }
    } catch (const DbError& e) {
        // Any library error discards the songs already read; `missing` is still untouched, because
        // it is filled only after this block.
        writeLog(3, e.sql() + ":" + e.what());
        return {};
    }
    std::vector<OrganizeSong> songs;
    songs.reserve(found.size());
    std::vector<std::size_t> placed(found.size(), SIZE_MAX); // where each song went in `songs`
    // Second pass in the caller's order. With ids {7, 3, 7, 9} and no song 9: songs become 7, 3, 7
    // and `missing` gets 9.
    for (std::int64_t id : ids) {
        const auto it = at.find(id);
        if (it == at.end()) {
            if (missing) missing->push_back(id);
            continue;
        }
        std::size_t& where = placed[it->second];
        // A song named twice is planned twice (and both are flagged as sharing a target).
        if (where == SIZE_MAX) {
            where = songs.size();
            songs.push_back(std::move(found[it->second]));
        } else {
            // The first copy was moved out of `found`, so the repeat is copied from its place in
            // `songs`.
            songs.push_back(songs[where]);
        }
    }
    // Tags are read after repeats are copied, so a song named twice has its file read twice.
    if (withFileTags) addFileTags(db, songs, codePage);
    return songs;
}

std::string targetFor(const OrganizeSong& song, const OrganizeSettings& settings,
                      fo::NameRules rules, std::string* reason, bool* cut) {
    auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return std::string();
    };
    // The empty string returned here is what planOrganize reports as BadName.
    if (settings.root.empty()) return refuse("no root folder");
    const fo::PlaceholderValues& values = song.values;
    std::string folder = withoutTrailingSlashes(settings.root);
    for (const std::string& level : settings.levels) {
        const fo::RenderedName r = fo::renderFolderName(level, values, rules);
        // `cut` is only ever set to true, never cleared; the caller starts it false.
        if (cut && r.cut) *cut = true;
        // A level whose fields are all empty adds no folder (rather than an empty name).
        if (r.issue == fo::NameIssue::Empty) continue;
        if (r.issue != fo::NameIssue::None)
            return refuse(std::string("folder level \"") + level + "\": " + fo::describe(r.issue));
        folder = fo::joinPath(folder, r.name);
    }
    std::string name = song.name;
    // A blank pattern keeps the stored file name; an Unchanged result from renderFileName is
    // accepted and its name used.
    if (!blank(settings.namePattern)) {
        const fo::RenderedName r =
            fo::renderFileName(settings.namePattern, values, song.name, rules);
        if (cut && r.cut) *cut = true;
        if (r.issue != fo::NameIssue::None && r.issue != fo::NameIssue::Unchanged)
            return refuse(std::string("file name: ") + fo::describe(r.issue));
        name = r.name;
    }
    return fo::joinPath(folder, name);
}

std::vector<PlannedMove> planOrganize(const std::vector<TMediaInfo>& records,
                                      const OrganizeSettings& settings) {
    std::vector<OrganizeSong> songs;
    songs.reserve(records.size());
    for (const TMediaInfo& m : records)
        songs.push_back(organizeSongOf(m));
    return planOrganize(songs, settings);
}

std::vector<PlannedMove> planOrganize(const std::vector<OrganizeSong>& songs,
                                      const OrganizeSettings& settings) {
    std::vector<PlannedMove> plan;
    plan.reserve(songs.size());
    const fo::NameRules rules = fo::nameRulesFor(settings.root);
    // Without an existing root every song whose source exists is marked OutsideRoot, before its
    // target is looked at.
    const bool rootOk = fo::identityFollowing(settings.root).has_value();
    // Songs share folders: the real-path check is made once per target folder, and a target in
    // a folder that does not exist yet cannot exist either.
    struct Folder {
        bool underRoot = false, exists = false;
    };
    std::unordered_map<std::string, Folder> folders;
    auto folderOfTarget = [&](const std::string& target) -> const Folder& {
        auto [it, fresh] = folders.try_emplace(fo::folderOf(target));
        if (fresh) {
            // A path inside the folder is checked, so one answer serves every target in that
            // folder; existence is asked only for folders under the root.
            it->second.underRoot = fo::isUnderRoot(fo::joinPath(it->first, "x"), settings.root);
            it->second.exists = it->second.underRoot && fo::identityOf(it->first).has_value();
        }
        return it->second;
    };
    // Whether each source exists, from one listing of each folder many songs come from rather
    // than a look-up of every path; a file's identity is read only when its target exists.
    std::unordered_map<std::string_view, int> perFolder;
    for (const OrganizeSong& m : songs)
        ++perFolder[m.folder];
    std::unordered_map<std::string_view, std::unordered_set<std::string>> listed;
    for (const auto& [folder, count] : perFolder)
        if (count >= kListFolderFrom)
            if (auto names = namesIn(std::string(folder)))
                listed.emplace(folder, std::move(*names));
    auto sourceExists = [&](const OrganizeSong& m, const std::string& path) {
        const auto it = listed.find(m.folder);
        if (it == listed.end()) return fo::identityOf(path).has_value();
        // A listed folder answers by name alone: no identity is read for that source.
        return it->second.count(m.name) > 0;
    };
    for (const OrganizeSong& m : songs) {
        PlannedMove p;
        p.id = m.id;
        p.from = fo::joinPath(m.folder, m.name);
        std::string why;
        p.to = targetFor(m, settings, rules, &why, &p.nameCut);
        auto mark = [&](PlanStatus s, std::string reason) {
            p.status = s;
            p.reason = std::move(reason);
        };
        // The first matching check decides the status; a song reaching none stays Ready, the
        // default.
        if (!sourceExists(m, p.from)) {
            mark(PlanStatus::SourceMissing, "file missing");
        } else if (!rootOk) {
            mark(PlanStatus::OutsideRoot, "the root folder does not exist");
        } else if (p.to.empty()) {
            mark(PlanStatus::BadName, why);
        } else if (p.to == p.from) {
            mark(PlanStatus::Unchanged, {});
        } else if (const Folder& folder = folderOfTarget(p.to); !folder.underRoot) {
            mark(PlanStatus::OutsideRoot, "the target is outside the root folder");
        } else if (const auto target = folder.exists ? fo::identityOf(p.to) : std::nullopt) {
            const auto source = fo::identityOf(p.from);
            // Both paths may lead to one file (a link or another spelling), which counts as
            // Unchanged rather than a collision.
            if (source && fo::sameFile(*source, *target))
                mark(PlanStatus::Unchanged, "the target is this file");
            else
                mark(PlanStatus::Collision, "the target exists: " + p.to);
        }
        plan.push_back(std::move(p));
    }
    // Two songs planned to one target: both are flagged, except a song already there. The
    // plan's strings no longer move, so the map can look at them in place.
    std::unordered_map<std::string_view, std::size_t> byTarget;
    byTarget.reserve(plan.size());
    std::vector<std::size_t> shared;
    // Trace with targets A, B, A, A at 0 to 3: at 2 the map holds 0, so 0 and 2 are listed and A's
    // entry becomes SIZE_MAX; at 3 only 3 is added. Each index is listed once.
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].to.empty() || plan[i].status == PlanStatus::SourceMissing) continue;
        const auto [it, fresh] = byTarget.try_emplace(plan[i].to, i);
        if (fresh) continue;
        if (it->second != SIZE_MAX) shared.push_back(it->second);
        it->second = SIZE_MAX; // listed already
        shared.push_back(i);
    }
    for (std::size_t i : shared) {
        // A song already at its target path keeps Unchanged; one Unchanged through sameFile has a
        // different path and is flagged.
        if (plan[i].status == PlanStatus::Unchanged && plan[i].from == plan[i].to) continue;
        plan[i].status = PlanStatus::DuplicateTarget;
        plan[i].reason = "another song is planned to the same name: " + plan[i].to;
    }
    return plan;
}

} // namespace velmora::organizer
