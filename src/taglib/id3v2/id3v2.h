// ID3v2 (2.2, 2.3, 2.4) at the start of a file. Saving writes version 2.3: plain ASCII texts as
// encoding 0, others as UTF-16 with a byte-order mark, or in the legacy form when that is chosen
// (a frame that held Unicode stays Unicode).
#pragma once

#include "shared/codepage.h"
#include "shared/file_io.h"
#include "shared/legacy_code_page.h"
#include "shared/result.h"
#include "taglib/id3v1/tag_text.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velmora {

class TID3v2 {
  public:
    // `codePage` is the legacy code page of byte texts (encoding 0), reading and writing.
    explicit TID3v2(int codePage = kDefaultCodePage,
                    Id3v2TextEncoding encoding = id3v2TextEncoding())
        : codePage_(codePage), encoding_(encoding) {}

    // Resets, then reads the tag. True when the first 10 bytes could be read, tag or not.
    bool ReadFromFile(const InputFile& file, int codePage);
    bool ReadFromFile(const std::string& path, int codePage);

    void Reset();

    bool Exists() const { return exists_; }
    std::uint8_t Version() const { return version_; }
    // Whole tag size in bytes (header, body, footer); 0 when there is no tag.
    std::uint32_t Size() const { return size_; }

    // UTF-8 texts.
    std::string Title() const { return title_; }
    std::string Artist() const { return artist_; }
    std::string AlbumArtist() const { return albumArtist_; }
    std::string Album() const { return album_; }
    std::string Comment() const { return comment_; }
    std::string Composer() const { return composer_; }
    std::string Copyright() const { return copyright_; }
    std::string Encoder() const { return encoder_; }
    std::string Genre() const { return genre_; }
    std::string Language() const { return language_; }
    std::string Link() const { return link_; }
    std::string Year() const { return year_; }
    int TrackNumber() const { return track_.number; } // number before "/", 0 when none
    PartNumber Track() const { return track_; }
    PartNumber Disc() const { return disc_; }

    // Text setters remove leading and trailing characters at or below the space.
    void SetTitle(std::string_view utf8);
    void SetArtist(std::string_view utf8);
    void SetAlbumArtist(std::string_view utf8);
    void SetAlbum(std::string_view utf8);
    void SetComment(std::string_view utf8);
    void SetComposer(std::string_view utf8);
    void SetCopyright(std::string_view utf8);
    void SetEncoder(std::string_view utf8);
    void SetGenre(std::string_view utf8);
    void SetLanguage(std::string_view utf8);
    void SetLink(std::string_view utf8);
    void SetYear(std::string_view utf8);
    void SetTrackNumber(std::uint16_t track) { track_ = {track, 0}; }
    void SetTrack(PartNumber track) { track_ = track; }
    void SetDisc(PartNumber disc) { disc_ = disc; }
    void SetTextEncoding(Id3v2TextEncoding encoding) { encoding_ = encoding; }

    // Writes the fourteen fields as a version 2.3 tag in place of the file's tag; every other
    // frame of the old tag is kept. The file is rewritten atomically.
    Result SaveToFile(const std::string& path);
    // Rewrites the file without its tag; a file without a tag is left alone (a success).
    Result RemoveFromFile(const std::string& path);

    // The tag SaveToFile writes, for containers that keep it elsewhere: `source` holds the old
    // tag (if any) from its byte 0, and frames kept from it are copied from there by `write`.
    struct NewTag {
        std::uint64_t size = 0;    // bytes `write` puts out
        std::uint64_t oldSize = 0; // bytes of the old tag at the start of `source`
        std::function<bool(OutputFile&)> write;
    };
    Result RenderTag(const InputFile& source, const std::string& path, NewTag& tag);

  private:
    int codePage_;
    Id3v2TextEncoding encoding_;
    bool exists_ = false;
    std::uint8_t version_ = 0;
    std::uint32_t size_ = 0;
    std::string title_, artist_, album_, year_, genre_, comment_, composer_, encoder_, copyright_,
        language_, link_, albumArtist_;
    PartNumber track_, disc_;
};

} // namespace velmora
