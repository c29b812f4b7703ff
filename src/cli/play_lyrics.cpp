/*
 * Starts a lyric lookup for the song being played and supplies the text to show at each position.
 * start builds a LyricSong from the file's tags, using the file's base name when there is no
 * title. When the library holds the file, start also passes the song's FileID and stored lyric
 * file, with a Record hook that saves a found lyric file back to the library. Status messages from
 * the lookup are kept, and text shows them until the reader has lines; after that it returns the
 * line for the given time.
 */
#include "play_lyrics.h"

#include "core/halvorn.h"
#include "shared/qt_path.h"
#include "taglib/ferrolux.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <optional>

namespace velmora::cli {

namespace {

// The library's entry for a file, when the library exists and holds it.
std::optional<TMediaInfo> libraryEntry(const std::string& dataDir, const std::string& file) {
    // With no database file, the lookup returns nothing and openMediaLibrary is never called.
    if (!std::filesystem::exists(databasePath(dataDir))) return std::nullopt;
    auto db = openMediaLibrary(dataDir);
    if (!db) return std::nullopt;
    std::error_code ec;
    // The path is made absolute and normalised so that its folder and name can match the stored
    // FilePath and FileName. For example, "./a/../b.mp3" becomes "<cwd>/b.mp3".
    const std::filesystem::path path = std::filesystem::absolute(file, ec).lexically_normal();
    TSearchConditon c = createCondition();
    c.FilePath = {path.parent_path().string(), true, true};
    c.FileName = {path.filename().string(), true, true};
    auto rows = getMediaInfoFromDBByConditon(*db, c);
    // If several rows match, the first one is used.
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

// Records a stored lyric file as the song's; runs on the lookup thread with its own connection.
bool recordLyricFile(const std::string& dataDir, const QString& fileId, const QString& lyricPath) {
    bool ok = false;
    // An identifier that is not numeric aborts the lookup before the library is opened.
    const qlonglong id = fileId.toLongLong(&ok);
    if (!ok) return false;
    auto db = openMediaLibrary(dataDir);
    if (!db) return false;
    auto media = getMediaInfoFromDB(*db, id);
    if (!media) return false;
    // Only LyricFile is changed. The whole row is then written back with updateMediaInDB.
    media->LyricFile = pathBytes(lyricPath);
    return updateMediaInDB(*db, *media);
}

} // namespace

PlayLyrics::PlayLyrics(LyricLookupOptions options, int codePage, std::string dataDir)
    : options_(std::move(options)), codePage_(codePage), dataDir_(std::move(dataDir)),
      reader_(codePage) {}

PlayLyrics::~PlayLyrics() = default; // the lookup's destructor abandons a running download

void PlayLyrics::start(const QString& file, std::int32_t lengthMs) {
    LyricSong song;
    song.FullName = absolutePath(file);
    song.TimeLength = lengthMs;
    if (const auto info = getMediaInfo(pathBytes(song.FullName), codePage_)) {
        song.Tag.Album = info->Album;
        song.Tag.Artist = info->Artist;
        song.Tag.Comment = info->Comment;
        song.Tag.Title = info->Title;
        song.Tag.Track = info->Track;
        song.Tag.Year = info->Year;
        song.Tag.Valid = true;
        // A length that is zero or negative from the caller is replaced by the length found in the
        // tags.
        if (song.TimeLength <= 0) song.TimeLength = info->TimeLength;
    }
    // completeBaseName drops only the last suffix, so "a.b.mp3" gives the title "a.b".
    if (song.Tag.Title.empty()) song.Tag.Title = QFileInfo(file).completeBaseName().toStdString();
    LyricLookupHooks hooks;
    // Record is set only for songs in the library. For any other file, a found lyric is not
    // stored.
    if (const auto entry = libraryEntry(dataDir_, pathBytes(song.FullName))) {
        song.FileID = QString::fromStdString(entry->FileID);
        song.LyricFile = QString::fromStdString(entry->LyricFile);
        // The hook captures a copy of the data folder, so it does not depend on this object while
        // it runs.
        hooks.Record = [dataDir = dataDir_](const QString& fileId, const QString& lyricPath) {
            return recordLyricFile(dataDir, fileId, lyricPath);
        };
    }
    // A second call to start replaces the previous lookup and destroys it.
    lookup_ = std::make_unique<TThreadDownloadLyric>(song, options_, reader_, hooks);
    // With this object as the context, the connection is dropped when PlayLyrics is destroyed.
    connect(lookup_.get(), &TThreadDownloadLyric::statusChanged, this,
            [this](const QString& text) { status_ = text; });
    lookup_->start();
}

QString PlayLyrics::text(std::int32_t ms) const {
    return reader_.HasLines() ? reader_.LineAt(ms) : status_;
}

} // namespace velmora::cli
