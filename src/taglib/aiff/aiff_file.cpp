/*
 * Reads the stream facts of an AIFF or AIFF-C file from its COMM chunk and rewrites its ID3v2
 * chunk. locateAIFF walks the top-level chunks of the FORM once and records the first COMM chunk
 * and the first "ID3 " or "id3 " chunk. ReadFromFile and saveAIFFTag both start from that layout.
 * A save cuts out the old tag chunk (or nothing, at the FORM's end), puts the newly rendered chunk
 * in its place and patches the FORM size, all in one atomic rewrite.
 */
#include "taglib/aiff/aiff_file.h"

#include "shared/bytes.h"
#include "taglib/id3v2/id3v2.h"

#include <cmath>

namespace velmora {
namespace {
// Real files have a handful of chunks; the bound keeps a file of tiny chunks from taking long.
constexpr int kMaxChunks = 10'000;
} // namespace

// The 80-bit layout is a sign bit, a 15-bit exponent biased by 16383 and a 64-bit mantissa with an
// explicit integer bit, so the value is mantissa × 2^(exponent − 16383 − 63). For 44100 Hz the
// bytes begin 40 0E AC 44, then zeros: exponent 16398 and mantissa 0xAC44 × 2^48, which gives
// 0xAC44 × 2^0 = 44100.
double extendedToDouble(const unsigned char* b) {
    const int exponent = ((b[0] & 0x7F) << 8) | b[1];
    std::uint64_t mantissa = 0;
    for (int i = 2; i < 10; ++i)
        mantissa = mantissa << 8 | b[i];
    if (exponent == 0 || exponent == 0x7FFF || mantissa == 0) return 0.0;
    const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return (b[0] & 0x80) ? -value : value;
}

AIFFLayout locateAIFF(const InputFile& file) {
    AIFFLayout l;
    std::string head;
    if (!file.readExact(0, 12, head) || head.compare(0, 4, "FORM") != 0 ||
        (head.compare(8, 4, "AIFF") != 0 && head.compare(8, 4, "AIFC") != 0))
        return l;
    l.valid = true;
    l.formSize = bytes::be32(head, 4);
    // Clamping means a FORM size larger than the file never lets the walk read past the file's
    // end.
    l.formEnd = std::min<std::uint64_t>(8 + static_cast<std::uint64_t>(l.formSize), file.size());
    std::uint64_t pos = 12;
    for (int n = 0; n < kMaxChunks && l.formEnd - pos >= 8; ++n) {
        std::string chunk;
        if (!file.readExact(pos, 8, chunk)) break;
        const std::uint32_t size = bytes::be32(chunk, 4);
        // Chunks are padded to an even length, so a 101-byte chunk at pos 12 ends at 12 + 8 + 101
        // + 1 = 122.
        const std::uint64_t end = pos + 8 + size + (size & 1u);
        if (chunk.compare(0, 4, "COMM") == 0 && !l.comm) {
            l.comm = pos + 8;
            l.commSize = size;
        } else if ((chunk.compare(0, 4, "ID3 ") == 0 || chunk.compare(0, 4, "id3 ") == 0) &&
                   !l.tagChunk) {
            l.tagChunk = pos;
            l.tagSize = size;
            l.tagChunkEnd = std::min(end, l.formEnd);
        }
        pos = end;
        // A chunk that claims to run past the FORM ends the walk, though it may already have been
        // recorded above.
        if (pos > l.formEnd) break;
    }
    return l;
}

bool TAIFFFile::ReadFromFile(const InputFile& file) {
    *this = TAIFFFile();
    const AIFFLayout l = locateAIFF(file);
    // This always returns true; a file that is not AIFF, or has no COMM chunk, just leaves Valid
    // false.
    if (!l.valid || !l.comm) return true;
    std::string comm;
    // The fields used need 18 bytes: channels (2), frame count (4), bits per sample (2) and the
    // 10-byte extended sample rate.
    if (l.commSize < 18 || !file.readExact(*l.comm, 18, comm)) return true;
    Channels = bytes::be16(comm, 0);
    const std::uint32_t frames = bytes::be32(comm, 2);
    BitsPerSample = bytes::be16(comm, 6);
    const double rate = extendedToDouble(reinterpret_cast<const unsigned char*>(comm.data()) + 8);
    if (rate > 0 && rate < 1e7) SampleRate = static_cast<std::uint32_t>(std::lround(rate));
    Valid = Channels != 0;
    if (rate > 0 && rate < 1e7) Duration = frames / rate;
    BitRate = static_cast<double>(Channels) * BitsPerSample * SampleRate / 1000.0;
    if (l.tagChunk) Tag = file.slice(*l.tagChunk + 8, l.tagSize);
    return true;
}

Result saveAIFFTag(const std::string& path, TID3v2* tag) {
    std::string error;
    auto file = InputFile::open(path, &error);
    if (!file) return Result::failure(path + ": " + error);
    const AIFFLayout l = locateAIFF(*file);
    if (!l.valid) return Result::failure(path + ": not an AIFF file; the file was not changed");
    // Removing a tag from a file that has none returns without a rewrite.
    if (!tag && !l.tagChunk) return Result::success();

    // The old chunk is replaced where it is; a new one goes at the end of the FORM chunk.
    const std::uint64_t cutFrom = l.tagChunk ? *l.tagChunk : l.formEnd;
    const std::uint64_t cutTo = l.tagChunk ? l.tagChunkEnd : l.formEnd;
    auto source = l.tagChunk ? file->slice(*l.tagChunk + 8, l.tagSize) : file->slice(0, 0);
    if (!source) return Result::failure(path + ": cannot be read");
    TID3v2::NewTag rendered;
    if (tag)
        if (Result r = tag->RenderTag(*source, path, rendered); !r) return r;
    const std::uint64_t chunkBytes = tag ? 8 + rendered.size + (rendered.size & 1u) : 0;
    // Example: a FORM size of 1000 and an old 110-byte chunk (8 + 101 + 1) replaced by a 200-byte
    // tag (208 bytes) gives 1000 + 208 − 110 = 1098.
    const std::uint64_t formSize =
        static_cast<std::uint64_t>(l.formSize) + chunkBytes - (cutTo - cutFrom);
    if (rendered.size > 0xFFFFFFFFu || formSize > 0xFFFFFFFFu)
        return Result::failure(path + ": the tag would make the file too large");

    // The output is "FORM" with the new size, the bytes up to cutFrom, the new chunk (always named
    // "ID3 ", padded when odd), then everything from cutTo to the file's end.
    return rewriteFileAtomically(path, [&](OutputFile& out) {
        std::string form = "FORM";
        bytes::putBE32(form, static_cast<std::uint32_t>(formSize));
        bool ok = out.write(form) && out.copyFrom(*file, 8, cutFrom - 8);
        if (ok && tag) {
            std::string header = "ID3 ";
            bytes::putBE32(header, static_cast<std::uint32_t>(rendered.size));
            ok = out.write(header) && rendered.write(out) &&
                 ((rendered.size & 1u) == 0 || out.write(std::string(1, '\0')));
        }
        ok = ok && out.copyFrom(*file, cutTo, file->size() - cutTo);
        return ok ? Result::success() : Result::failure(path + ": write error");
    });
}

} // namespace velmora
