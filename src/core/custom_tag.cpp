/*
 * Keeps a song's custom tag in SongList.CustomTag as marker-led parts joined by
 * TCustomTag::kSeparator, and moves a song's tags between library and file. TCustomTag fills its
 * fields with Load and parse, writes format's text with Save or NULL with ClearStored, and
 * converts to and from TCustomTaglib. getAllMediaTag merges a fresh probe of the file with the
 * stored favour mark, categories, lyric file and custom tag; saveAllMediaTag writes the custom
 * tag, then the file tag kinds its type takes.
 */
#include "custom_tag.h"

#include "media_query.h"
#include "text_rules.h"

#include "shared/utils.h"
#include "taglib/ferrolux.h"

#include <array>

namespace velmora {
namespace {

constexpr std::string_view kSep = TCustomTag::kSeparator;

// Searches again from the start after each erase, so a separator that an erase joins together is
// removed as well.
std::string withoutSeparator(std::string s) {
    for (size_t at; (at = s.find(kSep)) != std::string::npos;)
        s.erase(at, kSep.size());
    return s;
}

} // namespace

// The setters cut only the right end; leading text stays part of the value.
void TCustomTag::setTitle(const std::string& v) {
    Title_ = text::trimRight(v);
}
void TCustomTag::setArtist(const std::string& v) {
    Artist_ = text::trimRight(v);
}
void TCustomTag::setAlbum(const std::string& v) {
    Album_ = text::trimRight(v);
}
void TCustomTag::setYear(const std::string& v) {
    Year_ = text::trimRight(v);
}
void TCustomTag::setComment(const std::string& v) {
    Comment_ = text::trimRight(v);
}

// Track resets to "0", not to empty, while the other text fields are emptied.
void TCustomTag::Clear() {
    Exists_ = false;
    Title_.clear();
    Artist_.clear();
    Album_.clear();
    Year_.clear();
    Comment_.clear();
    Track_ = "0";
    Genre_.clear();
}

std::string TCustomTag::format() const {
    // A value holding the separator would split into a part of its own on reading (and could
    // then pass for another field), so the separator never goes into a value.
    const std::string sep(kSep);
    // The fields always come in this order with all seven markers present, even when every value
    // is empty.
    return "[TITLE]" + withoutSeparator(Title_) + sep + "[ARTIST]" + withoutSeparator(Artist_) +
           sep + "[ALBUM]" + withoutSeparator(Album_) + sep + "[YEAR]" + withoutSeparator(Year_) +
           sep + "[COMMENT]" + withoutSeparator(Comment_) + sep + "[TRACK]" +
           withoutSeparator(Track_) + sep + "[GENRE]" + withoutSeparator(Genre_);
}

// A blank stored value marks the tag absent and leaves the fields untouched; otherwise a field
// whose marker is missing keeps its current text, which is why Reload clears first.
void TCustomTag::parse(const std::string& stored) {
    const std::string value(text::trim(stored));
    if (value.empty()) {
        Exists_ = false;
        return;
    }
    Exists_ = true;
    struct Field {
        std::string_view marker;
        std::string* target;
    };
    const std::array<Field, 7> fields{{{"[TITLE]", &Title_},
                                       {"[ARTIST]", &Artist_},
                                       {"[ALBUM]", &Album_},
                                       {"[YEAR]", &Year_},
                                       {"[COMMENT]", &Comment_},
                                       {"[TRACK]", &Track_},
                                       {"[GENRE]", &Genre_}}};
    size_t start = 0;
    // start can equal value.size() after a trailing separator, which yields one empty part before
    // the loop ends.
    while (start <= value.size()) {
        size_t end = value.find(kSep, start);
        if (end == std::string::npos) end = value.size();
        const std::string part = withoutSeparator(value.substr(start, end - start));
        // A part belongs to the field whose marker opens it; a marker elsewhere in a value is
        // that value's own text.
        for (const Field& f : fields) {
            // The first marker in the table that the part begins with wins, and a part with no
            // known marker is dropped; for example "[YEAR]1999" sets Year_ to "1999".
            if (part.compare(0, f.marker.size(), f.marker) == 0) {
                *f.target = part.substr(f.marker.size());
                break;
            }
        }
        if (end == value.size()) break;
        start = end + kSep.size();
    }
}

// False for a missing database, a bad identifier, no such row, a stored text that trims to empty,
// or a database error; the fields are not cleared here.
bool TCustomTag::Load(const std::string& rawID) {
    const auto id = text::parseId(rawID);
    if (!db_ || !id) {
        Exists_ = false;
        return false;
    }
    try {
        Query q = db_->prepare("SELECT CustomTag FROM SongList WHERE ID = ?");
        q.bindAll(*id);
        if (!q.next()) {
            Exists_ = false;
            return false;
        }
        parse(q.text(0));
        return Exists_;
    } catch (const DbError& e) {
        writeLog(3, e.sql() + ":" + e.what());
        Exists_ = false;
        return false;
    }
}

bool TCustomTag::Reload(const std::string& id) {
    Clear();
    return Load(id);
}

ChangeResult TCustomTag::ClearStored(const std::string& rawID) {
    const auto id = text::parseId(rawID);
    if (!db_ || !id) return ChangeReason::Rejected;
    try {
        db_->prepare("UPDATE SongList SET CustomTag = NULL WHERE ID = ?").bindAll(*id).run();
        return db_->changes() == 1 ? ChangeReason::Done : ChangeReason::NotFound;
    } catch (const DbError& e) {
        return failedChange(e, e.sql());
    }
}

ChangeResult TCustomTag::Save(const std::string& rawID) {
    const auto id = text::parseId(rawID);
    if (!db_ || !id) return ChangeReason::Rejected;
    try {
        // Stores format's text, so separators inside values are dropped; Exists_ turns true only
        // once a row was updated.
        db_->prepare("UPDATE SongList SET CustomTag = ? WHERE ID = ?").bindAll(format(), *id).run();
        if (db_->changes() != 1) return ChangeReason::NotFound;
        Exists_ = true;
        return ChangeReason::Done;
    } catch (const DbError& e) {
        return failedChange(e, e.sql());
    }
}

TCustomTaglib TCustomTag::toRecord() const {
    TCustomTaglib t;
    t.Album = Album_;
    t.Artist = Artist_;
    t.Comment = Comment_;
    t.Genre = Genre_;
    t.Title = Title_;
    t.Track = Track_;
    t.Year = Year_;
    t.Valid = Exists_;
    return t;
}

// Goes through the setters, so the right ends are trimmed; the record's Valid flag is not copied
// into Exists_.
void TCustomTag::fromRecord(const TCustomTaglib& t) {
    setAlbum(t.Album);
    setArtist(t.Artist);
    setComment(t.Comment);
    setGenre(t.Genre);
    setTitle(t.Title);
    setTrack(t.Track);
    setYear(t.Year);
}

// Reload's result is not checked: an absent or unreadable custom tag just yields a record whose
// Valid is false.
TMediaInfo getAllMediaTag(Database& db, std::int64_t id, int codePage) {
    const std::string idText = std::to_string(id);
    TCustomTag custom(db);
    custom.Reload(idText);
    std::string fullPath, isFavor, lyricFile, categories;
    bool stored = false;
    try {
        Query q =
            db.prepare("SELECT FilePath, FileName, IsFavor, LyricFile FROM SongList WHERE ID = ?");
        q.bindAll(id);
        if (q.next()) {
            stored = true;
            fullPath = q.text(0) + "/" + q.text(1);
            isFavor = q.text(2);
            lyricFile = q.text(3);
        }
        if (stored) {
            Query c = db.prepare(
                "SELECT CategoryID FROM CategoryData WHERE MediaID = ? ORDER BY CategoryID");
            c.bindAll(id);
            // Category identifiers are joined in ascending order, as "3, 7".
            while (c.next())
                categories += (categories.empty() ? "" : ", ") + c.text(0);
        }
    } catch (const DbError& e) {
        writeLog(3, e.sql() + ":" + e.what());
        // A database error clears the path, so no probe runs, though `stored` may already be true.
        fullPath.clear();
    }
    TMediaInfo m;
    // A stored song whose file probes takes the probed record; one whose file cannot be probed
    // stays Valid false and gets no stored fields; no row, or an emptied path, gives a blank
    // record marked Valid that still receives the stored fields.
    if (stored && !fullPath.empty()) {
        if (auto probed = getMediaInfo(fullPath, codePage))
            m = std::move(*probed);
        else
            m.Valid = false;
    } else {
        m.Valid = true;
    }
    if (m.Valid || !stored) {
        m.IsFavor = isFavor;
        m.Category = categories;
        m.LyricFile = lyricFile;
        m.CustomTag = custom.toRecord();
        m.Valid = true;
    }
    m.FileID = idText;
    return m;
}

Result saveAllMediaTag(Database& db, const std::string& id, const TMediaInfo& m, int codePage) {
    if (!text::parseId(id)) return Result::failure("not a song identifier: " + id);
    try {
        // The custom tag is written or cleared inside one transaction before any file is touched.
        Transaction tx(db);
        TCustomTag custom(db);
        if (m.CustomTag.Valid) {
            custom.fromRecord(m.CustomTag);
            custom.Save(id);
        } else {
            custom.ClearStored(id);
        }
        tx.commit();
    } catch (const DbError& e) {
        writeLog(3, m.FilePath + " Save Tag Failed:" + e.what());
        return Result::failure(e.what());
    }
    const std::string path = m.FilePath + "/" + m.FileName;
    std::string failures;
    // Each failed kind is logged and appended, so one call reports every kind that failed, as
    // "ID3v1: x; APE: y".
    auto note = [&](const char* kind, const Result& r) {
        if (r) return;
        writeLog(3, m.FilePath + " Save Tag Failed:" + r.error);
        failures += (failures.empty() ? "" : "; ") + std::string(kind) + ": " + r.error;
    };
    // Vorbis and MP4 types take only their own kind; any other type except WMA gets the ID3v1,
    // ID3v2 and APE writes.
    if (checkTagSupport(m.FileType, "vorbis")) {
        note("Vorbis", saveVorbisToFile(path, m.VorbisComment));
    } else if (checkTagSupport(m.FileType, "mp4")) {
        note("MP4", saveMP4ToFile(path, m.MP4Tag));
    } else if (text::asciiLower(m.FileType) != "wma") {
        note("ID3v1", saveID3V1ToFile(path, m.ID3v1, codePage));
        note("ID3v2", saveID3V2ToFile(path, m.ID3v2, codePage));
        note("APE", saveAPETagToFile(path, m.APETag, codePage));
    } else {
        note("WMA", saveWMATagToFile(path, m.WMATag));
    }
    if (!failures.empty()) return Result::failure(path + ": " + failures);
    return Result::success();
}

// Type and kind are compared ignoring ASCII case. "cus" fits every type and an unknown kind fits
// none; for example ("MP3", "APE") gives true and ("flac", "id3v2") false.
bool checkTagSupport(const std::string& fileType, const std::string& tagKind) {
    const std::string type = text::asciiLower(fileType);
    const std::string kind = text::asciiLower(tagKind);
    if (kind == "cus") return true;
    const bool mpeg = type == "mp3" || type == "mp2" || type == "mp1";
    if (kind == "id3v1" || kind == "id3v2") return mpeg;
    if (kind == "ape") return mpeg || type == "ape";
    if (kind == "wma") return type == "wma";
    if (kind == "vorbis") return type == "flac" || type == "ogg" || type == "oga" || type == "opus";
    if (kind == "mp4") return type == "m4a" || type == "m4b" || type == "mp4";
    return false;
}

} // namespace velmora
