// Sequential reads over the body of an ID3v2 tag, buffered, optionally undoing the
// unsynchronisation scheme (every 0xFF 0x00 pair stands for 0xFF).
#pragma once

#include "shared/file_io.h"

#include <cstdint>
#include <string>

namespace velmora {

class TagStream {
  public:
    TagStream(const InputFile& file, std::uint64_t begin, std::uint64_t end, bool unsync)
        : file_(file), pos_(begin), end_(end < file.size() ? end : file.size()), unsync_(unsync) {}

    // Exactly `count` bytes, or false at the end of the range (what was there is in `out`).
    bool read(std::size_t count, std::string& out);
    // Skips `count` bytes; false when the range ended first.
    bool skip(std::uint64_t count);
    std::uint64_t rawPosition() const { return pos_; }
    bool atEnd() const { return pos_ >= end_; }

  private:
    bool fill();
    int next();

    const InputFile& file_;
    std::uint64_t pos_;
    std::uint64_t end_;
    bool unsync_;
    std::string buf_;
    std::uint64_t bufStart_ = 0;
};

// Undoes unsynchronisation of bytes already in memory.
std::string removeUnsync(std::string_view bytes);

} // namespace velmora
