// The records every part of the system exchanges about one media file. Plain value types:
// copying is a deep copy, a default-constructed record is all empty/zero/false.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// Which tag kind supplied a record (database column ID3).
enum TagKind : std::int32_t {
    // Zero is the default of TMediaInfo::TagType, so a record that no reader filled reports no tag
    // kind.
    kTagNone = 0,
    // The numbers 1 to 6 are the cases getTagTypeString turns into names, and they are stored in
    // TMediaInfo::TagType as plain int32 values.
    kTagID3v1 = 1,
    kTagID3v2 = 2,
    kTagAPE = 3,
    kTagWMA = 4,
    kTagVorbis = 5,
    kTagMP4 = 6,
};

// Strings are UTF-8 throughout.
struct TBaseTag {
    std::string Album;
    std::string Artist;
    std::string Comment;
    std::string Title;
    std::string Track;
    // False in a default record; the tag editor takes each kind's Valid from whether its page is
    // checked, and the merge of display fields picks the first Valid kind.
    bool Valid = false;
    std::string Year;
    // Compares every member, Valid included, so two records differ if only their Valid flags
    // differ.
    bool operator==(const TBaseTag&) const = default;
};

struct TAPETaglib {
    std::string Album;
    std::string AlbumArtist;
    std::string Artist;
    std::string Comment;
    std::string Composer;
    std::string CopyRight;
    std::string Encoder;
    std::string Genre;
    std::string Title;
    std::string Track;
    std::string Disc;
    std::string URL;
    bool Valid = false;
    std::string Year;
    bool operator==(const TAPETaglib&) const = default;
};

struct TWMATaglib {
    std::string Album;
    std::string AlbumArtist;
    std::string Artist;
    std::string Comment;
    std::string Copyright;
    // The WMA name of the field that the tag editor edits as Field::Encoder.
    std::string EncodedBy;
    std::string Genre;
    std::string Title;
    std::string Track;
    std::string Disc;
    std::string URL;
    std::string Lyrics;
    bool Valid = false;
    std::string Year;
    bool operator==(const TWMATaglib&) const = default;
};

struct TCustomTaglib {
    std::string Album;
    std::string Artist;
    std::string Comment;
    std::string Genre;
    std::string Title;
    std::string Track;
    bool Valid = false;
    std::string Year;
    bool operator==(const TCustomTaglib&) const = default;
};

struct TID3V1Taglib {
    std::string Album;
    std::string Artist;
    std::string Comment;
    std::string Genre;
    // An index into the ID3v1 genre list; the tag editor maps page position p > 0 to p - 1 and
    // stores 255 when no genre is chosen.
    std::uint8_t GenreID = 0;
    std::string Title;
    std::string Track;
    bool Valid = false;
    std::string Year;
    bool operator==(const TID3V1Taglib&) const = default;
};

struct TID3V2Taglib {
    std::string Album;
    std::string AlbumArtist;
    std::string Artist;
    std::string Comment;
    std::string Composer;
    std::string Copyright;
    std::string Encoder;
    std::string Genre;
    // Not on any editor page; the tag editor keeps the value it read at load and writes it back
    // unchanged.
    std::string Language;
    std::string Title;
    std::string Track;
    std::string Disc;
    // The ID3v2 counterpart of the URL field of the APE and WMA records; the tag editor maps both
    // to Field::URL.
    std::string Link;
    bool Valid = false;
    std::string Year;
    bool operator==(const TID3V2Taglib&) const = default;
};

// The text fields shared by the newer tag kinds: Vorbis comments (FLAC, Ogg Vorbis, Opus) and
// MP4 `ilst` atoms. Track and Disc are "3" or "3/12".
struct TVorbisTaglib {
    std::string Album;
    std::string AlbumArtist;
    std::string Artist;
    std::string Comment;
    std::string Composer;
    std::string Disc;
    std::string Genre;
    std::string Title;
    std::string Track;
    bool Valid = false;
    std::string Year;
    bool operator==(const TVorbisTaglib&) const = default;
};

// Same members in the same order as TVorbisTaglib; the tag editor builds a TVorbisTaglib from an
// MP4 record by aggregate initialization in that order.
struct TMP4Taglib {
    std::string Album;
    std::string AlbumArtist;
    std::string Artist;
    std::string Comment;
    std::string Composer;
    std::string Disc;
    std::string Genre;
    std::string Title;
    std::string Track;
    bool Valid = false;
    std::string Year;
    bool operator==(const TMP4Taglib&) const = default;
};

// One song's row: merged display fields taken from one of the per-kind records, the file and
// stream facts, and every per-kind record.
struct TMediaInfo {
    TAPETaglib APETag;
    std::string Album;
    std::string AlbumArtist;
    std::string Artist;
    // In kbit/s; the tag editor shows it as "128 kbit", and getBitrateString rounds it to whole
    // kbps.
    double BitRate = 0.0;
    std::string Category;
    std::string ChannelMode;
    std::string Comment;
    TCustomTaglib CustomTag;
    // Filled, like AlbumArtist, from the MP4 or Vorbis record only when one of those supplies the
    // merged fields.
    std::string Disc;
    std::string IsFavor;
    std::string FileID;
    std::string FileName;
    std::string FilePath;
    // In bytes.
    std::int64_t FileSize = 0;
    std::string FileType;
    std::int32_t FrameCount = 0;
    std::string Genre;
    TID3V1Taglib ID3v1;
    TID3V2Taglib ID3v2;
    TMP4Taglib MP4Tag;
    std::string Layer;
    // In milliseconds, the unit getTimeString and getTimeStringFromMillisecond take.
    std::int32_t TimeLength = 0;
    std::string LyricFile;
    std::string MusicType;
    std::int32_t SampleRate = 0;
    // Holds one of the TagKind values as a plain int32.
    std::int32_t TagType = kTagNone;
    std::string Title;
    std::string Track;
    bool Valid = false;
    std::string Version;
    TVorbisTaglib VorbisComment;
    TWMATaglib WMATag;
    std::string Year;
    bool operator==(const TMediaInfo&) const = default;
};

} // namespace velmora
