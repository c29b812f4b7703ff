// Byte builders for ID3v1, Lyrics3 v2 and ID3v2 tags, for tests, fuzzing seeds and benchmarks.
// Texts are given as the exact bytes to store.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test {

// --- ID3v1 and Lyrics3 ---

struct Id3v1Fields {
    std::string title, artist, album, year, comment;
    int track = -1; // -1: version 1.0 (the comment takes all 30 bytes)
    std::uint8_t genre = 255;
};
// The 128 tag bytes; texts longer than their field are cut.
std::string id3v1Tag(const Id3v1Fields& f);

// A Lyrics3 v2 block ("LYRICSBEGIN" ... size ... "LYRICS200") from (name, value) fields.
std::string lyrics3Block(const std::vector<std::pair<std::string, std::string>>& fields);

// --- ID3v2 ---

// Four 7-bit groups, most significant first.
std::string syncsafe32(std::uint32_t value);
std::string be32(std::uint32_t value);

// One frame of the given major version (2, 3 or 4): the size is 24-bit (2.2), plain 32-bit (2.3)
// or syncsafe (2.4). `flags` are the two flag bytes (ignored for 2.2).
std::string id3v2Frame(int version, const std::string& id, const std::string& content,
                       std::uint16_t flags = 0);

// A tag: header (with the given flags byte), the body, then `padding` zero bytes.
std::string id3v2Tag(int version, const std::string& body, std::size_t padding = 0,
                     std::uint8_t flags = 0);

// Frame contents: encoding byte then text.
std::string legacyText(const std::string& bytes);                          // encoding 0
std::string utf16Text(const std::string& utf8, bool bigEndianBom = false); // encoding 1 with BOM
std::string utf16beText(const std::string& utf8);                          // encoding 2
std::string utf8Text(const std::string& utf8);                             // encoding 3
// COMM content: encoding 0, language, description, text.
std::string legacyComment(const std::string& language, const std::string& description,
                          const std::string& text);

// The unsynchronised form of bytes (a zero after every 0xFF that precedes 0x00 or >= 0xE0).
std::string unsynchronise(const std::string& bytes);

// Deterministic stand-in for audio data, rich in 0xFF bytes.
std::string fakeAudio(std::size_t size);

// Makes writes beyond `bytes` fail (RLIMIT_FSIZE) while alive, for every user including root.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    std::uint64_t oldSoft_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

// Names in a folder other than the ones given (temporary files left behind).
std::vector<std::string> strayFiles(const std::string& folder,
                                    const std::vector<std::string>& expected);

} // namespace velmora::test
