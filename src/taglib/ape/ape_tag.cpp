/*
 * Finds, reads and rewrites an APE tag that ends a file or stands before a trailing Lyrics3 v2
 * block and ID3v1 tag. Locate gives the tag's byte range. ReadFromFile parses the items in that
 * range and keeps the range in source_, so values too large to load can later be copied from the
 * same file. Every save or removal goes through writeTag, which replaces [start, end) in one
 * atomic rewrite. saveAPETagToFile builds the item list from a basic record: its fixed keys come
 * first, followed by every other item of the old tag.
 */
#include "ape_tag.h"

#include "shared/bytes.h"
#include "shared/codepage.h"
#include "taglib/byte_text.h"
#include "taglib/ferrolux.h"
#include "taglib/tag_container.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace velmora {

namespace {

constexpr std::size_t kFooterSize = 32;
constexpr std::uint32_t kFlagHasHeader = 0x80000000u;
constexpr std::uint32_t kFlagIsHeader = 0x20000000u;
constexpr std::size_t kID3v1Size = 128;
// Keys are at most 255 bytes; the terminating zero must lie within this many bytes.
constexpr std::size_t kMaxKeyArea = 256;

// The keys of the basic record, in the order a save writes them.
constexpr std::array<const char*, 11> kRecordKeys = {"Album",     "Artist",  "Comment", "Composer",
                                                     "CopyRight", "Encoder", "Genre",   "Title",
                                                     "Track",     "URL",     "Year"};
// Written only when they hold a value, so a save that does not use them adds no empty items.
constexpr std::array<const char*, 2> kOptionalRecordKeys = {"Album Artist", "Disc"};

// Keys match after trimming and ignoring case, so an old "TITLE " item counts as the record's
// Title and a save drops it instead of keeping it twice.
bool isRecordKey(std::string_view key) {
    auto is = [&](const char* k) { return text::equalsNoCase(text::trim(key), k); };
    return std::any_of(kRecordKeys.begin(), kRecordKeys.end(), is) ||
           std::any_of(kOptionalRecordKeys.begin(), kOptionalRecordKeys.end(), is);
}

// Start of a Lyrics3 v2 block that ends at `end`, if one does.
std::optional<std::uint64_t> lyrics3Start(const InputFile& file, std::uint64_t end) {
    // The trailer is 15 bytes: a six-digit decimal size, then "LYRICS200". The size counts the
    // block from "LYRICSBEGIN" up to that trailer.
    if (end < 15) return std::nullopt;
    const std::string trailer = file.read(end - 15, 15);
    if (trailer.size() != 15 || trailer.compare(6, 9, "LYRICS200") != 0) return std::nullopt;
    std::uint64_t n = 0;
    for (int i = 0; i < 6; ++i) {
        const char c = trailer[static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // A size below 11 cannot hold "LYRICSBEGIN". Example: n = 100 with end = 5000 gives start 5000
    // − 15 − 100 = 4885, and the bytes there must read "LYRICSBEGIN".
    if (n < 11 || n + 15 > end) return std::nullopt;
    const std::uint64_t start = end - 15 - n;
    if (file.read(start, 11) != "LYRICSBEGIN") return std::nullopt;
    return start;
}

// An item is stored as its value size and flags (each 32-bit little-endian), the key and a NUL,
// then the value. That is 9 + key bytes before the value, as writeTag counts.
std::string itemBytes(const TAPEItem& item) {
    std::string out;
    bytes::putLE32(out, item.valueSize());
    bytes::putLE32(out, item.flags);
    out += item.key;
    out.push_back('\0');
    return out;
}

// writeTag runs this for every item before the rewrite starts, so one bad key fails the save and
// leaves the file untouched.
Result checkKey(const std::string& key) {
    if (key.empty() || key.size() > 255 || key.find('\0') != std::string::npos)
        return Result::failure("invalid APE item key \"" + key + "\"");
    return Result::success();
}

// Writes file[0, layout.start) + the new tag + file[layout.end, size).
Result writeTag(const std::string& path, const InputFile& in, const TAPELayout& layout,
                const std::vector<TAPEItem>* items) {
    // The size counts items and footer but not the header, matching what Locate subtracts.
    // Example: one item "Title" = "Hi" gives 32 + 9 + 5 + 2 = 48.
    std::uint64_t tagSize = kFooterSize;
    if (items) {
        for (const TAPEItem& item : *items) {
            if (Result r = checkKey(item.key); !r) return r;
            tagSize += 9 + item.key.size() + item.valueSize();
        }
        if (tagSize > std::numeric_limits<std::uint32_t>::max())
            return Result::failure(path + ": the APE tag would exceed 4 GB");
    }
    // A null items list writes only the bytes before and after the old tag, which removes the tag.
    return rewriteFileAtomically(path, [&](OutputFile& out) -> Result {
        const Result ioError = Result::failure(path + ": write failed");
        if (!out.copyFrom(in, 0, layout.start)) return ioError;
        if (items) {
            const auto size32 = static_cast<std::uint32_t>(tagSize);
            const auto count = static_cast<std::uint32_t>(items->size());
            if (!out.write(buildAPEHeader(size32, count, true))) return ioError;
            for (const TAPEItem& item : *items) {
                if (!out.write(itemBytes(item))) return ioError;
                // Unloaded values are copied from their old offset in `in`; SaveToFile first
                // checks that `in` still has the layout the items were read from.
                const bool ok = item.loaded ? out.write(item.value)
                                            : out.copyFrom(in, item.fileOffset, item.fileSize);
                if (!ok) return ioError;
            }
            if (!out.write(buildAPEHeader(size32, count, false))) return ioError;
        }
        if (!out.copyFrom(in, layout.end, layout.fileSize - layout.end)) return ioError;
        return Result::success();
    });
}

// Equal layouts are taken to mean the offsets of unloaded items still hold; only the positions and
// the file size are compared.
bool sameTag(const TAPELayout& a, const TAPELayout& b) {
    return a.found == b.found && a.start == b.start && a.end == b.end && a.fileSize == b.fileSize;
}

// Empty, or a track number with an optional total ("3", "03/12").
bool isTrackText(std::string_view track) {
    // Accepts "", "3" and "03/12"; rejects "3/", "/12", "3a" and text with spaces, so callers trim
    // first.
    if (track.empty()) return true;
    const std::size_t slash = track.find('/');
    auto digits = [](std::string_view s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (slash == std::string_view::npos) return digits(track);
    return digits(track.substr(0, slash)) && digits(track.substr(slash + 1));
}

} // namespace

// The 8-byte magic, version, size, count, flags and 8 zero bytes make 32 bytes. Both copies carry
// the has-header flag; only the header also sets the is-header flag.
std::string buildAPEHeader(std::uint32_t tagSize, std::uint32_t itemCount, bool isHeader) {
    std::string out = "APETAGEX";
    bytes::putLE32(out, TAPEtag::kVersionWritten);
    bytes::putLE32(out, tagSize);
    bytes::putLE32(out, itemCount);
    bytes::putLE32(out, isHeader ? (kFlagHasHeader | kFlagIsHeader) : kFlagHasHeader);
    out.append(8, '\0');
    return out;
}

void TAPEtag::ResetData() {
    exists_ = false;
    damaged_ = false;
    version_ = 0;
    size_ = 0;
    codePage_ = 0;
    items_.clear();
    source_ = {};
}

TAPELayout TAPEtag::Locate(const InputFile& file) {
    TAPELayout layout;
    const std::uint64_t size = file.size();
    layout.fileSize = size;
    std::uint64_t tail = size;
    if (size >= kID3v1Size + 1 && file.read(size - kID3v1Size, 3) == "TAG")
        tail = size - kID3v1Size;
    // The tag stands right before the ID3v1 tag, or before the Lyrics3 block that precedes it.
    std::vector<std::uint64_t> ends{tail};
    // Lyrics3 is looked for only in front of an ID3v1 tag.
    if (tail < size)
        if (auto lyrics = lyrics3Start(file, tail)) ends.push_back(*lyrics);

    // The first candidate end with an "APETAGEX" footer wins, and the end right before ID3v1 is
    // tried first.
    for (const std::uint64_t end : ends) {
        std::string footer;
        if (end <= kFooterSize || !file.readExact(end - kFooterSize, kFooterSize, footer)) continue;
        if (footer.compare(0, 8, "APETAGEX") != 0) continue;
        layout.found = true;
        layout.end = end;
        const std::uint32_t tagSize = bytes::le32(footer, 12);
        const std::uint32_t flags = bytes::le32(footer, 20);
        // A size below the footer's own 32 bytes, or larger than everything before the end, marks
        // the tag damaged. Start is set equal to end, so no bytes are claimed.
        if (tagSize < kFooterSize || tagSize > end) {
            layout.damaged = true;
            layout.start = end;
            return layout;
        }
        layout.start = end - tagSize;
        // Count the header only when it is really there, so that a wrong flag never costs audio.
        if ((flags & kFlagHasHeader) && layout.start >= kFooterSize &&
            file.read(layout.start - kFooterSize, 8) == "APETAGEX")
            layout.start -= kFooterSize;
        return layout;
    }
    // With no tag, start and end sit at the last candidate. A new tag therefore goes before the
    // Lyrics3 block when there is one, otherwise before ID3v1 or at the file's end.
    layout.start = layout.end = ends.back();
    return layout;
}

bool TAPEtag::ReadFromFile(const InputFile& file, int codePage) {
    ResetData();
    codePage_ = codePage;
    const TAPELayout layout = Locate(file);
    source_ = layout;
    if (!layout.found) return true;
    if (layout.damaged) {
        damaged_ = true;
        return true;
    }
    std::string footer;
    if (!file.readExact(layout.end - kFooterSize, kFooterSize, footer)) return false;
    exists_ = true;
    version_ = bytes::le32(footer, 8);
    // size_ includes the header when Locate found one.
    size_ = static_cast<std::uint32_t>(layout.end - layout.start);
    const std::uint32_t count = bytes::le32(footer, 16);

    // Every step stays inside the items area, so hostile counts and sizes end the loop early;
    // the items read so far are kept.
    std::uint64_t pos = layout.end - bytes::le32(footer, 12);
    const std::uint64_t limit = layout.end - kFooterSize;
    // Fewer than 9 bytes left cannot hold an item head plus a key terminator, so the area counts
    // as used up.
    for (std::uint32_t i = 0; i < count && limit - pos >= 9; ++i) {
        std::string head;
        if (!file.readExact(pos, 8, head)) break;
        TAPEItem item;
        const std::uint32_t valueSize = bytes::le32(head, 0);
        item.flags = bytes::le32(head, 4);
        pos += 8;
        const std::string keyArea = file.read(
            pos, static_cast<std::size_t>(std::min<std::uint64_t>(kMaxKeyArea, limit - pos)));
        const std::size_t zero = keyArea.find('\0');
        // A key area with no NUL in its first 256 bytes, or an empty key, ends the parse.
        if (zero == std::string::npos || zero == 0) break;
        item.key = keyArea.substr(0, zero);
        pos += zero + 1;
        // The value is checked before it is stored, so one that runs into the footer stops the
        // loop without adding a partial item.
        if (valueSize > limit - pos) break;
        item.fileOffset = pos;
        item.fileSize = valueSize;
        // Values above kMaxFieldBytes keep only their offset and size, and valueSize() then
        // reports fileSize.
        if (valueSize <= kMaxFieldBytes) {
            if (!file.readExact(pos, valueSize, item.value)) break;
        } else {
            item.loaded = false;
        }
        pos += valueSize;
        items_.push_back(std::move(item));
    }
    return true;
}

// Returns false when the file cannot be opened; the tag is reset either way.
bool TAPEtag::ReadFromFile(const std::string& path, int codePage) {
    ResetData();
    const auto file = InputFile::open(path);
    return file && ReadFromFile(*file, codePage);
}

std::uint32_t TAPEtag::Size() const {
    return exists_ ? size_ : 0;
}

std::string TAPEtag::Item(const std::string& key) const {
    for (const TAPEItem& item : items_) {
        if (!text::equalsNoCase(text::trim(item.key), text::trim(key))) continue;
        // Only the first matching item counts. If it is binary or unloaded the result is empty,
        // even when a later item with the same key is text.
        if (!item.isText() || !item.loaded) return {};
        const std::string_view value = text::trim(item.value);
        // APEv2 texts are UTF-8; older writers stored the legacy code page.
        if (isValidUtf8(value)) return std::string(value);
        return decodeLegacy(value, codePage_ ? codePage_ : kDefaultCodePage);
    }
    return {};
}

void TAPEtag::AddItem(const std::string& key, const std::string& value) {
    TAPEItem item;
    item.key = key;
    item.value = value;
    items_.push_back(std::move(item));
}

void TAPEtag::SetItem(const std::string& key, const std::string& value) {
    for (TAPEItem& item : items_) {
        if (text::equalsNoCase(text::trim(item.key), text::trim(key))) {
            // Clearing the flags makes the item a text item, even if it was binary before.
            item.flags = 0;
            item.value = value;
            item.loaded = true;
            return;
        }
    }
    AddItem(key, value);
}

void TAPEtag::RemoveItem(const std::string& key) {
    std::erase_if(items_, [&](const TAPEItem& item) {
        return text::equalsNoCase(text::trim(item.key), text::trim(key));
    });
}

void TAPEtag::SetItems(std::vector<TAPEItem> items) {
    items_ = std::move(items);
}

namespace {

// Opens a file that is about to be rewritten and finds its tag; a damaged footer is a failure.
Result openForRewrite(const std::string& path, std::optional<InputFile>& in, TAPELayout& layout) {
    std::string error;
    in = InputFile::open(path, &error);
    if (!in) return Result::failure(path + ": " + error);
    layout = TAPEtag::Locate(*in);
    if (layout.damaged)
        return Result::failure(path +
                               ": the APE tag's footer is damaged; the file was not changed");
    return Result::success();
}

} // namespace

Result TAPEtag::SaveToFile(const std::string& path) const {
    std::optional<InputFile> in;
    TAPELayout layout;
    if (Result r = openForRewrite(path, in, layout); !r) return r;
    const bool needsSource =
        std::any_of(items_.begin(), items_.end(), [](const TAPEItem& i) { return !i.loaded; });
    // A list with only loaded items may be saved to any file. Unloaded values would be copied from
    // offsets that are right only in the file they were read from.
    if (needsSource && !sameTag(layout, source_))
        return Result::failure(path + ": the file changed since its APE tag was read");
    return writeTag(path, *in, layout, &items_);
}

Result TAPEtag::RemoveFromFile(const std::string& path) {
    std::optional<InputFile> in;
    TAPELayout layout;
    if (Result r = openForRewrite(path, in, layout); !r) return r;
    if (!layout.found) return Result::success();
    return writeTag(path, *in, layout, nullptr);
}

Result saveAPETagToFile(const std::string& path, const TAPETaglib& tag, int codePage) {
    const std::string track(text::trim(tag.Track));
    // Track and disc are checked only when the tag is written; a removal accepts any text.
    if (tag.Valid && !isTrackText(track))
        return Result::failure(path + ": the track \"" + tag.Track + "\" is not a number");
    const std::string disc(text::trim(tag.Disc));
    if (tag.Valid && !isTrackText(disc))
        return Result::failure(path + ": the disc \"" + tag.Disc + "\" is not a number");
    if (!tag.Valid) return TAPEtag::RemoveFromFile(path);
    if (Result r = checkAPEContainer(path); !r) return r;

    TAPEtag old;
    // The old tag is read again from the file itself, so its unloaded items and its source layout
    // match the file about to be rewritten.
    if (!old.ReadFromFile(path, codePage)) return Result::failure(path + ": cannot be read");
    // The record's items first, then every other item of the old tag unchanged.
    const std::array<const std::string*, 11> values = {
        &tag.Album, &tag.Artist, &tag.Comment, &tag.Composer, &tag.CopyRight, &tag.Encoder,
        &tag.Genre, &tag.Title,  &track,       &tag.URL,      &tag.Year};
    std::vector<TAPEItem> items;
    // All eleven record keys are written, even when empty, in kRecordKeys order. The Track item
    // gets the trimmed text.
    for (std::size_t i = 0; i < kRecordKeys.size(); ++i) {
        TAPEItem item;
        item.key = kRecordKeys[i];
        item.value = *values[i];
        items.push_back(std::move(item));
    }
    const std::array<const std::string*, 2> optional = {&tag.AlbumArtist, &disc};
    for (std::size_t i = 0; i < kOptionalRecordKeys.size(); ++i) {
        if (optional[i]->empty()) continue;
        TAPEItem item;
        item.key = kOptionalRecordKeys[i];
        item.value = *optional[i];
        items.push_back(std::move(item));
    }
    for (const TAPEItem& item : old.Items())
        if (!isRecordKey(item.key)) items.push_back(item);
    old.SetItems(std::move(items));
    // SaveToFile opens the path again and refuses to write if the tag's layout moved since the
    // read above.
    return old.SaveToFile(path);
}

} // namespace velmora
