// LRC lyric text: parsing into timed lines and identification tags, sorting, and writing the
// normalised form. Works on UTF-8 text; files are decoded on load (UTF-8 when valid, otherwise
// the legacy code page) and always written as UTF-8.
#pragma once

#include "shared/codepage.h"
#include "shared/result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One timed line.
struct TLyricItem {
    std::string Text;      // the lyric line, trimmed; may be empty
    std::string TimeText;  // normalised time tag without brackets, e.g. 01:02.50 or -00:01.00
    std::int32_t Time = 0; // milliseconds; negative for tags that begin with "-"
    bool operator==(const TLyricItem&) const = default;
};

// The identification tags. Empty text or an offset of 0 means the tag was not given.
struct TLRCInfo {
    std::string Title;       // "ti"
    std::string By;          // "by"
    std::string Language;    // "la"
    std::string Artist;      // "ar"
    std::string Album;       // "al"
    std::int32_t Offset = 0; // "offset"
    bool operator==(const TLRCInfo&) const = default;
};

class TLyricHandle {
  public:
    // Empties the lines and the tags.
    void Clear();

    const TLRCInfo& Info() const { return info_; }
    TLRCInfo& Info() { return info_; }

    std::size_t Count() const { return items_.size(); }
    TLyricItem Item(std::size_t i) const { return items_.at(i); }
    const std::vector<TLyricItem>& Items() const { return items_; }
    void Add(TLyricItem item) { items_.push_back(std::move(item)); }
    void Insert(std::size_t i, TLyricItem item);
    void Delete(std::size_t i);

    // Replaces everything held with what `text` holds. Never fails: whatever is not understood
    // is skipped.
    void Parse(std::string_view text);
    // Reads and parses a lyric file. Fails (nothing held) when the file cannot be read.
    Result LoadFromFile(const std::string& path, int codePage = kDefaultCodePage);

    // Stable sort by time: lines with equal times keep their order in the text.
    void SortByTime();

    // The identification tags as LRC lines (language, title, album, artist, by, offset).
    std::string HeaderText() const;
    // The normalised text: header, an empty line end, then the lines sorted by time with the
    // time tags of lines of the same text gathered on one line. Empty with no lines.
    std::string ToText() const;
    // Writes ToText() as UTF-8 without a byte-order mark, replacing the file atomically.
    Result SaveToFile(const std::string& path) const;

  private:
    TLRCInfo info_;
    std::vector<TLyricItem> items_;
};

// Turns the bytes of a lyric file into UTF-8: a UTF-8 or UTF-16 byte-order mark decides when
// present, valid UTF-8 is taken as it is, anything else is read in the legacy code page.
std::string decodeLyricBytes(std::string_view bytes, int codePage = kDefaultCodePage);

// Upper bound of a lyric file or a downloaded lyric text.
inline constexpr std::size_t kMaxLyricBytes = 4u << 20;

} // namespace velmora
