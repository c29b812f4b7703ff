// ID3v1 (1.0 and 1.1) at the end of a file, with the Lyrics3 v2 block that may stand before it.
#pragma once

#include "shared/codepage.h"
#include "shared/file_io.h"
#include "shared/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The ID3v1 genre list: 148 names, numbers 0 to 147.
inline constexpr int kID3v1GenreCount = 148;
// The name of a genre number, empty for a number without one.
std::string_view id3v1GenreName(int genre);
// The number of the first genre whose name equals `name` without regard to letter case, or 255.
std::uint8_t id3v1GenreIndex(std::string_view name);

class TID3v1 {
  public:
    // `codePage` is the legacy code page of the tag's byte texts (reading and writing).
    explicit TID3v1(int codePage = kDefaultCodePage) : codePage_(codePage) {}

    // Resets, then reads the tag and the Lyrics3 block. False only when reading failed.
    bool ReadFromFile(const InputFile& file, int codePage);
    bool ReadFromFile(const std::string& path, int codePage);

    // Empty tag: no tag, version 1.0, texts empty, track 0, genre 255, no Lyrics3 block.
    void Reset();

    bool Exists() const { return exists_; }
    // 1 = ID3v1.0, 2 = ID3v1.1.
    std::uint8_t Version() const { return version_; }
    bool Lyrics3Exists() const { return lyrics3Exists_; }
    // The Lyrics3 block's size as its trailer states it (without the 15-byte trailer).
    std::uint32_t Lyrics3Size() const { return lyrics3Size_; }
    // Bytes the tags occupy at the end of the file: 128 for the tag, plus the Lyrics3 block
    // (its size + 15) when present. 0 when there is no ID3v1 tag and no Lyrics3 block.
    std::uint64_t TailSize() const;

    // UTF-8 texts; the long (Lyrics3) form where there is one.
    std::string Title() const { return title_; }
    std::string Artist() const { return artist_; }
    std::string Album() const { return album_; }
    std::string Comment() const { return comment_; }
    std::string Year() const { return year_; }
    std::uint8_t Track() const { return track_; }   // 0 = none
    std::uint8_t GenreID() const { return genre_; } // 255 = none
    std::string Genre() const; // name from the genre list, empty when the number has none

    // Text setters remove trailing characters at or below the space.
    void SetTitle(std::string_view utf8);
    void SetArtist(std::string_view utf8);
    void SetAlbum(std::string_view utf8);
    void SetComment(std::string_view utf8);
    // Right-trimmed and cut to the 4 bytes the tag holds.
    void SetYear(std::string_view utf8);
    void SetTrack(std::uint8_t track) { track_ = track; }
    void SetGenreID(std::uint8_t genre) { genre_ = genre; }
    // The first genre of that name (any letter case), 255 when there is none.
    void SetGenre(std::string_view name) { genre_ = id3v1GenreIndex(name); }

    // Replaces the file's ID3v1 tag with this one. An existing Lyrics3 block keeps its other
    // fields; its long texts follow the new values. The file is rewritten atomically.
    Result SaveToFile(const std::string& path);
    // Removes the ID3v1 tag and the Lyrics3 block; nothing to remove is a success.
    Result RemoveFromFile(const std::string& path);

    // The 128 tag bytes of the current values.
    std::string RenderTag() const;

  private:
    int codePage_;
    bool exists_ = false;
    std::uint8_t version_ = 1;
    std::string title_, artist_, album_, comment_, year_;
    std::uint8_t track_ = 0;
    std::uint8_t genre_ = 255;
    bool lyrics3Exists_ = false;
    std::uint32_t lyrics3Size_ = 0;
};

} // namespace velmora
