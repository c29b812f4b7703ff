// The lyric lookup that runs each time a song starts: the lyric file recorded for the song (when
// it still exists), else a ".lrc" of the song's base name beside the song, else a file of the
// song's name in the lyric folder, else (when a source is chosen and downloading was allowed) a
// download, which may be stored in the lyric folder and recorded for the song.
#pragma once

#include "lyric_download.h"
#include "lyric_reader.h"

#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora {

// Status texts of a lookup.
inline const QString kLyricSearching = QStringLiteral("正在搜索歌词");
inline const QString kLyricFound = QStringLiteral("歌词下载成功");
inline const QString kLyricNotFound = QStringLiteral("没有找到歌词");

// What the lookup needs of the started song.
struct LyricSong {
    QString FullName;  // the music file's full path
    QString LyricFile; // the lyric file recorded for the song; empty when none
    QString FileID;    // the song's identifier in the library; empty when not in the library
    TBaseTag Tag;      // Album, Artist, Comment, Title, Track, Valid, Year
    std::int32_t TimeLength = 0; // milliseconds, 0 when unknown
};

struct LyricLookupOptions {
    QString LyricFolder;
    int Source = 0; // 0 no download, 1 to 3 a source
    bool SaveToFolder = false;
    LyricSourceConfig Sources = LyricSourceConfig::defaults();
    int CodePage = kDefaultCodePage; // legacy code page of lyric files that are not UTF-8
    // False until the user allowed downloads: nothing is sent, and the result says a download
    // was wanted (the window then asks once).
    bool DownloadAllowed = true;
};

// Records a stored lyric file for a song (the library's LyricFile of FileID); false on failure.
using RecordLyricFileFn = std::function<bool(const QString& fileId, const QString& lyricPath)>;
// Downloads LRC text; empty when nothing was found. Defaults to getLyric.
using DownloadLyricFn = std::function<QString(const LyricQuery&, int source)>;
using LyricStatusFn = std::function<void(const QString& text)>;
// Receives the lyric as soon as it is loaded (before a download is stored).
using LyricLoadedFn = std::function<void(const std::shared_ptr<const LyricSnapshot>& lyric)>;

struct LyricLookupHooks {
    RecordLyricFileFn Record; // may be empty: downloads are then stored but not recorded
    DownloadLyricFn Download; // empty: getLyric with the options' sources
    LyricStatusFn Status;     // each status text as it happens
    LyricLoadedFn Loaded;     // the loaded lyric, to put on display
};

enum class LyricOrigin { None, RecordedFile, BesideSong, LyricFolder, Download };

struct LyricLookupResult {
    QString Status; // kLyricFound or kLyricNotFound
    LyricOrigin Origin = LyricOrigin::None;
    std::shared_ptr<const LyricSnapshot> Lyric; // null when nothing was loaded
    QString StoredPath;          // where a download was written; empty when it was not
    bool Recorded = false;       // the stored file was recorded for the song
    QString Error;               // why a found file or a download could not be read or stored
    bool DownloadWanted = false; // nothing local was found and downloading is not allowed yet
};

// The lyric file beside a song: the song's folder and file name with its last extension
// replaced by ".lrc" (or ".LRC", as some collections write it) when one exists; else empty.
QString besideSongLyric(const QString& fullName);

// The file a lyric folder offers for a song: the folder and the song's file name with its last
// extension replaced by ".lrc". Empty when the folder is empty or not an absolute path.
QString lyricFolderCandidate(const QString& lyricFolder, const QString& fullName);

// The lookup itself, synchronous, on the calling thread. It writes no reader: the lyric goes to
// hooks.Loaded as soon as it is loaded, and status texts to hooks.Status as they happen.
LyricLookupResult lookupLyric(const LyricSong& song, const LyricLookupOptions& options,
                              const LyricLookupHooks& hooks);

// The lookup on a thread of its own. Construction clears the reader at once and takes a ticket
// (see TLyricReader::BeginLookup), so the lookup of a newer song always wins; start() runs it.
// Status texts are emitted as statusChanged (deliver them to the window with a queued
// connection) and passed to the status hook, but only while this lookup is the reader's latest.
// The hooks run on the lookup thread. Destroying the object abandons a running download and
// waits for the thread.
class TThreadDownloadLyric : public QThread {
    Q_OBJECT
  public:
    TThreadDownloadLyric(LyricSong song, LyricLookupOptions options, TLyricReader& reader,
                         LyricLookupHooks hooks = {}, QObject* parent = nullptr);
    ~TThreadDownloadLyric() override;

    // Valid once the thread has finished.
    const LyricLookupResult& result() const { return result_; }

  signals:
    void statusChanged(const QString& text);

  protected:
    void run() override;

  private:
    LyricSong song_;
    LyricLookupOptions options_;
    TLyricReader& reader_;
    LyricLookupHooks hooks_;
    std::uint64_t ticket_;
    LyricLookupResult result_;
};

} // namespace velmora
