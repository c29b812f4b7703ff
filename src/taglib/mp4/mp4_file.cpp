/*
 * Reads an MP4 file's stream facts and its iTunes-style text items. ReadFromFile walks the
 * children of the top-level `moov`: `mvhd` gives the movie clock, the first `trak` with a sound
 * handler gives the stream, and the first `udta` leads through `meta` to `ilst`. A sound track
 * takes its own clock from `mdia/mdhd` and its codec, rate and channels from the first sample
 * entry of `stsd`, which an `esds` or `alac` child then overrides. Items fill `Tag` through
 * readTags. Duration prefers the track clock, and the bit rate falls back to the `mdat` bytes over
 * the duration.
 */
#include "taglib/mp4/mp4_file.h"

#include "shared/bytes.h"
#include "shared/codepage.h"
#include "taglib/id3v1/id3v1.h"
#include "taglib/mp4/mp4_atoms.h"

#include <algorithm>
#include <cstring>

namespace velmora {
namespace {

using mp4::Atom;

// Larger header atoms than any real file has (sample descriptions, handler names).
constexpr std::size_t kMaxHeaderAtom = 64 * 1024;
// Text items larger than this are not read (no real title or comment is).
constexpr std::size_t kMaxItemBytes = 1u << 20;

// Joins two big-endian 32-bit halves; callers first check that 8 bytes exist at `at`.
std::uint64_t be64(std::string_view b, std::size_t at) {
    return static_cast<std::uint64_t>(bytes::be32(b, at)) << 32 | bytes::be32(b, at + 4);
}

bool readContent(const InputFile& file, const Atom& a, std::string& out,
                 std::size_t limit = kMaxHeaderAtom) {
    // Only the first `limit` bytes of the content are read, so a huge atom costs at most 64 KiB;
    // callers then check the size of what came back before reading fixed offsets.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(a.contentSize(), limit));
    return file.readExact(a.content(), n, out);
}

// Time scale and duration of an `mvhd` or `mdhd` atom (the same layout up to there).
bool timeOf(const std::string& c, std::uint32_t& scale, std::uint64_t& duration) {
    // Byte 0 is the version. Version 1 has 64-bit creation and modification times, which puts the
    // scale at 20 and a 64-bit duration at 24. Version 0 has 32-bit times, so the scale is at 12
    // and the duration at 16. A zero scale returns false, but what was read is still left in the
    // outputs.
    if (c.size() < 4) return false;
    if (c[0] == 1) {
        if (c.size() < 32) return false;
        scale = bytes::be32(c, 20);
        duration = be64(c, 24);
    } else {
        if (c.size() < 20) return false;
        scale = bytes::be32(c, 12);
        duration = bytes::be32(c, 16);
    }
    return scale != 0;
}

// Length of an MPEG-4 descriptor (1 to 4 bytes of 7 bits each).
bool descriptorLength(std::string_view d, std::size_t& at, std::uint32_t& length) {
    // Each byte adds its low 7 bits, and a set top bit means another byte follows; the loop stops
    // after 4 bytes regardless. Example: 0x80 0x80 0x80 0x22 gives 34. Running out of data returns
    // false, and `at` ends just past the length.
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= d.size()) return false;
        const auto b = static_cast<std::uint8_t>(d[at++]);
        length = length << 7 | (b & 0x7Fu);
        if (!(b & 0x80u)) return true;
    }
    return true;
}

// What an `esds` atom tells: the average bit rate (bit/s) of the decoder configuration, and the
// rate and channels of the AAC configuration inside it (0 where absent). The sample entry's own
// fields say 2 channels and the base rate whatever the stream holds.
struct EsdsFacts {
    // Zero in any field means it was not found.
    std::uint32_t bitRate = 0, rate = 0, channels = 0;
};

// Reads `count` bits, most significant first.
struct BitReader {
    std::string_view d;
    // Absolute bit position from the start of `d`; it stops advancing once a read runs out of
    // data.
    std::size_t bit = 0;
    // Turns false once a read passes the end; that read and every later one return 0.
    bool ok = true;
    std::uint32_t take(int count) {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (bit / 8 >= d.size()) {
                ok = false;
                return 0;
            }
            v = v << 1 | ((static_cast<std::uint8_t>(d[bit / 8]) >> (7 - bit % 8)) & 1u);
            ++bit;
        }
        return v;
    }
};

