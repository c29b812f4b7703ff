/*
 * Fills TID3v2's fields from an ID3v2 tag and keeps the texts that the setters store. ReadFromFile
 * resets the object, reads the tag header and walks the frames. The walk loads content only for
 * identifiers found in the frame table. Each known frame's data goes into one slot per table
 * index; comments and links go to a DescribedTextPicker instead. Once the walk ends, the stored
 * data is decoded to UTF-8, with fallback frames used where a main field came out empty.
 */
#include "taglib/id3v2/id3v2.h"

#include "shared/codepage.h"
#include "taglib/id3v1/tag_text.h"
#include "taglib/id3v2/described_text.h"
#include "taglib/id3v2/frame_table.h"
#include "taglib/id3v2/frames.h"

#include <array>
#include <limits>
#include <optional>

namespace velmora {
namespace {

namespace ft = id3frames;

// The first `count` characters of a UTF-8 text.
std::string utf8Prefix(std::string_view s, std::size_t count) {
    // Counts characters by stepping over UTF-8 continuation bytes (10xxxxxx), so a multi-byte
    // character is never cut. A count larger than the text gives the whole text.
    std::size_t i = 0;
    for (std::size_t chars = 0; i < s.size() && chars < count; ++chars) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return std::string(s.substr(0, i));
}

// "(17)Rock" gives "Rock" and "(17)" nothing: leading numeric references are dropped, the
// name is kept (also when it holds parentheses of its own, "((" standing for a plain one).
std::string stripGenreReferences(std::string_view genre) {
    // A second '(' ends the stripping, so "((" keeps its parenthesis. "(17)(20)Rock" loses both
    // references and gives "Rock". A '(' with no ')' after it is kept as it stands.
    while (genre.size() >= 2 && genre[0] == '(' && genre[1] != '(') {
        const auto close = genre.find(')');
        if (close == std::string_view::npos) break;
        genre.remove_prefix(close + 1);
    }
    return std::string(trimControl(genre));
}

} // namespace

// codePage_ and encoding_ are left as they are; only the read state is cleared.
void TID3v2::Reset() {
    exists_ = false;
    version_ = 0;
    size_ = 0;
    for (std::string* s : {&title_, &artist_, &album_, &year_, &genre_, &comment_, &composer_,
                           &encoder_, &copyright_, &language_, &link_, &albumArtist_})
        s->clear();
    track_ = {};
    disc_ = {};
}

void TID3v2::SetTitle(std::string_view utf8) {
    title_ = trimControl(utf8);
}
void TID3v2::SetArtist(std::string_view utf8) {
    artist_ = trimControl(utf8);
}
void TID3v2::SetAlbumArtist(std::string_view utf8) {
    albumArtist_ = trimControl(utf8);
}
void TID3v2::SetAlbum(std::string_view utf8) {
    album_ = trimControl(utf8);
}
void TID3v2::SetComment(std::string_view utf8) {
    comment_ = trimControl(utf8);
}
void TID3v2::SetComposer(std::string_view utf8) {
    composer_ = trimControl(utf8);
}
void TID3v2::SetCopyright(std::string_view utf8) {
    copyright_ = trimControl(utf8);
}
void TID3v2::SetEncoder(std::string_view utf8) {
    encoder_ = trimControl(utf8);
}
void TID3v2::SetGenre(std::string_view utf8) {
    genre_ = trimControl(utf8);
}
void TID3v2::SetLanguage(std::string_view utf8) {
    language_ = trimControl(utf8);
}
void TID3v2::SetLink(std::string_view utf8) {
    link_ = trimControl(utf8);
}
void TID3v2::SetYear(std::string_view utf8) {
    year_ = trimControl(utf8);
}

bool TID3v2::ReadFromFile(const std::string& path, int codePage) {
    auto file = InputFile::open(path);
    if (!file) {
        // The code page is stored and the fields cleared even when the file cannot be opened, so
        // the object reads as empty.
        codePage_ = codePage;
        Reset();
        return false;
    }
    return ReadFromFile(*file, codePage);
}

bool TID3v2::ReadFromFile(const InputFile& file, int codePage) {
    codePage_ = codePage;
    Reset();
    const auto header = readTagHeader(file);
    if (!header) return false;
    // A file without a tag is a successful read with every field empty.
    if (!header->exists) return true;
    exists_ = true;
    version_ = header->version;
    // readTagHeader sets the size to 0 when the tag would run past the end of the file.
    size_ = static_cast<std::uint32_t>(header->size);

    // The data of the last frame of each known identifier (encodings 0 to 3 only); for comments
    // and links the last one without a description wins over the last one with.
    std::array<std::optional<std::string>, ft::kCount> data;
    DescribedTextPicker comment(true, codePage), link(false, codePage);
    // The walk's result is ignored: frames visited before a kMaxFrames cut are still used.
    walkFrames(
        file, *header, [&](const Frame& f) { return ft::indexOf(f.id, header->version) >= 0; },
        [&](Frame&& f) {
            const int index = ft::indexOf(f.id, header->version);
            if (index < 0) return true;
            auto d = frameData(f, *header);
            // Frames with no data, compressed or encrypted frames, and encoding bytes above 3 are
            // skipped. Among the rest, a later frame overwrites an earlier one with the same
            // index, so the last valid one wins.
            if (!d || d->empty() || static_cast<unsigned char>((*d)[0]) > 3) return true;
            if (index == ft::kComment) {
                comment.offer(*d, 0);
            } else if (index == ft::kLink) {
                link.offer(*d, 0);
            } else {
                data[static_cast<std::size_t>(index)] = std::move(*d);
            }
            return true;
        });

    auto text = [&](int index) {
        const auto& d = data[static_cast<std::size_t>(index)];
        if (!d) return std::string();
        // Byte 0 is the encoding; the text follows it.
        return decodeFrameText(static_cast<std::uint8_t>((*d)[0]), std::string_view(*d).substr(1),
                               codePage);
    };
    title_ = text(ft::kTitle);
    if (title_.empty()) title_ = text(ft::kTitleFallback);
    artist_ = text(ft::kArtist);
    if (artist_.empty()) artist_ = text(ft::kArtistFallback);
    album_ = text(ft::kAlbum);
    if (album_.empty()) album_ = text(ft::kAlbumFallback);

    track_ = readPartNumber(text(ft::kTrack));
    disc_ = readPartNumber(text(ft::kDisc));
    albumArtist_ = text(ft::kAlbumArtist);

    year_ = text(ft::kYear);
    // Only the first four characters of the fallback are used, e.g. "2004-05-01" gives "2004".
    if (year_.empty()) year_ = utf8Prefix(text(ft::kYearFallback), 4);

    genre_ = stripGenreReferences(text(ft::kGenre));

    comment_ = comment.text();
    link_ = link.text();
    composer_ = text(ft::kComposer);
    encoder_ = text(ft::kEncoder);
    copyright_ = text(ft::kCopyright);
    language_ = text(ft::kLanguage);
    return true;
}

} // namespace velmora
