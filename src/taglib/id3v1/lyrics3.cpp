/*
 * Finds the trailing ID3v1 tag and Lyrics3 v2 block, splits a block body into fields and builds a
 * block back from fields. locateTail works backwards from the end of the file. The 3 bytes at size
 * − 128 decide whether an ID3v1 tag is there. The 15-byte trailer just before it (or at the end of
 * the file) must end in the end mark, and its size digits must point back to the start mark.
 * parseLyrics3Fields and renderLyrics3 use the same field form (name, 5-digit length, value), so
 * fields and rest taken from a body can be rendered back into a block.
 */
#include "taglib/id3v1/lyrics3.h"

#include <cstdio>

namespace velmora {
namespace {

// A fixed-width decimal field; nothing when any byte is not a digit.
std::optional<std::uint32_t> digits(std::string_view s) {
    // An empty field gives nothing, so a size made only of blanks, trimmed to nothing, counts as
    // no size.
    if (s.empty()) return std::nullopt;
    std::uint32_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

// Zero-padded decimal of the given width, e.g. padded(42, 5) is "00042"; renderLyrics3 bounds the
// values so they fit the width.
std::string padded(std::size_t value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*zu", width, value);
    return buf;
}

} // namespace

std::optional<TailLayout> locateTail(const InputFile& file) {
    TailLayout t;
    const std::uint64_t size = file.size();
    // A file shorter than 128 bytes cannot hold the tag, so id3v1 stays false and the trailer is
    // looked for at the file's end.
    if (size >= 128) {
        std::string tag;
        if (!file.readExact(size - 128, 3, tag)) return std::nullopt;
        t.id3v1 = tag == "TAG";
    }
    // Example: a 10000-byte file with a tag gives end 9872, and the trailer is read from 9857.
    const std::uint64_t end = size - (t.id3v1 ? 128 : 0);
    if (end < kLyrics3TrailerSize) return t;
    std::string trailer;
    if (!file.readExact(end - kLyrics3TrailerSize, kLyrics3TrailerSize, trailer))
        return std::nullopt;
    if (std::string_view(trailer).substr(6) != kLyrics3End) return t;
    // Leading blanks are tolerated in the size digits; anything else counts as no size.
    std::string_view sizeText = std::string_view(trailer).substr(0, 6);
    while (!sizeText.empty() && sizeText.front() == ' ')
        sizeText.remove_prefix(1);
    // Bad digits become 0, which the next check rejects.
    const std::uint32_t blockSize = digits(sizeText).value_or(0);
    // The block must at least hold its start mark and fit before `end`, e.g. end 9872 and size
    // 1000 give start 8857.
    if (blockSize < kLyrics3Begin.size() || blockSize + kLyrics3TrailerSize > end) return t;
    const std::uint64_t start = end - kLyrics3TrailerSize - blockSize;
    std::string mark;
    if (!file.readExact(start, kLyrics3Begin.size(), mark)) return std::nullopt;
    if (mark != kLyrics3Begin) return t;
    // The Lyrics3 values are set only once the start mark is confirmed; before that the layout
    // reports just the ID3v1 tag.
    t.lyrics3 = true;
    t.lyrics3Size = blockSize;
    t.lyrics3Offset = start;
    return t;
}

std::vector<Lyrics3Field> parseLyrics3Fields(std::string_view body, std::string* rest) {
    std::vector<Lyrics3Field> fields;
    std::size_t pos = 0;
    // A field needs at least 8 bytes (3 name, 5 length); parsing stops at the first malformed
    // field.
    while (body.size() - pos >= 8) {
        const auto length = digits(body.substr(pos + 3, 5));
        // A length running past the body ends the parse, e.g. "IND00002" then "10" gives field IND
        // with value "10".
        if (!length || *length > body.size() - pos - 8) break;
        fields.push_back(
            {std::string(body.substr(pos, 3)), std::string(body.substr(pos + 8, *length))});
        pos += 8 + *length;
    }
    if (rest) *rest = std::string(body.substr(pos));
    return fields;
}

std::optional<std::string> renderLyrics3(const std::vector<Lyrics3Field>& fields,
                                         std::string_view rest) {
    std::string block(kLyrics3Begin);
    for (const Lyrics3Field& f : fields) {
        // A name that is not 3 bytes, or a value longer than 5 digits can state, makes the whole
        // block fail.
        if (f.name.size() != 3 || f.value.size() > kLyrics3MaxFieldValue) return std::nullopt;
        block += f.name;
        block += padded(f.value.size(), 5);
        block += f.value;
    }
    block += rest;
    // The stated size counts from the start mark through `rest` without the trailer, which is what
    // locateTail reads back.
    if (block.size() > kLyrics3MaxSize) return std::nullopt;
    block += padded(block.size(), 6);
    block += kLyrics3End;
    return block;
}

} // namespace velmora
