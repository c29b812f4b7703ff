// The reading commands' work once their arguments are parsed: probe, list and browse. Free of
// Qt, so that larvessa-cli serves them without loading it (front_main.cpp) and the full command
// set prints the very same bytes through the same code.
#pragma once

#include "core/database.h"
#include "core/media_query.h"
#include "core/search_condition.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::cli {

// stderr: "larvessa-cli: message".
void printErrorText(std::string_view message);

// One JSON record per file (null when it is not a music file the tag library reads).
void printProbe(const std::string& file, int codePage);

// The song filters of `list`, as given (exact bytes); the identifiers already checked.
struct ListOptions {
    std::optional<std::string> title, artist, album, file, path, fileBytes, pathBytes, type, id,
        category;
    bool favor = false;
    bool exact = false;
};
// False when --file-bytes or --path-bytes is not hexadecimal; `badHex` is then that value.
bool buildListCondition(const ListOptions& options, TSearchConditon& condition,
                        std::string* badHex = nullptr);

// Prints the matching songs as JSON lines, or their number; the exit code.
int printSongs(Database& db, const TSearchConditon& condition, bool countOnly);

std::optional<BrowseList> browseListNamed(std::string_view name);
bool browseNeedsLetter(BrowseList list);
// Prints the list as JSON lines; the exit code.
int printBrowse(Database& db, BrowseList list, const std::string& letter);

} // namespace velmora::cli
