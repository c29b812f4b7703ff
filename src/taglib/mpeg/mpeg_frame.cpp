/*
 * Decodes the four bytes of an MPEG audio frame header into fields and maps those fields through
 * fixed tables to bit rates, sampling rates, frame sizes, VBR header offsets and display texts.
 * isFrameHeader screens the bytes before decodeFrameHeader is used on them, and frameLength
 * combines the rate, coefficient and padding lookups. Out-of-range fields give 0 or a
 * "?"/"Unknown" text instead of indexing past a table.
 */
#include "mpeg_frame.h"

namespace velmora::mpeg {

namespace {

// Rows: MPEG 1 Layer I, II, III; MPEG 2 (and 2.5) Layer I; MPEG 2 (and 2.5) Layer II and III.
constexpr int kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};

// Rows are indexed directly by the two-bit version field, so the reserved value 1 lands on a row
// of zeros.
constexpr int kSampleRates[4][4] = {
    {11025, 12000, 8000, 0}, // MPEG 2.5
    {0, 0, 0, 0},            // reserved
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

// Each table is ordered by raw field value, so kVersion1 (3) picks "MPEG 1" and kLayer1 (3) picks
// "Layer I".
constexpr std::string_view kVersionTexts[4] = {"MPEG 2.5", "MPEG ?", "MPEG 2", "MPEG 1"};
constexpr std::string_view kLayerTexts[4] = {"Layer ?", "Layer III", "Layer II", "Layer I"};
constexpr std::string_view kModeTexts[5] = {"Stereo", "Joint Stereo", "Dual Channel", "Mono",
                                            "Unknown"};

} // namespace

bool isFrameHeader(const unsigned char* p) {
    // The sync is eleven set bits: all of the first byte and the top three of the second.
    if (p[0] != 0xFF || p[1] < 0xE0) return false;
    if (((p[1] >> 3) & 3) == kVersionReserved || ((p[1] >> 1) & 3) == kLayerReserved) return false;
    // Rejects bit rate index 15 (p[2] >= 0xF0), index 0 (high nibble zero) and sampling rate index
    // 3.
    if (p[2] >= 0xF0 || p[2] <= 0x0F || ((p[2] >> 2) & 3) == 3) return false;
    // Emphasis value 2 is the reserved one.
    return (p[3] & 3) != 2;
}

FrameHeader decodeFrameHeader(const unsigned char* p) {
    FrameHeader h;
    h.version = static_cast<std::uint8_t>((p[1] >> 3) & 3);
    h.layer = static_cast<std::uint8_t>((p[1] >> 1) & 3);
    h.protection = (p[1] & 1) == 0;
    h.bitRateIndex = static_cast<std::uint8_t>(p[2] >> 4);
    h.sampleRateIndex = static_cast<std::uint8_t>((p[2] >> 2) & 3);
    h.padding = (p[2] & 2) != 0;
    h.privateBit = (p[2] & 1) != 0;
    h.channelMode = static_cast<std::uint8_t>(p[3] >> 6);
    h.modeExtension = static_cast<std::uint8_t>((p[3] >> 4) & 3);
    h.copyright = (p[3] & 8) != 0;
    h.original = (p[3] & 4) != 0;
    h.emphasis = static_cast<std::uint8_t>(p[3] & 3);
    return h;
}

int bitRateKbps(std::uint8_t version, std::uint8_t layer, std::uint8_t index) {
    if (version > 3 || version == kVersionReserved || layer == kLayerReserved || layer > 3 ||
        index > 15)
        return 0;
    // MPEG 2 and 2.5 share rows 3 and 4, and their Layers II and III share row 4; for example MPEG
    // 1 Layer III with index 9 gives row 2, 128 kbit/s.
    int row = 0;
    if (version == kVersion1) {
        row = layer == kLayer1 ? 0 : layer == kLayer2 ? 1 : 2;
    } else {
        row = layer == kLayer1 ? 3 : 4;
    }
    return kBitRates[row][index];
}

int sampleRateHz(std::uint8_t version, std::uint8_t index) {
    if (version > 3 || index > 3) return 0;
    return kSampleRates[version][index];
}

int frameCoefficient(std::uint8_t version, std::uint8_t layer) {
    if (layer == kLayer1) return 48;
    if (layer == kLayer2) return 144;
    if (layer == kLayer3) return version == kVersion1 ? 144 : 72;
    return 0;
}

int paddingSize(const FrameHeader& h) {
    if (!h.padding) return 0;
    return h.layer == kLayer1 ? 4 : 1;
}

std::uint16_t frameLength(const FrameHeader& h) {
    const std::int64_t rate = sampleRateHz(h.version, h.sampleRateIndex);
    const std::int64_t kbps = bitRateKbps(h.version, h.layer, h.bitRateIndex);
    // The check prevents a division by zero; an unknown bit rate alone still yields just the
    // padding bytes.
    if (rate == 0) return 0;
    std::int64_t length = 0;
    if (h.layer == kLayer1) {
        // Layer I frames are counted in 4-byte slots: the slot count is truncated, not the bytes.
        length = (12 * kbps * 1000 / rate) * 4;
    } else {
        // Example: MPEG 1 Layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417,
        // or 418 with padding.
        length = frameCoefficient(h.version, h.layer) * kbps * 1000 / rate;
    }
    return static_cast<std::uint16_t>((length + paddingSize(h)) & 0xFFFF);
}

int vbrHeaderOffset(std::uint8_t version, std::uint8_t channelMode) {
    // The offsets are the 4-byte header plus the side information: 32 or 17 bytes for MPEG 1, 17
    // or 9 bytes otherwise.
    if (version == kVersion1) return channelMode == kMono ? 21 : 36;
    return channelMode == kMono ? 13 : 21;
}

std::string_view versionText(std::uint8_t version) {
    return version < 4 ? kVersionTexts[version] : kVersionTexts[1];
}

std::string_view layerText(std::uint8_t layer) {
    return layer < 4 ? kLayerTexts[layer] : kLayerTexts[0];
}

std::string_view channelModeText(std::uint8_t mode) {
    return mode < 5 ? kModeTexts[mode] : kModeTexts[4];
}

} // namespace velmora::mpeg
