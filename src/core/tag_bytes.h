// The bytes a tag write replaced, kept so that an undo puts the file back byte for byte: the
// pictures, extra frames and items that no record field holds come back with the fields. Works
// on any file type: the changed regions are found by comparing the file before and after the
// write (the leading tag's end, where a type has one, lines up a moved middle).
#pragma once

#include "shared/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The most bytes kept for one file; a change that would need more is undone field by field
// ("partly restored").
inline constexpr std::uint64_t kMaxKeptTagBytes = 16u << 20;

// One changed region: `length` bytes at `offset` of the file as written replaced `oldBytes`.
struct ReplacedRegion {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string oldBytes;
};

struct KeptTagBytes {
    std::uint64_t newSize = 0;
    std::vector<ReplacedRegion> regions; // in file order, not overlapping
    std::string newHash;                 // of the written bytes of the regions
};

std::string encodeKeptTagBytes(const KeptTagBytes& kept);
std::optional<KeptTagBytes> decodeKeptTagBytes(std::string_view data);

// Where a file's leading tag ends (ID3v2, the ASF header); 0 when it has none.
std::uint64_t leadingTagEnd(const std::string& path);

// Holds a file as it is before a write: a write replaces the file under its name, so the old
// bytes stay readable through this handle.
class TagBytesKeeper {
  public:
    static std::optional<TagBytesKeeper> open(const std::string& path);
    TagBytesKeeper(TagBytesKeeper&&) noexcept;
    TagBytesKeeper& operator=(TagBytesKeeper&&) noexcept;
    TagBytesKeeper(const TagBytesKeeper&) = delete;
    TagBytesKeeper& operator=(const TagBytesKeeper&) = delete;
    ~TagBytesKeeper();

    // How many bytes the file's tags take at least (the leading tag and the trailing tags), to
    // tell before a write whether they can be kept.
    std::uint64_t tagBytes() const { return tagBytes_; }
    // After the write: what changed, or nothing when more than kMaxKeptTagBytes would have to be
    // kept or the file was changed in place (its old bytes are gone).
    std::optional<KeptTagBytes> finish(const std::string& path) const;

  private:
    TagBytesKeeper();
    struct Old;
    std::unique_ptr<Old> old_;
    std::uint64_t tagBytes_ = 0;
};

// The bytes the tags of the file at `path` take when they are too many to keep for undo (tell
// the user before the change); nothing when they can be kept or the file cannot be read.
std::optional<std::uint64_t> tagBytesTooLargeToKeep(const std::string& path);

// True when the file still holds, in its regions, what the write left there.
bool stillAsWritten(const std::string& path, const KeptTagBytes& kept);
// Puts the old bytes back with one atomic rewrite of the file.
Result restoreTagBytes(const std::string& path, const KeptTagBytes& kept);

} // namespace velmora