// Parses the AudioSpecificConfig: a 5-bit object type (31 escapes to 6 more bits), a 4-bit
// frequency index (15 means an explicit 24-bit rate follows), then a 4-bit channel configuration.
// Example: bytes 0x12 0x10 give type 2, index 4, which is 44100, and configuration 2, which is 2
// channels. Configuration 7 means 8 channels; 8 and above give 0.
void audioSpecificConfig(std::string_view asc, EsdsFacts& facts) {
    // The standard sampling frequency index table; indexes 13 and 14 fall through to 0.
    static constexpr std::uint32_t kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                 22050, 16000, 12000, 11025, 8000,  7350};
    BitReader r{asc};
    if (r.take(5) == 31) r.take(6); // object type, escaped
    const std::uint32_t index = r.take(4);
    const std::uint32_t rate = index == 15 ? r.take(24) : index < 13 ? kRates[index] : 0;
    const std::uint32_t config = r.take(4);
    // Nothing is stored unless every bit was present.
    if (!r.ok) return;
    facts.rate = rate;
    facts.channels = config == 7 ? 8 : config <= 6 ? config : 0;
}

EsdsFacts readEsds(std::string_view c) {
    EsdsFacts facts;
    std::size_t at = 4; // version and flags
    std::uint32_t length = 0;
    // Tag 0x03 is the ES descriptor. Its length is read but not used as a bound; each step checks
    // `c.size()` instead, and an early return keeps whatever was already found.
    if (at >= c.size() || c[at++] != 0x03 || !descriptorLength(c, at, length)) return facts;
    if (at + 3 > c.size()) return facts;
    // After the 2-byte ES id comes the flags byte: 0x80 adds a 2-byte dependency id, 0x40 a URL
    // preceded by its length byte, and 0x20 a 2-byte OCR id.
    const auto flags = static_cast<std::uint8_t>(c[at + 2]);
    at += 3;
    if (flags & 0x80u) at += 2;
    if (flags & 0x40u) {
        if (at >= c.size()) return facts;
        at += 1 + static_cast<std::uint8_t>(c[at]);
    }
    if (flags & 0x20u) at += 2;
    // Tag 0x04 is the decoder configuration: object type (1), stream type (1), buffer size (3),
    // maximum bit rate (4), then the average bit rate at offset 9, 13 bytes in all.
    if (at >= c.size() || c[at++] != 0x04 || !descriptorLength(c, at, length)) return facts;
    if (at + 13 > c.size()) return facts;
    facts.bitRate = bytes::be32(c, at + 9);
    at += 13;
    // Tag 0x05 holds the AudioSpecificConfig, cut to its stated length or to what is left of the
    // atom.
    if (at < c.size() && c[at++] == 0x05 && descriptorLength(c, at, length) && at < c.size())
        audioSpecificConfig(c.substr(at, std::min<std::size_t>(length, c.size() - at)), facts);
    return facts;
}

struct SoundTrack {
    // Scale and duration come from `mdhd`; the other fields come from `stsd`. Zero means unknown.
    std::uint32_t scale = 0;
    std::uint64_t duration = 0;
    std::uint32_t rate = 0, channels = 0, bitRate = 0;
    std::string codec;
};

bool isSoundTrack(const InputFile& file, const Atom& mdia) {
    const auto hdlr = mp4::findChild(file, mdia, "hdlr");
    std::string c;
    // The `hdlr` content is version and flags (4), pre-defined (4), then the handler type at 8, so
    // only 16 bytes are read.
    return hdlr && readContent(file, *hdlr, c, 16) && c.size() >= 12 &&
           c.compare(8, 4, "soun") == 0;
}

