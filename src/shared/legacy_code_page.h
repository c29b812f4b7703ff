// The process's tag text settings: the one code page of tag byte texts, and the form ID3v2 texts
// are written in, that the program and every plug-in it loads use (set at start-up, and again
// when the options change, from the options or the command line).
#pragma once

#include <optional>
#include <string_view>

namespace velmora {

int legacyCodePage();
// Ignores a code page that ICU cannot convert (the current one stays).
void setLegacyCodePage(int codePage);

// How ID3v2 texts that are not plain ASCII are written: UTF-16 with a byte-order mark, which
// every player reads, or the legacy form (encoding 0 holding code-page bytes) that old players
// expect. Plain ASCII is written as encoding 0 either way.
enum class Id3v2TextEncoding { Utf16, Legacy };

Id3v2TextEncoding id3v2TextEncoding();
void setId3v2TextEncoding(Id3v2TextEncoding encoding);

// The options file's texts: "UTF-16" and "Legacy" (letter case ignored); nothing for others.
std::optional<Id3v2TextEncoding> parseId3v2TextEncoding(std::string_view text);
std::string_view id3v2TextEncodingName(Id3v2TextEncoding encoding);

} // namespace velmora
