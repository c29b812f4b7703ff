// Byte builders for APE tags and the small tags that stand around them (ID3v1, Lyrics3 v2,
// ID3v2 padding), for tests, fuzzing and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

struct ApeItemSpec {
    std::string key;
    std::string value;
    std::uint32_t flags = 0; // 2 = binary
};

// An APE tag: header (when `withHeader`), the items, footer. Version 1000 tags have no header.
std::string apeTag(const std::vector<ApeItemSpec>& items, bool withHeader = true,
                   std::uint32_t version = 2000);

// A 128-byte ID3v1 tag with the title (other texts empty, genre 255).
std::string id3v1Tag(const std::string& title);

// A Lyrics3 v2 block (to stand right before an ID3v1 tag) with one "LYR" field.
std::string lyrics3Block(const std::string& lyrics);

// An ID3v2.3 header followed by `padding` zero bytes (the whole tag is 10 + padding bytes).
std::string id3v2Tag(std::size_t padding);

} // namespace velmora::test