void readSampleEntry(const InputFile& file, const Atom& stsd, SoundTrack& t) {
    // version and flags, entry count, then the first entry
    const auto entries = mp4::readAtoms(file, stsd.content() + 8, stsd.end());
    if (entries.empty()) return;
    const Atom& e = entries.front();
    t.codec = e.type;
    std::string c;
    // The sample entry holds 6 reserved bytes and a 2-byte reference index, then a version at 8,
    // channels at 16, and the rate as 16.16 fixed point at 24. The shift keeps the integer part,
    // so 0xAC440000 gives 44100. Children follow after 28 bytes, or after 44 or 64 for versions 1
    // and 2.
    if (!readContent(file, e, c) || c.size() < 28) return;
    const std::uint16_t version = bytes::be16(c, 8);
    t.channels = bytes::be16(c, 16);
    t.rate = bytes::be32(c, 24) >> 16;
    const std::uint64_t childrenAt = version == 1 ? 44 : version == 2 ? 64 : 28;
    if (version == 2 && c.size() >= 48) {
        // QuickTime sound description version 2: a 64-bit float rate and a 32-bit count
        const std::uint64_t bits = be64(c, 32);
        double rate = 0;
        static_assert(sizeof(rate) == sizeof(bits));
        std::memcpy(&rate, &bits, sizeof(rate));
        // The range check also rejects NaN, because NaN fails both comparisons.
        if (rate > 0 && rate < 1e7) t.rate = static_cast<std::uint32_t>(rate);
        t.channels = bytes::be32(c, 40);
    }
    // An entry with no room past its fixed fields has no children to read.
    if (childrenAt >= e.contentSize()) return;
    for (const Atom& child : mp4::readAtoms(file, e.content() + childrenAt, e.end())) {
        std::string d;
        // The `esds` rate and channels replace the entry's only where nonzero, while its bit rate
        // is always taken, even when it is 0.
        if (child.type == "esds" && readContent(file, child, d)) {
            const EsdsFacts facts = readEsds(d);
            t.bitRate = facts.bitRate;
            if (facts.channels) t.channels = facts.channels;
            if (facts.rate) t.rate = facts.rate;
        } else if (child.type == "alac" && readContent(file, child, d) && d.size() >= 28) {
            // version and flags, then the decoder's own configuration; its average bit rate is
            // often the uncompressed one, so the media data's rate is taken instead
            t.channels = static_cast<std::uint8_t>(d[13]);
            t.rate = bytes::be32(d, 24);
        }
    }
}

std::optional<SoundTrack> readSoundTrack(const InputFile& file, const Atom& trak) {
    const auto mdia = mp4::findChild(file, trak, "mdia");
    // A track that is not sound gives nullopt. A sound track is returned even when `mdhd` or
    // `stsd` is missing, with those fields left at 0.
    if (!mdia || !isSoundTrack(file, *mdia)) return std::nullopt;
    SoundTrack t;
    std::string c;
    if (const auto mdhd = mp4::findChild(file, *mdia, "mdhd"); mdhd && readContent(file, *mdhd, c))
        timeOf(c, t.scale, t.duration);
    if (const auto minf = mp4::findChild(file, *mdia, "minf"))
        if (const auto stbl = mp4::findChild(file, *minf, "stbl"))
            if (const auto stsd = mp4::findChild(file, *stbl, "stsd"))
                readSampleEntry(file, *stsd, t);
    return t;
}

// The payload of an item's first `data` atom and its type code.
bool itemData(const InputFile& file, const Atom& item, std::string& payload, std::uint32_t& type) {
    const auto data = mp4::findChild(file, item, "data");
    // The `data` content is a version byte with a 24-bit type, 4 bytes of locale, then the
    // payload. An item whose payload is over kMaxItemBytes is skipped whole, not cut. Only the
    // first `data` child counts.
    if (!data || data->contentSize() < 8 || data->contentSize() - 8 > kMaxItemBytes) return false;
    std::string c;
    if (!file.readExact(data->content(), static_cast<std::size_t>(data->contentSize()), c))
        return false;
    type = bytes::be32(c, 0) & 0xFFFFFFu;
    payload = c.substr(8);
    return true;
}

std::string itemText(std::string_view payload, std::uint32_t type) {
    // Type 2 is UTF-16. Every other type is taken as UTF-8 and dropped to empty when invalid, with
    // trailing spaces and control bytes (0x20 and below) trimmed.
    if (type == 2) return utf16ToUtf8(payload, true);
    std::string text(payload);
    if (!isValidUtf8(text)) return {};
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.pop_back();
    return text;
}

