// The structure of an ID3v2 tag: its header, a walk over its frames, the data of one frame and
// the texts inside frames.
#pragma once

#include "shared/file_io.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

struct TagHeader {
    bool exists = false;      // the file starts with "ID3"
    std::uint8_t version = 0; // major version byte
    std::uint8_t revision = 0;
    std::uint8_t flags = 0;
    std::uint64_t size = 0; // whole tag (header, body, footer); 0 when past the file end

    bool hasFooter() const { return (flags & 0x10) != 0; }
    // Whether frames of this tag can be read at all.
    bool readable() const;
};

// Reads the 10 header bytes; nothing when the file has fewer than 10 bytes.
std::optional<TagHeader> readTagHeader(const InputFile& file);

struct Frame {
    std::string id;           // 3 (version 2.2) or 4 characters
    std::uint8_t status = 0;  // first flag byte (0 for version 2.2)
    std::uint8_t format = 0;  // second flag byte
    std::uint64_t offset = 0; // where the stored content starts in the file
    std::uint64_t size = 0;   // stored content size as the header states it
    bool direct = false;      // the stored content lies unchanged at `offset`
    bool complete = true;     // the whole content lies inside the tag
    bool loaded = false;      // `content` holds the stored content
    std::string content;
};

// More frames than any real tag holds; a walk stops there so that a hostile tag of millions of
// tiny frames costs little.
inline constexpr std::size_t kMaxFrames = 100000;

// Walks the frames of a tag. `want` decides whether a frame's stored content is loaded (contents
// larger than kMaxFieldBytes never are); `visit` receives each frame. Returns false when the walk
// was cut short, by `visit` returning false or by the kMaxFrames limit.
bool walkFrames(const InputFile& file, const TagHeader& header,
                const std::function<bool(const Frame&)>& want,
                const std::function<bool(Frame&&)>& visit);

// The frame's data with the per-frame transformations undone (grouping byte, data length
// indicator, unsynchronisation); nothing for compressed or encrypted frames or unloaded content.
std::optional<std::string> frameData(const Frame& frame, const TagHeader& header);

// Splits at the first terminator of the encoding (two aligned zero bytes for UTF-16, else one);
// the second part starts after the terminator. Without a terminator the rest is empty.
std::pair<std::string_view, std::string_view> splitTerminated(std::uint8_t encoding,
                                                              std::string_view bytes);

// Text of the given encoding (0 legacy code page, 1 UTF-16 with byte-order mark, 2 UTF-16BE,
// 3 UTF-8) as UTF-8, up to its terminator, with characters at or below the space trimmed.
std::string decodeFrameText(std::uint8_t encoding, std::string_view bytes, int codePage);

// Frame identifier characters: A-Z and 0-9.
bool validFrameId(std::string_view id);

} // namespace velmora
