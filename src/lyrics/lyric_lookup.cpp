/*
 * Finds the lyric for a started song by checking, in order, the recorded lyric file, a ".lrc"
 * beside the song, a file in the lyric folder, and finally a download, which may then be stored
 * and recorded. lookupLyric reports each step through the Status hook, hands a loaded lyric to the
 * Loaded hook before any storing, and returns what was found, where, and what failed.
 * TThreadDownloadLyric runs the same lookup on a thread of its own and routes its status texts and
 * loaded lyric through the reader's ticket, so a lookup that a newer one has overtaken shows
 * nothing.
 */
#include "lyric_lookup.h"

#include "shared/qt_path.h"
#include "shared/utils.h"

#include <QDir>

#include <QFileInfo>
#include <sys/stat.h>

namespace velmora {
namespace {

// The song's file name with its last extension replaced by ".lrc"; a name that could leave the
// lyric folder (empty, "." or "..") gives nothing.
QString lyricFileName(const QString& fullName) {
    // With no slash, lastIndexOf gives -1 and the whole name is kept; e.g. "/m/a.b.mp3" gives
    // "a.b.mp3", the last dot is at 3, and the result is "a.b.lrc".
    QString name = fullName.mid(fullName.lastIndexOf('/') + 1);
    // NUL characters go before the checks, so a name made only of them counts as empty.
    name.remove(QChar(0));
    if (name.isEmpty() || name == "." || name == "..") return {};
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0) name.truncate(dot);
    return name + ".lrc";
}

void logError(const QString& message) {
    writeLog(3, message.toStdString());
}

} // namespace

QString besideSongLyric(const QString& fullName) {
    const qsizetype slash = fullName.lastIndexOf('/');
    // A path without a slash has no folder part, so nothing is looked for beside it.
    if (slash < 0) return {};
    const QString name = lyricFileName(fullName);
    if (name.isEmpty()) return {};
    // chopped(4) takes ".lrc" off again so that each spelling of the extension can be appended;
    // the folder part keeps its trailing slash.
    const QString base = fullName.left(slash + 1) + name.chopped(4);
    // Lower case is tried first, so when both files exist the ".lrc" one wins.
    for (const char* ext : {".lrc", ".LRC"})
        if (isRegularFile(base + ext)) return base + ext;
    return {};
}

QString lyricFolderCandidate(const QString& lyricFolder, const QString& fullName) {
    const QString folder = lyricFolder.trimmed();
    // A relative folder would depend on the current folder of the process: not a usable setting.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return {};
    const QString name = lyricFileName(fullName);
    return name.isEmpty() ? QString() : QDir(folder).filePath(name);
}

