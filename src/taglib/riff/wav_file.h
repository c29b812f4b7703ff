// RIFF WAVE files: the format chunk and the size of the data chunk.
#pragma once

#include "shared/file_io.h"

#include <cstdint>
#include <string>

namespace velmora {

class TWAVfile {
  public:
    void ResetData();
    // Resets, then reads the chunks. False only when the file cannot be opened or holds fewer
    // than 12 bytes; whether it is a usable WAVE file is Valid().
    bool ReadFromFile(const InputFile& file);
    bool ReadFromFile(const std::string& path);

    // "RIFF", "WAVE" and a format chunk with at least one channel.
    bool Valid() const { return valid_; }
    std::uint16_t FormatTag() const { return formatTag_; }
    std::uint16_t Channels() const { return channels_; }
    // "Unknown", "Mono", "Stereo" or "Multichannel".
    std::string ChannelMode() const;
    std::uint32_t SampleRate() const { return sampleRate_; }
    std::uint32_t BytesPerSecond() const { return bytesPerSecond_; }
    std::uint16_t BlockAlign() const { return blockAlign_; }
    std::uint16_t BitsPerSample() const { return bitsPerSample_; }
    std::uint32_t RiffSize() const { return riffSize_; }
    // The size the RIFF header declares for the whole file (RIFF size + 8).
    // The RIFF size plus its header; the file's own size when that is smaller (RF64 and
    // streaming writers put 0xFFFFFFFF or a placeholder there).
    std::uint64_t FileSize() const {
        const std::uint64_t declared = static_cast<std::uint64_t>(riffSize_) + 8;
        return declared > fileSize_ ? fileSize_ : declared;
    }
    // Bytes of sound data (the data chunk, cut to what the file holds).
    std::uint64_t DataSize() const { return dataSize_; }
    bool HasDataChunk() const { return hasData_; }
    // Playing time in seconds; 0 for an invalid file.
    double Duration() const { return duration_; }
    // kbit/s as a fraction (1411.2 for CD audio).
    double BitRate() const { return static_cast<double>(bytesPerSecond_) * 8.0 / 1000.0; }

  private:
    bool valid_ = false;
    bool hasData_ = false;
    std::uint16_t formatTag_ = 0;
    std::uint16_t channels_ = 0;
    std::uint32_t sampleRate_ = 0;
    std::uint32_t bytesPerSecond_ = 0;
    std::uint16_t blockAlign_ = 0;
    std::uint16_t bitsPerSample_ = 0;
    std::uint32_t riffSize_ = 0;
    std::uint64_t fileSize_ = 0;
    std::uint64_t dataSize_ = 0;
    double duration_ = 0.0;
};

} // namespace velmora
