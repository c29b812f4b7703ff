// The organizer's model, shared by its window and the command line: where each song goes under
// the root folder (levels and file name from the song's tags), what the run may do with it, and
// the closing counts.
#pragma once

#include "core/database.h"
#include "fileops/name_template.h"
#include "shared/media_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::organizer {

struct OrganizeSettings {
    std::string root;                // the folder the user chose
    std::vector<std::string> levels; // one folder level each, with %1..%6
    std::string namePattern;         // empty: keep the file's name
};

enum class PlanStatus {
    Ready,           // will be moved
    Unchanged,       // already where it belongs (or the target is this very file)
    Collision,       // the target exists and is another file
    DuplicateTarget, // another song of this run is planned to the same target
    OutsideRoot,     // the target would leave the root
    BadName,         // a level or the name is unusable ("..", empty, hidden, ...)
    SourceMissing,   // the song's file is gone
};
// "ready", "unchanged", "collision", ... for reports.
const char* planStatusText(PlanStatus s);
bool planSkips(PlanStatus s); // a status that keeps the song where it is and counts as skipped

// What a plan needs of a song: far smaller than its whole record, so that a plan of a large
// library stays quick to build and small.
struct OrganizeSong {
    std::string id;                    // its `FileID`
    std::string folder, name;          // where its file is now
    fileops::PlaceholderValues values; // %1..%6 (track, year, comment only from its file's tags)
};
OrganizeSong organizeSongOf(const TMediaInfo& record);

struct PlannedMove {
    std::string id;   // the song's `FileID`
    std::string from; // its full path now
    std::string to;   // where it would go (empty when no target could be made)
    PlanStatus status = PlanStatus::Ready;
    std::string reason;
    bool nameCut = false; // a name was shortened to fit the file system
};

// Whether the levels or the name use the track, year or comment, which the library does not keep.
bool needsFileTags(const OrganizeSettings& settings);
// The stored songs of `ids` in that order (read for many songs per statement), with the track,
// year and comment of their files' tags when `withFileTags` (left empty when a file cannot be
// read); identifiers with no song go to `missing`. Nothing on a failure of the library (logged).
std::vector<OrganizeSong> loadSongs(Database& db, const std::vector<std::int64_t>& ids,
                                    int codePage, bool withFileTags,
                                    std::vector<std::int64_t>* missing = nullptr);
// Reads the track, year and comment of each song's file.
void addFileTags(Database& db, std::vector<OrganizeSong>& songs, int codePage);

// The target of one song: folder levels and name rendered with sanitised values under `rules`.
// `reason` gets why there is none.
std::string targetFor(const OrganizeSong& song, const OrganizeSettings& settings,
                      fileops::NameRules rules, std::string* reason = nullptr, bool* cut = nullptr);

// Plans every song: targets, collisions with files on disk, two songs sharing one target (both
// flagged), targets outside the root, missing sources. The file system is asked only what
// the checks need: a source's existence, and a target only when its folder exists.
std::vector<PlannedMove> planOrganize(const std::vector<OrganizeSong>& songs,
                                      const OrganizeSettings& settings);
std::vector<PlannedMove> planOrganize(const std::vector<TMediaInfo>& records,
                                      const OrganizeSettings& settings);

struct OrganizeCounts {
    int done = 0, unchanged = 0, skipped = 0, failed = 0;
    std::vector<std::string> reasons; // "path: reason" of every skipped or failed song
};

} // namespace velmora::organizer
