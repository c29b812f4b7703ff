// The batch tools' view of the selected songs and the counts every run ends with. Widget-free:
// the batch editor window and the command line share it.
#pragma once

#include "core/database.h"
#include "fileops/name_template.h"
#include "shared/codepage.h"
#include "shared/media_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::batch {

// One selected song: where the library says its file is, and the placeholder values of what
// the file holds now (artist, title, track, album, year, comment).
struct Song {
    std::int64_t id = 0;
    std::string folder, name; // as stored
    std::optional<fileops::PlaceholderValues>
        values; // nothing when the file is missing or unreadable
    std::string path() const { return folder + "/" + name; }
};

// How much of each file loadSongs reads: its tags, or only whether it is there (a regular file;
// its values then stay empty), which is all a names file or a parse of the names needs.
enum class SongRead { Tags, Presence };

// The songs of `ids`, in that order, their files read on several threads; identifiers without
// a row are left out and listed in `unknown`.
std::vector<Song> loadSongs(Database& db, const std::vector<std::int64_t>& ids,
                            int codePage = kDefaultCodePage,
                            std::vector<std::int64_t>* unknown = nullptr,
                            SongRead read = SongRead::Tags);

// The placeholder values of a record: artist, title, track, album, year, comment.
fileops::PlaceholderValues placeholderValues(const TMediaInfo& media);

// Calls `work(i)` for every i below `count`, spread over a few threads (file-system calls
// dominate such loops, so they overlap well).
void forEachOnThreads(std::size_t count, const std::function<void(std::size_t)>& work);

enum class Outcome { Done, Unchanged, Skipped, Failed };
const char* outcomeName(Outcome o); // "done", "unchanged", "skipped", "failed"

// What a run did, song by song, with the reasons counted.
struct RunCounts {
    int done = 0, unchanged = 0, skipped = 0, failed = 0;
    std::map<std::string, int> reasons;
    void add(Outcome o, const std::string& reason);
    bool clean() const { return skipped == 0 && failed == 0; }
};

// What a caller sees of an applying run and how it stops it: `progress(done, total)` after each
// song (on the run's thread); once `stop` is set no further song is begun, and the songs not
// reached end skipped with the reason kStoppedReason.
struct RunControl {
    std::function<void(std::size_t done, std::size_t total)> progress;
    const std::atomic<bool>* stop = nullptr;
    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
    void report(std::size_t done, std::size_t total) const {
        if (progress) progress(done, total);
    }
};
inline constexpr const char* kStoppedReason = "stopped by the user";

// Reads a names file as lines: a byte-order mark picks UTF-8 or UTF-16 (either order);
// without one the text is UTF-8 when it is valid, else the legacy code page. CR LF and LF
// line ends; a last empty line is no line. Nothing (with the reason) when it cannot be read.
std::optional<std::vector<std::string>> readNamesFile(const std::string& path, int codePage,
                                                      std::string* error = nullptr);

} // namespace velmora::batch
