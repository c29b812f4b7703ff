/*
 * Saves the record's fields into an MP4 file's `ilst` as a list of byte edits laid over a copy of
 * the file. saveMP4ToFile first builds the new items with recordItems, then rebuilds the list with
 * every other item kept in its place. The new list either replaces the old one and the free atoms
 * behind it in place, or is inserted, with each enclosing header resized through resized. A free
 * atom right after `moov` absorbs the growth when it is large enough; otherwise movedOffsets
 * shifts the `stco`/`co64` entries that point past `moov`. The edits are sorted, checked for
 * overlap, and streamed with the unchanged ranges into rewriteFileAtomically.
 */
#include "taglib/ferrolux.h"

#include "shared/bytes.h"
#include "shared/file_io.h"
#include "taglib/mp4/mp4_atoms.h"
#include "taglib/mp4/mp4_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace velmora {
namespace {

using mp4::Atom;

// Free space left after the list when the movie header has to grow anyway, so that the next
// save fits in place.
constexpr std::uint64_t kPadding = 1024;
// Chunk offset tables larger than this are not loaded (no audio file has one).
constexpr std::uint64_t kMaxOffsetTable = 64u << 20;
// The item list is rebuilt in memory; cover art makes up most of it.
constexpr std::uint64_t kMaxListBytes = 256u << 20;

// A piece of the new file: `length` bytes at `offset` of the old one give way to `bytes`.
struct Edit {
    // Offset and length are counted in the old file.
    std::uint64_t offset = 0;
    // A length of 0 is a pure insertion, and empty bytes are a deletion.
    std::uint64_t length = 0;
    std::string bytes;
};

// Writes the layout itemData reads: a version byte of 0 with the 24-bit type, a zero locale, then
// the payload. Type 1 marks UTF-8 text and 0 the binary pairs.
std::string dataAtom(std::uint32_t type, std::string_view payload) {
    std::string c;
    bytes::putBE32(c, type);
    bytes::putBE32(c, 0); // locale
    c += payload;
    return mp4::makeAtom("data", c);
}

std::string textItem(std::string_view type, const std::string& text) {
    // The text is written as given, so it must be UTF-8 to read back through itemText.
    return mp4::makeAtom(type, dataAtom(1, text));
}

// "3" or "3/12" as two numbers; nothing when the text is neither.
std::optional<std::array<std::uint16_t, 2>> parsePair(const std::string& s) {
    // Each part is 1 to 6 digits and at most 0xFFFF. "3" gives {3, 0} and "3/12" gives {3, 12}.
    // "3/", "/12", " 3", "70000" and a 7-digit number each give nothing.
    std::array<std::uint16_t, 2> out{0, 0};
    std::size_t at = 0;
    for (int part = 0; part < 2; ++part) {
        std::uint32_t n = 0;
        const std::size_t start = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9' && at - start < 6)
            n = n * 10 + static_cast<std::uint32_t>(s[at++] - '0');
        if (at == start || n > 0xFFFF) return std::nullopt;
        out[static_cast<std::size_t>(part)] = static_cast<std::uint16_t>(n);
        if (at == s.size()) return out;
        if (part == 1 || s[at++] != '/') return std::nullopt;
    }
    return std::nullopt;
}

std::string pairItem(std::string_view type, std::array<std::uint16_t, 2> v, bool track) {
    // Two zero bytes, then the number and the total in big-endian order, matching readTags'
    // offsets 2 and 4. {3, 12} gives 00 00 00 03 00 0C; `trkn` gets 2 more zero bytes and `disk`
    // stays at 6.
    std::string p(2, '\0');
    p.push_back(static_cast<char>(v[0] >> 8));
    p.push_back(static_cast<char>(v[0] & 0xFF));
    p.push_back(static_cast<char>(v[1] >> 8));
    p.push_back(static_cast<char>(v[1] & 0xFF));
    if (track) p.append(2, '\0');
    return mp4::makeAtom(type, dataAtom(0, p));
}

bool isRecordItem(const std::string& type) {
    namespace k = mp4items;
    // These are the types a save replaces or drops; every other item is copied byte for byte.
    for (const char* t : {k::kTitle, k::kArtist, k::kAlbum, k::kAlbumArtist, k::kTrack, k::kDisc,
                          k::kYear, k::kGenre, k::kGenreNumber, k::kComment, k::kComposer})
        if (type == t) return true;
    return false;
}

// The new items of the record, by type ("gnre" gives way to a text genre).
Result recordItems(const TMP4Taglib& tag, const std::string& path,
                   std::vector<std::pair<std::string, std::string>>& items) {
    // An invalid record yields no items, so the save removes all record items. Likewise an empty
    // field yields no item, so its old item is removed.
    if (!tag.Valid) return Result::success();
    namespace k = mp4items;
    const std::pair<const char*, const std::string*> texts[] = {
        {k::kTitle, &tag.Title},     {k::kArtist, &tag.Artist},
        {k::kAlbum, &tag.Album},     {k::kAlbumArtist, &tag.AlbumArtist},
        {k::kYear, &tag.Year},       {k::kGenre, &tag.Genre},
        {k::kComment, &tag.Comment}, {k::kComposer, &tag.Composer}};
    for (const auto& [type, text] : texts)
        if (!text->empty()) items.emplace_back(type, textItem(type, *text));
    const std::pair<const char*, const std::string*> pairs[] = {{k::kTrack, &tag.Track},
                                                                {k::kDisc, &tag.Disc}};
    for (const auto& [type, text] : pairs) {
        if (text->empty()) continue;
        const auto v = parsePair(*text);
        // A track or disc text that does not parse fails the save before the file is touched.
        if (!v)
            return Result::failure(path + ": \"" + *text + "\" is not a number or a number pair");
        items.emplace_back(type, pairItem(type, *v, type == std::string(k::kTrack)));
    }
    return Result::success();
}

std::string freeAtom(std::uint64_t size) {
    // The size includes the 8-byte header, so callers pass at least 8.
    return mp4::makeAtom("free", std::string(static_cast<std::size_t>(size - 8), '\0'));
}

std::string handlerAtom() {
    // The handler type `mdir` is followed by the 12 reserved bytes, which start with `appl`, and
    // an empty null-terminated name, for 25 bytes of content.
    std::string c(8, '\0'); // version, flags, pre-defined
    c += "mdirappl";
    c.append(9, '\0');
    return mp4::makeAtom("hdlr", c);
}

// A header with a size `delta` larger (same width); false when it no longer fits.
bool resized(const InputFile& file, const Atom& a, std::int64_t delta, Edit& edit) {
    // The header keeps its width. A 16-byte header is rewritten as marker 1, the type and a 64-bit
    // size, while an 8-byte header fails once the new size passes 32 bits.
    const std::uint64_t size = a.size + static_cast<std::uint64_t>(delta);
    std::string head;
    if (!file.readExact(a.offset, static_cast<std::size_t>(a.headerSize), head)) return false;
    std::string out;
    if (a.headerSize == 16) {
        bytes::putBE32(out, 1);
        out += a.type;
        bytes::putBE32(out, static_cast<std::uint32_t>(size >> 32));
        bytes::putBE32(out, static_cast<std::uint32_t>(size));
    } else {
        if (size > 0xFFFFFFFFu) return false;
        bytes::putBE32(out, static_cast<std::uint32_t>(size));
        out += a.type;
    }
    edit = {a.offset, a.headerSize, out};
    return true;
}

// Chunk offset tables (`stco`, `co64`) of every track, with each offset at or past `from`
// moved by `delta`.
Result movedOffsets(const InputFile& file, const Atom& moov, std::uint64_t from, std::int64_t delta,
                    const std::string& path, std::vector<Edit>& edits) {
    // Each `trak` is searched through mdia/minf/stbl. A table's content is 4 bytes of version and
    // flags, a 4-byte count, then 4-byte (`stco`) or 8-byte (`co64`) entries, and the whole table
    // is replaced by one edit of the same length.
    for (const Atom& trak : mp4::readAtoms(file, moov.content(), moov.end())) {
        if (trak.type != "trak") continue;
        const auto stbl = mp4::findPath(file, trak.content(), trak.end(), {"mdia", "minf", "stbl"});
        if (!stbl) continue;
        for (const Atom& t : mp4::readAtoms(file, stbl->content(), stbl->end())) {
            const bool wide = t.type == "co64";
            if (t.type != "stco" && !wide) continue;
            if (t.contentSize() > kMaxOffsetTable)
                return Result::failure(path + ": the chunk offset table is too large");
            std::string c;
            if (!file.readExact(t.content(), static_cast<std::size_t>(t.contentSize()), c) ||
                c.size() < 8)
                return Result::failure(path + ": a chunk offset table cannot be read");
            const std::uint64_t count = bytes::be32(c, 4);
            const std::size_t width = wide ? 8 : 4;
            // The stated count must fit in the bytes actually read.
            if (count > (c.size() - 8) / width)
                return Result::failure(path + ": a chunk offset table is damaged");
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::size_t at = 8 + static_cast<std::size_t>(i) * width;
                std::uint64_t v = wide ? (static_cast<std::uint64_t>(bytes::be32(c, at)) << 32 |
                                          bytes::be32(c, at + 4))
                                       : bytes::be32(c, at);
                // Offsets before `from`, such as media data ahead of `moov`, keep their value.
                // Example: with `from` at 5000 and a delta of 1049, a chunk at 5008 moves to 6057.
                if (v < from) continue;
                v += static_cast<std::uint64_t>(delta);
                // A 32-bit table that would overflow fails the save; it is not widened to `co64`.
                if (!wide && v > 0xFFFFFFFFu)
                    return Result::failure(path + ": the chunk offsets would pass 4 GB");
                std::string put;
                if (wide) bytes::putBE32(put, static_cast<std::uint32_t>(v >> 32));
                bytes::putBE32(put, static_cast<std::uint32_t>(v));
                c.replace(at, width, put);
            }
            edits.push_back({t.content(), t.contentSize(), std::move(c)});
        }
    }
    return Result::success();
}

} // namespace

