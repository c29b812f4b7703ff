// APE tags (v1 and v2) at the end of a file.
#pragma once

#include "shared/file_io.h"
#include "shared/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

// One item as stored: key, item flags and the value bytes (UTF-8 for text items written by us).
struct TAPEItem {
    std::string key;
    std::uint32_t flags = 0;
    std::string value;
    // A value larger than kMaxFieldBytes is not loaded; it stays in the file at `fileOffset`
    // (`fileSize` bytes) and a save of the same file copies it from there unchanged.
    bool loaded = true;
    std::uint64_t fileOffset = 0;
    std::uint32_t fileSize = 0;

    std::uint32_t valueSize() const {
        return loaded ? static_cast<std::uint32_t>(value.size()) : fileSize;
    }
    bool isText() const { return (flags & 0x6u) == 0; }
};

// Where the tag lies in a file: [start, end) is the tag (header when present, items, footer);
// everything from `end` on (a Lyrics3 block and an ID3v1 tag) stays behind it.
struct TAPELayout {
    std::uint64_t fileSize = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool found = false;
    // A footer whose sizes cannot be right: the tag's extent is unknown.
    bool damaged = false;
};

class TAPEtag {
  public:
    static constexpr std::uint32_t kVersionWritten = 2000;

    void ResetData();

    // Resets, then reads the tag that ends the file or stands before an ID3v1 tag (and its
    // Lyrics3 block). False only when reading failed.
    bool ReadFromFile(const InputFile& file, int codePage);
    bool ReadFromFile(const std::string& path, int codePage);

    bool Exists() const { return exists_; }
    // A footer was found whose sizes cannot be right; saves and removal refuse such a file.
    bool Damaged() const { return damaged_; }
    // Whole tag size in bytes (header when present, items, footer); 0 when there is none.
    std::uint32_t Size() const;
    // The footer's version field (1000 or 2000); 0 when there is no tag.
    std::uint32_t Version() const { return version_; }
    // UTF-8 value of a text item; keys compare without regard to case; empty when missing.
    std::string Item(const std::string& key) const;

    const std::vector<TAPEItem>& Items() const { return items_; }
    // Appends a text item (UTF-8 value).
    void AddItem(const std::string& key, const std::string& value);
    // Replaces the value of the first item of that key (any letter case), or appends one.
    void SetItem(const std::string& key, const std::string& value);
    // Drops every item of that key (any letter case).
    void RemoveItem(const std::string& key);
    // Replaces the whole list (items not loaded must come from the file this tag was read from).
    void SetItems(std::vector<TAPEItem> items);

    // Writes the item list as the file's new APEv2 tag in place of the old one (if any), keeping
    // what follows the tag (Lyrics3, ID3v1). Atomic: on failure the file is unchanged.
    Result SaveToFile(const std::string& path) const;
    // Removes the file's APE tag, keeping what follows it; no tag is not an error.
    static Result RemoveFromFile(const std::string& path);

    // Locates the tag of an open file (no items read).
    static TAPELayout Locate(const InputFile& file);

  private:
    bool exists_ = false;
    bool damaged_ = false;
    std::uint32_t version_ = 0;
    std::uint32_t size_ = 0;
    int codePage_ = 0;
    std::vector<TAPEItem> items_;
    // The layout of the file the items came from: a save copies unloaded values only from there.
    TAPELayout source_;
};

// An APEv2 header or footer (32 bytes) for a tag of `tagSize` bytes (items and footer).
std::string buildAPEHeader(std::uint32_t tagSize, std::uint32_t itemCount, bool isHeader);

} // namespace velmora
