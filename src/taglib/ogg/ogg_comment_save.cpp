// Writing the comment header of an Ogg Vorbis, Opus or FLAC-in-Ogg stream: the header packets
// that share its pages are laid out on new pages (with their checksums), and when the number of
// pages changes the stream's later pages are renumbered. Everything else is copied as it is.
#include "shared/bytes.h"
#include "shared/file_io.h"
#include "taglib/ferrolux.h"
#include "taglib/vorbis/vorbis_comment.h"

#include <array>
#include <optional>
#include <vector>

namespace velmora {
namespace {

constexpr std::size_t kHeaderSize = 27;
// The header packets (pictures included) held in memory at most.
constexpr std::uint64_t kMaxHeaderBytes = 64u << 20;
constexpr int kMaxHeaderPages = 10'000;

std::uint32_t crcOf(std::string_view data) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (char c : data)
        crc = (crc << 8) ^ table[((crc >> 24) ^ static_cast<unsigned char>(c)) & 0xFFu];
    return crc;
}

// Sets the checksum field of a whole page (header, lacing and body).
void seal(std::string& page) {
    for (std::size_t i = 22; i < 26; ++i)
        page[i] = 0;
    const std::uint32_t crc = crcOf(page);
    for (int i = 0; i < 4; ++i)
        page[22 + static_cast<std::size_t>(i)] = static_cast<char>((crc >> (8 * i)) & 0xFF);
}

struct PageInfo {
    std::uint64_t pos = 0, end = 0;
    std::uint8_t flags = 0;
    std::uint64_t granule = 0;
    std::uint32_t serial = 0, sequence = 0;
    std::string lacing;
    std::uint64_t bodyPos = 0;
};

std::optional<PageInfo> pageAt(const InputFile& in, std::uint64_t pos) {
    std::string h;
    if (!in.readExact(pos, kHeaderSize, h) || h.compare(0, 4, "OggS") != 0 || h[4] != 0)
        return std::nullopt;
    PageInfo p;
    p.pos = pos;
    p.flags = bytes::u8(h, 5);
    p.granule = bytes::le64(h, 6);
    p.serial = bytes::le32(h, 14);
    p.sequence = bytes::le32(h, 18);
    if (!in.readExact(pos + kHeaderSize, bytes::u8(h, 26), p.lacing)) return std::nullopt;
    p.bodyPos = pos + kHeaderSize + p.lacing.size();
    std::uint64_t body = 0;
    for (char l : p.lacing)
        body += static_cast<unsigned char>(l);
    if (body > in.size() - p.bodyPos) return std::nullopt;
    p.end = p.bodyPos + body;
    return p;
}

std::string pageHeader(std::uint8_t flags, std::uint64_t granule, std::uint32_t serial,
                       std::uint32_t sequence, std::string_view lacing) {
    std::string h = "OggS";
    h.push_back('\0');
    h.push_back(static_cast<char>(flags));
    bytes::putLE64(h, granule);
    bytes::putLE32(h, serial);
    bytes::putLE32(h, sequence);
    bytes::putLE32(h, 0);
    h.push_back(static_cast<char>(lacing.size()));
    h += lacing;
    return h;
}

// Lays packets out on pages of up to 255 segments. The first starts a page; the last ends one.
std::vector<std::string> paginate(const std::vector<std::string>& packets, std::uint32_t serial,
                                  std::uint32_t sequence, std::uint64_t granule, bool eos) {
    std::vector<std::string> pages;
    std::string lacing, body;
    bool continued = false, packetEnded = false;
    auto flush = [&](bool last, bool nextContinues) {
        const std::uint8_t flags =
            static_cast<std::uint8_t>((continued ? 0x01 : 0) | (last && eos ? 0x04 : 0));
        std::string page = pageHeader(flags, packetEnded ? granule : ~std::uint64_t{0}, serial,
                                      sequence++, lacing) +
                           body;
        seal(page);
        pages.push_back(std::move(page));
        lacing.clear();
        body.clear();
        continued = nextContinues;
        packetEnded = false;
    };
    for (std::size_t k = 0; k < packets.size(); ++k) {
        const std::string& p = packets[k];
        std::size_t at = 0;
        for (;;) {
            const std::size_t n = std::min<std::size_t>(255, p.size() - at);
            lacing.push_back(static_cast<char>(n));
            body.append(p, at, n);
            at += n;
            const bool done = n < 255;
            if (done) packetEnded = true;
            if (lacing.size() == 255) flush(false, !done);
            if (done) break;
        }
    }
    if (!lacing.empty() || pages.empty())
        flush(true, false);
    else if (eos) {
        // The last page was flushed when its table filled: it carries the end of stream.
        std::string& last = pages.back();
        last[5] = static_cast<char>(bytes::u8(last, 5) | 0x04);
        seal(last);
    }
    return pages;
}

enum class Codec { Vorbis, Opus, Flac };

} // namespace

