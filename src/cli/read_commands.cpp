/*
 * Carries out probe, list and browse once their arguments are parsed. List options become a search
 * condition, songs and browse entries stream from the library as one JSON text per stdout line,
 * and errors go to stderr with the program prefix. Each printing function returns kExitOk or
 * kExitFailed, printing one fixed message when the library call fails.
 */
#include "read_commands.h"

#include "cli_exit.h"
#include "json_text.h"

#include "shared/path_text.h"
#include "taglib/ferrolux.h"

#include <cstdio>

namespace velmora::cli {
namespace {

// fwrite with the size writes the bytes as they are, including zero bytes, where fputs would stop
// at the first.
void printText(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

} // namespace

// The whole line is built first so it reaches stderr in one write call.
void printErrorText(std::string_view message) {
    std::string line = "larvessa-cli: ";
    line.append(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void printProbe(const std::string& file, int codePage) {
    const auto info = getMediaInfo(file, codePage);
    printText(info ? jsonText(*info) : std::string("null"));
}

// Starts from createCondition and fills only the filters given. Text filters follow --exact, type,
// id and category always match exactly, and favor matches the value "1". The hex filters are
// applied after the plain ones, so with both --file and --file-bytes given, FileName holds the
// bytes filter.
bool buildListCondition(const ListOptions& o, TSearchConditon& c, std::string* badHex) {
    c = createCondition();
    auto set = [&](const std::optional<std::string>& value, TSingleConditon& entry, bool exact) {
        if (value) entry = {*value, exact, true};
    };
    // A name that is not UTF-8, as the JSON gives it back.
    auto setHex = [&](const std::optional<std::string>& value, TSingleConditon& entry) {
        if (!value) return true;
        const auto bytes = fromHex(*value);
        if (!bytes) {
            if (badHex) *badHex = *value;
            return false;
        }
        entry = {*bytes, o.exact, true};
        return true;
    };
    set(o.title, c.SongName, o.exact);
    set(o.artist, c.ArtistName, o.exact);
    set(o.album, c.AlbumName, o.exact);
    set(o.file, c.FileName, o.exact);
    set(o.path, c.FilePath, o.exact);
    // The first bad hex value stops the build; --path-bytes is then not read and the condition
    // stays partly filled.
    if (!setHex(o.fileBytes, c.FileName) || !setHex(o.pathBytes, c.FilePath)) return false;
    set(o.type, c.MusicType, true);
    set(o.id, c.ID, true);
    set(o.category, c.CategoryID, true);
    if (o.favor) c.IsFavor = {"1", true, true};
    return true;
}

// countOnly runs the counting query, whose negative result means failure; otherwise each match
// prints as it arrives and the callback's true keeps the walk going.
int printSongs(Database& db, const TSearchConditon& c, bool countOnly) {
    if (countOnly) {
        const int n = getMediaNumFromDBByConditon(db, c);
        if (n < 0) {
            printErrorText("the library could not be searched (see the log)");
            return kExitFailed;
        }
        printText(std::to_string(n));
        return kExitOk;
    }
    const bool ok = forEachMediaByConditon(db, c, [](TMediaInfo& m) {
        printText(jsonText(m));
        return true;
    });
    if (!ok) {
        printErrorText("the library could not be searched (see the log)");
        return kExitFailed;
    }
    return kExitOk;
}

std::optional<BrowseList> browseListNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, BrowseList> kNames[] = {
        {"artist-letters", BrowseList::ArtistLetters},
        {"album-letters", BrowseList::AlbumLetters},
        {"artists", BrowseList::Artists},
        {"albums", BrowseList::Albums},
        {"paths", BrowseList::Paths},
        {"categories", BrowseList::Categories}};
    for (const auto& [n, list] : kNames)
        if (n == name) return list;
    return std::nullopt;
}

bool browseNeedsLetter(BrowseList list) {
    return list == BrowseList::Artists || list == BrowseList::Albums;
}

// Lists with item identifiers print name and ID under ArtistName, AlbumName or, for any other such
// list, CategoryName; the rest print each name as a bare JSON string. One line buffer is reused
// for every entry.
int printBrowse(Database& db, BrowseList list, const std::string& letter) {
    const char* nameKey = list == BrowseList::Artists  ? "ArtistName"
                          : list == BrowseList::Albums ? "AlbumName"
                                                       : "CategoryName";
    const bool items = hasItemIds(list);
    std::string line;
    const bool ok = forEachBrowseEntry(db, list, letter, [&](const TBrowseItem& i) {
        line.clear();
        if (items)
            line = jsonItem(nameKey, i.Name, i.ID);
        else
            appendJsonString(line, i.Name);
        printText(line);
    });
    if (!ok) {
        printErrorText("the library could not be read (see the log)");
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace velmora::cli
