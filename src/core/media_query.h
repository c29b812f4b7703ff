// Counting, listing and browsing the library.
#pragma once

#include "database.h"
#include "search_condition.h"

#include "shared/media_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// Number of songs matching the condition; -1 on failure (logged).
std::int32_t getMediaNumFromDBByConditon(Database& db, const TSearchConditon& condition);

// The matching songs in identifier order, each with its category identifiers ("3, 5"); empty on
// failure (logged) or when nothing matches.
std::vector<TMediaInfo> getMediaInfoFromDBByConditon(Database& db,
                                                     const TSearchConditon& condition);

// The same records handed one at a time, so memory does not grow with the library. `visit`
// returns false to stop early. False on failure (logged).
bool forEachMediaByConditon(Database& db, const TSearchConditon& condition,
                            const std::function<bool(TMediaInfo&)>& visit);

// The song with that identifier, or nothing.
std::optional<TMediaInfo> getMediaInfoFromDB(Database& db, std::int64_t id);

// One row of a browse list: a name and its identifier as decimal text.
struct TBrowseItem {
    std::string Name;
    std::string ID;
    bool operator==(const TBrowseItem&) const = default;
};

// The index letters of artists or albums, and the stored folders, sorted. False (and an empty
// list) when there are none or on failure.
bool getArtistLetterList(Database& db, std::vector<std::string>& letters);
bool getAlbumLetterList(Database& db, std::vector<std::string>& letters);
bool getPathList(Database& db, std::vector<std::string>& paths);

// The artists or albums under one index letter, by name; every category, by identifier. False
// only on failure; an empty list is a result.
bool getArtistList(Database& db, const std::string& letter, std::vector<TBrowseItem>& artists);
bool getAlbumList(Database& db, const std::string& letter, std::vector<TBrowseItem>& albums);
bool getCategoryList(Database& db, std::vector<TBrowseItem>& categories);

// The same lists handed one entry at a time, for long lists printed as they are read: the
// letters and paths as names with an empty ID. False on failure (logged), after the entries
// read until then.
enum class BrowseList { ArtistLetters, AlbumLetters, Artists, Albums, Paths, Categories };
// Whether the entries are items with an identifier (artists, albums, categories).
bool hasItemIds(BrowseList list);
// `letter` is used by Artists and Albums only.
bool forEachBrowseEntry(Database& db, BrowseList list, const std::string& letter,
                        const std::function<void(const TBrowseItem&)>& visit);

} // namespace velmora
