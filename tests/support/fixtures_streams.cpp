/*
 * Builds complete byte images of WAV, Monkey's Audio, TwinVQ and Ogg Vorbis streams from spec
 * structs, with header fields derived from the spec and some of them overridable to make damaged
 * input. Small helpers append integers byte by byte in little- or big-endian order, and sound data
 * is a run of one filler byte value. The Ogg path sends packets through oggPages, which cuts them
 * into lacing segments of up to 255 bytes, groups the segments into pages and stamps each page
 * with the CRC from oggCrc. oggVorbisFile calls oggPages three times with one shared sequence
 * counter. The RIFF size and each Ogg checksum are written as placeholders and patched once the
 * bytes they cover are final.
 */
#include "fixtures_streams.h"

#include <algorithm>

namespace velmora::test {

namespace {
// Appends the low 16 bits of v, low byte first, and drops higher bits, so 0x12345 becomes the
// bytes 0x45 0x23.
void putLE16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void putLE32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putLE64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putBE32(std::string& out, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// Filler that never contains a signature ("OggS", "MAC ", "TAG", "APETAGEX").
std::string filler(std::size_t n) {
    return std::string(n, '\x55');
}
} // namespace

std::string wavFile(const WavSpec& spec) {
    // The int product is narrowed to 16 bits: 2 channels of 16 bits give 4, and 1 channel of 12
    // bits gives 1, rounded down.
    const std::uint16_t blockAlign = spec.blockAlign.value_or(
        static_cast<std::uint16_t>(spec.channels * spec.bitsPerSample / 8));
    auto putChunks = [](std::string& out, const std::vector<Chunk>& chunks) {
        for (const Chunk& c : chunks) {
            out += c.id;
            putLE32(out, static_cast<std::uint32_t>(c.body.size()));
            out += c.body;
            // RIFF pads an odd body to even length, and the size field just written does not count
            // the pad byte, so a 3-byte body takes 4 bytes in the file.
            if (c.body.size() % 2) out.push_back('\0');
        }
    };
    // The four dots hold the place of the RIFF size, which is overwritten at offset 4 once the
    // file is complete.
    std::string out = "RIFF....WAVE";
    putChunks(out, spec.beforeFormat);
    out += "fmt ";
    putLE32(out, 16);
    putLE16(out, spec.formatTag);
    putLE16(out, spec.channels);
    putLE32(out, spec.sampleRate);
    // With the defaults this is 44100 * 4 = 176400.
    putLE32(out, spec.bytesPerSecond.value_or(spec.sampleRate * blockAlign));
    putLE16(out, blockAlign);
    putLE16(out, spec.bitsPerSample);
    putChunks(out, spec.before);
    // With withData false the file has no data chunk; dataSizeField can state a size other than
    // the dataBytes zero bytes actually written.
    if (spec.withData) {
        out += "data";
        putLE32(out, spec.dataSizeField.value_or(spec.dataBytes));
        out += std::string(spec.dataBytes, '\0');
    }
    std::string size;
    // With the defaults and no extra chunks the file is 12 + 24 + 8 = 44 bytes, so the field holds
    // 36 unless riffSizeField gives another value.
    putLE32(size, spec.riffSizeField.value_or(static_cast<std::uint32_t>(out.size() - 8)));
    out.replace(4, 4, size);
    return out;
}

std::string monkeyStream(const MonkeySpec& spec) {
    std::string out = "MAC ";
    putLE16(out, spec.version);
    // Versions below 3980 write one older header with the rate and frame counts right after the
    // version; later versions write a descriptor and then a separate header.
    if (spec.version < 3980) {
        putLE16(out, spec.compression);
        putLE16(out, spec.formatFlags);
        putLE16(out, spec.channels);
        putLE32(out, spec.sampleRate);
        putLE32(out, 0); // header bytes
        putLE32(out, 0); // terminating bytes
        putLE32(out, spec.totalFrames);
        putLE32(out, spec.finalFrameBlocks);
        putLE32(out, 0);
    } else {
        putLE16(out, 0);
        // The 8 bytes so far, seven 32-bit fields and the 16-byte checksum add up to the 52 bytes
        // that descriptorBytes states by default.
        putLE32(out, spec.descriptorBytes);
        putLE32(out, spec.headerBytes);
        putLE32(out, 0); // seek table bytes
        putLE32(out, 0); // header data bytes
        // The frame data size is the low 32 bits of audioBytes, which matches the filler appended
        // at the end for any size under 4 GiB.
        putLE32(out, static_cast<std::uint32_t>(spec.audioBytes));
        putLE32(out, 0);      // frame data bytes, high
        putLE32(out, 0);      // terminating bytes
        out.append(16, '\0'); // checksum
        // Up to 64 KiB of the longer descriptor is filled in; larger values stand for hostile
        // sizes that point past the end.
        if (spec.descriptorBytes > 52 && spec.descriptorBytes - 52 <= 65536)
            out.append(spec.descriptorBytes - 52, '\0');
        // The header proper is 2 + 2 + 4 + 4 + 4 + 2 + 2 + 4 = 24 bytes, the default headerBytes.
        std::string h;
        putLE16(h, spec.compression);
        putLE16(h, spec.formatFlags);
        putLE32(h, spec.blocksPerFrame);
        putLE32(h, spec.finalFrameBlocks);
        putLE32(h, spec.totalFrames);
        putLE16(h, spec.bitsPerSample);
        putLE16(h, spec.channels);
        putLE32(h, spec.sampleRate);
        // A headerBytes above 24 pads with zeros, and a value below 24 cuts trailing fields off,
        // so 20 drops the sample rate.
        h.resize(std::max<std::size_t>(spec.headerBytes, 0), '\0');
        out += h;
    }
    return out + filler(spec.audioBytes);
}

std::string twinVqFile(const TwinVQSpec& spec) {
    // The COMM chunk has a 16-byte body of four big-endian fields, so with no text chunks the
    // chunk area is 24 bytes.
    std::string chunks = "COMM";
    putBE32(chunks, 16);
    putBE32(chunks, spec.channelMode);
    putBE32(chunks, spec.bitRate);
    putBE32(chunks, spec.rateCode);
    putBE32(chunks, 0); // security level
    // Text chunks follow, each with a big-endian size and no padding, whatever their length.
    for (const Chunk& c : spec.chunks) {
        chunks += c.id;
        putBE32(chunks, static_cast<std::uint32_t>(c.body.size()));
        chunks += c.body;
    }
    std::string out = "TWIN97012000";
    // The size counts only the chunk area, not the leading 12 characters, this field or the DATA
    // marker.
    putBE32(out, static_cast<std::uint32_t>(chunks.size()));
    return out + chunks + "DATA" + filler(spec.audioBytes);
}

// MSB-first CRC-32 with polynomial 0x04C11DB7, a zero start value and no final inversion; each
// byte is XORed into the top eight bits and shifted out one bit at a time.
std::uint32_t oggCrc(std::string_view page) {
    std::uint32_t crc = 0;
    for (char ch : page) {
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(ch)) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::string oggPages(const std::vector<OggPacket>& packets, std::uint32_t serial,
                     std::uint32_t& sequence, std::size_t maxSegments, bool firstOfStream,
                     bool lastOfStream) {
    struct Segment {
        std::size_t packet;
        std::size_t offset;
        std::size_t length;
        bool ends;
    };
    std::vector<Segment> segments;
    for (std::size_t p = 0; p < packets.size(); ++p) {
        const std::size_t size = packets[p].data.size();
        std::size_t at = 0;
        // Full 255-byte slices come first, then one final slice under 255 bytes. A 510-byte packet
        // gives 255, 255, 0, and an empty packet gives one zero-length slice, which is how a
        // reader sees the packet end.
        for (; size - at >= 255; at += 255)
            segments.push_back({p, at, 255, false});
        segments.push_back({p, at, size - at, true});
    }
    std::string out;
    // The page's segment count is one byte, so it is capped at 255; the lower bound of 1 keeps the
    // loop advancing.
    maxSegments = std::clamp<std::size_t>(maxSegments, 1, 255);
    for (std::size_t first = 0; first < segments.size(); first += maxSegments) {
        const std::size_t last = std::min(segments.size(), first + maxSegments);
        std::uint8_t type = 0;
        // Flag 0x01 marks a page whose first slice continues a packet begun on the page before.
        if (first > 0 && !segments[first - 1].ends) type |= 0x01;
        // 0x02 marks the stream's first page and 0x04 its last, set only on the first or last page
        // of this call.
        if (first == 0 && firstOfStream) type |= 0x02;
        if (last == segments.size() && lastOfStream) type |= 0x04;
        // The granule comes from the last packet that ends on this page; it stays -1 when a packet
        // spans the whole page and none ends.
        std::int64_t granule = -1;
        std::string lacing;
        std::string body;
        for (std::size_t s = first; s < last; ++s) {
            const Segment& seg = segments[s];
            lacing.push_back(static_cast<char>(seg.length));
            body += packets[seg.packet].data.substr(seg.offset, seg.length);
            if (seg.ends) granule = packets[seg.packet].granule;
        }
        // The checksum field starts at 4 + 1 + 1 + 8 + 4 + 4 = 22, after the pattern, version,
        // flags, granule, serial and sequence.
        std::string page = "OggS";
        page.push_back('\0');
        page.push_back(static_cast<char>(type));
        putLE64(page, static_cast<std::uint64_t>(granule));
        putLE32(page, serial);
        putLE32(page, sequence++);
        putLE32(page, 0);
        page.push_back(static_cast<char>(lacing.size()));
        page += lacing + body;
        std::string crc;
        // The CRC is taken over the whole page while its checksum field is still zero, then
        // written in place.
        putLE32(crc, oggCrc(page));
        page.replace(22, 4, crc);
        out += page;
    }
    return out;
}

std::string vorbisIdentification(std::uint8_t channels, std::uint32_t sampleRate,
                                 std::int32_t maxBitRate, std::int32_t nominalBitRate,
                                 std::int32_t minBitRate) {
    // Negative bit rates are stored as their two's-complement 32-bit patterns.
    std::string out("\x01vorbis", 7);
    putLE32(out, 0);
    out.push_back(static_cast<char>(channels));
    putLE32(out, sampleRate);
    putLE32(out, static_cast<std::uint32_t>(maxBitRate));
    putLE32(out, static_cast<std::uint32_t>(nominalBitRate));
    putLE32(out, static_cast<std::uint32_t>(minBitRate));
    out.push_back('\xB8'); // block sizes 256 / 2048
    out.push_back('\x01'); // framing
    return out;
}

std::string vorbisComment(const std::string& vendor, const std::vector<std::string>& comments) {
    std::string out("\x03vorbis", 7);
    putLE32(out, static_cast<std::uint32_t>(vendor.size()));
    out += vendor;
    putLE32(out, static_cast<std::uint32_t>(comments.size()));
    for (const std::string& c : comments) {
        putLE32(out, static_cast<std::uint32_t>(c.size()));
        out += c;
    }
    out.push_back('\x01');
    return out;
}

std::string oggVorbisFile(const OggVorbisSpec& spec) {
    // Sequence is passed by reference, so the three oggPages calls number their pages on without
    // gaps under one serial.
    constexpr std::uint32_t kSerial = 0x1234;
    std::uint32_t sequence = 0;
    // The identification packet sits alone on the first page, which carries the
    // beginning-of-stream flag.
    std::string out =
        oggPages({{vorbisIdentification(spec.channels, spec.sampleRate, spec.maxBitRate,
                                        spec.nominalBitRate, spec.minBitRate),
                   0}},
                 kSerial, sequence, 255, true, false);
    const std::string setup = std::string("\x05vorbis", 7) + filler(40);
    // The comment and setup packets share pages split by headerMaxSegments; a small value forces
    // the comment packet across pages with the continuation flag.
    out += oggPages({{vorbisComment(spec.vendor, spec.comments), 0}, {setup, 0}}, kSerial, sequence,
                    spec.headerMaxSegments, false, false);
    std::vector<OggPacket> audio;
    constexpr std::size_t kPacket = 200;
    // Packets are 200 bytes, rounded up and at least one: 16000 bytes give 80 packets, 450 give 3,
    // and 0 gives 1.
    const std::size_t count = std::max<std::size_t>(1, (spec.audioBytes + kPacket - 1) / kPacket);
    for (std::size_t i = 0; i < count; ++i) {
        // The last packet takes the remainder, 50 bytes for 450, and the inner min keeps the
        // subtraction from going below zero when audioBytes is 0.
        const std::size_t len =
            std::min(kPacket, spec.audioBytes - std::min(spec.audioBytes, i * kPacket));
        // Granules rise in even truncated steps, so 441000 over 80 packets gives 5512 first; the
        // last packet takes lastGranule exactly, so rounding cannot miss it.
        const auto granule =
            static_cast<std::int64_t>(static_cast<double>(spec.lastGranule) *
                                      static_cast<double>(i + 1) / static_cast<double>(count));
        audio.push_back({filler(len), i + 1 == count ? spec.lastGranule : granule});
    }
    // Audio pages close the stream, with the end-of-stream flag on the final page.
    return out + oggPages(audio, kSerial, sequence, spec.audioMaxSegments, false, true);
}

} // namespace velmora::test
