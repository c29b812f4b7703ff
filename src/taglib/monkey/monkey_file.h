// Monkey's Audio stream header (old and new header layouts). The tags around the stream are read
// by their own readers; this reader only needs their sizes.
#pragma once

#include "shared/file_io.h"

#include <cstdint>
#include <string>

namespace velmora {

class TMonkey {
  public:
    void ResetData();
    // Resets, then reads the header that starts right after the ID3v2 tag (`id3v2Size` bytes, 0
    // without one). `tagBytes` is what all tags take in the file (ID3v1 with Lyrics3, ID3v2, APE);
    // it is left out of the bit rate. True when a "MAC " header was read and is plausible.
    bool ReadFromFile(const InputFile& file, std::uint64_t id3v2Size, std::uint64_t tagBytes);
    bool ReadFromFile(const std::string& path, std::uint64_t id3v2Size = 0,
                      std::uint64_t tagBytes = 0);

    // Bits per sample, sampling rate, samples and channels all above 0.
    bool Valid() const { return valid_; }
    std::uint16_t Version() const { return version_; }
    // The version / 1000 with two decimals ("3.99" for 3990).
    std::string VersionText() const;
    std::uint16_t CompressionLevel() const { return compression_; }
    // "Fast", "Normal", "High", "Extra High", "Insane", "BrainDead", "Unknown" (level 0), or the
    // level as a decimal number.
    std::string CompressionText() const;
    std::uint16_t FormatFlags() const { return formatFlags_; }
    std::uint16_t Channels() const { return channels_; }
    // "Mono", "Stereo", or empty for other channel counts.
    std::string ChannelMode() const;
    std::uint32_t SampleRate() const { return sampleRate_; }
    std::uint16_t BitsPerSample() const { return bitsPerSample_; }
    std::uint32_t BlocksPerFrame() const { return blocksPerFrame_; }
    std::uint32_t TotalFrames() const { return totalFrames_; }
    std::uint32_t FinalFrameBlocks() const { return finalFrameBlocks_; }
    std::uint64_t TotalSamples() const { return totalSamples_; }
    std::uint64_t FileSize() const { return fileSize_; }
    // Playing time in seconds.
    double Duration() const { return duration_; }
    // kbit/s of the file without its tags, as a fraction.
    double BitRate() const { return bitRate_; }

  private:
    bool readHeader(const InputFile& file, std::uint64_t at);

    bool valid_ = false;
    std::uint16_t version_ = 0;
    std::uint16_t compression_ = 0;
    std::uint16_t formatFlags_ = 0;
    std::uint16_t channels_ = 0;
    std::uint32_t sampleRate_ = 0;
    std::uint16_t bitsPerSample_ = 0;
    std::uint32_t blocksPerFrame_ = 0;
    std::uint32_t totalFrames_ = 0;
    std::uint32_t finalFrameBlocks_ = 0;
    std::uint64_t totalSamples_ = 0;
    std::uint64_t fileSize_ = 0;
    double duration_ = 0.0;
    double bitRate_ = 0.0;
};

} // namespace velmora
