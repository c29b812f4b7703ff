// MPEG audio frame headers: the header test, the decoded fields, and the tables of bit rates,
// sampling rates, frame coefficients and display texts indexed by those fields.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::mpeg {

// Values of the two-bit version field.
inline constexpr std::uint8_t kVersion25 = 0;
inline constexpr std::uint8_t kVersionReserved = 1;
inline constexpr std::uint8_t kVersion2 = 2;
inline constexpr std::uint8_t kVersion1 = 3;

// Values of the two-bit layer field.
inline constexpr std::uint8_t kLayerReserved = 0;
inline constexpr std::uint8_t kLayer3 = 1;
inline constexpr std::uint8_t kLayer2 = 2;
inline constexpr std::uint8_t kLayer1 = 3;

// Channel modes; 4 is "not known" (no frame decoded).
inline constexpr std::uint8_t kStereo = 0;
inline constexpr std::uint8_t kJointStereo = 1;
inline constexpr std::uint8_t kDualChannel = 2;
inline constexpr std::uint8_t kMono = 3;
inline constexpr std::uint8_t kModeUnknown = 4;

struct FrameHeader {
    std::uint8_t version = kVersionReserved;
    std::uint8_t layer = kLayerReserved;
    bool protection = false; // true when a CRC follows (the bit is inverted in the file)
    std::uint8_t bitRateIndex = 0;
    std::uint8_t sampleRateIndex = 3;
    bool padding = false;
    bool privateBit = false;
    std::uint8_t channelMode = kModeUnknown;
    std::uint8_t modeExtension = 4;
    bool copyright = false;
    bool original = false;
    std::uint8_t emphasis = 2;
};

// True when the four bytes at `p` form a usable frame header (sync, known version and layer,
// bit rate index neither free nor bad, known sampling rate, emphasis not reserved).
bool isFrameHeader(const unsigned char* p);
FrameHeader decodeFrameHeader(const unsigned char* p);

// kbit/s; 0 for index 0 and 15 and for the reserved version or layer.
int bitRateKbps(std::uint8_t version, std::uint8_t layer, std::uint8_t index);
// Hz; 0 for index 3 and the reserved version.
int sampleRateHz(std::uint8_t version, std::uint8_t index);
// Samples per frame divided by 8.
int frameCoefficient(std::uint8_t version, std::uint8_t layer);
// Bytes one set padding bit adds (0 when the bit is clear).
int paddingSize(const FrameHeader& h);
// Bytes in the frame, header included; 0 when the header has no known rate.
std::uint16_t frameLength(const FrameHeader& h);
// Where a Xing or VBRI header is looked for, counted from the frame start.
int vbrHeaderOffset(std::uint8_t version, std::uint8_t channelMode);

std::string_view versionText(std::uint8_t version);
std::string_view layerText(std::uint8_t layer);
std::string_view channelModeText(std::uint8_t mode);

} // namespace velmora::mpeg
