#include "taglib/wavpack/wavpack_file.h"

#include "shared/bytes.h"

namespace velmora {
namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::uint32_t kMonoFlag = 0x4;
constexpr std::uint32_t kFinalBlock = 0x1000;
constexpr std::uint32_t kDsdFlag = 0x80000000u;
constexpr std::uint32_t kRateShift = 23;
constexpr std::uint32_t kRateMask = 0xFu << kRateShift;
constexpr std::uint32_t kRates[15] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                      32000, 44100, 48000, 64000, 88200, 96000, 192000};
// Metadata sub-block ids (the low 6 bits; 0x20 marks an id of the decoder's own).
constexpr std::uint8_t kIdChannelInfo = 0x0D;
constexpr std::uint8_t kIdSampleRate = 0x27;
// How far the first block is looked for (junk or a leading tag before it).
constexpr std::uint64_t kSearchWindow = 64 * 1024;
// Blocks of one multichannel frame looked at for the channel count.
constexpr int kMaxBlocksPerFrame = 64;

struct Block {
    std::uint32_t size = 0; // bytes after the first 8
    std::uint16_t version = 0;
    std::uint64_t totalSamples = 0;
    bool totalKnown = false;
    std::uint64_t index = 0;
    std::uint32_t samples = 0;
    std::uint32_t flags = 0;
};

bool readBlock(const InputFile& file, std::uint64_t at, Block& b) {
    std::string h;
    if (!file.readExact(at, kHeaderSize, h) || h.compare(0, 4, "wvpk") != 0) return false;
    b.size = bytes::le32(h, 4);
    b.version = bytes::le16(h, 8);
    if (b.size < kHeaderSize - 8 || b.version < 0x402 || b.version > 0x410) return false;
    const std::uint32_t total = bytes::le32(h, 12);
    b.totalKnown = total != 0xFFFFFFFFu;
    b.totalSamples = static_cast<std::uint64_t>(bytes::u8(h, 11)) << 32 | total;
    b.index = static_cast<std::uint64_t>(bytes::u8(h, 10)) << 32 | bytes::le32(h, 16);
    b.samples = bytes::le32(h, 20);
    b.flags = bytes::le32(h, 24);
    return true;
}

// The sub-blocks of a block's metadata: the channel count and a rate not in the table.
void readSubBlocks(const InputFile& file, std::uint64_t at, const Block& b, std::uint32_t& channels,
                   std::uint32_t& rate) {
    const std::size_t size = std::min<std::size_t>(b.size + 8 - kHeaderSize, 4096);
    const std::string d = file.read(at + kHeaderSize, size);
    std::size_t pos = 0;
    while (pos + 2 <= d.size()) {
        const std::uint8_t id = bytes::u8(d, pos);
        std::size_t length = static_cast<std::size_t>(bytes::u8(d, pos + 1)) * 2;
        pos += 2;
        if (id & 0x80) { // large: three length bytes
            if (pos + 2 > d.size()) break;
            length += (static_cast<std::size_t>(bytes::u8(d, pos)) << 9) |
                      (static_cast<std::size_t>(bytes::u8(d, pos + 1)) << 17);
            pos += 2;
        }
        if (pos + length > d.size()) break;
        const std::uint8_t kind = id & 0x3F;
        const std::size_t stored = length - ((id & 0x40) ? 1 : 0);
        if (kind == kIdChannelInfo && stored >= 1) {
            // 1 byte, or 2 to 6 bytes with 12 bits of count in the larger forms
            channels = bytes::u8(d, pos);
            if (stored >= 6)
                channels = (bytes::u8(d, pos) | ((bytes::u8(d, pos + 2) & 0xF) << 8)) + 1;
        } else if (kind == kIdSampleRate && stored >= 3) {
            rate = bytes::u8(d, pos) | bytes::u8(d, pos + 1) << 8 | bytes::u8(d, pos + 2) << 16;
            if (stored >= 4) rate |= (bytes::u8(d, pos + 3) & 0x7Fu) << 24;
        }
        pos += length;
    }
}

} // namespace

bool TWavPackFile::ReadFromFile(const InputFile& file, std::uint64_t tagBytes) {
    *this = TWavPackFile();
    const std::string window = file.read(0, static_cast<std::size_t>(kSearchWindow));
    std::uint64_t first = 0;
    Block b;
    bool found = false;
    for (std::size_t at = window.find("wvpk"); at != std::string::npos;
         at = window.find("wvpk", at + 1)) {
        // Blocks without samples (a header of metadata alone) come first in some files.
        if (readBlock(file, at, b) && b.samples > 0) {
            first = at;
            found = true;
            break;
        }
    }
    if (!found) return true;

    std::uint32_t rateIndex = (b.flags & kRateMask) >> kRateShift;
    std::uint32_t customRate = 0, channelInfo = 0;
    readSubBlocks(file, first, b, channelInfo, customRate);
    SampleRate = rateIndex < 15 ? kRates[rateIndex] : customRate;
    BitsPerSample = ((b.flags & 3u) + 1) * 8;
    if (b.flags & kDsdFlag) {
        // DSD audio: the rate stated is a quarter of the bit rate per channel (DSD64 and up)
        SampleRate *= 4;
        BitsPerSample = 1;
    }
    // A frame of several blocks (stereo pairs and mono ones) up to the one marked final.
    std::uint32_t channels = (b.flags & kMonoFlag) ? 1 : 2;
    std::uint64_t at = first;
    Block part = b;
    for (int n = 0; n < kMaxBlocksPerFrame && !(part.flags & kFinalBlock); ++n) {
        at += static_cast<std::uint64_t>(part.size) + 8;
        if (!readBlock(file, at, part)) break;
        channels += (part.flags & kMonoFlag) ? 1 : 2;
    }
    Channels = channelInfo ? channelInfo : channels;

    if (b.totalKnown) {
        Samples = b.totalSamples;
    } else {
        // Unknown in the first block (a stream): the last block tells, near the end.
        const std::uint64_t end = file.size() - std::min(tagBytes, file.size());
        const std::uint64_t from = end > kSearchWindow ? end - kSearchWindow : 0;
        const std::string tail = file.read(from, static_cast<std::size_t>(end - from));
        for (std::size_t pos = tail.rfind("wvpk"); pos != std::string::npos;
             pos = pos ? tail.rfind("wvpk", pos - 1) : std::string::npos) {
            Block last;
            if (readBlock(file, from + pos, last) && last.samples > 0) {
                Samples = last.index + last.samples;
                break;
            }
        }
    }
    Valid = SampleRate != 0;
    if (Valid) Duration = static_cast<double>(Samples) / SampleRate;
    const std::uint64_t audio = file.size() - std::min(tagBytes + first, file.size());
    if (Duration > 0) BitRate = static_cast<double>(audio) * 8.0 / Duration / 1000.0;
    return true;
}

} // namespace velmora
