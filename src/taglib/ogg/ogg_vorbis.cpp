/*
 * Reads an Ogg stream's identification header, comment header and last page to fill TOggVorbis.
 * ReadFromFile skips a leading ID3v2 tag, reads the first page with readPage, and picks Vorbis,
 * Opus or FLAC by the first packet's signature. readComments then walks the pages again from the
 * same start and gathers the second packet's segments into a Packet, which maps packet offsets to
 * file positions so comment text is read only when wanted. Finally the tail of the file is
 * searched backward for the last page, whose granule position gives the sample count, and the
 * duration and average bit rate follow from it.
 */
#include "ogg_vorbis.h"
#include "taglib/channel_text.h"

#include "shared/bytes.h"
#include "taglib/byte_text.h"
#include "taglib/vorbis/vorbis_comment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace velmora {

namespace {

// Fixed part of a page header, from the capture pattern to the segment count at offset 26; the
// lacing table follows it.
constexpr std::size_t kPageHeaderSize = 27;
// The comment packet may span many pages (embedded pictures); this bounds the walk.
constexpr int kMaxCommentPages = 100'000;
// The last page is searched for in the last 50 blocks of 241 bytes.
constexpr int kTailBlocks = 50;
// Tail blocks start kTailStep apart but are kTailBlock long, so neighbouring blocks overlap and a
// page start near a block's edge is still seen.
constexpr std::uint64_t kTailStep = 241;
constexpr std::size_t kTailBlock = 251;

// Enough to hold any recognised name with the "=" after it, and leading blanks.
constexpr std::uint64_t kNamePrefix = 64;
// Names kept in fields_ for the accessors; other names reach entries_ only when
// vorbis::isWantedName accepts them.
constexpr std::array<const char*, 9> kNames = {"TITLE",       "ARTIST",    "ALBUM",
                                               "TRACKNUMBER", "DATE",      "GENRE",
                                               "COMMENT",     "PERFORMER", "DESCRIPTION"};

// One page header: granule is the granule position at offset 6, lacing holds one length byte per
// segment, dataPos is where the body starts, and next is just past the body, where a following
// page would begin.
struct Page {
    std::uint64_t pos = 0;
    std::int64_t granule = 0;
    std::string lacing;
    std::uint64_t dataPos = 0;
    std::uint64_t next = 0;
};

// Returns nullopt when the 27 bytes cannot be read, the capture pattern is missing or the lacing
// table is cut short. The body length is the sum of the lacing values: segments 255, 255, 10 give
// 520 bytes, so next = dataPos + 520.
std::optional<Page> readPage(const InputFile& file, std::uint64_t pos) {
    std::string h;
    if (!file.readExact(pos, kPageHeaderSize, h) || h.compare(0, 4, "OggS") != 0)
        return std::nullopt;
    Page page;
    page.pos = pos;
    page.granule = static_cast<std::int64_t>(bytes::le64(h, 6));
    const std::size_t segments = bytes::u8(h, 26);
    if (!file.readExact(pos + kPageHeaderSize, segments, page.lacing)) return std::nullopt;
    page.dataPos = pos + kPageHeaderSize + segments;
    std::uint64_t body = 0;
    for (char l : page.lacing)
        body += static_cast<unsigned char>(l);
    page.next = page.dataPos + body;
    return page;
}

// Bytes of an ID3v2 tag at the start of the file (0 without one, or when it exceeds the file).
std::uint64_t id3v2Size(const InputFile& file) {
    std::string h;
    if (!file.readExact(0, 10, h) || h.compare(0, 3, "ID3") != 0) return 0;
    std::uint64_t size = 10;
    // The four size bytes carry 7 bits each: 00 00 02 01 gives 2*128 + 1 = 257, plus the 10-byte
    // header, 267.
    for (int i = 6; i < 10; ++i)
        size = (size - 10) * 128 + (bytes::u8(h, static_cast<std::size_t>(i)) & 0x7Fu) + 10;
    // Flag bit 0x10 announces a 10-byte footer after the tag.
    if (bytes::u8(h, 5) & 0x10u) size += 10;
    // A size beyond the file gives 0, so the stream is then looked for at offset 0.
    return size > file.size() ? 0 : size;
}

// A packet spread over page bodies, read by offset within the packet.
class Packet {
  public:
    // When a run starts where the last span ends, that span grows, so segments laid back to back
    // in one page become one span. Each new span records size_ as its start, which keeps spans_
    // sorted by start.
    void add(std::uint64_t filePos, std::uint64_t len) {
        if (len == 0) return;
        if (!spans_.empty() && spans_.back().filePos + spans_.back().len == filePos)
            spans_.back().len += len;
        else
            spans_.push_back({filePos, len, size_});
        size_ += len;
    }
    std::uint64_t size() const { return size_; }

