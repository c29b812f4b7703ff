// The batch tools' view of the selected songs and the counts every run ends with. Widget-free:
// the batch editor window and the command line share it.
#pragma once

#include "core/database.h"
#include "fileops/name_template.h"
#include "shared/codepage.h"
#include "shared/media_types.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::batch {

// One selected song: where the library says its file is, and what the file holds now.
struct Song {
    std::int64_t id = 0;
    std::string folder, name;        // as stored
    std::optional<TMediaInfo> media; // nothing when the file is missing or unreadable
    std::string path() const { return folder + "/" + name; }
};

// The songs of `ids`, in that order, their files read (on two threads); identifiers without a
// row are left out and listed in `unknown`.
std::vector<Song> loadSongs(Database& db, const std::vector<std::int64_t>& ids,
                            int codePage = kDefaultCodePage,
                            std::vector<std::int64_t>* unknown = nullptr);

// The placeholder values of a record: artist, title, track, album, year, comment.
fileops::PlaceholderValues placeholderValues(const TMediaInfo& media);

enum class Outcome { Done, Unchanged, Skipped, Failed };
const char* outcomeName(Outcome o); // "done", "unchanged", "skipped", "failed"

// What a run did, song by song, with the reasons counted.
struct RunCounts {
    int done = 0, unchanged = 0, skipped = 0, failed = 0;
    std::map<std::string, int> reasons;
    void add(Outcome o, const std::string& reason);
    bool clean() const { return skipped == 0 && failed == 0; }
};

// Reads a names file as lines: a byte-order mark picks UTF-8 or UTF-16 (either order);
// without one the text is UTF-8 when it is valid, else the legacy code page. CR LF and LF
// line ends; a last empty line is no line. Nothing (with the reason) when it cannot be read.
std::optional<std::vector<std::string>> readNamesFile(const std::string& path, int codePage,
                                                      std::string* error = nullptr);

} // namespace velmora::batch
