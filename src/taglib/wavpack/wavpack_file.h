// WavPack files: the stream facts of the block headers. Tags are the APE tag at the end.
#pragma once

#include "shared/file_io.h"

#include <cstdint>

namespace velmora {

struct TWavPackFile {
    bool Valid = false;
    std::uint32_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint32_t BitsPerSample = 0;
    std::uint64_t Samples = 0;
    double Duration = 0.0; // seconds
    double BitRate = 0.0;  // kbit/s, over the blocks' bytes

    // `tagBytes`: the APE and ID3v1 tags at the end, not counted in the bit rate.
    bool ReadFromFile(const InputFile& file, std::uint64_t tagBytes);
};

} // namespace velmora
