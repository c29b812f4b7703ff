// ID3v1 (1.0 and 1.1) at the end of a file, with the Lyrics3 v2 block that may stand before it.
#pragma once

#include "shared/file_io.h"
#include "shared/result.h"

#include <cstdint>
#include <string>

namespace velmora {

class TID3v1 {
public:
    // Resets, then reads the tag and the Lyrics3 block. False only when reading failed.
    bool ReadFromFile(const InputFile& file, int codePage);
    bool ReadFromFile(const std::string& path, int codePage);

    bool Exists() const { return exists_; }
    // Bytes the tags occupy at the end of the file: 128 for the tag, plus the Lyrics3 block
    // (its size + 15) when present. 0 when there is no ID3v1 tag and no Lyrics3 block.
    std::uint64_t TailSize() const;

    // UTF-8 texts; the long (Lyrics3) form where there is one.
    std::string Title() const;
    std::string Artist() const;
    std::string Album() const;
    std::string Comment() const;
    std::string Year() const;
    std::uint8_t Track() const;   // 0 = none
    std::uint8_t GenreID() const; // 255 = none
    std::string Genre() const;    // name from the genre list, empty when the number has none

    // The body of the class (fields, setters, save/remove) is the implementer's.
private:
    bool exists_ = false;
    // ...
};

} // namespace velmora
