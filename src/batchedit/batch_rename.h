// Renaming songs' files from their tags or from a names file: the plan (the preview and the
// dry run) and applying it through the journal, with the rows following their files.
#pragma once

#include "batch_songs.h"

#include <string>
#include <vector>

namespace velmora::batch {

struct RenameRow {
    std::int64_t id = 0;
    std::string folder;
    std::string currentName;
    std::string newName; // as it will be written (a cut name shows cut)
    bool cut = false;
    Outcome outcome = Outcome::Done; // in a plan, Done means "ready"
    std::string reason;
    std::string from() const { return folder + "/" + currentName; }
    std::string to() const { return folder + "/" + newName; }
};

// New names from an expression with %1 to %6 (values sanitised for the folder's file system).
std::vector<RenameRow> planRenameByExpression(const std::vector<Song>& songs,
                                              const std::string& expression);
// New names from lines: song i takes line i's name (after its last "/"); songs past the last
// line keep their names.
std::vector<RenameRow> planRenameByNames(const std::vector<Song>& songs,
                                         const std::vector<std::string>& lines);

// Renames the ready rows as one journal operation (swaps and chains included); each row gets
// its outcome. A file whose row cannot be updated goes back. Rows that depend on each other (a
// chain or a swap) are renamed together, so a stop never leaves one half done.
void applyRename(Database& db, std::vector<RenameRow>& rows, const RunControl& control = {});

RunCounts countRows(const std::vector<RenameRow>& rows);

} // namespace velmora::batch
