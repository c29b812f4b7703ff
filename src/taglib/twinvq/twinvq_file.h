// TwinVQ (VQF) files: the header and the text chunks that carry the tag.
#pragma once

#include "shared/file_io.h"

#include <cstdint>
#include <map>
#include <string>

namespace velmora {

class TTwinVQ {
  public:
    void ResetData();
    // Resets, then reads the header and the chunks; texts are decoded with `codePage`. False
    // only when the file cannot be opened or holds fewer than 40 bytes.
    bool ReadFromFile(const InputFile& file, int codePage);
    bool ReadFromFile(const std::string& path, int codePage);

    // The file starts with "TWIN".
    bool Valid() const { return valid_; }
    // 0 unknown, 1 mono, 2 stereo.
    int ChannelModeID() const { return channelModeId_; }
    // "Unknown", "Mono" or "Stereo".
    std::string ChannelMode() const;
    // Whole kbit/s.
    std::uint32_t BitRate() const { return bitRate_; }
    std::uint32_t SampleRate() const { return sampleRate_; }
    double Duration() const { return duration_; }

    // UTF-8 texts of the chunks "NAME", "AUTH", "ALBM" and "COMT" (trimmed).
    std::string Title() const { return Chunk("NAME"); }
    std::string Artist() const { return Chunk("AUTH"); }
    std::string Album() const { return Chunk("ALBM"); }
    std::string Comment() const { return Chunk("COMT"); }
    // Text of any chunk read before the sound data; empty when there is none.
    std::string Chunk(const std::string& id) const;

  private:
    bool valid_ = false;
    int channelModeId_ = 0;
    std::uint32_t bitRate_ = 0;
    std::uint32_t sampleRate_ = 0;
    double duration_ = 0.0;
    std::map<std::string, std::string> chunks_;
};

} // namespace velmora
