// Vorbis comments (FLAC, Ogg Vorbis, Ogg FLAC, Opus): the comment list, the record's fields read
// from it, and the edit that changes only the fields a save asks for. Values are UTF-8.
#pragma once

#include "shared/media_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::vorbis {

// A comment list as stored: the vendor and the "NAME=value" entries, byte for byte, in order.
struct CommentList {
    std::string vendor;
    std::vector<std::string> entries;
};

// The longest prefix that is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF): a damaged value shows what can be shown.
std::string_view validUtf8Prefix(std::string_view s);

// Parses the list at the start of `body` (vendor length, vendor, count, entries); `end` receives
// the offset just past the last entry (where Vorbis keeps its framing bit and Opus its padding).
// Nothing when a length runs past the body.
std::optional<CommentList> parse(std::string_view body, std::size_t* end = nullptr);
std::string serialize(const CommentList& list);

// The upper-cased name of an entry ("" when it has no "=").
std::string entryName(std::string_view entry);
// Whether a reader needs the values of this (upper-case) name: the record's fields and the
// fallbacks of the merged fields.
bool isWantedName(std::string_view upperName);

// Entries as a reader keeps them: upper-case name and value (valid UTF-8), in file order.
using Entries = std::vector<std::pair<std::string, std::string>>;
Entries entriesOf(const CommentList& list);

// The record's fields (Valid true): several values of one name are joined by "; ", Track and
// Disc are "3" or "3/12" (with TRACKTOTAL / DISCTOTAL).
TVorbisTaglib tagOf(const Entries& entries);

// The merged fields' sources beyond the record: PERFORMER when there is no ARTIST, DESCRIPTION
// when there is no COMMENT.
std::string mergedArtist(const Entries& entries);
std::string mergedComment(const Entries& entries);

// Changes `list` to hold `tag`: a field whose value equals what the list gives now is left as it
// is (several values, other spellings of its name); a changed field replaces every entry of its
// names with one entry; an empty one removes them. Valid false removes every entry of the
// record's fields. Every other entry and the vendor stay. Returns whether anything changed.
bool apply(CommentList& list, const TVorbisTaglib& tag);

} // namespace velmora::vorbis