Result saveMP4ToFile(const std::string& path, const TMP4Taglib& tag) {
    std::string error;
    auto file = InputFile::open(path, &error);
    if (!file) return Result::failure(path + ": " + error);
    std::vector<std::pair<std::string, std::string>> items;
    // The items are built before any structural work, so a bad pair fails first.
    if (Result r = recordItems(tag, path, items); !r) return r;

    const std::vector<Atom> top = mp4::readAtoms(*file, 0, file->size());
    const auto moovAt =
        std::find_if(top.begin(), top.end(), [](const Atom& a) { return a.type == "moov"; });
    if (moovAt == top.end()) return Result::failure(path + ": not an MP4 file (no movie header)");
    // Only the first top-level `moov` is used.
    const Atom moov = *moovAt;

    // The path to the list: moov/udta/meta/ilst, as far as it exists.
    std::optional<Atom> udta = mp4::findChild(*file, moov, "udta");
    // Each level takes the first child of its type: `udta` in `moov`, `meta` in `udta`, and `ilst`
    // in `meta`.
    std::optional<Atom> meta = udta ? mp4::findChild(*file, *udta, "meta") : std::nullopt;
    std::uint64_t metaChildren = meta ? mp4::metaChildrenOffset(*file, *meta) : 0;
    std::vector<Atom> metaAtoms =
        meta ? mp4::readAtoms(*file, metaChildren, meta->end()) : std::vector<Atom>{};
    auto ilstAt = std::find_if(metaAtoms.begin(), metaAtoms.end(),
                               [](const Atom& a) { return a.type == "ilst"; });
    std::optional<Atom> ilst;
    if (ilstAt != metaAtoms.end()) ilst = *ilstAt;
    // With no list and an invalid record, the file is left untouched.
    if (!ilst && !tag.Valid) return Result::success(); // nothing to remove

    // The new list: the old items in their order, a record item in the place of the first of
    // its type (the others of that type dropped), new ones at the end.
    std::string list;
    std::vector<std::string> written;
    // Writes a type's new items once. `written` makes a later old item of the same record type
    // drop out, and lets the final loop add only types the old list never had.
    auto emit = [&](const std::string& type) {
        if (std::find(written.begin(), written.end(), type) != written.end()) return;
        written.push_back(type);
        for (const auto& [t, bytes] : items)
            if (t == type) list += bytes;
    };
    if (ilst) {
        for (const Atom& item : mp4::readAtoms(*file, ilst->content(), ilst->end())) {
            if (isRecordItem(item.type)) {
                // A `gnre` item's place is taken by the text genre, and `gnre` itself is never
                // written back.
                emit(item.type == mp4items::kGenreNumber ? std::string(mp4items::kGenre)
                                                         : item.type);
                continue;
            }
            // Caps the total size of the copied items.
            if (item.size > kMaxListBytes - list.size())
                return Result::failure(path + ": the MP4 item list is too large");
            std::string bytes;
            if (!file->readExact(item.offset, static_cast<std::size_t>(item.size), bytes))
                return Result::failure(path + ": read error");
            list += bytes;
        }
    }
    for (const auto& item : items)
        emit(item.first);
    std::string newList = mp4::makeAtom("ilst", list);

    std::vector<Edit> edits;
    std::int64_t grow = 0;     // how much the movie header grows
    std::optional<Atom> grown; // the deepest existing atom of the path that grows
    if (ilst) {
        // The list and the free atoms right behind it.
        std::uint64_t span = ilst->size;
        for (auto it = ilstAt + 1;
             it != metaAtoms.end() && (it->type == "free" || it->type == "skip"); ++it)
            span += it->size;
        // The list and the free atoms behind it (`span`) are reused when the new list fills them
        // exactly, or leaves at least 8 bytes for a free atom. Example: with a span of 2000, a
        // list of 1900 gets a 100-byte free atom. A list of 1995 leaves 5, so it takes 1024 bytes
        // of padding and grows by 1019.
        if (newList.size() == span || newList.size() + 8 <= span) {
            if (newList.size() < span) newList += freeAtom(span - newList.size());
        } else {
            newList += freeAtom(kPadding);
            grow = static_cast<std::int64_t>(newList.size()) - static_cast<std::int64_t>(span);
            // The `meta` atom and its ancestors must then be resized.
            grown = meta;
        }
        edits.push_back({ilst->offset, span, std::move(newList)});
    } else {
        std::string insert = newList + freeAtom(kPadding);
        std::uint64_t at = 0;
        // Without a list, the list and its padding are placed at the end of `meta`. Failing that,
        // they are wrapped in a new `meta` (zero version and flags plus a handler) at the end of
        // `udta`. Failing that, they go in a new `udta` at the end of `moov`. The whole insertion
        // counts as growth.
        if (meta) {
            at = meta->end();
            grown = meta;
        } else if (udta) {
            std::string c(4, '\0');
            insert = mp4::makeAtom("meta", c + handlerAtom() + insert);
            at = udta->end();
            grown = udta;
        } else {
            std::string c(4, '\0');
            insert = mp4::makeAtom("udta", mp4::makeAtom("meta", c + handlerAtom() + insert));
            at = moov.end();
            grown = moov;
        }
        grow = static_cast<std::int64_t>(insert.size());
        edits.push_back({at, 0, std::move(insert)});
    }

    if (grow != 0) {
        // Every atom of the path from the movie header down to the one that grows.
        std::vector<Atom> chain{moov};
        // `moov` is always resized, `udta` unless the growth sits directly in `moov`, and `meta`
        // only when it is the atom that grows. Each of them grows by the same amount.
        if (udta && grown->type != "moov") chain.push_back(*udta);
        if (meta && grown->type == "meta") chain.push_back(*meta);
        for (const Atom& a : chain) {
            Edit e;
            if (!resized(*file, a, grow, e))
                return Result::failure(path + ": the movie header would be too large");
            edits.push_back(std::move(e));
        }
        // Free space right behind the movie header takes up the growth; else everything behind
        // it moves, and the chunk offsets that point there with it.
        const auto next = moovAt + 1;
        // Example: a 4096-byte free atom after `moov` with 1049 bytes of growth becomes a
        // 3047-byte free atom, so nothing behind it moves and no offsets change. A free atom
        // exactly the size of the growth is deleted.
        const bool freeBehind = next != top.end() &&
                                (next->type == "free" || next->type == "skip") &&
                                (next->size == static_cast<std::uint64_t>(grow) ||
                                 next->size >= static_cast<std::uint64_t>(grow) + 8);
        if (freeBehind) {
            const std::uint64_t left = next->size - static_cast<std::uint64_t>(grow);
            edits.push_back({next->offset, next->size, left ? freeAtom(left) : std::string()});
        } else if (moov.end() < file->size()) {
            if (std::any_of(top.begin(), top.end(), [](const Atom& a) { return a.type == "moof"; }))
                return Result::failure(path + ": a fragmented MP4 file whose header must grow is "
                                              "not supported; the file was not changed");
            if (Result r = movedOffsets(*file, moov, moov.end(), grow, path, edits); !r) return r;
        }
    }

    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        // Ties sort by length, so an insertion at `moov`'s end comes before the replacement of a
        // free atom that starts at the same offset.
        return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
    });
    // Overlapping edits come from atoms that overlap in the file, so the save stops before
    // writing.
    for (std::size_t i = 1; i < edits.size(); ++i)
        if (edits[i].offset < edits[i - 1].offset + edits[i - 1].length)
            return Result::failure(path + ": the MP4 structure is inconsistent; the file was not "
                                          "changed");
    return rewriteFileAtomically(path, [&](OutputFile& out) {
        std::uint64_t pos = 0;
        // Copies the untouched bytes up to each edit, writes its bytes, then skips the old length;
        // the tail is copied last.
        for (const Edit& e : edits) {
            if (!out.copyFrom(*file, pos, e.offset - pos) || !out.write(e.bytes))
                return Result::failure(path + ": write error");
            pos = e.offset + e.length;
        }
        if (!out.copyFrom(*file, pos, file->size() - pos))
            return Result::failure(path + ": write error");
        return Result::success();
    });
}

} // namespace velmora
