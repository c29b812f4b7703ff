// APE tags (v1 and v2) at the end of a file.
#pragma once

#include "shared/file_io.h"
#include "shared/result.h"

#include <cstdint>
#include <string>

namespace velmora {

class TAPEtag {
public:
    // Resets, then reads the tag that ends the file or stands before an ID3v1 tag (and its
    // Lyrics3 block). False only when reading failed.
    bool ReadFromFile(const InputFile& file, int codePage);
    bool ReadFromFile(const std::string& path, int codePage);

    bool Exists() const { return exists_; }
    // Whole tag size in bytes (header when present, items, footer); 0 when there is none.
    std::uint32_t Size() const;
    // UTF-8 value of a text item; keys compare without regard to case; empty when missing.
    std::string Item(const std::string& key) const;

private:
    bool exists_ = false;
    // ...
};

} // namespace velmora
