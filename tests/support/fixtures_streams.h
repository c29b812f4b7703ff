// Byte builders for the stream formats read by the WAV, Monkey's Audio, TwinVQ and Ogg Vorbis
// readers, for tests, fuzzing and benchmarks. Sound data is filler bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

struct Chunk {
    std::string id; // four characters
    std::string body;
};

struct WavSpec {
    std::uint16_t formatTag = 1;
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bitsPerSample = 16;
    std::optional<std::uint16_t> blockAlign;     // default channels * bits / 8
    std::optional<std::uint32_t> bytesPerSecond; // default rate * block align
    std::vector<Chunk> beforeFormat;             // chunks between "WAVE" and "fmt "
    std::vector<Chunk> before;                   // chunks between "fmt " and "data"
    bool withData = true;
    std::uint32_t dataBytes = 0;                // sound bytes written
    std::optional<std::uint32_t> dataSizeField; // default dataBytes
    std::optional<std::uint32_t> riffSizeField; // default file size - 8
};
std::string wavFile(const WavSpec& spec);

struct MonkeySpec {
    std::uint16_t version = 3990;
    std::uint16_t compression = 2000;
    std::uint16_t formatFlags = 0;
    std::uint16_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::uint16_t bitsPerSample = 16;      // written by versions 3980 and later
    std::uint32_t blocksPerFrame = 294912; // written by versions 3980 and later
    std::uint32_t totalFrames = 1;
    std::uint32_t finalFrameBlocks = 0;
    std::uint32_t descriptorBytes = 52; // versions 3980 and later
    std::uint32_t headerBytes = 24;     // versions 3980 and later
    std::size_t audioBytes = 0;
};
// The stream (header and filler), without tags.
std::string monkeyStream(const MonkeySpec& spec);

struct TwinVQSpec {
    std::uint32_t channelMode = 1; // 0 mono, 1 stereo
    std::uint32_t bitRate = 96;    // kbit/s
    std::uint32_t rateCode = 44;
    std::vector<Chunk> chunks; // text chunks after "COMM"
    std::size_t audioBytes = 0;
};
std::string twinVqFile(const TwinVQSpec& spec);

// Ogg CRC-32 of a page whose checksum field is zero.
std::uint32_t oggCrc(std::string_view page);

struct OggPacket {
    std::string data;
    std::int64_t granule = 0;
};
// Packets laid out in pages of at most `maxSegments` lacing values, continued across pages where
// needed, each page with its checksum. `sequence` counts pages and is advanced.
std::string oggPages(const std::vector<OggPacket>& packets, std::uint32_t serial,
                     std::uint32_t& sequence, std::size_t maxSegments, bool firstOfStream,
                     bool lastOfStream);

std::string vorbisIdentification(std::uint8_t channels, std::uint32_t sampleRate,
                                 std::int32_t maxBitRate, std::int32_t nominalBitRate,
                                 std::int32_t minBitRate);
std::string vorbisComment(const std::string& vendor, const std::vector<std::string>& comments);

struct OggVorbisSpec {
    std::uint8_t channels = 2;
    std::uint32_t sampleRate = 44100;
    std::int32_t maxBitRate = 0;
    std::int32_t nominalBitRate = 128000;
    std::int32_t minBitRate = 0;
    std::string vendor = "Velmora test encoder";
    std::vector<std::string> comments;   // "NAME=value"
    std::size_t headerMaxSegments = 255; // small values spread the comment header over pages
    std::int64_t lastGranule = 441000;
    std::size_t audioBytes = 16000;
    std::size_t audioMaxSegments = 20; // 200-byte packets: 4000 bytes per page
};
std::string oggVorbisFile(const OggVorbisSpec& spec);

} // namespace velmora::test
