// Minimal FLAC files built in memory: "fLaC", STREAMINFO, a Vorbis comment and padding, then
// bytes standing for the audio frames (no encoder needed where the frames do not matter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct FlacSpec {
    std::uint32_t sampleRate = 44100;
    unsigned channels = 2;
    std::uint64_t samples = 441000; // 10 s
    std::vector<std::string> comments{"TITLE=Title", "ARTIST=Artist"};
    bool withComment = true;
    std::uint32_t padding = 1024;
    std::size_t audioBytes = 4000;
};

std::string flacFile(const FlacSpec& spec);

} // namespace velmora::test
