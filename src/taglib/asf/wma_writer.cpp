// Rewrite of the Content Description and Extended Content Description objects of an ASF file.
// The new header is planned first (only small literal parts in memory, everything else as ranges
// of the old file), then streamed into a temporary file together with the untouched data.
#include "asf_object.h"
#include "shared/ascii.h"
#include "shared/bytes.h"
#include "taglib/ferrolux.h"
#include "wma_file.h"

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

// Either literal bytes or a range of the old file.
struct Piece {
    // Literal bytes to write. When empty, the piece stands for offset and length in the old file
    // instead, so a literal piece must never be empty.
    std::string bytes;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t size() const { return bytes.empty() ? length : bytes.size(); }
};

// One object directly inside the Header Object: its 16 GUID bytes, its absolute start, and its
// whole size including the 24-byte header.
struct ObjectRef {
    std::string id;
    std::uint64_t pos = 0;
    std::uint64_t size = 0;
};

// Old descriptors under these names (any letter case) are replaced by what the save writes, or
// would shadow the new title, artist and comment of the Content Description Object when read.
constexpr std::string_view kReplacedNames[] = {
    "WM/ALBUMTITLE",  "WM/ENCODEDBY",   "WM/GENRE",       "WM/LYRICS", "WM/TRACK",
    "WM/YEAR",        "WM/URL",         "WM/TRACKNUMBER", "WM/TITLE",  "WM/AUTHOR",
    "WM/DESCRIPTION", "WM/ALBUMARTIST", "WM/PARTOFSET",
};

bool isReplacedName(const std::string& name) {
    // Keys are trimmed and upper-cased as the reader does, so "wm/genre " counts as WM/GENRE.
    const std::string key = text::asciiUpper(asf::trimBlanks(name));
    return std::find(std::begin(kReplacedNames), std::end(kReplacedNames), key) !=
           std::end(kReplacedNames);
}

std::string objectHeader(const asf::Guid& id, std::uint64_t size) {
    // Builds the 24-byte object header: the GUID followed by the little-endian size, which counts
    // the header itself.
    std::string out(id.data(), id.size());
    bytes::putLE64(out, size);
    return out;
}

struct NewValues {
    std::string title, artist, copyright, comment; // encoded, empty when the text is empty
    std::vector<std::string> descriptors;          // encoded managed descriptors
};

struct Plan {
    // Pieces in write order. The first is always the 30-byte Header Object prefix, which
    // patchSizes edits in place.
    std::vector<Piece> pieces;
    std::uint64_t headerEnd = 0; // end of the old Header Object
};

void walkHeader(const InputFile& file, std::uint64_t headerEnd, std::vector<ObjectRef>& objects,
                std::uint64_t& slackPos) {
    // Unlike the reader, this walk ignores the prefix's object count: it takes objects until fewer
    // than 24 bytes remain, and sizes that leave the header throw FormatError.
    std::uint64_t pos = asf::kHeaderObjectPrefix;
    while (headerEnd - pos >= asf::kObjectHeaderSize) {
        std::string head;
        if (!file.readExact(pos, asf::kObjectHeaderSize, head))
            throw asf::FormatError("unexpected end of file");
        const std::uint64_t size = bytes::le64(head, 16);
        if (size < asf::kObjectHeaderSize || size > headerEnd - pos)
            throw asf::FormatError("header object entry size out of range");
        objects.push_back({head.substr(0, 16), pos, size});
        pos += size;
    }
    // The bytes from slackPos to headerEnd are too short for an object and are later copied as
    // they are.
    slackPos = pos;
}

// What the old description objects hold that the save keeps: the rating, and descriptors under
// names it does not write.
struct KeptDescription {
    // These record whether each object existed, so an object emptied by the save is still written
    // rather than dropped.
    bool hadDescription = false, hadExtended = false;
    std::string rating;
    std::vector<Piece> descriptors;
};

