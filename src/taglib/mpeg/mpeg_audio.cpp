#include "mpeg_audio.h"

#include "shared/bytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora {

namespace {

// Reads for one analysis: the first frame's search starts with a small read (the frames right
// after the tags), and goes on in larger ones only through what is not audio.
constexpr std::size_t kFirstRead = 4 * 1024;
constexpr std::size_t kSearchRead = 64 * 1024;
// Frames after the first that are measured when the file has no VBR header: a run of
// kAgreeingFrames with one bit rate is taken as a constant bit rate, else up to kSampledFrames
// give the mean.
constexpr int kAgreeingFrames = 4;
constexpr int kSampledFrames = 32;
// A VBR header lies within this many bytes of the frame start (VBRI at 36, its fields to 18).
constexpr std::size_t kVbrHeaderReach = 64;

double roundHalfEven(double x) {
    const double floor = std::floor(x);
    const double diff = x - floor;
    if (diff > 0.5) return floor + 1;
    if (diff < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1;
}

// Frames of one stream share version, layer and sampling rate.
bool sameStream(const mpeg::FrameHeader& a, const mpeg::FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRateIndex == b.sampleRateIndex;
}

int clampToInt(double x) {
    return static_cast<int>(std::clamp(x, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace

// A buffered view of [0, end) of the file.
class TMPEGaudio::Window {
  public:
    Window(const InputFile& file, std::uint64_t end) : file_(file), end_(end) {}

    std::uint64_t end() const { return end_; }

    // `count` bytes at `offset`, all before the end, or nullptr. `available` (when given) gets
    // how many bytes from `offset` are in memory.
    const unsigned char* bytes(std::uint64_t offset, std::size_t count,
                               std::size_t* available = nullptr,
                               std::size_t readAhead = kFirstRead) {
        if (offset > end_ || count > end_ - offset) return nullptr;
        if (offset < start_ || offset + count > start_ + buf_.size()) {
            const std::uint64_t want =
                std::min<std::uint64_t>(std::max(count, readAhead), end_ - offset);
            buf_ = file_.read(offset, static_cast<std::size_t>(want));
            start_ = offset;
            if (buf_.size() < count) return nullptr;
        }
        const auto at = static_cast<std::size_t>(offset - start_);
        if (available) *available = buf_.size() - at;
        return reinterpret_cast<const unsigned char*>(buf_.data()) + at;
    }

  private:
    const InputFile& file_;
    std::uint64_t end_;
    std::string buf_;
    std::uint64_t start_ = 0;
};

void TMPEGaudio::ResetData() {
    fileLength_ = 0;
    vbr_ = VBRData{};
    frame_ = FrameData{};
    audioStart_ = 0;
    audioEnd_ = 0;
    meanFrameBytes_ = 0.0;
    sampledBitRate_ = 0;
}

// The first header of the window after `from` that two more headers of the same stream follow
// back to back (fewer where the audio ends): a lone header-like pattern in other data, or in
// what lies between the tags and the audio, is not the stream's start.
bool TMPEGaudio::findFirstFrame(Window& w, std::uint64_t from) {
    const std::uint64_t limit = std::min(w.end(), from + kSearchWindow);
    std::size_t readAhead = kFirstRead;
    for (std::uint64_t pos = from; pos + 4 <= limit;) {
        std::size_t available = 0;
        const unsigned char* p = w.bytes(pos, 4, &available, readAhead);
        if (!p) return false;
        readAhead = kSearchRead;
        const std::size_t scan =
            static_cast<std::size_t>(std::min<std::uint64_t>(available - 3, limit - 3 - pos));
        const auto* sync = static_cast<const unsigned char*>(std::memchr(p, 0xFF, scan));
        if (!sync) {
            pos += scan;
            continue;
        }
        pos += static_cast<std::uint64_t>(sync - p);
        p = w.bytes(pos, 4);
        if (!p || !mpeg::isFrameHeader(p)) {
            ++pos;
            continue;
        }
        const mpeg::FrameHeader h = mpeg::decodeFrameHeader(p);
        const std::uint16_t length = mpeg::frameLength(h);
        std::uint64_t next = pos + length;
        int followers = 0;
        bool broken = length < 4;
        while (!broken && followers < 2 && next + 4 <= w.end()) {
            const unsigned char* q = w.bytes(next, 4);
            if (!q || !mpeg::isFrameHeader(q)) {
                broken = true;
                break;
            }
            const mpeg::FrameHeader n = mpeg::decodeFrameHeader(q);
            const std::uint16_t nextLength = mpeg::frameLength(n);
            if (!sameStream(h, n) || nextLength < 4) {
                broken = true;
                break;
            }
            next += nextLength;
            ++followers;
        }
        // Where the audio ends before two more frames, the frames seen must end with it.
        if (!broken &&
            (followers == 2 || next == w.end() || (followers > 0 && next + 4 > w.end()))) {
            frame_.found = true;
            frame_.position = pos;
            frame_.length = length;
            frame_.header = h;
            return true;
        }
        ++pos;
    }
    return false;
}

void TMPEGaudio::readVbrHeader(Window& w) {
    const std::uint64_t start = frame_.position;
    const std::size_t reach = std::max<std::size_t>(frame_.length, kVbrHeaderReach);
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(reach, w.end() - start));
    const unsigned char* p = w.bytes(start, want);
    if (!p) return;
    // Zero bytes beyond the frame's data keep the look-up inside the buffer.
    std::string frame(reinterpret_cast<const char*>(p), want);
    frame.resize(reach + 16, '\0');
    const std::size_t at = static_cast<std::size_t>(
        mpeg::vbrHeaderOffset(frame_.header.version, frame_.header.channelMode));
    const std::string_view id = std::string_view(frame).substr(at, 4);
    // "Info" is the same header that encoders write into constant bit rate files.
    if (id == "Xing" || id == "Info") {
        vbr_.found = true;
        vbr_.id = "Xing";
        const std::uint32_t flags = bytes::be32(frame, at + 4);
        std::size_t field = at + 8;
        if (flags & 1) {
            vbr_.frames = bytes::be32(frame, field);
            field += 4;
        }
        if (flags & 2) vbr_.bytes = bytes::be32(frame, field);
        return;
    }
    // VBRI sits 32 bytes after the header in every layout.
    if (std::string_view(frame).substr(36, 4) == "VBRI") {
        vbr_.found = true;
        vbr_.id = "VBRI";
        vbr_.bytes = bytes::be32(frame, 36 + 10);
        vbr_.frames = bytes::be32(frame, 36 + 14);
    }
}

// Measures the frames after the first: the first frame of a file may be written apart (a bit
// rate chosen to hold a header, say), and a file of variable bit rate without a VBR header
// can only be measured.
void TMPEGaudio::sampleFrames(Window& w) {
    std::uint64_t pos = frame_.position + frame_.length;
    std::uint64_t total = 0;
    int count = 0;
    int sharedIndex = -1;
    bool agree = true;
    while (count < kSampledFrames && pos + 4 <= w.end()) {
        const unsigned char* p = w.bytes(pos, 4);
        if (!p || !mpeg::isFrameHeader(p)) break;
        const mpeg::FrameHeader h = mpeg::decodeFrameHeader(p);
        const std::uint16_t length = mpeg::frameLength(h);
        if (!sameStream(h, frame_.header) || length < 4) break;
        if (sharedIndex < 0) sharedIndex = h.bitRateIndex;
        agree = agree && h.bitRateIndex == sharedIndex;
        total += length;
        ++count;
        pos += length;
        if (agree && count == kAgreeingFrames) break;
    }
    if (count == 0) return;
    meanFrameBytes_ = static_cast<double>(total) / count;
    if (agree)
        sampledBitRate_ = mpeg::bitRateKbps(frame_.header.version, frame_.header.layer,
                                            static_cast<std::uint8_t>(sharedIndex));
}

bool TMPEGaudio::ReadFromFile(const InputFile& file, std::uint64_t id3v2Size,
                              std::uint64_t tailSize) {
    ResetData();
    fileLength_ = file.size();
    audioEnd_ = fileLength_ > tailSize ? fileLength_ - tailSize : 0;
    // A tail that claims what follows the tags (a damaged Lyrics3 size) leaves the search the
    // whole file; the stream then holds no audio bytes.
    Window w(file, audioEnd_ > id3v2Size ? audioEnd_ : fileLength_);
    if (!findFirstFrame(w, id3v2Size)) {
        ResetData();
        return true;
    }
    audioStart_ = frame_.position;
    readVbrHeader(w);
    if (!vbr_.found || vbr_.frames == 0) sampleFrames(w);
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

int TMPEGaudio::tableBitRate() const {
    return mpeg::bitRateKbps(frame_.header.version, frame_.header.layer,
                             frame_.header.bitRateIndex);
}

int TMPEGaudio::BitRate() const {
    if (!frame_.found) return 0;
    if (vbr_.found && vbr_.frames > 0) {
        const double streamBytes =
            vbr_.bytes > 0 ? static_cast<double>(vbr_.bytes) : static_cast<double>(audioBytes());
        const double perFrame = streamBytes / vbr_.frames;
        return clampToInt(roundHalfEven((perFrame - mpeg::paddingSize(frame_.header)) *
                                        SampleRate() / coefficient() / 1000.0));
    }
    if (sampledBitRate_ > 0) return sampledBitRate_;
    if (meanFrameBytes_ > 0)
        return clampToInt(roundHalfEven(meanFrameBytes_ * SampleRate() / coefficient() / 1000.0));
    return tableBitRate();
}

std::uint32_t TMPEGaudio::FrameCount() const {
    if (!frame_.found) return 0;
    if (vbr_.found && vbr_.frames > 0) return vbr_.frames;
    const double perFrame = meanFrameBytes_ > 0 ? meanFrameBytes_ : frame_.length;
    if (perFrame <= 0) return 0;
    const double count = std::floor(static_cast<double>(audioBytes()) / perFrame);
    return static_cast<std::uint32_t>(
        std::min(count, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

double TMPEGaudio::Duration() const {
    if (!frame_.found) return 0.0;
    const double bytes = static_cast<double>(audioBytes());
    if (vbr_.found && vbr_.frames > 0)
        return static_cast<double>(vbr_.frames) * coefficient() * 8 / SampleRate();
    if (sampledBitRate_ > 0) return bytes * 8 / (sampledBitRate_ * 1000.0);
    if (meanFrameBytes_ > 0) return bytes / meanFrameBytes_ * coefficient() * 8 / SampleRate();
    return bytes * 8 / (tableBitRate() * 1000.0);
}

bool TMPEGaudio::Valid() const {
    if (!frame_.found) return false;
    const int kbps = BitRate();
    return kbps >= 8 && kbps <= 448 && Duration() >= 0.1;
}

} // namespace velmora
