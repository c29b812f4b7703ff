// Ogg files (Vorbis, Opus, FLAC in Ogg): the identification and comment headers, and the playing
// time from the granule position of the last page.
#pragma once

#include "shared/file_io.h"
#include "taglib/vorbis/vorbis_comment.h"

#include <cstdint>
#include <map>
#include <string>

namespace velmora {

enum class OggCodec { Vorbis, Opus, Flac };

class TOggVorbis {
  public:
    void ResetData();
    // Resets, then reads the stream that starts after an optional ID3v2 tag. False when there is
    // no Ogg page with a Vorbis, Opus or FLAC identification header there.
    bool ReadFromFile(const InputFile& file);
    bool ReadFromFile(const std::string& path);

    OggCodec Codec() const { return codec_; }
    // Vorbis: channels 1, 2 or 6; Opus and FLAC: any channels. And a sampling rate, more than
    // 0.1 s and a bit rate.
    bool Valid() const;
    std::uint8_t Channels() const { return channels_; }
    // "Unknown", "Mono", "Stereo" or "Multichannel".
    std::string ChannelMode() const;
    std::uint32_t SampleRate() const { return sampleRate_; }
    // The identification header's bit rates in bit/s (0 or negative when not set).
    std::int32_t BitRateMaximum() const { return bitRateMax_; }
    std::int32_t BitRateNominal() const { return bitRateNominal_; }
    std::int32_t BitRateMinimum() const { return bitRateMin_; }
    // Opus: the samples at 48 kHz the decoder drops at the start.
    std::uint32_t PreSkip() const { return preSkip_; }
    // Granule position of the last page (0 when it was not found).
    std::int64_t Samples() const { return samples_; }
    std::uint64_t FileSize() const { return fileSize_; }
    std::uint64_t ID3v2Size() const { return id3v2Size_; }
    double Duration() const { return duration_; }
    // Average bit rate, whole kbit/s.
    int BitRate() const { return bitRate_; }

    // UTF-8 texts of the comments.
    std::string Vendor() const { return vendor_; }
    std::string Title() const { return Field("TITLE"); }
    // ARTIST, or PERFORMER when there is no artist.
    std::string Artist() const;
    std::string Album() const { return Field("ALBUM"); }
    std::string Genre() const { return Field("GENRE"); }
    std::string Date() const { return Field("DATE"); }
    // COMMENT, or DESCRIPTION when there is no comment.
    std::string Comment() const;
    // The number before "/" in TRACKNUMBER; 0 when it is not a number.
    int Track() const;
    // The last value of a recognised comment name (TITLE, ARTIST, ALBUM, TRACKNUMBER, DATE,
    // GENRE, COMMENT, PERFORMER, DESCRIPTION; upper case); empty when there is none.
    std::string Field(const std::string& name) const;
    // Whether the stream has a comment header, and its entries of the record's fields.
    bool HasComment() const { return hasComment_; }
    const vorbis::Entries& Comments() const { return entries_; }

  private:
    void readComments(const InputFile& file, std::uint64_t firstPage);

    OggCodec codec_ = OggCodec::Vorbis;
    std::uint32_t preSkip_ = 0;
    bool hasComment_ = false;
    vorbis::Entries entries_;
    std::uint8_t channels_ = 0;
    std::uint32_t sampleRate_ = 0;
    std::int32_t bitRateMax_ = 0;
    std::int32_t bitRateNominal_ = 0;
    std::int32_t bitRateMin_ = 0;
    std::int64_t samples_ = 0;
    std::uint64_t fileSize_ = 0;
    std::uint64_t id3v2Size_ = 0;
    double duration_ = 0.0;
    int bitRate_ = 0;
    std::string vendor_;
    std::map<std::string, std::string> fields_;
};

} // namespace velmora