KeptDescription readKeptDescription(const InputFile& file, const std::vector<ObjectRef>& objects) {
    KeptDescription kept;
    for (const auto& o : objects) {
        asf::Cursor in(file, o.pos + asf::kObjectHeaderSize, o.pos + o.size);
        if (asf::isGuid(o.id, asf::kContentDescriptionObject)) {
            std::uint16_t lengths[5];
            for (auto& l : lengths)
                l = in.u16();
            // The four lengths are summed in 64 bits because together they can exceed 65535.
            in.skip(std::uint64_t{lengths[0]} + lengths[1] + lengths[2] + lengths[3]);
            const std::string r = in.bytes(lengths[4]);
            // Only the first Content Description Object's fifth field is kept.
            if (!kept.hadDescription) kept.rating = r;
            kept.hadDescription = true;
        } else if (asf::isGuid(o.id, asf::kExtendedContentDescriptionObject)) {
            kept.hadExtended = true;
            const std::uint16_t count = in.u16();
            for (std::uint16_t d = 0; d < count; ++d) {
                // start is the descriptor's first byte, so the kept range covers the name length,
                // name, type, value length and value.
                const std::uint64_t start = in.pos();
                const std::string name = asf::decodeText(in.bytes(in.u16()));
                in.skip(2);
                const std::uint16_t valueLength = in.u16();
                in.skip(valueLength);
                // Descriptors with an empty value are dropped, as are those under replaced names.
                // Kept ones from every Extended object are gathered into one list.
                if (valueLength > 0 && !isReplacedName(name))
                    kept.descriptors.push_back({{}, start, in.pos() - start});
            }
        }
    }
    return kept;
}

// The new Content Description Object (none when there was none and nothing is to be written).
std::vector<Piece> descriptionObject(const NewValues& values, const KeptDescription& kept) {
    // An existing object is written even when all four new texts are empty, so its kept fifth
    // field survives.
    if (!kept.hadDescription && values.title.empty() && values.artist.empty() &&
        values.copyright.empty() && values.comment.empty())
        return {};
    // For example, a title "Hi" encodes to 6 bytes with its terminator. With no other texts and no
    // kept field, the body is 10 length bytes plus 6, and the object size is 40.
    std::string body;
    for (const std::string* text :
         {&values.title, &values.artist, &values.copyright, &values.comment, &kept.rating})
        bytes::putLE16(body, static_cast<std::uint16_t>(text->size()));
    body += values.title + values.artist + values.copyright + values.comment + kept.rating;
    return {{objectHeader(asf::kContentDescriptionObject, asf::kObjectHeaderSize + body.size()) +
             body}};
}

// The new Extended Content Description Object: the new descriptors, then the kept ones copied
// from the file.
std::vector<Piece> extendedObject(const NewValues& values, const KeptDescription& kept) {
    // The object is skipped only when no old one existed and there is nothing new to write.
    if (!kept.hadExtended && values.descriptors.empty()) return {};
    std::string body;
    // The count includes the kept descriptors. planRewrite has already refused totals above
    // 0xFFFF, so the cast cannot truncate.
    bytes::putLE16(body,
                   static_cast<std::uint16_t>(kept.descriptors.size() + values.descriptors.size()));
    for (const auto& d : values.descriptors)
        body += d;
    // The size adds the kept ranges' lengths without reading them; they follow the literal part as
    // range pieces.
    std::uint64_t size = asf::kObjectHeaderSize + body.size();
    for (const auto& k : kept.descriptors)
        size += k.length;
    std::vector<Piece> pieces{{objectHeader(asf::kExtendedContentDescriptionObject, size) + body}};
    pieces.insert(pieces.end(), kept.descriptors.begin(), kept.descriptors.end());
    return pieces;
}

// Writes the new header size and object count into the prefix, and the new file size into the
// File Properties Object when it recorded the old one.
void patchSizes(Plan& plan, const InputFile& file, std::uint32_t objectCount,
                std::size_t filePropertiesPiece) {
    // This must run after every piece is in place, because the new header size is the sum of all
    // pieces, prefix included.
    std::uint64_t headerSize = 0;
    for (const auto& p : plan.pieces)
        headerSize += p.size();
    std::string patched;
    bytes::putLE64(patched, headerSize);
    bytes::putLE32(patched, objectCount);
    // Prefix bytes 16-27 are the size and count; the two reserved bytes after them stay unchanged.
    plan.pieces.front().bytes.replace(16, 12, patched);
    // Index 0 is the prefix, so 0 means no File Properties piece was planned.
    if (filePropertiesPiece == 0) return;
    std::string& fp = plan.pieces[filePropertiesPiece].bytes;
    // Object offset 40 holds the file size, which is changed only when it equals the old size. For
    // example, a 5000-byte old header in a 1,000,000-byte file and a new 5200-byte header give
    // 995,000 + 5200 = 1,000,200.
    if (bytes::le64(fp, 40) == file.size()) {
        std::string newSize;
        bytes::putLE64(newSize, headerSize + (file.size() - plan.headerEnd));
        fp.replace(40, 8, newSize);
    }
}

