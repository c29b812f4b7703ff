/*
 * Reads a DSF file's leading chunks to get its stream facts and the offset of its ID3v2 tag, and
 * rewrites the file's tail to replace, add or remove that tag. locate walks the DSD, fmt and data
 * chunks in that order and returns a DSFLayout; both ReadFromFile and saveDSFTag start from it. A
 * layout is usable only when valid is set, and any failed check leaves it unset.
 */
#include "taglib/dsf/dsf_file.h"

#include "shared/bytes.h"
#include "taglib/id3v2/id3v2.h"

namespace velmora {
namespace {

// The DSD chunk must declare exactly this size in its own size field, and the fmt chunk header is
// read right after it.
constexpr std::uint64_t kDsdChunkSize = 28;

struct DSFLayout {
    bool valid = false;
    std::uint64_t dataEnd = 0;   // end of the data chunk (cut to the file)
    std::uint64_t tagOffset = 0; // a pointer that lies behind the data chunk, else 0
    std::string fmt;             // the fmt chunk's fields (40 bytes after its 12-byte header)
};

DSFLayout locate(const InputFile& file) {
    DSFLayout l;
    std::string head, fmtHead;
    if (!file.readExact(0, kDsdChunkSize, head) || head.compare(0, 4, "DSD ") != 0 ||
        bytes::le64(head, 4) != kDsdChunkSize)
        return l;
    if (!file.readExact(kDsdChunkSize, 12, fmtHead) || fmtHead.compare(0, 4, "fmt ") != 0) return l;
    const std::uint64_t fmtSize = bytes::le64(fmtHead, 4);
    // 52 is the 12-byte header plus the 40 field bytes read into fmt. The upper bound keeps the
    // chunk inside the file, and the subtraction cannot wrap because the 28-byte head was already
    // read.
    if (fmtSize < 52 || fmtSize > file.size() - kDsdChunkSize ||
        !file.readExact(kDsdChunkSize + 12, 40, l.fmt))
        return l;
    const std::uint64_t dataAt = kDsdChunkSize + fmtSize;
    std::string dataHead;
    if (!file.readExact(dataAt, 12, dataHead) || dataHead.compare(0, 4, "data") != 0) return l;
    const std::uint64_t dataSize = bytes::le64(dataHead, 4);
    // An implausible data size falls back to the file's end. For example, with a 1000-byte file,
    // dataAt 80 and dataSize 2000, dataEnd is 1000.
    l.dataEnd = dataSize < 12 || dataSize > file.size() - dataAt ? file.size() : dataAt + dataSize;
    const std::uint64_t pointer = bytes::le64(head, 20);
    // A pointer into the chunks or past the end is treated as no tag, so a later save appends at
    // dataEnd.
    if (pointer >= l.dataEnd && pointer < file.size()) l.tagOffset = pointer;
    l.valid = true;
    return l;
}

} // namespace

bool TDSFFile::ReadFromFile(const InputFile& file) {
    *this = TDSFFile();
    const DSFLayout l = locate(file);
    // A file that is not DSF still returns true with Valid false, so callers must check Valid and
    // not the return value.
    if (!l.valid) return true;
    Channels = bytes::le32(l.fmt, 12);
    SampleRate = bytes::le32(l.fmt, 16);
    SampleCount = bytes::le64(l.fmt, 24);
    Valid = Channels != 0 && SampleRate != 0;
    if (Valid) {
        // For example, SampleRate 2822400 and SampleCount 28224000 give 10 s, and with 2 channels
        // the bit rate is 5644.8 kbit/s.
        Duration = static_cast<double>(SampleCount) / SampleRate;
        // one bit per sample and channel
        BitRate = static_cast<double>(SampleRate) * Channels / 1000.0;
    }
    TagOffset = l.tagOffset;
    if (l.tagOffset) Tag = file.slice(l.tagOffset, file.size() - l.tagOffset);
    return true;
}

Result saveDSFTag(const std::string& path, TID3v2* tag) {
    std::string error;
    auto file = InputFile::open(path, &error);
    if (!file) return Result::failure(path + ": " + error);
    const DSFLayout l = locate(*file);
    if (!l.valid) return Result::failure(path + ": not a DSF file; the file was not changed");
    // There is no tag to remove and none to write, so the file is left untouched.
    if (!tag && !l.tagOffset) return Result::success();

    // The tag is the last thing in the file: it replaces the old one, or follows the data.
    const std::uint64_t tagAt = l.tagOffset ? l.tagOffset : l.dataEnd;
    // Without an old tag, an empty slice serves as the old tag's source for RenderTag.
    auto source = l.tagOffset ? file->slice(tagAt, file->size() - tagAt) : file->slice(0, 0);
    if (!source) return Result::failure(path + ": cannot be read");
    TID3v2::NewTag rendered;
    if (tag)
        if (Result r = tag->RenderTag(*source, path, rendered); !r) return r;
    // On removal the new size equals tagAt, so the file ends where the old tag began.
    const std::uint64_t newSize = tagAt + (tag ? rendered.size : 0);

    return rewriteFileAtomically(path, [&](OutputFile& out) {
        std::string head = file->read(0, kDsdChunkSize);
        std::string fields;
        bytes::putLE64(fields, newSize);
        bytes::putLE64(fields, tag ? tagAt : 0);
        // Header bytes 12 to 27 become the new file size and the tag pointer; the pointer is 0
        // after a removal.
        head.replace(12, 16, fields);
        // Everything from the fmt chunk up to tagAt is copied, so the old tag bytes are dropped
        // and the rendered tag follows.
        bool ok = head.size() == kDsdChunkSize && out.write(head) &&
                  out.copyFrom(*file, kDsdChunkSize, tagAt - kDsdChunkSize);
        if (ok && tag) ok = rendered.write(out);
        return ok ? Result::success() : Result::failure(path + ": write error");
    });
}

} // namespace velmora
