/*
 * Assembles a FLAC stream in memory: the "fLaC" marker, a 34-byte STREAMINFO block, an optional
 * Vorbis comment block and an optional padding block, then 0x55 filler standing for audio. Every
 * metadata block goes through block(). Exactly one of them, the last one present, carries the
 * last-block flag.
 */
#include "fixtures_flac.h"

namespace velmora::test {
namespace {

// Vorbis comment lengths are little-endian, unlike the big-endian lengths in block headers.
void putLE32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The header holds the type in the low seven bits and 0x80 when this is the last block, then the
// body length as 24-bit big-endian; e.g. a 1024-byte padding block starts 81 00 04 00.
std::string block(unsigned type, bool last, const std::string& body) {
    std::string b(1, static_cast<char>(type | (last ? 0x80u : 0u)));
    for (int i = 2; i >= 0; --i)
        b.push_back(static_cast<char>((body.size() >> (8 * i)) & 0xFF));
    return b + body;
}

} // namespace

std::string flacFile(const FlacSpec& spec) {
    std::string info(34, '\0');
    info[1] = 16; // minimum and maximum block size 4096
    info[3] = 16;
    // Fills STREAMINFO bytes 10 to 17, big-endian: 20-bit sample rate, 3-bit channels minus one,
    // 5-bit bits per sample minus one, then 36-bit total samples.
    const std::uint64_t packed = static_cast<std::uint64_t>(spec.sampleRate) << 44 |
                                 static_cast<std::uint64_t>(spec.channels - 1) << 41 |
                                 static_cast<std::uint64_t>(15) << 36 | // 16 bits per sample
                                 (spec.samples & 0xFFFFFFFFFull);
    for (int i = 0; i < 8; ++i)
        info[10 + static_cast<std::size_t>(i)] = static_cast<char>((packed >> (56 - 8 * i)) & 0xFF);
    // The vendor string "test" with its length, then the comment count and each comment with its
    // own length prefix.
    std::string comment;
    putLE32(comment, 4);
    comment += "test";
    putLE32(comment, static_cast<std::uint32_t>(spec.comments.size()));
    for (const std::string& c : spec.comments) {
        putLE32(comment, static_cast<std::uint32_t>(c.size()));
        comment += c;
    }
    const bool padding = spec.padding > 0;
    std::string out = "fLaC" + block(0, !spec.withComment && !padding, info);
    if (spec.withComment) out += block(4, !padding, comment);
    if (padding) out += block(1, true, std::string(spec.padding, '\0'));
    return out + std::string(spec.audioBytes, '\x55');
}

} // namespace velmora::test