    // Reads count bytes from packet offset at, crossing span boundaries; false when the range
    // passes the packet's end or the file returns fewer bytes.
    bool read(const InputFile& file, std::uint64_t at, std::size_t count, std::string& out) const {
        out.clear();
        if (at > size_ || count > size_ - at) return false;
        // upper_bound finds the first span starting after at; stepping back one gives the span
        // that holds at.
        auto it = std::upper_bound(spans_.begin(), spans_.end(), at,
                                   [](std::uint64_t v, const Span& s) { return v < s.start; });
        for (--it; out.size() < count; ++it) {
            // Only in the first span read is this nonzero; for each later span at + out.size()
            // equals its start, so reading begins at its first byte.
            const std::uint64_t inSpan = at + out.size() - it->start;
            const auto take = static_cast<std::size_t>(
                std::min<std::uint64_t>(it->len - inSpan, count - out.size()));
            const std::string part = file.read(it->filePos + inSpan, take);
            if (part.size() != take) return false;
            out += part;
        }
        return true;
    }
    bool readLE32(const InputFile& file, std::uint64_t at, std::uint32_t& v) const {
        std::string b;
        if (!read(file, at, 4, b)) return false;
        v = bytes::le32(b, 0);
        return true;
    }

  private:
    struct Span {
        std::uint64_t filePos;
        std::uint64_t len;
        std::uint64_t start; // offset within the packet
    };
    std::vector<Span> spans_;
    std::uint64_t size_ = 0;
};

} // namespace

// Assigning a fresh object returns every field, the comment maps included, to its default.
void TOggVorbis::ResetData() {
    *this = TOggVorbis();
}

bool TOggVorbis::Valid() const {
    const bool channels = codec_ == OggCodec::Vorbis
                              ? (channels_ == 1 || channels_ == 2 || channels_ == 6)
                              : channels_ > 0;
    // bitRate_ is nonzero only when a positive duration gave at least half a kbit/s after
    // rounding, so a stream without a usable length fails here.
    return channels && sampleRate_ > 0 && duration_ > 0.1 && bitRate_ != 0;
}

std::string TOggVorbis::ChannelMode() const {
    return channelCountText(channels_);
}

std::string TOggVorbis::Field(const std::string& name) const {
    const auto it = fields_.find(name);
    return it == fields_.end() ? std::string() : it->second;
}

std::string TOggVorbis::Artist() const {
    const std::string artist = Field("ARTIST");
    return artist.empty() ? Field("PERFORMER") : artist;
}

std::string TOggVorbis::Comment() const {
    const std::string comment = Field("COMMENT");
    return comment.empty() ? Field("DESCRIPTION") : comment;
}

