// The lyric column of `play`: a lookup worker fills a lyric reader, the play loop asks for the
// line of the current position (or, while there are no lines, the lookup's status text).
#pragma once

#include "lyrics/lyric_lookup.h"
#include "lyrics/lyric_reader.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::cli {

class PlayLyrics : public QObject {
    Q_OBJECT
  public:
    // `dataDir`: the library whose song entry (recorded lyric file) the lookup uses and where a
    // downloaded lyric file is recorded.
    PlayLyrics(LyricLookupOptions options, int codePage, std::string dataDir);
    ~PlayLyrics() override;

    // Starts the lookup for a song file (a local path). Nothing waits for it.
    void start(const QString& file, std::int32_t lengthMs);
    // The line for `ms` when lyric lines are loaded, else the latest status text (empty before
    // any lookup).
    QString text(std::int32_t ms) const;

  private:
    LyricLookupOptions options_;
    int codePage_;
    std::string dataDir_;
    TLyricReader reader_;
    std::unique_ptr<TThreadDownloadLyric> lookup_;
    QString status_;
};

} // namespace velmora::cli