void readTags(const InputFile& file, const Atom& ilst, TMP4Taglib& tag) {
    namespace k = mp4items;
    // Marked valid as soon as an `ilst` exists, even an empty one.
    tag.Valid = true;
    std::string genreNumber;
    for (const Atom& item : mp4::readAtoms(file, ilst.content(), ilst.end())) {
        std::string payload;
        std::uint32_t type = 0;
        if (!itemData(file, item, payload, type)) continue;
        const std::string& t = item.type;
        if (t == k::kTrack || t == k::kDisc) {
            if (payload.size() < 4) continue;
            // The `trkn`/`disk` payload is 2 reserved bytes, the number at 2, and the total at 4.
            // A 4- or 5-byte payload gives a total of 0, and a later item overwrites an earlier
            // one.
            const std::uint16_t total = payload.size() >= 6 ? bytes::be16(payload, 4) : 0;
            (t == k::kTrack ? tag.Track : tag.Disc) =
                numberPairText(bytes::be16(payload, 2), total);
        } else if (t == k::kGenreNumber) {
            if (payload.size() >= 2) {
                const int n = bytes::be16(payload, 0);
                // The `gnre` value is a 1-based ID3v1 genre index, and 0 is ignored.
                if (n >= 1) genreNumber = std::string(id3v1GenreName(n - 1));
            }
        } else {
            std::string* field = t == k::kTitle         ? &tag.Title
                                 : t == k::kArtist      ? &tag.Artist
                                 : t == k::kAlbum       ? &tag.Album
                                 : t == k::kAlbumArtist ? &tag.AlbumArtist
                                 : t == k::kYear        ? &tag.Year
                                 : t == k::kGenre       ? &tag.Genre
                                 : t == k::kComment     ? &tag.Comment
                                 : t == k::kComposer    ? &tag.Composer
                                                        : nullptr;
            // Only an empty field is filled, so the first item of a type with non-empty text wins.
            if (field && field->empty()) *field = itemText(payload, type);
        }
    }
    // A text genre wins over `gnre` wherever each stands in the list.
    if (tag.Genre.empty()) tag.Genre = genreNumber;
}

} // namespace

std::string numberPairText(unsigned number, unsigned total) {
    // Examples: (3, 0) gives "3", (3, 12) gives "3/12", (0, 12) gives "0/12", and (0, 0) gives "".
    if (number == 0 && total == 0) return {};
    std::string out = std::to_string(number);
    if (total != 0) out += "/" + std::to_string(total);
    return out;
}

bool TMP4File::ReadFromFile(const InputFile& file) {
    *this = TMP4File();
    // The reset keeps nothing from an earlier read. A file under 8 bytes is a success with Valid
    // false only when all of it can be read.
    if (file.size() < 8) return file.size() == file.read(0, 8).size();
    const auto moov = mp4::findPath(file, 0, file.size(), {"moov"});
    // A file without `moov` is not an error; it just reads as invalid.
    if (!moov) return true;

    std::uint32_t movieScale = 0;
    std::uint64_t movieDuration = 0;
    std::optional<SoundTrack> sound;
    std::optional<Atom> udta;
    // Each `mvhd` overwrites the movie clock, while only the first sound `trak` and the first
    // `udta` are kept.
    for (const Atom& a : mp4::readAtoms(file, moov->content(), moov->end())) {
        if (a.type == "mvhd") {
            std::string c;
            if (readContent(file, a, c)) timeOf(c, movieScale, movieDuration);
        } else if (a.type == "trak" && !sound) {
            sound = readSoundTrack(file, a);
        } else if (a.type == "udta" && !udta) {
            udta = a;
        }
    }
    if (udta)
        if (const auto meta = mp4::findChild(file, *udta, "meta"))
            for (const Atom& a :
                 mp4::readAtoms(file, mp4::metaChildrenOffset(file, *meta), meta->end()))
                if (a.type == "ilst") {
                    readTags(file, a, Tag);
                    break;
                }
    // Tags are kept even without a sound track, though Valid then stays false.
    if (!sound) return true;

    Valid = true;
    Codec = sound->codec;
    SampleRate = sound->rate;
    Channels = sound->channels;
    // Example: a scale of 44100 and a duration of 441000 give 10 s. When the track clock is
    // missing, the movie clock is used.
    if (sound->scale && sound->duration)
        Duration = static_cast<double>(sound->duration) / sound->scale;
    else if (movieScale)
        Duration = static_cast<double>(movieDuration) / movieScale;
    if (sound->bitRate) {
        // Converts bit/s to kbit/s, so 128000 gives 128.0.
        BitRate = sound->bitRate / 1000.0;
    } else if (Duration > 0) {
        // No stated rate: the media data over the length.
        std::uint64_t media = 0;
        // Only top-level `mdat` atoms are summed. Example: 1,280,000 bytes over 80 s gives 128
        // kbit/s; a zero duration leaves the bit rate at 0.
        for (const Atom& a : mp4::readAtoms(file, 0, file.size()))
            if (a.type == "mdat") media += a.contentSize();
        BitRate = static_cast<double>(media) * 8.0 / Duration / 1000.0;
    }
    return true;
}

} // namespace velmora
