// Filling chosen tag kinds of songs from their file names by a %1..%6 pattern: the plan (the
// parsed fields per song) and applying it through the journal.
#pragma once

#include "batch_songs.h"

#include "core/journaled_change.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::batch {

// The fields a file's path gives under the pattern. Without `fullName` the pattern meets the
// file name without its extension; with it, the name keeps its extension (appended to the
// pattern when the pattern's own differs) and a pattern with folders ("%4/%1 - %2") meets as many
// of the path's last parts. Nothing when it does not match or the pattern is invalid (reason in
// `error`).
std::optional<TBaseTag> parseFileName(const std::string& path, const std::string& pattern,
                                      bool fullName, std::string* error = nullptr);

struct TagRow {
    std::int64_t id = 0;
    std::string path;
    TBaseTag parsed;
    Outcome outcome = Outcome::Done; // in a plan, Done means "ready"
    std::string reason;
};

// Parses every song's name; songs whose file is missing or whose name does not match are
// skipped with the reason.
std::vector<TagRow> planTagsFromName(const std::vector<Song>& songs, const std::string& pattern,
                                     bool fullName);

// Writes the parsed fields into the chosen kinds the file type can carry (only the
// placeholders present in the pattern set fields; other kinds and fields stay), one journal
// operation for the run. A song whose kinds already hold the values is unchanged.
void applyTagsFromName(Database& db, std::vector<TagRow>& rows, const std::string& pattern,
                       const TagKinds& kinds, int codePage = kDefaultCodePage,
                       const RunControl& control = {});

RunCounts countRows(const std::vector<TagRow>& rows);

} // namespace velmora::batch
