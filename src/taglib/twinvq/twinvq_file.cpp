/*
 * Parses a TwinVQ header and the text chunks after it into TTwinVQ. ReadFromFile reads the 40-byte
 * header for channel mode, bit rate and sample rate, and estimates the duration from the file
 * size. It then walks the chunks from offset 16 and stores each text, decoded with the given code
 * page, under its four-byte id for Chunk and the accessors.
 */
#include "twinvq_file.h"
#include "taglib/channel_text.h"

#include "shared/bytes.h"
#include "shared/codepage.h"
#include "taglib/byte_text.h"

namespace velmora {

namespace {
constexpr std::size_t kHeaderSize = 40;
constexpr std::uint64_t kFirstChunk = 16;
constexpr int kMaxChunks = 10'000;
} // namespace

void TTwinVQ::ResetData() {
    *this = TTwinVQ();
}

std::string TTwinVQ::ChannelMode() const {
    return channelText(static_cast<unsigned>(channelModeId_), false);
}

std::string TTwinVQ::Chunk(const std::string& id) const {
    const auto it = chunks_.find(id);
    return it == chunks_.end() ? std::string() : it->second;
}

bool TTwinVQ::ReadFromFile(const InputFile& file, int codePage) {
    ResetData();
    std::string h;
    if (!file.readExact(0, kHeaderSize, h)) return false;
    valid_ = h.compare(0, 4, "TWIN") == 0;
    if (!valid_) return true;

    // The low 16 bits of the big-endian word at 24: 0 is mono, 1 stereo, anything else unknown.
    const std::uint32_t mode = bytes::be32(h, 24) & 0xFFFFu;
    channelModeId_ = mode == 0 ? 1 : mode == 1 ? 2 : 0;
    bitRate_ = bytes::be32(h, 28) & 0xFFFFu;
    const std::uint32_t rateCode = bytes::be32(h, 32) & 0xFFFFu;
    // Codes 11, 22 and 44 map to 11025, 22050 and 44100; any other code is taken as kHz, so 8
    // gives 8000.
    sampleRate_ = rateCode == 11   ? 11025
                  : rateCode == 22 ? 22050
                  : rateCode == 44 ? 44100
                                   : rateCode * 1000;
    if (bitRate_ > 0) {
        // Audio bytes are the file size less the 16-bit value at offset 12 and 20 more; the
        // absolute value is used. Bytes / 125 / kbit/s is seconds: 1,000,000 bytes at 80 kbit/s
        // give 100 s.
        const double audio = static_cast<double>(file.size()) -
                             static_cast<double>(bytes::be32(h, 12) & 0xFFFFu) - 20.0;
        duration_ = (audio < 0 ? -audio : audio) / 125.0 / bitRate_;
    }

    // Chunks run from the "COMM" chunk to the sound data; a size past the end of the file ends
    // the walk, and values larger than any real text are passed over.
    std::uint64_t pos = kFirstChunk;
    const std::uint64_t size = file.size();
    // size - pos cannot wrap, since a chunk is only passed when it ends within the file.
    for (int n = 0; n < kMaxChunks && size - pos >= 8; ++n) {
        std::string head;
        if (!file.readExact(pos, 8, head)) break;
        const std::string id = head.substr(0, 4);
        // A "DATA" id, a control byte in the id, or a size past the end stops the walk; a later
        // chunk with the same id replaces the earlier text.
        if (id == "DATA") break;
        bool printable = true;
        for (char c : id)
            printable = printable && static_cast<unsigned char>(c) >= 32;
        if (!printable) break;
        const std::uint32_t chunkSize = bytes::be32(head, 4);
        if (chunkSize > size - pos - 8) break;
        // An oversized chunk is stepped over without storing its text.
        if (chunkSize <= kMaxFieldBytes) {
            std::string value;
            if (!file.readExact(pos + 8, chunkSize, value)) break;
            const std::string_view text = text::trim(value);
            chunks_[id] = decodeLegacy(text, codePage);
        }
        pos += 8 + static_cast<std::uint64_t>(chunkSize);
    }
    return true;
}

bool TTwinVQ::ReadFromFile(const std::string& path, int codePage) {
    ResetData();
    const auto file = InputFile::open(path);
    return file && ReadFromFile(*file, codePage);
}

} // namespace velmora