int TOggVorbis::Track() const {
    const std::string track = Field("TRACKNUMBER");
    // Keeps what precedes the first "/", so "7/12" gives "7"; without a slash find gives npos and
    // substr keeps the whole text.
    const std::string_view number = text::trim(std::string_view(track).substr(0, track.find('/')));
    // At most 9 digits, so the value (at most 999,999,999) fits an int; any non-digit makes the
    // result 0.
    if (number.empty() || number.size() > 9) return 0;
    int n = 0;
    for (char c : number) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

// Reads the comment header: the second packet of the stream, which may begin on the first page
// and run over any number of pages.
void TOggVorbis::readComments(const InputFile& file, std::uint64_t firstPage) {
    // Collects the file spans of packet 1, counting from 0; packetIndex counts the packets
    // completed so far.
    Packet packet;
    int packetIndex = 0;
    std::optional<Page> page = readPage(file, firstPage);
    // A lacing value below 255 ends a packet, so a packet runs across pages for as long as its
    // values stay 255. The walk stops once packet 1 ends, after kMaxCommentPages pages, or at a
    // page that cannot be read, in which case reads past the gathered bytes return false.
    for (int n = 0; page && n < kMaxCommentPages && packetIndex < 2; ++n) {
        std::uint64_t at = page->dataPos;
        for (char c : page->lacing) {
            const auto len = static_cast<unsigned char>(c);
            if (packetIndex == 1) packet.add(at, len);
            at += len;
            if (len < 255 && ++packetIndex == 2) break;
        }
        // page->next is the following page; the first page is read too because packet 0, the
        // identification header, must be counted.
        if (packetIndex < 2) page = readPage(file, page->next);
    }

    std::string b;
    std::uint64_t pos = 0;
    // Each codec puts a different prefix before the comment list; a wrong prefix returns with
    // hasComment_ still false.
    switch (codec_) {
    case OggCodec::Vorbis:
        if (!packet.read(file, 0, 7, b) || b != std::string("\x03vorbis", 7)) return;
        pos = 7;
        break;
    case OggCodec::Opus:
        if (!packet.read(file, 0, 8, b) || b != "OpusTags") return;
        pos = 8;
        break;
    case OggCodec::Flac:
        // A metadata block: the comment is the first one after STREAMINFO.
        if (!packet.read(file, 0, 4, b) || (bytes::u8(b, 0) & 0x7Fu) != 4) return;
        pos = 4;
        break;
    }
    // The vendor string: a 32-bit little-endian length, then the text.
    std::uint32_t len = 0;
    if (!packet.readLE32(file, pos, len)) return;
    pos += 4;
    // readLE32 succeeded, so pos is at most the packet size and the subtraction cannot wrap; a
    // length past the end stops all comment reading.
    if (len > packet.size() - pos) return;
    // An overlong vendor is skipped, but its length still moves pos on to the entry count.
    if (len <= kMaxFieldBytes && packet.read(file, pos, len, b))
        vendor_ = std::string(vorbis::validUtf8Prefix(text::trim(b)));
    pos += len;
    std::uint32_t count = 0;
    if (!packet.readLE32(file, pos, count)) return;
    pos += 4;
    // Set once the count is read, even when no entry follows.
    hasComment_ = true;
    // Each comment takes at least its 4-byte length, so a hostile count ends at the packet's end.
    for (std::uint32_t i = 0; i < count && packet.readLE32(file, pos, len); ++i) {
        pos += 4;
        // A length past the packet's end stops the loop; entries read so far are kept.
        if (len > packet.size() - pos) break;
        const std::uint64_t textPos = pos;
        pos += len;
        // The name decides whether the comment is wanted; pictures and other large values are
        // passed over without being read.
        if (!packet.read(file, textPos,
                         static_cast<std::size_t>(std::min<std::uint64_t>(len, kNamePrefix)), b))
            break;
        // Leading blanks are dropped before the "=" is looked for; an entry with no "=" in its
        // first 64 bytes is ignored.
        const std::string_view head = text::trim(b);
        const std::size_t eq = head.find('=');
        if (eq == std::string_view::npos) continue;
        std::string name = vorbis::entryName(head);
        // Named entries also go to fields_, where a later duplicate overwrites an earlier one, so
        // Field returns the last value; entries_ keeps every accepted entry in order.
        const bool named = std::find(kNames.begin(), kNames.end(), name) != kNames.end();
        if (!named && !vorbis::isWantedName(name)) continue;
        // A value longer than kMaxFieldBytes is dropped whole; otherwise the entry is read again
        // in full from its start.
        if (len > kMaxFieldBytes || !packet.read(file, textPos, len, b)) continue;
        const std::string_view entry = text::trim(b);
        // The value is what follows the first "=", trimmed and cut to its longest valid UTF-8
        // prefix.
        std::string value(vorbis::validUtf8Prefix(text::trim(entry.substr(entry.find('=') + 1))));
        if (named) fields_[name] = value;
        entries_.emplace_back(std::move(name), std::move(value));
    }
}

bool TOggVorbis::ReadFromFile(const InputFile& file) {
    ResetData();
    fileSize_ = file.size();
    id3v2Size_ = id3v2Size(file);
    // The stream is looked for at the first page after any ID3v2 tag.
    const std::optional<Page> first = readPage(file, id3v2Size_);
    std::string id;
    // The Vorbis identification header, 30 bytes: channels at 11, sample rate at 12, then the
    // maximum, nominal and minimum bit rates.
    if (first && file.readExact(first->dataPos, 30, id) &&
        id.compare(0, 7, std::string("\x01vorbis", 7)) == 0) {
        codec_ = OggCodec::Vorbis;
        channels_ = bytes::u8(id, 11);
        sampleRate_ = bytes::le32(id, 12);
        bitRateMax_ = static_cast<std::int32_t>(bytes::le32(id, 16));
        bitRateNominal_ = static_cast<std::int32_t>(bytes::le32(id, 20));
        bitRateMin_ = static_cast<std::int32_t>(bytes::le32(id, 24));
    } else if (first && file.readExact(first->dataPos, 19, id) &&
               id.compare(0, 8, "OpusHead") == 0) {
        // Opus always decodes at 48 kHz; the rate of the input is only a hint.
        codec_ = OggCodec::Opus;
        // OpusHead: channel count at 9, pre-skip at 10, counted in 48 kHz samples.
        channels_ = bytes::u8(id, 9);
        preSkip_ = bytes::le16(id, 10);
        sampleRate_ = 48000;
    } else if (first && file.readExact(first->dataPos, 51, id) &&
               id.compare(0, 5,
                          "\x7F"
                          "FLAC") == 0 &&
               id.compare(9, 4, "fLaC") == 0) {
        // A 4-byte metadata block header at offset 13 comes before STREAMINFO, so STREAMINFO
        // starts at 17 and 51 bytes cover its 34.
        codec_ = OggCodec::Flac;
        const std::string_view info = std::string_view(id).substr(17);
        // The rate is 20 bits from STREAMINFO byte 10: bytes 0A C4 4x give 0xA000 + 0xC40 + 4 =
        // 44100; channels are the next 3 bits plus 1.
        sampleRate_ =
            bytes::u8(info, 10) << 12 | bytes::u8(info, 11) << 4 | bytes::u8(info, 12) >> 4;
        channels_ = static_cast<std::uint8_t>(((bytes::u8(info, 12) >> 1) & 7u) + 1);
    } else {
        // No codec matched: fileSize_ and id3v2Size_, set above, are cleared again before
        // returning false.
        ResetData();
        return false;
    }
    // The comment walk starts again at the first page, since packet 0 must be counted before
    // packet 1.
    readComments(file, id3v2Size_);

    // The last page's granule position is the number of samples of the stream.
    for (int i = 1; i <= kTailBlocks; ++i) {
        // Block i starts 241*i + 10 bytes before the end: i = 1 reads the last 251 bytes, and each
        // next block ends 10 bytes into the one before.
        const std::uint64_t back = kTailStep * static_cast<std::uint64_t>(i) + 10;
        std::uint64_t at = 0;
        std::size_t len = kTailBlock;
        if (fileSize_ >= back) {
            at = fileSize_ - back;
        } else {
            // The block reaches before the start of the file: search what there is.
            if (back - fileSize_ >= kTailBlock) break;
            len = static_cast<std::size_t>(kTailBlock - (back - fileSize_));
        }
        const std::string block = file.read(at, len);
        bool found = false;
        // p runs down from min(241, size - 4) to 0, so the latest page start in the block is found
        // first; a block under 4 bytes is not searched.
        for (std::size_t p =
                 block.size() < 4 ? 0 : std::min<std::size_t>(kTailStep, block.size() - 4) + 1;
             p-- > 0 && !found;) {
            if (block.compare(p, 4, "OggS") != 0) continue;
            // The header is read straight from the file, so it may run past the block; the first
            // one that reads gives the last page.
            if (const std::optional<Page> last = readPage(file, at + p)) {
                samples_ = last->granule;
                found = true;
            }
        }
        // A block read from offset 0 is the last one there is.
        if (found || at == 0) break;
    }

    // Every byte after the ID3v2 tag counts toward the bit rate, headers included.
    const auto audioBytes = static_cast<double>(fileSize_ - id3v2Size_);
    // Opus granule positions include the pre-skip, which is subtracted. Without a last page, the
    // nominal bit rate gives the duration instead: 4,000,000 bytes at 160,000 bit/s give 200 s.
    if (codec_ == OggCodec::Opus && samples_ > preSkip_)
        duration_ = static_cast<double>(samples_ - preSkip_) / sampleRate_;
    else if (codec_ != OggCodec::Opus && samples_ > 0 && sampleRate_ > 0)
        duration_ = static_cast<double>(samples_) / sampleRate_;
    else if (samples_ <= 0 && bitRateNominal_ > 0)
        duration_ = audioBytes * 8.0 / bitRateNominal_;
    if (duration_ > 0) {
        // Bytes per second divided by 125 is kbit/s: 4,000,000 bytes over 200 s give 20,000 B/s,
        // so 160; a value past the range of int is clamped to its maximum.
        const double kbps = std::nearbyint(audioBytes / duration_ / 125.0);
        bitRate_ = kbps < std::numeric_limits<int>::max() ? static_cast<int>(kbps)
                                                          : std::numeric_limits<int>::max();
    }
    return true;
}

// A path that cannot be opened returns false, with the object already reset.
bool TOggVorbis::ReadFromFile(const std::string& path) {
    ResetData();
    const auto file = InputFile::open(path);
    return file && ReadFromFile(*file);
}

} // namespace velmora
