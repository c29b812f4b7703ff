/*
 * Builds APE tags byte by byte, little-endian throughout, and gives one-argument ID3v1, Lyrics3
 * and ID3v2 builders by forwarding to the fuller builders declared in fixtures_id3.h.
 */
#include "fixtures_ape.h"
#include "fixtures_id3.h"

#include <cstdio>

namespace velmora::test {

namespace {
void putLE32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The 32-byte block used both as header and footer: the "APETAGEX" mark, four 32-bit fields and
// eight zero bytes.
std::string apeHeader(std::uint32_t version, std::uint32_t tagSize, std::uint32_t count,
                      std::uint32_t flags) {
    std::string out = "APETAGEX";
    putLE32(out, version);
    putLE32(out, tagSize);
    putLE32(out, count);
    putLE32(out, flags);
    out.append(8, '\0');
    return out;
}
} // namespace

std::string apeTag(const std::vector<ApeItemSpec>& items, bool withHeader, std::uint32_t version) {
    std::string body;
    for (const ApeItemSpec& item : items) {
        putLE32(body, static_cast<std::uint32_t>(item.value.size()));
        putLE32(body, item.flags);
        body += item.key;
        body.push_back('\0');
        body += item.value;
    }
    // The size counts the items and the footer but not the header: one item with key "Title" and
    // value "x" takes 4+4+5+1+1 = 15 bytes, so tagSize is 47.
    const auto tagSize = static_cast<std::uint32_t>(body.size() + 32);
    const auto count = static_cast<std::uint32_t>(items.size());
    const std::uint32_t hasHeader = withHeader ? 0x80000000u : 0;
    std::string out;
    // Header and footer differ only by 0x20000000, set on the header; without a header the
    // footer's flags are 0.
    if (withHeader) out = apeHeader(version, tagSize, count, hasHeader | 0x20000000u);
    return out + body + apeHeader(version, tagSize, count, hasHeader);
}

std::string id3v1Tag(const std::string& title) {
    return id3v1Tag(Id3v1Fields{title, {}, {}, {}, {}});
}

std::string lyrics3Block(const std::string& lyrics) {
    return lyrics3Block({{"LYR", lyrics}});
}

std::string id3v2Tag(std::size_t padding) {
    return id3v2Tag(3, {}, padding);
}

} // namespace velmora::test
