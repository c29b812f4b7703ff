#include "wav_file.h"
#include "taglib/channel_text.h"

#include "shared/bytes.h"

#include <algorithm>

namespace velmora {

namespace {
// Real files have a handful of chunks; the bound keeps a file of tiny chunks from taking long.
constexpr int kMaxChunks = 10'000;
} // namespace

void TWAVfile::ResetData() {
    *this = TWAVfile();
}

std::string TWAVfile::ChannelMode() const {
    return channelText(channels_, true);
}

bool TWAVfile::ReadFromFile(const InputFile& file) {
    ResetData();
    std::string head;
    if (!file.readExact(0, 12, head)) return false;
    riffSize_ = bytes::le32(head, 4);
    fileSize_ = file.size();
    if (head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0) return true;

    // Walk the chunks: writers often put LIST, fact, JUNK or others before the data chunk.
    const std::uint64_t size = file.size();
    bool hasFmt = false;
    std::uint64_t fmtPos = 0;
    std::uint32_t fmtSize = 0;
    std::uint64_t dataPos = 0;
    std::uint32_t dataDeclared = 0;
    std::uint64_t pos = 12;
    for (int n = 0; n < kMaxChunks && size - pos >= 8 && !(hasFmt && hasData_); ++n) {
        std::string chunk;
        if (!file.readExact(pos, 8, chunk)) break;
        const std::uint32_t chunkSize = bytes::le32(chunk, 4);
        if (!hasFmt && chunk.compare(0, 4, "fmt ") == 0) {
            hasFmt = true;
            fmtPos = pos;
            fmtSize = chunkSize;
        } else if (!hasData_ && chunk.compare(0, 4, "data") == 0) {
            hasData_ = true;
            dataPos = pos + 8;
            dataDeclared = chunkSize;
        }
        pos += 8 + static_cast<std::uint64_t>(chunkSize) + (chunkSize & 1u);
        if (pos > size) break;
    }
    if (!hasFmt) return true;

    std::string fmt;
    if (!file.readExact(fmtPos + 8, 16, fmt)) return true;
    formatTag_ = bytes::le16(fmt, 0);
    channels_ = bytes::le16(fmt, 2);
    sampleRate_ = bytes::le32(fmt, 4);
    bytesPerSecond_ = bytes::le32(fmt, 8);
    blockAlign_ = bytes::le16(fmt, 12);
    bitsPerSample_ = bytes::le16(fmt, 14);
    valid_ = channels_ != 0;
    if (!valid_) return true;

    if (hasData_) {
        // A truncated file, or a streaming writer's placeholder size, holds fewer bytes.
        dataSize_ = std::min<std::uint64_t>(dataDeclared, size - dataPos);
        const std::uint64_t samples = blockAlign_ ? dataSize_ / blockAlign_ : 0;
        if (samples > 0 && sampleRate_ > 0)
            duration_ = static_cast<double>(samples) / sampleRate_;
        else if (bytesPerSecond_ > 0)
            duration_ = static_cast<double>(dataSize_) / bytesPerSecond_;
        return true;
    }

    // No data chunk: the size field of whatever follows the format chunk stands for the data.
    std::string next;
    const std::uint64_t nextSizeAt = fmtPos + 12 + fmtSize;
    if (nextSizeAt < size && file.readExact(nextSizeAt, 4, next)) dataSize_ = bytes::le32(next, 0);
    // The duration follows what the RIFF size declares, as it always has; only the file size
    // reported is bounded by the file.
    const std::uint64_t declared = static_cast<std::uint64_t>(riffSize_) + 8;
    const std::uint64_t headerSize = std::min<std::uint64_t>(fmtPos + 16 + fmtSize, declared);
    const std::uint64_t samples = blockAlign_ ? dataSize_ / blockAlign_ : 0;
    if (samples > 0 && sampleRate_ > 0)
        duration_ = static_cast<double>(samples) / sampleRate_;
    else if (bytesPerSecond_ > 0)
        duration_ = static_cast<double>(declared - headerSize) / bytesPerSecond_;
    return true;
}

bool TWAVfile::ReadFromFile(const std::string& path) {
    ResetData();
    const auto file = InputFile::open(path);
    return file && ReadFromFile(*file);
}

} // namespace velmora
