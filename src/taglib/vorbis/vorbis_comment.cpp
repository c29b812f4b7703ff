/*
 * Reads and writes Vorbis comment lists. `parse` decodes the length-prefixed vendor and entries,
 * and `serialize` encodes them back the same way. A reader goes from `parse` to `entriesOf`, which
 * keeps only wanted names, upper-cased, with valid UTF-8 values, and then to `tagOf`,
 * `mergedArtist` and `mergedComment`. A writer calls `apply` on the parsed list and then
 * serializes it. `fieldTable` drives reading, writing and `isWantedName` alike. `fieldValue`
 * serves both `tagOf` and `apply`, so a field saved as it was read compares equal and its entries
 * stay untouched.
 */
#include "vorbis_comment.h"

#include "shared/ascii.h"
#include "shared/bytes.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace velmora::vorbis {
namespace {

using Names = std::initializer_list<std::string_view>;

// The names each field is read from, the first one being the one written.
struct FieldNames {
    // The record member that `tagOf` fills and `apply` reads for this row.
    std::string TVorbisTaglib::*member;
    Names names;
    Names totals; // Track and Disc: where the count is kept
};

// A function-local static, built on first use. Because `tagOf`, `apply` and `isWantedName` all
// walk this one table, a row added here is read, written and kept by all three. No name appears in
// two rows, which `apply` relies on.
const std::array<FieldNames, 10>& fieldTable() {
    static const std::array<FieldNames, 10> table{{
        {&TVorbisTaglib::Title, {"TITLE"}, {}},
        {&TVorbisTaglib::Artist, {"ARTIST"}, {}},
        {&TVorbisTaglib::Album, {"ALBUM"}, {}},
        {&TVorbisTaglib::AlbumArtist, {"ALBUMARTIST", "ALBUM ARTIST", "ALBUM_ARTIST"}, {}},
        {&TVorbisTaglib::Composer, {"COMPOSER"}, {}},
        {&TVorbisTaglib::Genre, {"GENRE"}, {}},
        {&TVorbisTaglib::Comment, {"COMMENT"}, {}},
        {&TVorbisTaglib::Year, {"DATE", "YEAR"}, {}},
        {&TVorbisTaglib::Track, {"TRACKNUMBER"}, {"TRACKTOTAL", "TOTALTRACKS"}},
        {&TVorbisTaglib::Disc, {"DISCNUMBER"}, {"DISCTOTAL", "TOTALDISCS"}},
    }};
    return table;
}

// An exact, case-sensitive comparison, so callers pass upper-case names as `entryName` returns
// them.
bool contains(Names names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The values of the first of `names` that has any, joined by "; ".
std::string valuesOf(const Entries& entries, Names names) {
    // Names are tried in table order. With ALBUM ARTIST=A, ALBUMARTIST=B and ALBUMARTIST=C, the
    // result is "B; C" and the A entry is not read.
    for (std::string_view name : names) {
        std::string joined;
        bool found = false;
        for (const auto& [n, v] : entries) {
            if (n != name) continue;
            if (found) joined += "; ";
            joined += v;
            found = true;
        }
        if (found) return joined;
    }
    return {};
}

// Takes only the first value, trimmed, for the number and total of Track and Disc.
std::string firstValue(const Entries& entries, Names names) {
    for (std::string_view name : names)
        for (const auto& [n, v] : entries)
            if (n == name) return std::string(text::trim(v));
    return {};
}

// Track with TRACKNUMBER=3 and TRACKTOTAL=12 gives "3/12". TRACKNUMBER=3/12 is returned as it
// stands, ignoring any total. With no number, the result is "" even when a total exists.
std::string fieldValue(const Entries& entries, const FieldNames& f) {
    if (f.totals.size() == 0) return valuesOf(entries, f.names);
    std::string number = firstValue(entries, f.names);
    if (number.empty() || number.find('/') != std::string::npos) return number;
    const std::string total = firstValue(entries, f.totals);
    return total.empty() ? number : number + "/" + total;
}

} // namespace

// The longest prefix that is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF): a damaged value shows what can be shown.
std::string_view validUtf8Prefix(std::string_view s) {
    // `i` moves only past complete, valid sequences, so the prefix always ends on a character
    // boundary.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // A continuation byte (10xxxxxx) or a byte of 0xF8 and up in lead position stops the scan.
        if ((c & 0xE0) == 0xC0)
            n = 1, cp = c & 0x1Fu, min = 0x80;
        else if ((c & 0xF0) == 0xE0)
            n = 2, cp = c & 0x0Fu, min = 0x800;
        else if ((c & 0xF8) == 0xF0)
            n = 3, cp = c & 0x07u, min = 0x10000;
        else
            break;
        // The lead byte needs n more bytes after it. A lone 0xC3 at the end leaves size - i = 1 <=
        // 1, so the scan stops before it.
        if (s.size() - i <= n) break;
        bool ok = true;
        for (std::size_t k = 1; k <= n && ok; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            // Each continuation adds 6 bits. For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            cp = cp << 6 | (cc & 0x3Fu);
        }
        // `min` rejects overlong forms: C0 80 decodes to 0, which is below 0x80.
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) break;
        i += n + 1;
    }
    return s.substr(0, i);
}

