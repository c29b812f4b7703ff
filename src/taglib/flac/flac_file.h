// FLAC files: STREAMINFO, the Vorbis comment block, and an ID3v2 tag in front of "fLaC" (read
// and kept, never written).
#pragma once

#include "shared/file_io.h"
#include "shared/media_types.h"
#include "shared/result.h"
#include "taglib/vorbis/vorbis_comment.h"

#include <cstdint>
#include <string>

namespace velmora {

class TFlacFile {
  public:
    // False when there is no "fLaC" stream (after an optional ID3v2 tag) with a STREAMINFO.
    bool ReadFromFile(const InputFile& file);

    std::uint32_t SampleRate() const { return sampleRate_; }
    unsigned Channels() const { return channels_; }
    unsigned BitsPerSample() const { return bits_; }
    std::uint64_t Samples() const { return samples_; }
    double Duration() const;
    // Audio bytes over the length, kbit/s (0 when the length is unknown).
    double BitRate() const;
    std::uint64_t ID3v2Size() const { return id3v2Size_; }
    std::uint64_t AudioStart() const { return audioStart_; }
    bool HasComment() const { return hasComment_; }
    const vorbis::Entries& Comments() const { return entries_; }

  private:
    std::uint32_t sampleRate_ = 0;
    unsigned channels_ = 0;
    unsigned bits_ = 0;
    std::uint64_t samples_ = 0;
    std::uint64_t id3v2Size_ = 0;
    std::uint64_t audioStart_ = 0;
    std::uint64_t fileSize_ = 0;
    bool hasComment_ = false;
    vorbis::Entries entries_;
};

// Writes the Vorbis comment (see saveVorbisToFile).
Result saveFlacComment(const std::string& path, const TVorbisTaglib& tag);

} // namespace velmora
