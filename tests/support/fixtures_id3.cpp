/*
 * Produces raw tag bytes: fixed-width ID3v1 records, Lyrics3 v2 blocks with decimal length fields,
 * ID3v2 frames and tag headers with their version-specific size encodings, frame texts in the four
 * ID3v2 encodings, and unsynchronisation. UTF-16 text comes from a small UTF-8 decoder that feeds
 * utf16Bytes. FileSizeLimit lowers the soft RLIMIT_FSIZE and ignores SIGXFSZ for its lifetime, and
 * its destructor restores both. strayFiles lists directory entries that are not in an expected
 * set.
 */
#include "fixtures_id3.h"

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace velmora::test {
namespace {

// Pads with zeros or truncates to exactly size bytes, giving the fixed-width ID3v1 fields.
std::string field(std::string text, std::size_t size) {
    text.resize(size, '\0');
    return text;
}

// UTF-8 to UTF-16 code units (BMP and surrogate pairs), enough for test texts.
std::vector<std::uint16_t> utf16Units(const std::string& utf8) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = 0;
        std::size_t n = 1;
        // The lead byte picks the sequence length: 110xxxxx means two bytes, 1110xxxx three, and
        // any other non-ASCII byte four. Each continuation byte adds six bits.
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6) {
            cp = c & 0x1F, n = 2;
        } else if ((c >> 4) == 14) {
            cp = c & 0x0F, n = 3;
        } else {
            cp = c & 0x07, n = 4;
        }
        for (std::size_t k = 1; k < n; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        // Code points from 0x10000 up become surrogate pairs; e.g. U+1F600 leaves 0xF600 after the
        // subtraction, giving D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 | (cp >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            units.push_back(static_cast<std::uint16_t>(cp));
        }
    }
    return units;
}

std::string utf16Bytes(const std::string& utf8, bool bigEndian) {
    std::string out;
    for (const std::uint16_t u : utf16Units(utf8)) {
        // Each unit is written high byte first for big-endian and low byte first otherwise.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

} // namespace

std::string id3v1Tag(const Id3v1Fields& f) {
    std::string tag =
        "TAG" + field(f.title, 30) + field(f.artist, 30) + field(f.album, 30) + field(f.year, 4);
    // A negative track gives ID3v1.0 with a 30-byte comment. Otherwise it gives ID3v1.1: 28
    // comment bytes, a zero, then the track byte. Either way the tag is 3+30+30+30+4+30+1 = 128
    // bytes.
    if (f.track < 0) {
        tag += field(f.comment, 30);
    } else {
        tag += field(f.comment, 28);
        tag.push_back('\0');
        tag.push_back(static_cast<char>(f.track));
    }
    tag.push_back(static_cast<char>(f.genre));
    return tag;
}

std::string lyrics3Block(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string block = "LYRICSBEGIN";
    char buf[16];
    for (const auto& [name, value] : fields) {
        // Each field is its name, the value length as five decimal digits, then the value; e.g. a
        // 12-byte value gives "00012".
        std::snprintf(buf, sizeof buf, "%05zu", value.size());
        block += name + buf + value;
    }
    // The six-digit size counts from "LYRICSBEGIN" through the last field, but not the size digits
    // or the "LYRICS200" trailer.
    std::snprintf(buf, sizeof buf, "%06zu", block.size());
    return block + buf + "LYRICS200";
}

// Keeps 28 bits, seven per byte with the top bit clear; e.g. 257 gives 00 00 02 01.
std::string syncsafe32(std::uint32_t v) {
    return {static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
            static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}

std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
            static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
}

std::string id3v2Frame(int version, const std::string& id, const std::string& content,
                       std::uint16_t flags) {
    const auto size = static_cast<std::uint32_t>(content.size());
    // ID3v2.2 frames have a 3-byte big-endian size and no flag bytes, so only the low three bytes
    // of be32 are used.
    if (version == 2) return id + be32(size).substr(1) + content;
    const std::string flagBytes{static_cast<char>(flags >> 8), static_cast<char>(flags & 0xFF)};
    return id + (version == 4 ? syncsafe32(size) : be32(size)) + flagBytes + content;
}

std::string id3v2Tag(int version, const std::string& body, std::size_t padding,
                     std::uint8_t flags) {
    std::string tag = "ID3";
    tag.push_back(static_cast<char>(version));
    tag.push_back('\0');
    tag.push_back(static_cast<char>(flags));
    // The header size counts the body plus padding and leaves out the 10 header bytes. The byte
    // after the version is the revision, written as zero.
    tag += syncsafe32(static_cast<std::uint32_t>(body.size() + padding));
    return tag + body + std::string(padding, '\0');
}

std::string legacyText(const std::string& bytes) {
    return std::string(1, '\0') + bytes;
}

// Encoding 1 puts a BOM first, and the units that follow use the byte order that BOM names.
std::string utf16Text(const std::string& utf8, bool bigEndianBom) {
    return std::string(1, '\x01') + (bigEndianBom ? "\xFE\xFF" : "\xFF\xFE") +
           utf16Bytes(utf8, bigEndianBom);
}

std::string utf16beText(const std::string& utf8) {
    return std::string(1, '\x02') + utf16Bytes(utf8, true);
}

std::string utf8Text(const std::string& utf8) {
    return std::string(1, '\x03') + utf8;
}

std::string legacyComment(const std::string& language, const std::string& description,
                          const std::string& text) {
    // The language is appended as given. The zero after the description ends it for encoding 0.
    return std::string(1, '\0') + language + description + std::string(1, '\0') + text;
}

std::string unsynchronise(const std::string& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out.push_back(bytes[i]);
        const bool ff = static_cast<unsigned char>(bytes[i]) == 0xFF;
        // A zero is inserted after 0xFF when the next byte is 0x00 or at least 0xE0, or when 0xFF
        // is the last byte; e.g. FF E0 becomes FF 00 E0, while FF 41 stays as it is.
        if (ff && (i + 1 == bytes.size() || bytes[i + 1] == '\0' ||
                   static_cast<unsigned char>(bytes[i + 1]) >= 0xE0))
            out.push_back('\0');
    }
    return out;
}

std::string fakeAudio(std::size_t size) {
    std::string out(size, '\0');
    // A linear congruential generator with a fixed seed gives the same bytes on every run. Every
    // seventh byte, starting at index 0, is forced to 0xFF.
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (i % 7 == 0) ? '\xFF' : static_cast<char>(x >> 16);
    }
    return out;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    // SIGXFSZ is ignored first, so a write past the limit fails with an error instead of ending
    // the process. The previous handler is kept for the destructor.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{};
    if (::getrlimit(RLIMIT_FSIZE, &lim) != 0) throw std::runtime_error("getrlimit failed");
    oldSoft_ = lim.rlim_cur;
    // Only the soft limit changes; the hard limit stays as it was read.
    lim.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) throw std::runtime_error("setrlimit failed");
}

FileSizeLimit::~FileSizeLimit() {
    // The soft limit is restored before the old signal handler returns, so a write cannot raise
    // SIGXFSZ under that handler while the lowered limit is still in force.
    rlimit lim{};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = oldSoft_;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, oldHandler_);
}

std::vector<std::string> strayFiles(const std::string& folder,
                                    const std::vector<std::string>& expected) {
    std::vector<std::string> stray;
    // Only the file name part is compared, exactly. The folder must exist, or directory_iterator
    // throws std::filesystem::filesystem_error.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            stray.push_back(name);
    }
    return stray;
}

} // namespace velmora::test