// Every length check compares against the bytes remaining, by subtraction, so it cannot overflow,
// and `pos` never passes `body.size()`.
std::optional<CommentList> parse(std::string_view body, std::size_t* end) {
    CommentList list;
    std::size_t pos = 0;
    auto take = [&](std::string& out) {
        if (body.size() - pos < 4) return false;
        const std::uint32_t len = bytes::le32(body, pos);
        pos += 4;
        if (len > body.size() - pos) return false;
        out.assign(body.substr(pos, len));
        pos += len;
        return true;
    };
    if (!take(list.vendor) || body.size() - pos < 4) return std::nullopt;
    const std::uint32_t count = bytes::le32(body, pos);
    pos += 4;
    // Each entry takes at least its 4-byte length: a hostile count ends at the body's end.
    if (count > (body.size() - pos) / 4) return std::nullopt;
    // The check above bounds `count` to remaining/4, so this resize cannot grow past the body's
    // size.
    list.entries.resize(count);
    for (std::string& e : list.entries)
        if (!take(e)) return std::nullopt;
    // `end` is written only when the whole list parsed.
    if (end) *end = pos;
    return list;
}

std::string serialize(const CommentList& list) {
    std::string out;
    // 8 covers the vendor length and the entry count, and each entry adds its own 4-byte length.
    std::size_t size = 8 + list.vendor.size();
    for (const std::string& e : list.entries)
        size += 4 + e.size();
    out.reserve(size);
    bytes::putLE32(out, static_cast<std::uint32_t>(list.vendor.size()));
    out += list.vendor;
    bytes::putLE32(out, static_cast<std::uint32_t>(list.entries.size()));
    for (const std::string& e : list.entries) {
        bytes::putLE32(out, static_cast<std::uint32_t>(e.size()));
        out += e;
    }
    return out;
}

// " title = x" gives "TITLE". A whitespace-only name also gives "", which `entriesOf` drops.
std::string entryName(std::string_view entry) {
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos) return {};
    return text::asciiUpper(text::trim(entry.substr(0, eq)));
}

bool isWantedName(std::string_view name) {
    // These two are not in the table; only `mergedArtist` and `mergedComment` read them.
    if (name == "PERFORMER" || name == "DESCRIPTION") return true;
    for (const FieldNames& f : fieldTable())
        if (contains(f.names, name) || contains(f.totals, name)) return true;
    return false;
}

Entries entriesOf(const CommentList& list) {
    Entries out;
    for (const std::string& e : list.entries) {
        std::string name = entryName(e);
        if (name.empty() || !isWantedName(name)) continue;
        // A non-empty name implies a '=' exists, so `find` cannot return npos here.
        const std::string_view value = text::trim(std::string_view(e).substr(e.find('=') + 1));
        out.emplace_back(std::move(name), std::string(validUtf8Prefix(value)));
    }
    return out;
}

TVorbisTaglib tagOf(const Entries& entries) {
    TVorbisTaglib t;
    for (const FieldNames& f : fieldTable())
        t.*f.member = fieldValue(entries, f);
    // Valid is set even when no entry matched.
    t.Valid = true;
    return t;
}

// PERFORMER is used when the ARTIST values join to "", whether there are no ARTIST entries or only
// empty ones.
std::string mergedArtist(const Entries& entries) {
    const std::string artist = valuesOf(entries, {"ARTIST"});
    return artist.empty() ? valuesOf(entries, {"PERFORMER"}) : artist;
}

std::string mergedComment(const Entries& entries) {
    const std::string comment = valuesOf(entries, {"COMMENT"});
    return comment.empty() ? valuesOf(entries, {"DESCRIPTION"}) : comment;
}

bool apply(CommentList& list, const TVorbisTaglib& tag) {
    // Taken once before the loop. This still holds as entries are removed, because each row's
    // names are its own.
    const Entries now = entriesOf(list);
    bool changed = false;
    for (const FieldNames& f : fieldTable()) {
        const std::string& wanted = tag.*f.member;
        // With Valid false, no field is skipped, and every field's entries are removed below.
        if (tag.Valid && wanted == fieldValue(now, f)) continue;
        // Every entry of the field's names goes; the new one takes the place of the first.
        std::size_t at = list.entries.size();
        std::vector<std::string> kept;
        kept.reserve(list.entries.size());
        for (std::string& e : list.entries) {
            const std::string name = entryName(e);
            if (contains(f.names, name) || contains(f.totals, name)) {
                // `kept.size()` is the index the next kept entry would take.
                at = std::min(at, kept.size());
                changed = true;
                continue;
            }
            kept.push_back(std::move(e));
        }
        at = std::min(at, kept.size());
        std::vector<std::string> added;
        const std::string value(text::trim(wanted));
        if (tag.Valid && !value.empty()) {
            // The first name is the one written: a Year read from YEAR is written back as DATE.
            const std::string primary(*f.names.begin());
            if (f.totals.size() == 0) {
                added.push_back(primary + "=" + value);
            } else {
                // "3/12" gives TRACKNUMBER=3 and TRACKTOTAL=12. "/12" gives only TRACKTOTAL=12.
                // "3" gives only TRACKNUMBER=3, and the old total is already gone.
                const std::size_t slash = value.find('/');
                const std::string number(text::trim(std::string_view(value).substr(0, slash)));
                const std::string total =
                    slash == std::string::npos
                        ? std::string()
                        : std::string(text::trim(std::string_view(value).substr(slash + 1)));
                if (!number.empty()) added.push_back(primary + "=" + number);
                if (!total.empty()) added.push_back(std::string(*f.totals.begin()) + "=" + total);
            }
        }
        // A differing field with no entries and an empty new value leaves `changed` as it was.
        changed = changed || !added.empty();
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
        list.entries = std::move(kept);
    }
    return changed;
}

} // namespace velmora::vorbis
