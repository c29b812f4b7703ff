// The tag library's public operations: probe a music file, save one tag kind, derive a tag from
// a file name. Strings are UTF-8; `codePage` is the legacy code page of byte-string tag texts.
#pragma once

#include "shared/codepage.h"
#include "shared/legacy_code_page.h"
#include "shared/media_types.h"
#include "shared/result.h"

#include <optional>
#include <string>

namespace velmora {

// Everything known about the file, or nothing when it cannot be probed.
std::optional<TMediaInfo> getMediaInfo(const std::string& path, int codePage = kDefaultCodePage);

// True when the probe reads the audio stream of files of this type (by extension), not only
// their size: a record of such a file without stream facts holds no audio.
bool readsAudioStream(const std::string& path);

// Each save writes (Valid true) or removes (Valid false) one tag kind, atomically.
Result saveID3V1ToFile(const std::string& path, const TID3V1Taglib& tag,
                       int codePage = kDefaultCodePage);
// ID3v2 texts are written in the process's chosen form unless `encoding` says otherwise; Track
// and Disc take "5" or "5/12".
Result saveID3V2ToFile(const std::string& path, const TID3V2Taglib& tag,
                       int codePage = kDefaultCodePage,
                       Id3v2TextEncoding encoding = id3v2TextEncoding());
Result saveAPETagToFile(const std::string& path, const TAPETaglib& tag,
                        int codePage = kDefaultCodePage);
Result saveWMATagToFile(const std::string& path, const TWMATaglib& tag);
// The Vorbis comment of a FLAC, Ogg (Vorbis, FLAC) or Opus file. Vorbis comments are UTF-8, so
// there is no code page. Only the record's fields whose value differs from the file's are
// changed; every other comment, picture and block stays as it was.
Result saveVorbisToFile(const std::string& path, const TVorbisTaglib& tag);
// The `ilst` atoms of an MP4 file (.m4a, .m4b, .mp4): the record's items replaced, or removed when
// Valid is false; every other item and atom, and the media data, stay. Free space next to the list
// is used where there is enough; when the movie header grows, the chunk offsets behind it follow.
Result saveMP4ToFile(const std::string& path, const TMP4Taglib& tag);

// The basic fields read from a file name by a %1..%6 pattern; nothing when it does not match.
// `error` (when given) receives the reason of a failure.
std::optional<TBaseTag> getBaseTagFromFileName(const std::string& fileName,
                                               const std::string& pattern,
                                               std::string* error = nullptr);

} // namespace velmora
