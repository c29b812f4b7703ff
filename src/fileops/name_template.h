// File-name expressions with the placeholders %1 to %6 and the rules that make a tag value safe
// to put into a file or folder name. Shared by the batch editor, the organizer and the window's
// copy and move commands. Names are bytes (UTF-8 in practice); nothing here lower-cases them.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::fileops {

// The fields the placeholders stand for: %1 artist, %2 title, %3 track, %4 album, %5 year,
// %6 comment.
enum Placeholder { kArtist = 0, kTitle, kTrack, kAlbum, kYear, kComment, kPlaceholderCount };
using PlaceholderValues = std::array<std::string, kPlaceholderCount>;

// The longest file or folder name most Linux file systems take, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// How strict the target file system is about names: the FAT family and NTFS also refuse
// \ : * ? " < > | and names that end in a dot or a space.
enum class NameRules { Posix, Windows };

// The rules of the file system that holds `path` (or, when it does not exist yet, its deepest
// existing folder), from the mount table.
NameRules nameRulesFor(const std::string& path);
// The rules of a file system type name as the mount table gives it ("vfat", "ext4", ...).
NameRules nameRulesForType(std::string_view fsType);

// True when each placeholder occurs at most once in the trimmed expression.
bool expressionValid(std::string_view expression);
// Which placeholders occur in the expression.
std::array<bool, kPlaceholderCount> placeholdersUsed(std::string_view expression);

// One pass over the expression: every "%1" to "%6" becomes its value; a value is never looked
// at again, so a title holding "%2" stays as it is.
std::string substitutePlaceholders(std::string_view expression, const PlaceholderValues& values);

// A tag value made fit for a name part: "/" and control characters become "_"; with the
// Windows rules also \ : * ? " < > |. Invalid UTF-8 bytes are kept (names are bytes).
std::string sanitizeValue(std::string_view value, NameRules rules);

// The extension of a name: the text from its last "." (empty when there is none or the name
// starts with its only dot).
std::string_view extensionOf(std::string_view name);

// Cuts a name to at most `maxBytes` bytes at a UTF-8 character boundary, keeping its extension
// when the extension itself fits.
std::string cutName(std::string_view name, std::size_t maxBytes = kMaxNameBytes);

// Why a computed name is not used.
enum class NameIssue {
    None,
    Empty,        // nothing left of the name
    Unchanged,    // the name the file already has
    Hidden,       // starts with "." (would hide the file)
    DotPart,      // "." or ".."
    HasSeparator, // "/" from the expression itself: the target would leave its folder
    InvalidExpression,
};

// A text for reports, such as "empty name".
const char* describe(NameIssue issue);

struct RenderedName {
    std::string name;
    NameIssue issue = NameIssue::None;
    bool cut = false; // shortened to kMaxNameBytes
};

// The new file name of a file now called `currentName`: the trimmed expression with the
// sanitised values, the file's own extension kept as written (appended when the name's
// extension differs, ignoring ASCII case; a differently cased one is replaced), trailing dots
// and spaces removed under the Windows rules, then cut to kMaxNameBytes.
RenderedName renderFileName(std::string_view expression, const PlaceholderValues& values,
                            std::string_view currentName, NameRules rules);

// One folder level of an organizer path from its expression: the same substitution and
// sanitising, cut to kMaxNameBytes. An empty result is `Empty` (the caller drops the level).
RenderedName renderFolderName(std::string_view expression, const PlaceholderValues& values,
                              NameRules rules);

// Checks a single name (no "/", not "." or "..", not empty); the issue or None.
NameIssue checkName(std::string_view name);

} // namespace velmora::fileops
