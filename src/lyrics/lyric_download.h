// The lyric download library: fetches LRC text for a song from one of three lyric services.
//   1  LRCLIB (its public HTTP API: /api/get by artist, title, album and duration, then
//   /api/search;
//      synced lyrics only)
//   2, 3  HTTP lyric folders: a web folder of .lrc files named "{artist} - {title}.lrc", or any
//      address template holding the placeholders {artist}, {title} and {album}
// Every base address is a setting. Time-outs, HTTP errors, broken or oversized answers and texts
// without time tags all give "no lyrics" (an empty text).
#pragma once

#include "shared/codepage.h"
#include "shared/media_types.h"

#include <QString>

#include <array>
#include <cstdint>

namespace velmora {

inline constexpr int kLyricSourceCount = 3;

struct LyricSourceConfig {
    // Base address of each source (index 0 is source 1). An empty address disables the source.
    std::array<QString, kLyricSourceCount> Urls;
    int TimeoutMs = 10000;                   // per request
    std::int64_t MaxBytes = 2 * 1024 * 1024; // an answer larger than this is dropped
    int CodePage = kDefaultCodePage;         // of lyric files that are not UTF-8

    static LyricSourceConfig defaults();
    // Address of source 1 to 3; empty for any other number.
    QString url(int source) const;
    void setUrl(int source, const QString& url);
};

inline constexpr const char* kLrclibDefaultUrl = "https://lrclib.net";

// What a lookup knows of the song.
struct LyricQuery {
    TBaseTag Tag;
    std::int32_t DurationMs = 0; // 0 when unknown
};

// The service's name as the options page lists it, e.g. "LRCLIB".
QString lyricSourceName(int source);
// The options page item of a source: its name and, in brackets, its address when one is set.
QString lyricSourceCaption(int source, const LyricSourceConfig& config);
// The User-Agent every lyric request carries.
QString lyricUserAgent();

// LRC text for the song from `source` (1 to 3), or empty when nothing was found. Synchronous: it
// runs its own event loop, so it may be called from any thread (usually a lookup thread). A
// request of a thread whose interruption is requested is abandoned.
QString getLyric(const LyricQuery& query, int source, const LyricSourceConfig& config);
QString getLyric(const TBaseTag& tag, int source, const LyricSourceConfig& config);

// True when `text` holds at least one time-tagged line.
bool looksLikeLrc(const QString& text);

} // namespace velmora
