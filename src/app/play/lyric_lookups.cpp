#include "lyric_lookups.h"

#include "entry_path.h"

#include "core/halvorn.h"
#include "shared/qt_path.h"

#include <algorithm>

namespace velmora::play {

TLyricLookups::TLyricLookups(int codePage, QObject* parent) : QObject(parent), reader_(codePage) {
    options_.CodePage = codePage;
}

// Each lookup's destructor abandons its download and waits for its thread.
TLyricLookups::~TLyricLookups() = default;

void TLyricLookups::start(const PlayEntry& entry, std::int32_t lengthMs) {
    LyricSong song;
    // Byte-exact: a name that is not UTF-8 still names the file.
    song.FullName = entryPath(entry);
    song.LyricFile = bytePathText(entry.LyricFile);
    song.FileID = entry.FileID;
    song.TimeLength = lengthMs > 0 ? lengthMs : entry.TimeLength;
    song.Tag.Album = entry.Album.toStdString();
    song.Tag.Artist = entry.Artist.toStdString();
    song.Tag.Comment = entry.Comment.toStdString();
    song.Tag.Title = entry.Title.toStdString();
    song.Tag.Track = entry.Track.toStdString();
    song.Tag.Year = entry.Year.toStdString();
    song.Tag.Valid = true;
    LyricLookupHooks hooks;
    hooks.Record = record_;
    hooks.Download = download_;
    auto lookup = std::make_unique<TThreadDownloadLyric>(song, options_, reader_, hooks);
    TThreadDownloadLyric* raw = lookup.get();
    latest_ = raw;
    latestEntry_ = entry;
    latestLength_ = lengthMs;
    // Queued: a status may arrive after a newer song started; only the latest lookup's counts.
    connect(
        raw, &TThreadDownloadLyric::statusChanged, this,
        [this, raw](const QString& text) {
            if (raw == latest_) emit statusChanged(text);
        },
        Qt::QueuedConnection);
    connect(
        raw, &QThread::finished, this, [this, raw] { release(raw); }, Qt::QueuedConnection);
    lookups_.push_back(std::move(lookup));
    raw->start();
}

void TLyricLookups::waitAll() {
    latest_ = nullptr;
    lookups_.clear();
}

void TLyricLookups::release(TThreadDownloadLyric* lookup) {
    // The statuses it posted before it finished were delivered ahead of this call.
    const bool wanted = lookup == latest_ && lookup->result().DownloadWanted;
    if (lookup == latest_) latest_ = nullptr;
    lookups_.remove_if([lookup](const auto& l) { return l.get() == lookup; });
    if (wanted) emit downloadWanted(latestEntry_, latestLength_);
}

bool recordLyricFileInLibrary(const std::string& dataDir, const QString& fileId,
                              const QString& lyricPath) {
    bool ok = false;
    const qlonglong id = fileId.toLongLong(&ok);
    if (!ok) return false;
    auto db = openMediaLibrary(dataDir);
    if (!db) return false;
    return static_cast<bool>(setMediaLyricFile(*db, id, pathBytes(lyricPath)));
}

} // namespace velmora::play
