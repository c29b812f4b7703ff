// Search conditions: twelve optional tests over a song, turned into an SQL where-clause with
// bound values, or checked against a record already in memory. Both sides follow the same
// rules: names, titles and types ignore the case of Latin letters, paths and file names compare
// exactly when `Exact` is set, a part search ignores case, an empty part is never found, and a
// value that must be a number but is not matches nothing.
#pragma once

#include "database.h"

#include "shared/media_types.h"

#include <string>
#include <vector>

namespace velmora {

struct TSingleConditon {
    std::string Value;
    bool Exact = false;
    bool Enabled = false;
};

struct TSearchConditon {
    TSingleConditon AlbumName;
    TSingleConditon AlbumID;
    TSingleConditon ArtistName;
    TSingleConditon ArtistID;
    TSingleConditon CategoryID;
    TSingleConditon ID;
    TSingleConditon FileName;
    TSingleConditon FilePath;
    TSingleConditon IsFavor;
    TSingleConditon LyricFile;
    TSingleConditon MusicType;
    TSingleConditon SongName;
};

// Resets every entry to its default: nothing enabled, so the condition matches every song.
void createCondition(TSearchConditon& condition);
TSearchConditon createCondition();

// The where-clause over SongList left-joined with Artist and Album; every value is a bound
// parameter in `values`.
struct WhereClause {
    std::string sql;
    std::vector<SqlValue> values;
};
WhereClause buildWhereClause(const TSearchConditon& condition);

// True when the record satisfies every enabled entry (AlbumID and ArtistID are not consulted:
// a record carries names, not those numbers).
bool mediaMatches(const TMediaInfo& media, const TSearchConditon& condition);

} // namespace velmora