// The new header as pieces: new bytes, or ranges of the old file copied as they are.
Plan planRewrite(const InputFile& file, const NewValues& values) {
    std::string prefix;
    // These are the reader's checks, repeated so a damaged file fails before anything is written.
    if (!file.readExact(0, asf::kHeaderObjectPrefix, prefix) ||
        !asf::isGuid(prefix, asf::kHeaderObject))
        throw asf::FormatError("not an ASF file");
    const std::uint64_t headerEnd = bytes::le64(prefix, 16);
    if (headerEnd < asf::kHeaderObjectPrefix || headerEnd > file.size())
        throw asf::FormatError("header object size out of range");

    std::vector<ObjectRef> objects;
    std::uint64_t slackPos = 0;
    walkHeader(file, headerEnd, objects, slackPos);
    const KeptDescription kept = readKeptDescription(file, objects);
    if (kept.descriptors.size() + values.descriptors.size() > 0xFFFF)
        throw asf::FormatError("too many extended descriptors");
    const std::vector<Piece> description = descriptionObject(values, kept);
    const std::vector<Piece> extended = extendedObject(values, kept);

    Plan plan;
    plan.headerEnd = headerEnd;
    plan.pieces.push_back({prefix});
    // This counts objects, not pieces: an extended object with kept ranges adds several pieces but
    // only one to the count.
    std::uint32_t objectCount = 0;
    auto add = [&](const std::vector<Piece>& object) {
        if (object.empty()) return;
        plan.pieces.insert(plan.pieces.end(), object.begin(), object.end());
        ++objectCount;
    };
    add(description);
    // With no old extended object, the new one goes right after the description; otherwise it
    // takes the place of the first old one.
    if (!kept.hadExtended) add(extended);
    bool extendedWritten = false;
    std::size_t filePropertiesPiece = 0;
    for (const auto& o : objects) {
        // Old Content Description Objects are dropped, since the new one is already at the front.
        if (asf::isGuid(o.id, asf::kContentDescriptionObject)) continue;
        if (asf::isGuid(o.id, asf::kExtendedContentDescriptionObject)) {
            // Several of them are merged into the first one's place.
            if (!extendedWritten) add(extended);
            extendedWritten = true;
            continue;
        }
        // The first File Properties Object of 48 to 4096 bytes is held in memory so its file-size
        // field can be patched. Larger or shorter ones are copied as ranges.
        if (asf::isGuid(o.id, asf::kFilePropertiesObject) && o.size >= 48 && o.size <= 4096 &&
            filePropertiesPiece == 0) {
            std::string bytes;
            if (!file.readExact(o.pos, static_cast<std::size_t>(o.size), bytes))
                throw asf::FormatError("unexpected end of file");
            // The index is taken before add appends the piece, so it points at this object.
            filePropertiesPiece = plan.pieces.size();
            add({{bytes}});
            continue;
        }
        // Every other object is copied from the old file in its old order.
        add({{{}, o.pos, o.size}});
    }
    // The trailing slack is pushed directly, so it enters the header size but not the object
    // count.
    if (slackPos < headerEnd) plan.pieces.push_back({{}, slackPos, headerEnd - slackPos});
    patchSizes(plan, file, objectCount, filePropertiesPiece);
    return plan;
}

std::string descriptor(std::string_view name, const std::string& encodedValue) {
    // Builds a type-0 descriptor. The name is encoded with its terminating zero, and the callers
    // keep values at or below 0xFFFF bytes.
    const std::string encodedName = asf::encodeText(name);
    std::string out;
    bytes::putLE16(out, static_cast<std::uint16_t>(encodedName.size()));
    out += encodedName;
    bytes::putLE16(out, 0); // UTF-16 string
    bytes::putLE16(out, static_cast<std::uint16_t>(encodedValue.size()));
    out += encodedValue;
    return out;
}

} // namespace

