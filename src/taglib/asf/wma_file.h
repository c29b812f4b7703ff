// Windows Media Audio (ASF) files: stream facts and tag texts read from the header objects, and
// the rewrite of the two description objects. Texts are UTF-8 here, UTF-16 in the file.
#pragma once

#include "shared/file_io.h"
#include "shared/media_types.h"
#include "shared/result.h"

#include <cstdint>
#include <string>

namespace velmora {

class TWMAfile {
  public:
    void ResetData();

    // True when the file could be read and its header parsed, valid WMA or not; a file that is
    // not ASF at all also reads as true (and not valid).
    bool ReadFromFile(const InputFile& file);
    bool ReadFromFile(const std::string& path);

    // An audio stream of plausible channels, sampling rate and average rate, and a length. When
    // false, every value below is 0 or empty (the file size excepted).
    bool Valid() const { return valid_; }
    std::uint64_t FileSize() const { return fileSize_; }
    std::uint16_t Channels() const { return channels_; }
    std::string ChannelMode() const; // "Unknown", "Mono", "Stereo", "Multichannel"
    std::uint32_t SampleRate() const { return sampleRate_; }
    double Duration() const { return duration_; }      // seconds
    std::uint32_t BitRate() const { return bitRate_; } // kbit/s

    const std::string& Title() const { return title_; }
    const std::string& Artist() const { return artist_; }
    const std::string& Copyright() const { return copyright_; }
    const std::string& Comment() const { return comment_; }
    const std::string& Album() const { return album_; }
    const std::string& AlbumArtist() const { return albumArtist_; }
    const std::string& Disc() const { return disc_; } // "WM/PartOfSet": "1" or "1/2"
    const std::string& Year() const { return year_; }
    const std::string& Genre() const { return genre_; }
    const std::string& Track() const { return track_; } // decimal, "0" when none
    const std::string& URL() const { return url_; }
    const std::string& UserWebURL() const { return userWebUrl_; }
    const std::string& Lyrics() const { return lyrics_; }
    const std::string& EncodedBy() const { return encodedBy_; }
    const std::string& SDKVersion() const { return sdkVersion_; }
    const std::string& TrackNumber() const { return trackNumber_; }

    // The tag as the media record carries it; Valid follows the file's validity.
    TWMATaglib Tag() const;

    // Each setter drops trailing characters at or below the space.
    void SetTitle(std::string_view v);
    void SetArtist(std::string_view v);
    void SetCopyright(std::string_view v);
    void SetComment(std::string_view v);
    void SetAlbum(std::string_view v);
    void SetAlbumArtist(std::string_view v);
    void SetDisc(std::string_view v);
    void SetYear(std::string_view v);
    void SetGenre(std::string_view v);
    void SetTrack(std::string_view v);
    void SetURL(std::string_view v);
    void SetLyrics(std::string_view v);
    void SetEncodedBy(std::string_view v);

    // Rewrites the file's description objects with the texts set here (an empty text removes its
    // field), keeping every other object and descriptor; atomic, the audio data is copied as is.
    Result WriteTagToFile(const std::string& path) const;

  private:
    void readObjects(const InputFile& file);
    void applyDescriptor(const std::string& name, std::uint16_t type, const std::string& value);

    bool valid_ = false;
    std::uint64_t fileSize_ = 0;
    std::uint32_t maxBitRate_ = 0;
    std::uint64_t playDuration_ = 0; // 100-ns units, preroll included
    std::uint64_t preroll_ = 0;      // milliseconds
    bool broadcast_ = false;         // the durations are not filled in
    bool audioStream_ = false;
    std::uint16_t channels_ = 0;
    std::uint32_t sampleRate_ = 0;
    std::uint32_t bytesPerSecond_ = 0;
    double duration_ = 0.0;
    std::uint32_t bitRate_ = 0;

    std::string title_, artist_, copyright_, comment_, album_, year_, genre_, track_;
    std::string url_, userWebUrl_, lyrics_, encodedBy_, sdkVersion_, trackNumber_;
    std::string albumArtist_, disc_;
};

} // namespace velmora
