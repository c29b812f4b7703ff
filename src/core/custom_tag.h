// The custom tag kept in SongList.CustomTag, and the bridge between a stored song and its
// file's tags that the editors use.
#pragma once

#include "change_result.h"
#include "database.h"

#include "shared/codepage.h"
#include "shared/media_types.h"
#include "shared/result.h"

#include <cstdint>
#include <string>

namespace velmora {

// Reads and writes one song's custom tag: seven marked parts joined by the separator.
class TCustomTag {
  public:
    static constexpr const char* kSeparator = "$$$CUSTOMTAG$$$";

    TCustomTag() { Clear(); }
    explicit TCustomTag(Database& db) : TCustomTag() { SetConnection(db); }

    void SetConnection(Database& db) { db_ = &db; }

    // Title, artist, album, year and comment are kept without trailing blanks.
    void setTitle(const std::string& v);
    void setArtist(const std::string& v);
    void setAlbum(const std::string& v);
    void setYear(const std::string& v);
    void setComment(const std::string& v);
    void setTrack(const std::string& v) { Track_ = v; }
    void setGenre(const std::string& v) { Genre_ = v; }

    const std::string& Title() const { return Title_; }
    const std::string& Artist() const { return Artist_; }
    const std::string& Album() const { return Album_; }
    const std::string& Year() const { return Year_; }
    const std::string& Comment() const { return Comment_; }
    const std::string& Track() const { return Track_; }
    const std::string& Genre() const { return Genre_; }
    bool Exists() const { return Exists_; }

    void Clear();
    // Reads the stored tag of song `id`; false when there is none (or no such song).
    bool Load(const std::string& id);
    bool Reload(const std::string& id);
    // Removes the stored tag (NULL column); NotFound when no song has that identifier.
    ChangeResult ClearStored(const std::string& id);
    // Stores the fields as the song's tag.
    ChangeResult Save(const std::string& id);

    // The stored text of the fields, and the fields read back from such a text.
    std::string format() const;
    void parse(const std::string& stored);

    TCustomTaglib toRecord() const;
    void fromRecord(const TCustomTaglib& tag);

  private:
    Database* db_ = nullptr;
    bool Exists_ = false;
    std::string Title_, Artist_, Album_, Year_, Comment_, Track_, Genre_;
};

// Everything about one stored song: its file's tags as read now, plus its custom tag, favourite
// mark, categories and lyric file from the database. `FileID` is always set; `Valid` is false
// when the file could not be read.
TMediaInfo getAllMediaTag(Database& db, std::int64_t id, int codePage = kDefaultCodePage);

// Stores the record's custom tag (or removes it when `CustomTag.Valid` is false) and writes its
// tag copies into the file: WMA files get their WMA tag, FLAC, Ogg and Opus files their Vorbis
// comment, MP4 files their MP4 tag, other files ID3v1, ID3v2 and APE (each written or removed
// by its `Valid`). Fails with the reasons when any part failed.
Result saveAllMediaTag(Database& db, const std::string& id, const TMediaInfo& media,
                       int codePage = kDefaultCodePage);

// Whether a file type ("mp3") can carry a tag kind ("id3v1", "id3v2", "ape", "wma", "vorbis",
// "mp4", "cus").
bool checkTagSupport(const std::string& fileType, const std::string& tagKind);

} // namespace velmora
