// ID3v2 (2.2, 2.3, 2.4) at the start of a file.
#pragma once

#include "shared/file_io.h"
#include "shared/result.h"

#include <cstdint>
#include <string>

namespace velmora {

class TID3v2 {
public:
    // Resets, then reads the tag. True when the first 10 bytes could be read, tag or not.
    bool ReadFromFile(const InputFile& file, int codePage);
    bool ReadFromFile(const std::string& path, int codePage);

    bool Exists() const { return exists_; }
    std::uint8_t Version() const;
    // Whole tag size in bytes (header, body, footer); 0 when there is no tag.
    std::uint32_t Size() const;

    // UTF-8 texts.
    std::string Title() const;
    std::string Artist() const;
    std::string Album() const;
    std::string Comment() const;
    std::string Composer() const;
    std::string Copyright() const;
    std::string Encoder() const;
    std::string Genre() const;
    std::string Language() const;
    std::string Link() const;
    std::string Year() const;
    int TrackNumber() const; // number before "/", 0 when none

private:
    bool exists_ = false;
    // ...
};

} // namespace velmora
