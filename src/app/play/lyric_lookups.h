// The lyric lookups of the window: one lookup thread per started song filling one lyric reader.
// Only the latest lookup may speak (status texts) or fill the reader; finished threads are
// released as they end, and the ones still running are waited for when this object goes.
#pragma once

#include "play_queue.h"

#include "lyrics/lyric_lookup.h"
#include "lyrics/lyric_reader.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <list>
#include <memory>

namespace velmora::play {

class TLyricLookups : public QObject {
    Q_OBJECT
  public:
    explicit TLyricLookups(int codePage = kDefaultCodePage, QObject* parent = nullptr);
    ~TLyricLookups() override;

    void setOptions(const LyricLookupOptions& options) { options_ = options; }
    const LyricLookupOptions& options() const { return options_; }
    // Records a stored download as the song's lyric file (runs on the lookup thread).
    void setRecorder(RecordLyricFileFn record) { record_ = std::move(record); }
    // Replaces the download (tests); empty means the configured sources.
    void setDownloader(DownloadLyricFn download) { download_ = std::move(download); }

    // Clears the reader at once and starts the lookup for a started song.
    void start(const PlayEntry& entry, std::int32_t lengthMs);

    // Abandons running downloads and waits for every lookup thread (the window closes).
    void waitAll();

    const TLyricReader& reader() const { return reader_; }
    // Lookups whose threads have not been released yet.
    int running() const { return static_cast<int>(lookups_.size()); }

  signals:
    // A status text of the latest lookup, on the window's thread.
    void statusChanged(const QString& text);
    // The latest lookup found nothing here and would have downloaded, had downloads been
    // allowed: ask the user, and start() the entry again when they agree.
    void downloadWanted(const velmora::play::PlayEntry& entry, std::int32_t lengthMs);

  private:
    void release(TThreadDownloadLyric* lookup);

    LyricLookupOptions options_;
    RecordLyricFileFn record_;
    DownloadLyricFn download_;
    TLyricReader reader_;
    std::list<std::unique_ptr<TThreadDownloadLyric>> lookups_;
    TThreadDownloadLyric* latest_ = nullptr;
    PlayEntry latestEntry_;
    std::int32_t latestLength_ = 0;
};

// Records a lyric file for a song of the library in `dataDir`, through a connection of its own.
bool recordLyricFileInLibrary(const std::string& dataDir, const QString& fileId,
                              const QString& lyricPath);

} // namespace velmora::play