Result TWMAfile::WriteTagToFile(const std::string& path) const {
    // The track is trimmed on both ends and written as text. An empty track passes this check and
    // simply writes no track descriptors.
    const std::string track = asf::trimBlanks(track_);
    if (!std::all_of(track.begin(), track.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Result::failure(path + ": track is not a number: " + track_);

    NewValues values;
    std::string tooLong;
    // Empty texts give no field. An over-long text records its field name, and because the check
    // waits until every text is encoded, the last such field is reported.
    auto encode = [&](const std::string& text, const char* field) {
        if (text.empty()) return std::string();
        std::string encoded = asf::encodeText(text);
        if (encoded.size() > 0xFFFF) tooLong = field;
        return encoded;
    };
    values.title = encode(title_, "title");
    values.artist = encode(artist_, "artist");
    values.copyright = encode(copyright_, "copyright");
    values.comment = encode(comment_, "comment");
    // The same trimmed track is written under both WM/Track and WM/TrackNumber.
    const std::pair<std::string_view, const std::string*> managed[] = {
        {"WM/AlbumTitle", &album_},
        {"WM/EncodedBy", &encodedBy_},
        {"WM/Genre", &genre_},
        {"WM/Lyrics", &lyrics_},
        {"WM/Track", &track},
        {"WM/Year", &year_},
        {"WM/URL", &url_},
        {"WM/TrackNumber", &track},
        {"WM/AlbumArtist", &albumArtist_},
        {"WM/PartOfSet", &disc_},
    };
    for (const auto& [name, text] : managed) {
        // name.data() is used as a C string; each name comes from a string literal, so it ends in
        // a zero.
        const std::string encoded = encode(*text, name.data());
        if (!encoded.empty()) values.descriptors.push_back(descriptor(name, encoded));
    }
    if (!tooLong.empty())
        return Result::failure(path + ": " + tooLong + " is too long for a WMA tag");

    std::string openError;
    const auto file = InputFile::open(path, &openError);
    if (!file) return Result::failure(path + ": " + openError);
    Plan plan;
    // The whole plan is built before any writing, so a FormatError leaves the file untouched.
    try {
        plan = planRewrite(*file, values);
    } catch (const asf::FormatError& e) {
        return Result::failure(path + ": " + e.what());
    }
    // Each piece is either written or copied from the old file, then everything after the old
    // header follows unchanged. Any failed write returns a failure from the callback.
    return rewriteFileAtomically(path, [&](OutputFile& out) {
        for (const auto& p : plan.pieces) {
            const bool ok =
                p.bytes.empty() ? out.copyFrom(*file, p.offset, p.length) : out.write(p.bytes);
            if (!ok) return Result::failure(path + ": write failed");
        }
        if (!out.copyFrom(*file, plan.headerEnd, file->size() - plan.headerEnd))
            return Result::failure(path + ": write failed");
        return Result::success();
    });
}

Result saveWMATagToFile(const std::string& path, const TWMATaglib& tag) {
    // An invalid tag counts as nothing to save and leaves the file alone.
    if (!tag.Valid) return Result::success();
    try {
        // This is a fresh object: the setters trim trailing blanks, and descriptors outside the
        // replaced names stay in the file.
        TWMAfile wma;
        wma.SetArtist(tag.Artist);
        wma.SetAlbum(tag.Album);
        wma.SetAlbumArtist(tag.AlbumArtist);
        wma.SetDisc(tag.Disc);
        wma.SetComment(tag.Comment);
        wma.SetCopyright(tag.Copyright);
        wma.SetEncodedBy(tag.EncodedBy);
        wma.SetGenre(tag.Genre);
        wma.SetTitle(tag.Title);
        wma.SetTrack(tag.Track);
        wma.SetURL(tag.URL);
        wma.SetLyrics(tag.Lyrics);
        wma.SetYear(tag.Year);
        return wma.WriteTagToFile(path);
    } catch (const std::exception& e) {
        return Result::failure(path + ": " + e.what());
    }
}

} // namespace velmora
