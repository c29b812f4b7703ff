/*
 * Reads and writes the 128-byte ID3v1 tag at a file's end, together with a Lyrics3 block that may
 * stand in front of it. TID3v1 keeps the texts as UTF-8 plus the code page used to turn them into
 * tag bytes. ReadFromFile decodes the tag and lets longer Lyrics3 texts replace the cut ID3v1
 * ones. RenderTag encodes the texts back into fixed slots, and SaveToFile and RemoveFromFile
 * rewrite the file atomically and update the existence and size state only on success.
 * saveID3V1ToFile checks the caller's record and feeds it through the setters.
 */
#include "taglib/id3v1/id3v1.h"

#include "taglib/ferrolux.h"
#include "taglib/id3v1/lyrics3.h"
#include "taglib/id3v1/tag_text.h"

namespace velmora {
namespace {

constexpr std::size_t kTagSize = 128;
constexpr std::size_t kTextSlot = 30;

// Control characters are trimmed from the right before decoding, so space or control padding after
// the text is dropped.
std::string decodeField(std::string_view bytes, int codePage) {
    // A field ends at its first NUL; what follows is padding or junk.
    if (const auto nul = bytes.find('\0'); nul != std::string_view::npos)
        bytes = bytes.substr(0, nul);
    return decodeLegacy(trimRightControl(bytes), codePage);
}

// Only the encoded bytes are written. The rest of the slot keeps the zeros RenderTag starts with,
// and the callers keep each value within its slot's length.
void putField(std::string& tag, std::size_t at, const std::string& bytes) {
    tag.replace(at, bytes.size(), bytes);
}

} // namespace

// codePage_ is not reset, so callers set it before calling Reset.
void TID3v1::Reset() {
    exists_ = false;
    version_ = 1;
    title_.clear();
    artist_.clear();
    album_.clear();
    comment_.clear();
    year_.clear();
    track_ = 0;
    genre_ = 255;
    lyrics3Exists_ = false;
    lyrics3Size_ = 0;
}

// For example, a tag plus a Lyrics3 block of size 500 gives 128 + 500 + kLyrics3TrailerSize.
std::uint64_t TID3v1::TailSize() const {
    return (exists_ ? kTagSize : 0u) + (lyrics3Exists_ ? lyrics3Size_ + kLyrics3TrailerSize : 0u);
}

std::string TID3v1::Genre() const {
    return std::string(id3v1GenreName(genre_));
}

void TID3v1::SetTitle(std::string_view utf8) {
    title_ = trimRightControl(utf8);
}
void TID3v1::SetArtist(std::string_view utf8) {
    artist_ = trimRightControl(utf8);
}
void TID3v1::SetAlbum(std::string_view utf8) {
    album_ = trimRightControl(utf8);
}
void TID3v1::SetComment(std::string_view utf8) {
    comment_ = trimRightControl(utf8);
}

// The year is encoded to at most 4 bytes and decoded back, so it holds exactly what the tag will
// store. The other texts stay full length because Lyrics3 can carry their overflow.
void TID3v1::SetYear(std::string_view utf8) {
    year_ = decodeLegacy(encodeLegacyFitting(trimRightControl(utf8), codePage_, 4), codePage_);
}

// An unopenable file still leaves the object reset with the requested code page.
bool TID3v1::ReadFromFile(const std::string& path, int codePage) {
    auto file = InputFile::open(path);
    if (!file) {
        codePage_ = codePage;
        Reset();
        return false;
    }
    return ReadFromFile(*file, codePage);
}

bool TID3v1::ReadFromFile(const InputFile& file, int codePage) {
    codePage_ = codePage;
    Reset();
    const auto tail = locateTail(file);
    if (!tail) return false;

    if (tail->id3v1) {
        std::string tag;
        if (!file.readExact(file.size() - kTagSize, kTagSize, tag)) return false;
        exists_ = true;
        const std::string_view t(tag);
        // A zero (or space) at byte 125 followed by a different byte at 126 marks v1.1, with the
        // track at 126. For example, bytes 0x00 0x05 mean track 5.
        const bool v11 = (t[125] == '\0' && t[126] != '\0') || (t[125] == ' ' && t[126] != ' ');
        version_ = v11 ? 2 : 1;
        title_ = decodeField(t.substr(3, 30), codePage);
        artist_ = decodeField(t.substr(33, 30), codePage);
        album_ = decodeField(t.substr(63, 30), codePage);
        year_ = decodeField(t.substr(93, 4), codePage);
        // In v1.1 the comment loses the two bytes that hold the marker and the track.
        comment_ = decodeField(t.substr(97, v11 ? 28 : 30), codePage);
        if (v11) track_ = static_cast<std::uint8_t>(t[126]);
        genre_ = static_cast<std::uint8_t>(t[127]);
    }

    if (tail->lyrics3) {
        lyrics3Exists_ = true;
        lyrics3Size_ = tail->lyrics3Size;
        std::string body;
        // The body read skips the begin marker. lyrics3Size counts from that marker up to the
        // trailer.
        const std::size_t bodySize = tail->lyrics3Size - kLyrics3Begin.size();
        if (!file.readExact(tail->lyrics3Offset + kLyrics3Begin.size(), bodySize, body))
            return false;
        // Lyrics3 texts are decoded with the same code page and replace the ID3v1 fields read
        // above, through the setters, so they are trimmed the same way.
        for (const Lyrics3Field& f : parseLyrics3Fields(body)) {
            const std::string value = decodeLegacy(trimControl(f.value), codePage);
            if (f.name == "ETT") {
                SetTitle(value);
            } else if (f.name == "EAR") {
                SetArtist(value);
            } else if (f.name == "EAL") {
                SetAlbum(value);
            } else if (f.name == "INF") {
                SetComment(value);
            } else if (f.name != "IND" && f.name != "LYR" && f.name != "AUT" && f.name != "IMG") {
                // Fields after an unknown name are not read, even known ones.
                break; // an unknown field ends the block's known part
            }
        }
    }
    return true;
}

std::string TID3v1::RenderTag() const {
    std::string tag(kTagSize, '\0');
    tag.replace(0, 3, "TAG");
    putField(tag, 3, encodeLegacyFitting(title_, codePage_, kTextSlot));
    putField(tag, 33, encodeLegacyFitting(artist_, codePage_, kTextSlot));
    putField(tag, 63, encodeLegacyFitting(album_, codePage_, kTextSlot));
    // The year slot has no NUL terminator, so four digits fill it completely.
    putField(tag, 93, encodeLegacyFitting(year_, codePage_, 4));
    // With a track the comment has 28 bytes; cutting it there keeps its last character whole.
    putField(tag, 97, encodeLegacyFitting(comment_, codePage_, track_ != 0 ? 28 : kTextSlot));
    if (track_ != 0) {
        // A zero at 125 with a nonzero track byte is the v1.1 form that ReadFromFile detects.
        tag[125] = '\0';
        tag[126] = static_cast<char>(track_);
    }
    tag[127] = static_cast<char>(genre_);
    return tag;
}

Result TID3v1::SaveToFile(const std::string& path) {
    std::string error;
    auto file = InputFile::open(path, &error);
    if (!file) return Result::failure(path + ": " + error);
    const auto tail = locateTail(*file);
    if (!tail) return Result::failure(path + ": read error");

    // An existing Lyrics3 block keeps its lyrics and other fields; its long texts are brought
    // in line with the new values (added where a value no longer fits the ID3v1 field).
    std::string block;
    if (tail->lyrics3) {
        std::string body;
        // The body is read from the file again rather than taken from the parsed state, so the
        // block's other fields and trailing bytes survive unchanged.
        if (!file->readExact(tail->lyrics3Offset + kLyrics3Begin.size(),
                             tail->lyrics3Size - kLyrics3Begin.size(), body))
            return Result::failure(path + ": read error");
        std::string rest;
        std::vector<Lyrics3Field> fields = parseLyrics3Fields(body, &rest);
        const struct {
            const char* name;
            const std::string& value;
            std::size_t slot;
        } texts[] = {{"ETT", title_, kTextSlot},
                     {"EAR", artist_, kTextSlot},
                     {"EAL", album_, kTextSlot},
                     {"INF", comment_, track_ != 0 ? 28u : kTextSlot}};
        // For each long text, duplicate fields are erased, the first one gets the new value, and
        // an empty value removes them all. A missing field is added only when the value overflows
        // the ID3v1 slot. For example, a 40-byte title adds ETT, while a 20-byte one does not.
        for (const auto& t : texts) {
            const std::string bytes =
                encodeLegacyFitting(t.value, codePage_, kLyrics3MaxFieldValue);
            bool present = false;
            for (auto it = fields.begin(); it != fields.end();) {
                if (it->name != t.name) {
                    ++it;
                } else if (present || bytes.empty()) {
                    it = fields.erase(it);
                } else {
                    it->value = bytes;
                    present = true;
                    ++it;
                }
            }
            if (!present && bytes.size() > t.slot) fields.push_back({t.name, bytes});
        }
        auto rendered = renderLyrics3(fields, rest);
        if (!rendered)
            return Result::failure(path + ": the Lyrics3 block would grow past its size limit");
        block = std::move(*rendered);
    }

    const std::string tag = RenderTag();
    // Everything before the old ID3v1 tag and Lyrics3 block is kept. The new block and tag are
    // then appended, which drops the old ones.
    const std::uint64_t keep = file->size() - tail->size();
    Result r = rewriteFileAtomically(path, [&](OutputFile& out) {
        if (!out.copyFrom(*file, 0, keep) || !out.write(block) || !out.write(tag))
            return Result::failure(path + ": write error");
        return Result::success();
    });
    if (r) {
        exists_ = true;
        version_ = track_ != 0 ? 2 : 1;
        lyrics3Exists_ = !block.empty();
        // The stored size excludes the trailer, matching what TailSize adds back.
        lyrics3Size_ =
            block.empty() ? 0 : static_cast<std::uint32_t>(block.size() - kLyrics3TrailerSize);
    }
    return r;
}

Result TID3v1::RemoveFromFile(const std::string& path) {
    std::string error;
    auto file = InputFile::open(path, &error);
    if (!file) return Result::failure(path + ": " + error);
    const auto tail = locateTail(*file);
    if (!tail) return Result::failure(path + ": read error");
    // Without a tag or block there is nothing to cut, so the file is not rewritten.
    if (tail->size() == 0) return Result::success();
    const std::uint64_t keep = file->size() - tail->size();
    Result r = rewriteFileAtomically(path, [&](OutputFile& out) {
        if (!out.copyFrom(*file, 0, keep)) return Result::failure(path + ": write error");
        return Result::success();
    });
    if (r) {
        exists_ = false;
        lyrics3Exists_ = false;
        lyrics3Size_ = 0;
    }
    return r;
}

Result saveID3V1ToFile(const std::string& path, const TID3V1Taglib& tag, int codePage) {
    // The code page is fixed at construction, and SetYear's fitting relies on it.
    TID3v1 id3(codePage);
    if (!tag.Valid) return id3.RemoveFromFile(path);
    // A track text that is not a number makes the save fail before any file access.
    const auto track = parseTrackText(tag.Track);
    if (!track) return Result::failure(path + ": the track \"" + tag.Track + "\" is not a number");
    // The tag has one byte for the track: a larger number is refused, not stored as its low byte.
    if (*track < 0 || *track > 255)
        return Result::failure(path + ": the ID3v1 track must be 0 to 255, not " + tag.Track);
    id3.SetArtist(tag.Artist);
    id3.SetAlbum(tag.Album);
    id3.SetComment(tag.Comment);
    id3.SetGenre(tag.Genre);
    id3.SetGenreID(tag.GenreID);
    // The range check above guarantees the track fits in one byte.
    id3.SetTrack(static_cast<std::uint8_t>(*track));
    id3.SetTitle(tag.Title);
    id3.SetYear(tag.Year);
    return id3.SaveToFile(path);
}

} // namespace velmora
