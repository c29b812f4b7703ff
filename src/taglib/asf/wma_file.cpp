/*
 * Reads an ASF file's header objects into a TWMAfile. readObjects walks the objects inside the
 * Header Object, taking stream facts from the File and Stream Properties objects and texts from
 * the two description objects, with applyDescriptor mapping extended descriptors to fields by
 * name. ReadFromFile then derives the length, bit rate and validity and trims every text. When the
 * result is not a plausible audio file, it clears everything but the file size. The setters only
 * trim their input, and WriteTagToFile in the writer saves the texts back.
 */
#include "wma_file.h"
#include "taglib/channel_text.h"

#include "asf_object.h"
#include "shared/ascii.h"
#include "shared/bytes.h"

#include <algorithm>
#include <charconv>

namespace velmora {

namespace {

std::string upperAscii(std::string_view text) {
    return text::asciiUpper(text);
}

// A whole decimal integer (optional sign) written back without leading zeros; "0" otherwise.
std::string normalizeTrack(const std::string& text) {
    std::string_view digits = text;
    // from_chars does not accept a '+' sign, so it is dropped by hand, while '-' is parsed. For
    // example, "007" gives "7" and "-3" gives "-3", while "", "7a" or a value too large for int
    // gives "0".
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return "0";
    return std::to_string(value);
}

} // namespace

// Assigning a default-constructed object puts every field back to its initializer, so fields added
// later are reset without a change here.
void TWMAfile::ResetData() {
    *this = TWMAfile();
}

std::string TWMAfile::ChannelMode() const {
    // Passing true reports three or more channels as "Multichannel" rather than "Unknown".
    return channelText(channels_, true);
}

void TWMAfile::applyDescriptor(const std::string& name, std::uint16_t type,
                               const std::string& value) {
    // Names are trimmed and upper-cased, so "wm/Title " and "WM/TITLE" pick the same field; the
    // writer's isReplacedName matches names by the same rule.
    const std::string key = upperAscii(asf::trimBlanks(name));
    // For types 2 and 3 with at least four value bytes, the first four bytes are read as a
    // little-endian number. Any other type under this name falls through to the text path below.
    if (key == "WM/TRACKNUMBER" && (type == 3 || type == 2) && value.size() >= 4) {
        trackNumber_ = std::to_string(bytes::le32(value, 0)); // often stored as a number
        return;
    }
    // Only type 0 values are decoded as text, and other types and unknown names change nothing. A
    // later descriptor of the same name, or one read after the Content Description Object,
    // overwrites the earlier text, even with an empty one.
    if (type != 0) return;
    std::string text = asf::decodeText(value);
    std::string* target = nullptr;
    if (key == "WM/TITLE")
        target = &title_;
    else if (key == "WM/AUTHOR")
        target = &artist_;
    else if (key == "WM/ALBUMTITLE")
        target = &album_;
    else if (key == "WM/ALBUMARTIST")
        target = &albumArtist_;
    else if (key == "WM/PARTOFSET")
        target = &disc_;
    else if (key == "WM/TRACK")
        target = &track_;
    else if (key == "WM/YEAR")
        target = &year_;
    else if (key == "WM/GENRE")
        target = &genre_;
    else if (key == "WM/DESCRIPTION")
        target = &comment_;
    else if (key == "WM/URL")
        target = &url_;
    else if (key == "WM/USERWEBURL")
        target = &userWebUrl_;
    else if (key == "WM/LYRICS")
        target = &lyrics_;
    else if (key == "WM/ENCODEDBY")
        target = &encodedBy_;
    else if (key == "WMFSDKVERSION")
        target = &sdkVersion_;
    else if (key == "WM/TRACKNUMBER")
        target = &trackNumber_;
    if (target) *target = std::move(text);
}

void TWMAfile::readObjects(const InputFile& file) {
    std::string prefix;
    if (!file.readExact(0, asf::kHeaderObjectPrefix, prefix))
        throw asf::FormatError("header object cut short");
    // Prefix bytes 16-23 hold the whole Header Object size, which serves as its end offset because
    // the object starts at 0. Bytes 24-27 hold the object count.
    const std::uint64_t headerEnd = bytes::le64(prefix, 16);
    const std::uint32_t count = bytes::le32(prefix, 24);
    if (headerEnd < asf::kHeaderObjectPrefix || headerEnd > file.size())
        throw asf::FormatError("header object size out of range");

    std::uint64_t pos = asf::kHeaderObjectPrefix;
    // The walk stops after the declared count or when fewer than 24 bytes remain. The size check
    // below keeps pos at or below headerEnd, so the subtraction cannot wrap.
    for (std::uint32_t i = 0; i < count && headerEnd - pos >= asf::kObjectHeaderSize; ++i) {
        std::string head;
        if (!file.readExact(pos, asf::kObjectHeaderSize, head))
            throw asf::FormatError("unexpected end of file");
        const std::string_view id(head.data(), 16);
        const std::uint64_t size = bytes::le64(head, 16);
        if (size < asf::kObjectHeaderSize || size > headerEnd - pos)
            throw asf::FormatError("header object entry size out of range");
        // The cursor is bounded to this object's body, so field lengths cannot carry reads into
        // the next object.
        asf::Cursor in(file, pos + asf::kObjectHeaderSize, pos + size);

        if (asf::isGuid(id, asf::kFilePropertiesObject)) {
            // Objects too short for the field (damaged or of another kind) are passed over.
            if (size >= 104) {
                // Skipping 40 body bytes lands at object offset 64, the play duration. The send
                // duration, preroll (80), flags (88), packet sizes and the maximum bit rate at
                // 100-103 follow, which is why 104 bytes are required.
                in.skip(64 - asf::kObjectHeaderSize);
                playDuration_ = static_cast<std::uint64_t>(in.u32()) |
                                static_cast<std::uint64_t>(in.u32()) << 32;
                in.skip(8); // send duration
                preroll_ = static_cast<std::uint64_t>(in.u32()) |
                           static_cast<std::uint64_t>(in.u32()) << 32;
                broadcast_ = (in.u32() & 1) != 0;
                in.skip(8); // packet sizes
                maxBitRate_ = in.u32();
            }
        } else if (asf::isGuid(id, asf::kStreamPropertiesObject)) {
            // The first audio stream counts, whatever its codec (WMA 1 and 2, 9 Pro, Lossless
            // all carry the same wave format fields); other streams (pictures, data) do not.
            if (size >= 90 && !audioStream_) {
                // The body opens with the stream type GUID. Skipping 40 more bytes then reaches
                // object offset 80, where channels (2 bytes), sample rate (4) and average bytes
                // per second (4) end at 90.
                const std::string type = in.bytes(16);
                if (asf::isGuid(type, asf::kAudioMedia)) {
                    audioStream_ = true;
                    in.skip(80 - asf::kObjectHeaderSize - 16);
                    channels_ = in.u16();
                    sampleRate_ = in.u32();
                    bytesPerSecond_ = in.u32();
                }
            }
        } else if (asf::isGuid(id, asf::kContentDescriptionObject)) {
            std::uint16_t lengths[5];
            for (auto& l : lengths)
                l = in.u16();
            title_ = asf::decodeText(in.bytes(lengths[0]));
            artist_ = asf::decodeText(in.bytes(lengths[1]));
            copyright_ = asf::decodeText(in.bytes(lengths[2]));
            comment_ = asf::decodeText(in.bytes(lengths[3]));
            in.skip(lengths[4]);
        } else if (asf::isGuid(id, asf::kExtendedContentDescriptionObject)) {
            const std::uint16_t descriptors = in.u16();
            for (std::uint16_t d = 0; d < descriptors; ++d) {
                // Each descriptor is a name length and name, then a 16-bit type, then a value
                // length and value.
                const std::string name = asf::decodeText(in.bytes(in.u16()));
                const std::uint16_t type = in.u16();
                const std::string value = in.bytes(in.u16());
                applyDescriptor(name, type, value);
            }
        }
        // Advancing by the declared size rather than the cursor position also passes over any
        // bytes a branch did not read.
        pos += size;
    }
}

bool TWMAfile::ReadFromFile(const InputFile& file) {
    ResetData();
    fileSize_ = file.size();
    // A file that does not start with the Header Object GUID returns true, with valid_ false and
    // only the file size set.
    if (!asf::isGuid(file.read(0, 16), asf::kHeaderObject)) return true;
    try {
        readObjects(file);
    } catch (const asf::FormatError&) {
        const std::uint64_t size = fileSize_;
        ResetData();
        fileSize_ = size;
        return false;
    }

    // The play duration counts the preroll, which is not heard; without one (a broadcast or an
    // unfinished file) the length is estimated from the file size.
    const double played =
        static_cast<double>(playDuration_) / 1e7 - static_cast<double>(preroll_) / 1000;
    // For example, a play duration of 2,000,000,000 (200 s) with a preroll of 3000 ms gives 197 s.
    // In the fallback, 4,000,000 bytes at a maximum of 128,000 bit/s estimate 250 s.
    if (!broadcast_ && played > 0)
        duration_ = played;
    else if (maxBitRate_ > 0)
        duration_ = static_cast<double>(fileSize_) * 8 / maxBitRate_;
    // A stream outside these ranges, or a missing length, clears everything but the file size, yet
    // the read still reports true.
    valid_ = audioStream_ && channels_ >= 1 && channels_ <= 8 && sampleRate_ >= 8000 &&
             sampleRate_ <= 192000 && bytesPerSecond_ > 0 && bytesPerSecond_ < 10'000'000 &&
             duration_ > 0;
    if (!valid_) {
        const std::uint64_t size = fileSize_;
        ResetData();
        fileSize_ = size;
        return true;
    }
    // Average bytes per second become kbit/s, truncated: 16,000 bytes/s give 128.
    bitRate_ = bytesPerSecond_ * 8 / 1000;
    // Every text loses blanks at both ends, whichever object it came from.
    for (auto* text :
         {&title_, &artist_, &copyright_, &comment_, &album_, &year_, &genre_, &url_, &userWebUrl_,
          &lyrics_, &encodedBy_, &sdkVersion_, &trackNumber_, &albumArtist_, &disc_})
        *text = asf::trimBlanks(*text);
    // The track becomes a plain decimal: " 07 " gives "7", and an absent track gives "0".
    track_ = normalizeTrack(asf::trimBlanks(track_));
    return true;
}

bool TWMAfile::ReadFromFile(const std::string& path) {
    // Resetting before the open means a file that cannot be opened leaves the defaults and returns
    // false.
    ResetData();
    const auto file = InputFile::open(path);
    if (!file) return false;
    return ReadFromFile(*file);
}

TWMATaglib TWMAfile::Tag() const {
    TWMATaglib tag;
    tag.Valid = valid_;
    // An invalid file yields a default tag with Valid false and no texts copied.
    if (!valid_) return tag;
    tag.Album = album_;
    tag.AlbumArtist = albumArtist_;
    tag.Disc = disc_;
    tag.Artist = artist_;
    tag.Comment = comment_;
    tag.Copyright = copyright_;
    tag.EncodedBy = encodedBy_;
    tag.Genre = genre_;
    tag.Title = title_;
    tag.Track = track_;
    tag.URL = url_;
    tag.Lyrics = lyrics_;
    tag.Year = year_;
    return tag;
}

void TWMAfile::SetTitle(std::string_view v) {
    // Only trailing blanks are removed here; leading ones are kept.
    title_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetArtist(std::string_view v) {
    artist_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetCopyright(std::string_view v) {
    copyright_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetComment(std::string_view v) {
    comment_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetAlbum(std::string_view v) {
    album_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetAlbumArtist(std::string_view v) {
    albumArtist_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetDisc(std::string_view v) {
    disc_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetYear(std::string_view v) {
    year_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetGenre(std::string_view v) {
    genre_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetTrack(std::string_view v) {
    track_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetURL(std::string_view v) {
    url_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetLyrics(std::string_view v) {
    lyrics_ = asf::trimTrailingBlanks(v);
}
void TWMAfile::SetEncodedBy(std::string_view v) {
    encodedBy_ = asf::trimTrailingBlanks(v);
}

} // namespace velmora
