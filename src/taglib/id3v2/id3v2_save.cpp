#include "taglib/id3v2/id3v2.h"

#include "shared/codepage.h"
#include "taglib/ferrolux.h"
#include "taglib/id3v1/tag_text.h"
#include "taglib/id3v2/described_text.h"
#include "taglib/id3v2/frame_convert.h"
#include "taglib/id3v2/frame_table.h"
#include "taglib/tag_container.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace velmora {
namespace {

namespace ft = id3frames;

constexpr std::uint64_t kPaddedTagSize = 4096;
constexpr std::uint64_t kMaxTagSize = (1u << 28) - 1 + 10; // what the header's size can state

bool isAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// How one frame's text is written: plain ASCII as encoding 0 (the same bytes in every code
// page), other texts as UTF-16 with a byte-order mark (encoding 1), or in the legacy form
// (encoding 0 holding code-page bytes) when that is chosen, the code page holds the text and the
// frame did not hold Unicode before.
struct TextForm {
    int codePage;
    bool legacy;

    // The encoding byte, `between` (a language), then the text or, for described frames, an
    // empty description and the text.
    std::string encode(std::string_view utf8, std::string_view between = {},
                       bool described = false) const {
        std::optional<std::string> plain;
        if (isAscii(utf8))
            plain = std::string(utf8);
        else if (legacy)
            plain = encodeLegacy(utf8, codePage);
        if (plain)
            return std::string(1, '\0') + std::string(between) +
                   std::string(described ? 1 : 0, '\0') + *plain;
        std::string out = std::string(1, '\x01') + std::string(between);
        if (described) out += std::string("\xFF\xFE\0\0", 4);
        return out + "\xFF\xFE" + utf8ToUtf16(utf8, false);
    }
};

struct SourceTag {
    TagHeader header;
    std::vector<Frame> frames;
};

Result readSourceTag(const InputFile& file, const std::string& path, SourceTag& tag) {
    if (const auto header = readTagHeader(file)) tag.header = *header;
    const bool whole = walkFrames(
        file, tag.header,
        [&](const Frame& f) {
            const int index = ft::indexOf(f.id, tag.header.version);
            return index == ft::kComment || index == ft::kLink ||
                   conversionNeedsContent(f, tag.header);
        },
        [&](Frame&& f) {
            tag.frames.push_back(std::move(f));
            return true;
        });
    if (!whole) return Result::failure(path + ": the ID3v2 tag holds too many frames");
    return Result::success();
}

// Which written fields replace a frame that held Unicode text (encodings 1 to 3).
using UnicodeFields = std::array<bool, ft::kWrittenCount>;

// The old tag's frames that the new tag keeps: all but the written fields. Of comments and links
// only the one the reader shows and those the new one would duplicate are replaced.
Result keptFrames(const SourceTag& tag, const InputFile& file, int codePage,
                  const std::string& path, std::vector<OutFrame>& kept, UnicodeFields& unicode) {
    const std::uint8_t version = tag.header.version;
    DescribedTextPicker comment(true, codePage), link(false, codePage);
    for (std::size_t i = 0; i < tag.frames.size(); ++i) {
        const int index = ft::indexOf(tag.frames[i].id, version);
        if (index != ft::kComment && index != ft::kLink) continue;
        if (const auto data = frameData(tag.frames[i], tag.header))
            (index == ft::kComment ? comment : link).offer(*data, i);
    }
    for (std::size_t i = 0; i < tag.frames.size(); ++i) {
        const Frame& f = tag.frames[i];
        const int index = ft::indexOf(f.id, version);
        if (index >= 0 && index < ft::kWrittenCount) {
            const auto data = frameData(f, tag.header);
            const bool wasUnicode = data && !data->empty() && (*data)[0] >= 1 && (*data)[0] <= 3;
            auto replaced = [&] {
                if (wasUnicode) unicode[static_cast<std::size_t>(index)] = true;
            };
            if (index != ft::kComment && index != ft::kLink) {
                replaced();
                continue;
            }
            const bool isComment = index == ft::kComment;
            if ((isComment ? comment : link).chosen() == i) {
                replaced();
                continue;
            }
            if (data) {
                const auto parsed = parseDescribedText(*data, isComment, codePage);
                if (parsed && parsed->description.empty() &&
                    (!isComment || parsed->language == "eng")) {
                    replaced();
                    continue;
                }
            }
        }
        std::optional<OutFrame> out;
        if (Result r = convertFrameTo23(f, tag.header, file, out); !r)
            return Result::failure(path + ": " + r.error);
        if (out) kept.push_back(std::move(*out));
    }
    return Result::success();
}

bool writeZeros(OutputFile& out, std::uint64_t count) {
    const std::string zeros(64 * 1024, '\0');
    while (count > 0) {
        const std::size_t n = count < zeros.size() ? static_cast<std::size_t>(count) : zeros.size();
        if (!out.write(std::string_view(zeros).substr(0, n))) return false;
        count -= n;
    }
    return true;
}

} // namespace

