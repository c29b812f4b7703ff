/*
 * Encodes MPEG audio frame headers by mapping version, bit rate and sampling rate to their header
 * indices, works out the frame length from the same spec, and repeats a header-plus-zeros frame.
 * mpegVbrFrame writes a Xing or VBRI tag into one such frame after its side information.
 * buildMpegFile joins the leading bytes, that optional frame, the audio frames and the trailing
 * bytes. Invalid combinations throw std::invalid_argument before any bytes are returned.
 */
#include "fixtures_mpeg.h"
#include "fixtures_id3.h"

#include <algorithm>
#include <stdexcept>

namespace velmora::test {

namespace {

// The two-bit version field: 3 for MPEG 1, 2 for MPEG 2, 0 for MPEG 2.5.
int versionBits(int version) {
    switch (version) {
    case 1:
        return 3;
    case 2:
        return 2;
    case 25:
        return 0;
    default:
        throw std::invalid_argument("MPEG version must be 1, 2 or 25");
    }
}

int bitRateIndex(const MpegFrameSpec& s) {
    if (s.bitRate == 0) return 0;
    static const int mpeg1[3][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    };
    static const int mpeg2[2][15] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    if (s.layer < 1 || s.layer > 3) throw std::invalid_argument("MPEG layer must be 1, 2 or 3");
    // MPEG 1 has one row per layer, while MPEG 2 and 2.5 share one row for layer 1 and one for
    // layers 2 and 3. E.g. version 1, layer 3 at 128 kbit/s is found at index 9.
    const int* row = s.version == 1 ? mpeg1[s.layer - 1] : mpeg2[s.layer == 1 ? 0 : 1];
    for (int i = 1; i < 15; ++i)
        if (row[i] == s.bitRate) return i;
    throw std::invalid_argument("bit rate not in the table of this version and layer");
}

int sampleRateIndex(const MpegFrameSpec& s) {
    // Rates are halved for MPEG 2 and quartered for any other version, so version 25 at 11025 Hz
    // gives index 0.
    const int base = s.version == 1 ? 1 : s.version == 2 ? 2 : 4;
    const int rates[3] = {44100 / base, 48000 / base, 32000 / base};
    for (int i = 0; i < 3; ++i)
        if (rates[i] == s.sampleRate) return i;
    throw std::invalid_argument("sampling rate not defined for this version");
}

std::size_t vbrOffset(const MpegFrameSpec& s, VbrKind kind) {
    // The other offsets are the 4 header bytes plus the side information: 32 bytes for MPEG 1
    // stereo, 17 for MPEG 1 mono or MPEG 2/2.5 stereo, and 9 for MPEG 2/2.5 mono.
    if (kind == VbrKind::Vbri) return 36; // always after 32 bytes of side information
    const bool mono = s.mode == MpegMode::Mono;
    if (s.version == 1) return mono ? 21 : 36;
    return mono ? 13 : 21;
}

void putBE32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

} // namespace

std::string mpegHeader(const MpegFrameSpec& s) {
    const int v = versionBits(s.version);
    const int layerBits = 4 - s.layer;
    const int br = bitRateIndex(s);
    const int sr = sampleRateIndex(s);
    std::string h(4, '\0');
    h[0] = static_cast<char>(0xFF);
    // Eleven sync bits come first, then version, the layer as 4 - layer (so layer 3 is 1), and the
    // protection bit set. Version 1, layer 3 gives 0xFB.
    h[1] = static_cast<char>(0xE0 | v << 3 | layerBits << 1 | 1); // no CRC
    // The bit-rate index goes in the top nibble, the sampling-rate index in bits 3-2, and padding
    // in bit 1.
    h[2] = static_cast<char>(br << 4 | sr << 2 | (s.padding ? 2 : 0));
    h[3] = static_cast<char>(static_cast<int>(s.mode) << 6 | (s.emphasis & 3));
    return h;
}

std::size_t mpegFrameSize(const MpegFrameSpec& s) {
    if (s.bitRate == 0) return 417;
    // Called only for its check, so an unsupported rate throws here too.
    sampleRateIndex(s);
    const long bps = static_cast<long>(s.bitRate) * 1000;
    if (s.layer == 1)
        return static_cast<std::size_t>((12 * bps / s.sampleRate + (s.padding ? 1 : 0)) * 4);
    const long samples = (s.layer == 3 && s.version != 1) ? 576 : 1152;
    // Layer 3 in MPEG 2 and 2.5 has 576 samples per frame. Version 1, layer 3 at 128 kbit/s and
    // 44100 Hz gives 144 * 128000 / 44100 = 417 after integer division.
    return static_cast<std::size_t>(samples / 8 * bps / s.sampleRate + (s.padding ? 1 : 0));
}

std::string mpegFrames(const MpegFrameSpec& s, std::size_t count) {
    std::string frame(mpegFrameSize(s), '\0');
    frame.replace(0, 4, mpegHeader(s));
    std::string out;
    out.reserve(frame.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        out += frame;
    return out;
}

std::string mpegVbrFrame(const MpegFrameSpec& s, VbrKind kind, std::uint32_t frames,
                         std::uint32_t bytes) {
    std::string frame = mpegFrames(s, 1);
    if (kind == VbrKind::None) return frame;
    const std::size_t at = vbrOffset(s, kind);
    // 18 bytes are needed after the offset, which is where the VBRI frame count ends; Xing uses
    // only 16.
    if (frame.size() < at + 18) throw std::invalid_argument("frame too small for a VBR header");
    if (kind == VbrKind::Xing) {
        frame.replace(at, 4, "Xing");
        putBE32(frame, at + 4, 3); // frames and bytes fields present
        putBE32(frame, at + 8, frames);
        putBE32(frame, at + 12, bytes);
    } else {
        frame.replace(at, 4, "VBRI");
        // The version is a 16-bit big-endian value, so only its low byte is set. Bytes 6 to 9
        // after the tag stay zero.
        frame[at + 5] = 1; // version 1
        putBE32(frame, at + 10, bytes);
        putBE32(frame, at + 14, frames);
    }
    return frame;
}

std::string id3v2Block(std::size_t totalSize) {
    // The tag's size field is a 28-bit syncsafe value, so the padding after the 10-byte header
    // must be below 2^28.
    if (totalSize < 10 || totalSize - 10 >= (1u << 28))
        throw std::invalid_argument("bad ID3v2 size");
    return id3v2Tag(3, {}, totalSize - 10);
}

std::string id3v1Block(const std::string& title) {
    return id3v1Tag(Id3v1Fields{title, {}, {}, {}, {}});
}

std::string buildMpegFile(const MpegFileSpec& spec) {
    std::string out = spec.leading;
    // The VBR frame is built from the same frame spec, so it has the same header and length as the
    // audio frames after it.
    if (spec.vbr != VbrKind::None)
        out += mpegVbrFrame(spec.frame, spec.vbr, spec.vbrFrames, spec.vbrBytes);
    out += mpegFrames(spec.frame, spec.frames);
    out += spec.trailing;
    return out;
}

} // namespace velmora::test
