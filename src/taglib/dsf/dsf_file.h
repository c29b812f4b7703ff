// DSF (DSD stream file): the fmt chunk's stream facts and the ID3v2 tag the metadata pointer names.
#pragma once

#include "shared/file_io.h"
#include "shared/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

class TID3v2;

struct TDSFFile {
    bool Valid = false;
    std::uint32_t Channels = 0;
    std::uint32_t SampleRate = 0; // DSD samples per second (2822400 for DSD64)
    std::uint64_t SampleCount = 0;
    double Duration = 0.0; // seconds
    double BitRate = 0.0;  // kbit/s
    // Where the tag starts (0 for none) and its bytes as a file of their own, for the ID3v2 reader.
    std::uint64_t TagOffset = 0;
    std::optional<InputFile> Tag;

    bool ReadFromFile(const InputFile& file);
};

// Writes `tag` at the metadata pointer (behind the data chunk when there was none), or removes
// the tag when `tag` is null; the DSD chunk's file size and pointer follow. Atomic.
Result saveDSFTag(const std::string& path, TID3v2* tag);

} // namespace velmora
