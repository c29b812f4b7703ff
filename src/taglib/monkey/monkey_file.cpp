/*
 * Parses the Monkey's Audio header that starts right after any ID3v2 tag and derives sample count,
 * playing time and bit rate from it. readHeader uses the old layout below version 3980, where
 * blocks per frame follow from version and compression level, and otherwise a descriptor followed
 * by a header that stores them. ReadFromFile resets every field first, so a failed read leaves
 * only the file size set.
 */
#include "monkey_file.h"

#include "shared/bytes.h"

#include <charconv>

namespace velmora {

namespace {
// Versions from this one up use the descriptor-plus-header layout.
constexpr std::uint16_t kNewHeaderVersion = 3980;
constexpr std::uint32_t kDescriptorSize = 52;
// Bytes of the new header that are parsed; a shorter header is padded with zeros.
constexpr std::uint32_t kNewHeaderSize = 24;
} // namespace

void TMonkey::ResetData() {
    *this = TMonkey();
}

std::string TMonkey::VersionText() const {
    char buf[32];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, version_ / 1000.0, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

std::string TMonkey::CompressionText() const {
    switch (compression_) {
    case 0:
        return "Unknown";
    case 1000:
        return "Fast";
    case 2000:
        return "Normal";
    case 3000:
        return "High";
    case 4000:
        return "Extra High";
    case 5000:
        return "Insane";
    case 6000:
        return "BrainDead";
    default:
        // Any other level is shown as its number, e.g. 3500 gives "3500".
        return std::to_string(compression_);
    }
}

std::string TMonkey::ChannelMode() const {
    if (channels_ == 1) return "Mono";
    if (channels_ == 2) return "Stereo";
    return {};
}

// Reads the header fields at `at` (the "MAC " signature); false when it is missing or cut short.
bool TMonkey::readHeader(const InputFile& file, std::uint64_t at) {
    std::string sig;
    // The first six bytes are the "MAC " signature and the little-endian 16-bit version.
    if (!file.readExact(at, 6, sig) || sig.compare(0, 4, "MAC ") != 0) return false;
    version_ = bytes::le16(sig, 4);
    if (version_ < kNewHeaderVersion) {
        std::string h;
        if (!file.readExact(at + 6, 30, h)) return false;
        compression_ = bytes::le16(h, 0);
        formatFlags_ = bytes::le16(h, 2);
        channels_ = bytes::le16(h, 4);
        sampleRate_ = bytes::le32(h, 6);
        totalFrames_ = bytes::le32(h, 18);
        finalFrameBlocks_ = bytes::le32(h, 22);
        // Flag 0x08 gives 24 bits, otherwise flag 0x01 gives 8, otherwise 16.
        bitsPerSample_ = (formatFlags_ & 0x08) ? 24 : (formatFlags_ & 0x01) ? 8 : 16;
        // Example: version 3970 gives 294912 blocks; 3850 at level 4000 gives 73728; 3850 at level
        // 2000 gives 9216.
        if (version_ >= 3950)
            blocksPerFrame_ = 73728 * 4;
        else if (version_ >= 3900 || (version_ >= 3800 && compression_ == 4000))
            blocksPerFrame_ = 73728;
        else
            blocksPerFrame_ = 9216;
        return true;
    }
    std::string d;
    if (!file.readExact(at + 6, 46, d)) return false;
    const std::uint32_t descriptorBytes = bytes::le32(d, 2);
    const std::uint32_t headerBytes = bytes::le32(d, 6);
    // The descriptor must be at least 52 bytes; the header starts right after it, at at +
    // descriptorBytes.
    if (descriptorBytes < kDescriptorSize) return false;
    std::string h = file.read(at + descriptorBytes,
                              headerBytes < kNewHeaderSize ? headerBytes : kNewHeaderSize);
    // A header shorter than 24 bytes is accepted; only headerBytes are read and the zero padding
    // makes missing fields read as 0.
    if (h.size() < (headerBytes < kNewHeaderSize ? headerBytes : kNewHeaderSize)) return false;
    h.resize(kNewHeaderSize, '\0');
    compression_ = bytes::le16(h, 0);
    formatFlags_ = bytes::le16(h, 2);
    blocksPerFrame_ = bytes::le32(h, 4);
    finalFrameBlocks_ = bytes::le32(h, 8);
    totalFrames_ = bytes::le32(h, 12);
    bitsPerSample_ = bytes::le16(h, 16);
    channels_ = bytes::le16(h, 18);
    sampleRate_ = bytes::le32(h, 20);
    return true;
}

bool TMonkey::ReadFromFile(const InputFile& file, std::uint64_t id3v2Size, std::uint64_t tagBytes) {
    ResetData();
    fileSize_ = file.size();
    // A sample rate past 32 bits signed is no real stream (and would not fit the record).
    if (!readHeader(file, id3v2Size) || sampleRate_ > 0x7FFFFFFFu) {
        // The file size is kept across the reset; every other field returns to its default.
        const std::uint64_t keep = fileSize_;
        ResetData();
        fileSize_ = keep;
        return false;
    }
    if (totalFrames_ > 0)
        totalSamples_ =
            static_cast<std::uint64_t>(totalFrames_ - 1) * blocksPerFrame_ + finalFrameBlocks_;
    if (sampleRate_ > 0) duration_ = static_cast<double>(totalSamples_) / sampleRate_;
    if (duration_ > 0) {
        // Tags larger than the file leave 0 audio bytes and a bit rate of 0.
        const std::uint64_t audioBytes = fileSize_ > tagBytes ? fileSize_ - tagBytes : 0;
        // Example: 4,000,000 audio bytes over 20 s give 4e6 * 8 / 20 / 1000 = 1600 kbit/s.
        bitRate_ = static_cast<double>(audioBytes) * 8.0 / duration_ / 1000.0;
    }
    valid_ = bitsPerSample_ > 0 && sampleRate_ > 0 && totalSamples_ > 0 && channels_ > 0;
    return valid_;
}

bool TMonkey::ReadFromFile(const std::string& path, std::uint64_t id3v2Size,
                           std::uint64_t tagBytes) {
    // Reset first so a file that cannot be opened leaves every field at its default, file size 0
    // included.
    ResetData();
    const auto file = InputFile::open(path);
    return file && ReadFromFile(*file, id3v2Size, tagBytes);
}

} // namespace velmora