LyricLookupResult lookupLyric(const LyricSong& song, const LyricLookupOptions& options,
                              const LyricLookupHooks& hooks) {
    // The lookup runs with or without a Status hook.
    auto status = [&](const QString& text) {
        if (hooks.Status) hooks.Status(text);
    };
    LyricLookupResult result;
    // Sets the final status, announces it and returns a copy of the result as it stands.
    auto finish = [&](const QString& text) {
        result.Status = text;
        status(text);
        return result;
    };
    // A found file: loaded, or "not found" when it cannot be read (the reason goes to the log).
    auto loadFile = [&](const QString& path, LyricOrigin origin) {
        result.Origin = origin;
        // A file that parses to no lines still gives a non-null lyric and therefore counts as
        // found; only an unreadable file gives null with Error set.
        result.Lyric = TLyricReader::ReadFile(path, options.CodePage, &result.Error);
        if (!result.Error.isEmpty()) logError(result.Error);
        if (result.Lyric && hooks.Loaded) hooks.Loaded(result.Lyric);
        return finish(result.Lyric ? kLyricFound : kLyricNotFound);
    };

    // Sent before any file check, so the window sees the search start even when a local file is
    // found at once.
    status(kLyricSearching);
    // A recorded lyric file that has gone missing leaves the other places to look.
    if (!song.LyricFile.isEmpty()) {
        if (isRegularFile(song.LyricFile))
            return loadFile(song.LyricFile, LyricOrigin::RecordedFile);
        // The lookup goes on with the other places rather than stopping here.
        logError(song.LyricFile + ": the recorded lyric file no longer exists");
    }
    if (const QString beside = besideSongLyric(song.FullName); !beside.isEmpty())
        return loadFile(beside, LyricOrigin::BesideSong);

    // This one candidate is both the place looked at now and the place a download is written to
    // later.
    const QString candidate = lyricFolderCandidate(options.LyricFolder, song.FullName);
    // lyricFolderCandidate does not check the folder exists; this does, before looking for the
    // file.
    if (!candidate.isEmpty() && isDirectory(options.LyricFolder.trimmed()) &&
        isRegularFile(candidate)) {
        return loadFile(candidate, LyricOrigin::LyricFolder);
    }
    // Without a chosen source the lookup ends here and DownloadWanted stays false.
    if (options.Source < 1) return finish(kLyricNotFound);
    if (!options.DownloadAllowed) {
        // Set only when a source is chosen but downloads are not allowed yet.
        result.DownloadWanted = true;
        return finish(kLyricNotFound);
    }

    const LyricQuery query{song.Tag, song.TimeLength};
    // A Download hook takes the place of getLyric and receives only the query and the source
    // number, not the source addresses.
    const QString text = hooks.Download ? hooks.Download(query, options.Source)
                                        : getLyric(query, options.Source, options.Sources);
    // A download without a single timed line is no lyric: storing it would only hide the song
    // from later downloads.
    auto lyric = TLyricReader::ReadText(text);
    // Empty text gives a null lyric, and text without time tags gives no lines; both end as not
    // found.
    if (!lyric || lyric->Lines.empty()) return finish(kLyricNotFound);
    result.Lyric = std::move(lyric);
    result.Origin = LyricOrigin::Download;
    if (hooks.Loaded) hooks.Loaded(result.Lyric);
    // Called before the storing steps, so the found status goes out even when storing fails
    // afterwards.
    finish(kLyricFound);

    // With no candidate (empty or relative folder, or an unusable song name) the download is shown
    // but never stored.
    if (!options.SaveToFolder || candidate.isEmpty()) return result;
    const QString folder = options.LyricFolder.trimmed();
    // mkdir makes only the last folder level, so its parent must already exist; the mode is
    // reduced by the process umask.
    if (!isDirectory(folder) && ::mkdir(pathBytes(folder).c_str(), 0777) != 0) {
        result.Error = folder + ": cannot create the lyric folder";
        logError(result.Error);
        return result;
    }
    QString error;
    // SaveLyric parses the text again and writes its normalised, time-sorted form, not the raw
    // download.
    if (!TLyricReader::SaveLyric(text, candidate, &error)) {
        result.Error = error;
        logError(error);
        return result;
    }
    result.StoredPath = candidate;
    // With no Record hook, or a song outside the library, the file stays stored with StoredPath
    // set and Recorded false.
    if (hooks.Record && !song.FileID.isEmpty()) {
        result.Recorded = hooks.Record(song.FileID, candidate);
        if (!result.Recorded)
            logError(candidate + ": cannot record the lyric file for song " + song.FileID);
    }
    return result;
}

// BeginLookup runs here, at construction, so the reader is cleared and the ticket taken before
// start() is called.
TThreadDownloadLyric::TThreadDownloadLyric(LyricSong song, LyricLookupOptions options,
                                           TLyricReader& reader, LyricLookupHooks hooks,
                                           QObject* parent)
    : QThread(parent), song_(std::move(song)), options_(std::move(options)), reader_(reader),
      hooks_(std::move(hooks)), ticket_(reader.BeginLookup()) {}

// Interruption lets a running getLyric give up its request; waiting keeps the hooks, which capture
// this, from outliving the object.
TThreadDownloadLyric::~TThreadDownloadLyric() {
    requestInterruption();
    wait();
}

void TThreadDownloadLyric::run() {
    // A copy, so Record and Download pass through unchanged while Status and Loaded are replaced.
    LyricLookupHooks hooks = hooks_;
    hooks.Status = [this](const QString& text) {
        // A lookup overtaken by a newer one emits nothing and calls no status hook.
        if (!reader_.IsCurrent(ticket_)) return;
        if (hooks_.Status) hooks_.Status(text);
        emit statusChanged(text);
    };
    hooks.Loaded = [this](const std::shared_ptr<const LyricSnapshot>& lyric) {
        // Publish drops the lyric when a newer lookup has begun; the caller's own Loaded hook is
        // not called by this thread.
        reader_.Publish(lyric, ticket_);
    };
    // Written on the lookup thread; result() may be read only after the thread has finished.
    result_ = lookupLyric(song_, options_, hooks);
}

} // namespace velmora
