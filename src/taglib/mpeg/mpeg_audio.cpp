#include "mpeg_audio.h"

#include "shared/bytes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora {

namespace {

// One search block is two windows; only the first window's offsets (and its last byte) can
// start the frame, the rest of the block is there to see the frame that follows.
constexpr std::size_t kWindow = 1729;
constexpr std::size_t kBlock = 2 * kWindow;
// A VBR header sits at most 36 bytes into the frame and reaches 18 bytes further.
constexpr std::size_t kVbrSlack = 64;
constexpr std::size_t kBlocksPerRead = 64;

double roundHalfEven(double x) {
    const double floor = std::floor(x);
    const double diff = x - floor;
    if (diff > 0.5) return floor + 1;
    if (diff < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1;
}

} // namespace

void TMPEGaudio::ResetData() {
    fileLength_ = 0;
    vbr_ = VBRData{};
    frame_ = FrameData{};
    audioStart_ = 0;
    audioEnd_ = 0;
}

void TMPEGaudio::searchBlock(std::string_view block) {
    const std::size_t got = block.size();
    const auto* p = reinterpret_cast<const unsigned char*>(block.data());

    for (std::size_t c = 0; c <= kBlock - kWindow && c + 4 <= got; ++c) {
        if (!mpeg::isFrameHeader(p + c)) continue;
        const mpeg::FrameHeader h = mpeg::decodeFrameHeader(p + c);
        const std::size_t length = mpeg::frameLength(h);
        if (c + length + 4 > got || !mpeg::isFrameHeader(p + c + length)) continue;

        frame_.found = true;
        frame_.position = c;
        frame_.length = static_cast<std::uint16_t>(length);
        frame_.header = h;

        // Zero bytes beyond what was read keep the VBR look-up inside the buffer.
        std::string padded(block);
        padded.resize(kBlock + kVbrSlack, '\0');
        const std::size_t at =
            c + static_cast<std::size_t>(mpeg::vbrHeaderOffset(h.version, h.channelMode));
        const std::string_view id = std::string_view(padded).substr(at, 4);
        if (id == "Xing") {
            vbr_.found = true;
            vbr_.id = "Xing";
            vbr_.frames = bytes::be32(padded, at + 8);
            vbr_.bytes = bytes::be32(padded, at + 12);
        } else if (id == "VBRI") {
            vbr_.found = true;
            vbr_.id = "VBRI";
            vbr_.bytes = bytes::be32(padded, at + 10);
            vbr_.frames = bytes::be32(padded, at + 14);
        }
        return;
    }
}

bool TMPEGaudio::ReadFromFile(const InputFile& file, std::uint64_t id3v2Size,
                              std::uint64_t tailSize) {
    ResetData();
    fileLength_ = file.size();

    // Blocks are searched one after the other. The first frame is nearly always in the first
    // block; past it, reading many blocks at once only saves system calls on long non-audio runs.
    std::uint64_t base = id3v2Size;
    bool more = true;
    std::size_t blocksPerRead = 1;
    while (more && !frame_.found) {
        const std::string chunk = file.read(base, kBlock * blocksPerRead);
        blocksPerRead = kBlocksPerRead;
        const std::string_view view(chunk);
        for (std::size_t at = 0; more && !frame_.found; at += kBlock) {
            const std::string_view block = view.substr(std::min(at, view.size()), kBlock);
            searchBlock(block);
            if (!frame_.found) base += block.size();
            more = block.size() == kBlock;
            if (at + kBlock >= view.size()) break;
        }
    }

    if (!frame_.found) {
        ResetData();
        return true;
    }
    frame_.position += base;
    audioStart_ = frame_.position;
    audioEnd_ = fileLength_ > tailSize ? fileLength_ - tailSize : 0;
    return true;
}

bool TMPEGaudio::ReadFromFile(const std::string& path) {
    ResetData();
    const auto file = InputFile::open(path);
    if (!file) return false;
    return ReadFromFile(*file, 0, 0);
}

int TMPEGaudio::coefficient() const {
    return mpeg::frameCoefficient(frame_.header.version, frame_.header.layer);
}

std::string TMPEGaudio::Version() const {
    return frame_.found ? std::string(mpeg::versionText(frame_.header.version)) : std::string();
}

std::string TMPEGaudio::Layer() const {
    return frame_.found ? std::string(mpeg::layerText(frame_.header.layer)) : std::string();
}

std::string TMPEGaudio::ChannelMode() const {
    return frame_.found ? std::string(mpeg::channelModeText(frame_.header.channelMode))
                        : std::string();
}

int TMPEGaudio::SampleRate() const {
    return frame_.found ? mpeg::sampleRateHz(frame_.header.version, frame_.header.sampleRateIndex)
                        : 0;
}

int TMPEGaudio::BitRate() const {
    if (!frame_.found) return 0;
    if (vbr_.found && vbr_.frames > 0) {
        const double perFrame = static_cast<double>(vbr_.bytes) / vbr_.frames;
        const double kbps = roundHalfEven((perFrame - mpeg::paddingSize(frame_.header)) *
                                          SampleRate() / coefficient() / 1000.0);
        return static_cast<int>(std::clamp(kbps,
                                           static_cast<double>(std::numeric_limits<int>::min()),
                                           static_cast<double>(std::numeric_limits<int>::max())));
    }
    return mpeg::bitRateKbps(frame_.header.version, frame_.header.layer,
                             frame_.header.bitRateIndex);
}

std::uint32_t TMPEGaudio::FrameCount() const {
    if (!frame_.found) return 0;
    if (vbr_.found) return vbr_.frames;
    if (frame_.length == 0 || audioEnd_ <= audioStart_) return 0;
    const std::uint64_t count = (audioEnd_ - audioStart_) / frame_.length;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

double TMPEGaudio::Duration() const {
    if (!frame_.found) return 0.0;
    if (vbr_.found && vbr_.frames > 0) {
        return static_cast<double>(vbr_.frames) * coefficient() * 8 / SampleRate();
    }
    const int kbps =
        mpeg::bitRateKbps(frame_.header.version, frame_.header.layer, frame_.header.bitRateIndex);
    // A tail larger than what follows the frame leaves no audio rather than a negative amount.
    const std::uint64_t audioBytes = audioEnd_ > audioStart_ ? audioEnd_ - audioStart_ : 0;
    return static_cast<double>(audioBytes) * 8 / (kbps * 1000.0);
}

bool TMPEGaudio::Valid() const {
    if (!frame_.found) return false;
    const int kbps = BitRate();
    return kbps >= 8 && kbps <= 448 && Duration() >= 0.1;
}

} // namespace velmora