Result TID3v2::RenderTag(const InputFile& in, const std::string& path, NewTag& tag) {
    const InputFile* file = &in;
    SourceTag source;
    if (Result r = readSourceTag(*file, path, source); !r) return r;
    std::vector<OutFrame> frames;
    UnicodeFields unicode{};
    if (Result r = keptFrames(source, *file, codePage_, path, frames, unicode); !r) return r;

    // The written fields, in table order, after the kept frames: a reader that lets a later frame
    // win then sees these.
    const std::string trackText = partNumberText(track_), discText = partNumberText(disc_);
    const std::string* texts[ft::kWrittenCount] = {
        &title_,    &artist_,  &album_,     &trackText, &year_, &genre_,       &comment_,
        &composer_, &encoder_, &copyright_, &language_, &link_, &albumArtist_, &discText};
    for (int i = 0; i < ft::kWrittenCount; ++i) {
        if (texts[i]->empty()) continue;
        // A save never turns a frame that held Unicode into the legacy form.
        const TextForm form{codePage_, encoding_ == Id3v2TextEncoding::Legacy &&
                                           !unicode[static_cast<std::size_t>(i)]};
        std::string content;
        if (i == ft::kComment) {
            content = form.encode(*texts[i], "eng", true);
        } else if (i == ft::kLink) {
            content = form.encode(*texts[i], {}, true);
        } else {
            content = form.encode(*texts[i]);
        }
        if (content.empty()) continue;
        OutFrame f;
        f.header = frameHeader23(ft::kIds[static_cast<std::size_t>(i)], content.size());
        f.content = std::move(content);
        frames.push_back(std::move(f));
    }

    std::uint64_t framesSize = 10;
    for (const OutFrame& f : frames)
        framesSize += f.totalSize();
    // An old tag of up to 4096 bytes that holds the new frames keeps its size; otherwise the tag
    // is padded to 4096 bytes (or not at all when the frames need more).
    const std::uint64_t oldSize = source.header.exists ? source.header.size : 0;
    const bool fitsOld = source.header.exists && oldSize >= framesSize && oldSize <= kPaddedTagSize;
    const std::uint64_t tagSize = fitsOld ? oldSize : std::max(framesSize, kPaddedTagSize);
    if (tagSize > kMaxTagSize) return Result::failure(path + ": the ID3v2 tag would be too large");

    std::string header = "ID3";
    header += {'\x03', '\0', '\0'};
    const std::uint64_t body = tagSize - 10;
    for (int shift = 21; shift >= 0; shift -= 7)
        header.push_back(static_cast<char>((body >> shift) & 0x7F));

    tag.size = tagSize;
    tag.oldSize = oldSize;
    tag.write = [file, header, frames = std::move(frames), tagSize, framesSize](OutputFile& out) {
        bool ok = out.write(header);
        for (const OutFrame& f : frames) {
            if (!ok) break;
            ok = out.write(f.header) &&
                 (f.fromFile ? out.copyFrom(*file, f.offset, f.size) : out.write(f.content));
        }
        return ok && writeZeros(out, tagSize - framesSize);
    };
    return Result::success();
}

Result TID3v2::SaveToFile(const std::string& path) {
    std::string error;
    auto file = InputFile::open(path, &error);
    if (!file) return Result::failure(path + ": " + error);
    NewTag tag;
    if (Result r = RenderTag(*file, path, tag); !r) return r;
    Result r = rewriteFileAtomically(path, [&](OutputFile& out) {
        const bool ok =
            tag.write(out) && out.copyFrom(*file, tag.oldSize, file->size() - tag.oldSize);
        return ok ? Result::success() : Result::failure(path + ": write error");
    });
    if (r) {
        exists_ = true;
        version_ = 3;
        size_ = static_cast<std::uint32_t>(tag.size);
    }
    return r;
}

Result TID3v2::RemoveFromFile(const std::string& path) {
    std::string error;
    auto file = InputFile::open(path, &error);
    if (!file) return Result::failure(path + ": " + error);
    const auto header = readTagHeader(*file);
    if (!header || !header->exists || header->size == 0) return Result::success();
    Result r = rewriteFileAtomically(path, [&](OutputFile& out) {
        if (!out.copyFrom(*file, header->size, file->size() - header->size))
            return Result::failure(path + ": write error");
        return Result::success();
    });
    if (r) {
        exists_ = false;
        version_ = 0;
        size_ = 0;
    }
    return r;
}

Result saveID3V2ToFile(const std::string& path, const TID3V2Taglib& tag, int codePage,
                       Id3v2TextEncoding encoding) {
    TID3v2 id3(codePage, encoding);
    if (!tag.Valid) return saveID3v2InContainer(path, id3, false);
    const auto track = parsePartNumber(tag.Track);
    if (!track) return Result::failure(path + ": the track \"" + tag.Track + "\" is not a number");
    const auto disc = parsePartNumber(tag.Disc);
    if (!disc) return Result::failure(path + ": the disc \"" + tag.Disc + "\" is not a number");
    id3.SetArtist(tag.Artist);
    id3.SetAlbumArtist(tag.AlbumArtist);
    id3.SetAlbum(tag.Album);
    id3.SetComment(tag.Comment);
    id3.SetComposer(tag.Composer);
    id3.SetCopyright(tag.Copyright);
    id3.SetEncoder(tag.Encoder);
    id3.SetGenre(tag.Genre);
    id3.SetLanguage(tag.Language);
    id3.SetLink(tag.Link);
    id3.SetTrack(*track);
    id3.SetDisc(*disc);
    id3.SetTitle(tag.Title);
    id3.SetYear(tag.Year);
    return saveID3v2InContainer(path, id3, true);
}

} // namespace velmora
