// Which container a file is, as far as the tag writers care: where an ID3v2 or APE tag belongs
// depends on it, and a tag written where the container does not keep one breaks the file.
#pragma once

#include "shared/file_io.h"
#include "shared/result.h"

#include <string>

namespace velmora {

enum class TagContainer {
    Plain,   // MPEG audio, or nothing recognised: tags at the start and the end of the file
    AIFF,    // "FORM" ... "AIFF"/"AIFC": ID3v2 in an "ID3 " chunk
    DSF,     // "DSD ": ID3v2 where the metadata pointer says
    WavPack, // "wvpk": an APE tag at the end
    Monkey,  // "MAC ": an APE tag at the end; an ID3v2 tag in front is tolerated
    Other,   // FLAC, Ogg, RIFF, MP4, ASF, TwinVQ, another IFF, or one of the above behind an ID3v2
             // tag: keeps its tags its own way
};

struct ContainerKind {
    TagContainer kind = TagContainer::Plain;
    std::string name; // for messages: "AIFF", "FLAC", ...
};

// Looks at the first bytes (behind a leading ID3v2 tag, if any).
ContainerKind sniffContainer(const InputFile& file);

// Whether the kind keeps its ID3v2 tag in front of the file and its APE and ID3v1 tags at the end,
// as the plain writers put them.
inline bool keepsTagsAtEnds(TagContainer kind) {
    return kind == TagContainer::Plain || kind == TagContainer::Monkey;
}

class TID3v2;

// Writes (`write` true) or removes the ID3v2 tag where the file's container keeps it: in front of
// a plain file, in the "ID3 " chunk of an AIFF file, at the metadata pointer of a DSF file. Any
// other container is refused unchanged (a removal from one there is nothing to remove from
// succeeds); a leading tag is still removed from it.
Result saveID3v2InContainer(const std::string& path, TID3v2& tag, bool write);
// Refuses, unchanged, a file whose container keeps no APE tag at its end.
Result checkAPEContainer(const std::string& path);

} // namespace velmora
