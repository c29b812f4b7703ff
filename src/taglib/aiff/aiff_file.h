// AIFF and AIFF-C files: the COMM chunk's stream facts and the ID3v2 tag of the "ID3 " chunk.
#pragma once

#include "shared/file_io.h"
#include "shared/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

class TID3v2;

// Where the chunks that matter lie.
struct AIFFLayout {
    bool valid = false;                // "FORM" with "AIFF" or "AIFC"
    std::uint64_t formEnd = 0;         // end of the FORM chunk (cut to the file)
    std::uint32_t formSize = 0;        // as stored
    std::optional<std::uint64_t> comm; // offset of the COMM chunk's content
    std::uint32_t commSize = 0;
    // The tag chunk: its header's offset, its content size and its whole extent (pad included).
    std::optional<std::uint64_t> tagChunk;
    std::uint32_t tagSize = 0;
    std::uint64_t tagChunkEnd = 0;
};

AIFFLayout locateAIFF(const InputFile& file);

struct TAIFFFile {
    bool Valid = false;
    std::uint32_t Channels = 0;
    std::uint32_t SampleRate = 0;
    std::uint32_t BitsPerSample = 0;
    double Duration = 0.0; // seconds
    double BitRate = 0.0;  // kbit/s
    // The tag chunk's bytes as a file of their own (for the ID3v2 reader), when there is one.
    std::optional<InputFile> Tag;

    bool ReadFromFile(const InputFile& file);
};

// Writes `tag` as the file's "ID3 " chunk (or removes the chunk when `tag` is null); the FORM
// size follows; every other chunk stays. Atomic.
Result saveAIFFTag(const std::string& path, TID3v2* tag);

// An 80-bit IEEE extended float (the COMM sample rate) as a double; 0 when out of range.
double extendedToDouble(const unsigned char* b);

} // namespace velmora