Result saveOggComment(const std::string& path, const TVorbisTaglib& tag) {
    std::string error;
    const auto in = InputFile::open(path, &error);
    if (!in) return Result::failure(path + ": " + error);
    auto refuse = [&](const std::string& why) {
        return Result::failure(path + ": " + why + "; not changed");
    };

    // Where the stream starts: after an ID3v2 tag some tools put in front.
    std::uint64_t start = 0;
    std::string h;
    if (in->readExact(0, 10, h) && h.compare(0, 3, "ID3") == 0) {
        std::uint64_t size = 0;
        for (std::size_t i = 6; i < 10; ++i)
            size = size * 128 + (bytes::u8(h, i) & 0x7Fu);
        start = size + 10 + ((bytes::u8(h, 5) & 0x10u) ? 10 : 0);
    }
    const auto first = pageAt(*in, start);
    if (!first || !(first->flags & 0x02)) return refuse("not an Ogg stream");
    std::string id;
    Codec codec;
    if (in->readExact(first->bodyPos, 7, id) && id == std::string("\x01vorbis", 7))
        codec = Codec::Vorbis;
    else if (in->readExact(first->bodyPos, 8, id) && id == "OpusHead")
        codec = Codec::Opus;
    else if (in->readExact(first->bodyPos, 5, id) && id == "\x7F"
                                                           "FLAC")
        codec = Codec::Flac;
    else
        return refuse("not an Ogg Vorbis, Opus or FLAC stream");
    // The identification packet fills the first page alone.
    if (first->lacing.empty() || static_cast<unsigned char>(first->lacing.back()) == 255)
        return refuse("the stream's first page is not as expected");

    // The pages from the second one on that hold the comment packet, and any packet sharing them,
    // up to a page that ends on a packet's end.
    std::vector<PageInfo> pages;
    std::vector<std::string> packets;
    std::string current;
    std::uint64_t held = 0;
    for (std::uint64_t pos = first->end;;) {
        const auto page = pageAt(*in, pos);
        if (!page) return refuse("the stream's header pages are damaged");
        if (page->serial != first->serial)
            return refuse("the file holds more than one stream at its start");
        if (pages.empty() && (page->flags & 0x01))
            return refuse("the stream's header pages are not as expected");
        if (page->granule != 0 && page->granule != ~std::uint64_t{0})
            return refuse("audio shares a page with the comment header");
        held += page->end - page->bodyPos;
        if (held > kMaxHeaderBytes || pages.size() >= kMaxHeaderPages)
            return refuse("the comment header is too large");
        std::string body;
        if (!in->readExact(page->bodyPos, static_cast<std::size_t>(page->end - page->bodyPos),
                           body))
            return refuse("read error");
        std::size_t at = 0;
        for (char l : page->lacing) {
            const auto n = static_cast<unsigned char>(l);
            current.append(body, at, n);
            at += n;
            if (n < 255) packets.push_back(std::move(current)), current.clear();
        }
        pages.push_back(*page);
        pos = page->end;
        if (!packets.empty() && current.empty()) break;
    }

    // The comment packet and where its list sits in it.
    std::string& packet = packets.front();
    std::size_t prefix = 0;
    if (codec == Codec::Vorbis && packet.compare(0, 7, std::string("\x03vorbis", 7)) == 0)
        prefix = 7;
    else if (codec == Codec::Opus && packet.compare(0, 8, "OpusTags") == 0)
        prefix = 8;
    else if (codec == Codec::Flac && packet.size() >= 4 && (bytes::u8(packet, 0) & 0x7Fu) == 4)
        prefix = 4;
    if (prefix == 0) return refuse("the stream has no comment header where it belongs");
    std::size_t end = 0;
    auto list = vorbis::parse(std::string_view(packet).substr(prefix), &end);
    if (!list) return refuse("the comment header is damaged");
    if (!vorbis::apply(*list, tag)) return Result::success();
    // What follows the list (Vorbis' framing bit, Opus' padding or extra data) stays.
    const std::string rest = packet.substr(prefix + end);
    std::string body = vorbis::serialize(*list) + rest;
    if (codec == Codec::Flac) {
        if (body.size() > 0xFFFFFF) return refuse("the comment is too large for a FLAC block");
        const auto n = static_cast<std::uint32_t>(body.size());
        std::string head(1, packet[0]);
        head.push_back(static_cast<char>(n >> 16));
        head.push_back(static_cast<char>(n >> 8));
        head.push_back(static_cast<char>(n));
        packet = head + body;
    } else {
        packet = packet.substr(0, prefix) + body;
    }

    const PageInfo& lastOld = pages.back();
    const std::vector<std::string> fresh = paginate(
        packets, first->serial, pages.front().sequence,
        lastOld.granule == ~std::uint64_t{0} ? 0 : lastOld.granule, (lastOld.flags & 0x04) != 0);
    const auto shift = static_cast<std::uint32_t>(fresh.size() - pages.size());

    return rewriteFileAtomically(path, [&](OutputFile& out) {
        const auto failed = [&] { return Result::failure(path + ": write error"); };
        if (!out.copyFrom(*in, 0, first->end)) return failed();
        for (const std::string& p : fresh)
            if (!out.write(p)) return failed();
        std::uint64_t pos = lastOld.end;
        // Same number of pages: the rest of the file is as it was.
        while (shift != 0 && pos < in->size()) {
            const auto page = pageAt(*in, pos);
            if (!page) break; // not a page (junk, a trailing tag): copied as it is
            std::string bytes;
            if (!in->readExact(pos, static_cast<std::size_t>(page->end - pos), bytes))
                return failed();
            if (page->serial == first->serial) {
                const std::uint32_t seq = page->sequence + shift;
                for (int i = 0; i < 4; ++i)
                    bytes[18 + static_cast<std::size_t>(i)] =
                        static_cast<char>((seq >> (8 * i)) & 0xFF);
                seal(bytes);
            }
            if (!out.write(bytes)) return failed();
            pos = page->end;
        }
        if (!out.copyFrom(*in, pos, in->size() - pos)) return failed();
        return Result::success();
    });
}

} // namespace velmora
