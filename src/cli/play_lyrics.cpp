#include "play_lyrics.h"

#include "taglib/ferrolux.h"

#include <QFile>
#include <QFileInfo>

namespace velmora::cli {

PlayLyrics::PlayLyrics(LyricLookupOptions options, int codePage)
    : options_(std::move(options)), codePage_(codePage), reader_(codePage) {}

PlayLyrics::~PlayLyrics() = default; // the lookup's destructor abandons a running download

void PlayLyrics::start(const QString& file, std::int32_t lengthMs) {
    LyricSong song;
    song.FullName = QFileInfo(file).absoluteFilePath();
    song.TimeLength = lengthMs;
    if (const auto info = getMediaInfo(QFile::encodeName(song.FullName).toStdString(), codePage_)) {
        song.Tag.Album = info->Album;
        song.Tag.Artist = info->Artist;
        song.Tag.Comment = info->Comment;
        song.Tag.Title = info->Title;
        song.Tag.Track = info->Track;
        song.Tag.Year = info->Year;
        song.Tag.Valid = true;
        if (song.TimeLength <= 0) song.TimeLength = info->TimeLength;
    }
    if (song.Tag.Title.empty()) song.Tag.Title = QFileInfo(file).completeBaseName().toStdString();
    lookup_ = std::make_unique<TThreadDownloadLyric>(song, options_, reader_);
    connect(lookup_.get(), &TThreadDownloadLyric::statusChanged, this,
            [this](const QString& text) { status_ = text; });
    lookup_->start();
}

QString PlayLyrics::text(std::int32_t ms) const {
    return reader_.HasLines() ? reader_.LineAt(ms) : status_;
}

} // namespace velmora::cli
