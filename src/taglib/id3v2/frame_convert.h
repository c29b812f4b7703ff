// Turns a frame of a version 2.2, 2.3 or 2.4 tag into its version 2.3 form, so that a rewritten
// tag keeps the frames it does not manage itself.
#pragma once

#include "shared/file_io.h"
#include "shared/result.h"
#include "taglib/id3v2/frames.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// A frame of the tag being written: header plus content, the content either in memory or a
// range of the original file copied as it stands.
struct OutFrame {
    std::string header;
    std::string content;
    bool fromFile = false;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    std::uint64_t totalSize() const { return header.size() + (fromFile ? size : content.size()); }
};

std::string frameHeader23(std::string_view id, std::uint64_t size, std::uint8_t status = 0,
                          std::uint8_t format = 0);

// Whether the frame's content is needed in memory to convert it (the walk then loads it).
bool conversionNeedsContent(const Frame& frame, const TagHeader& header);

// The version 2.3 form of a kept frame. Success with nothing means the frame is dropped (unknown
// version 2.2 frames, broken or truncated frames, frames marked to be discarded when the tag
// changes, compressed or encrypted version 2.4 frames); a failure means it cannot be kept.
Result convertFrameTo23(const Frame& frame, const TagHeader& header, const InputFile& file,
                        std::optional<OutFrame>& out);

// The version 2.3 identifier of a version 2.2 frame, empty when there is none.
std::string_view id22To23(std::string_view id);

} // namespace velmora
