/*
 * Tests lookupLyric, which tries in turn the song's recorded lyric file, an .lrc file beside the
 * song, the lyric folder, and finally a download that it may store and record. It also tests
 * TThreadDownloadLyric, which runs one lookup on its own thread into a TLyricReader shared with
 * other lookups. The Fixture supplies hooks that log statuses, the source numbers asked to
 * download, and record calls, and it returns configurable download text, so most tests touch no
 * network. Outcomes are read from the LyricLookupResult fields and from the files left on disk.
 */
#include "lyrics/lyric_lookup.h"

#include "lyrics/lrc_handle.h"
#include "shared/utils.h"

#include "http_test_server.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace velmora {
namespace {

// The times are out of order and the lines end in LF, so the stored copy shows the rewriting:
// sorted times, CRLF endings and the tag spelt "Ti".
const QString kDownloaded = "[ti:下载]\n[00:02.00]二\n[00:01.00]一\n";

// A lookup set-up with a scratch lyric folder and hooks that record what they are asked.
struct Fixture {
    // The scratch directory must be declared before folder, because folder's initializer calls
    // dir.file and members are initialised in declaration order.
    test::TempDir dir;
    QString folder = QString::fromStdString(dir.file("lyrics"));
    LyricSong song;
    LyricLookupOptions options;
    QStringList statuses;
    QList<int> downloads;
    QList<QPair<QString, QString>> recorded;
    QString downloadText = kDownloaded;
    bool recordOk = true;

    // Only the lyric folder is created. The song's name contains two dots, so candidate names must
    // replace only the last extension.
    Fixture() {
        std::filesystem::create_directories(folder.toStdString());
        song.FullName = QString::fromStdString(dir.file("music/a.b.mp3"));
        song.FileID = "42";
        song.Tag.Artist = "歌手";
        song.Tag.Title = "歌名";
        options.LyricFolder = folder;
        options.Source = 1;
    }
    // The hooks capture this, so the Fixture must outlive any lookup that uses them. A fresh set
    // is built on each call.
    LyricLookupHooks hooks() {
        LyricLookupHooks h;
        h.Status = [this](const QString& s) { statuses << s; };
        // Ignores the query, logs which source was asked, and hands back downloadText, which may
        // be empty or unusable.
        h.Download = [this](const LyricQuery&, int source) {
            downloads << source;
            return downloadText;
        };
        // Logs the file ID and path, and reports recordOk as the outcome.
        h.Record = [this](const QString& id, const QString& path) {
            recorded.append({id, path});
            return recordOk;
        };
        return h;
    }
    LyricLookupResult run() { return lookupLyric(song, options, hooks()); }
    // Joins with a single "/", the form the lookup's own candidate paths are expected to take.
    QString inFolder(const char* name) const { return folder + "/" + name; }
};

// Surrounding spaces and a trailing slash in the folder are tolerated. An empty or relative folder
// gives no candidate, and so does a song path whose last part is ".." or empty.
TEST(LyricLookup, CandidateNameReplacesOnlyTheLastExtension) {
    const struct {
        const char* folder;
        const char* song;
        const char* candidate;
    } cases[] = {
        {"/lyrics", "/music/a.b.mp3", "/lyrics/a.b.lrc"},
        {" /lyrics/ ", "/music/noext", "/lyrics/noext.lrc"},
        {"/lyrics", "/music/歌.flac", "/lyrics/歌.lrc"},
        {"", "/music/a.mp3", ""},
        {"relative/lyrics", "/music/a.mp3", ""}, // would depend on the current folder
        {"/lyrics", "/music/..", ""},            // no name that stays in the folder
        {"/lyrics", "/music/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lyricFolderCandidate(c.folder, c.song), QString::fromUtf8(c.candidate)) << c.song;
}

// A recorded file wins over the folder file. The statuses go Searching then Found, and no download
// is asked.
TEST(LyricLookup, RecordedFileComesFirstAndAMissingOneIsPassedOver) {
    Fixture f;
    test::writeFile(f.inFolder("a.b.lrc").toStdString(), "[00:01]from folder");
    f.song.LyricFile = QString::fromStdString(f.dir.write("recorded.lrc", "[00:01]recorded"));
    LyricLookupResult r = f.run();
    EXPECT_EQ(r.Origin, LyricOrigin::RecordedFile);
    ASSERT_TRUE(r.Lyric);
    EXPECT_EQ(r.Lyric->lineAt(1000), "recorded");
    EXPECT_EQ(f.statuses, QStringList({kLyricSearching, kLyricFound}));
    EXPECT_TRUE(f.downloads.isEmpty());

    // Gone from disk (or no file): the other places are looked at, and the song finds its
    // lyric again.
    std::filesystem::create_directory(f.dir.path() / "folder.lrc");
    // "gone.lrc" does not exist and "folder.lrc" is a directory. Both count as absent, so the
    // search falls through to the folder file.
    for (const std::string name : {"gone.lrc", "folder.lrc"}) {
        f.song.LyricFile = QString::fromStdString(f.dir.file(name));
        r = f.run();
        EXPECT_EQ(r.Origin, LyricOrigin::LyricFolder) << name;
        ASSERT_TRUE(r.Lyric) << name;
        EXPECT_EQ(r.Lyric->lineAt(1000), "from folder");
    }
    // A recorded file that is there but cannot be read is still the song's: "not found".
    const std::string big = f.dir.write("big.lrc", "");
    std::filesystem::resize_file(big, kMaxLyricBytes + 1);
    f.song.LyricFile = QString::fromStdString(big);
    f.statuses.clear();
    r = f.run();
    EXPECT_FALSE(r.Lyric);
    EXPECT_EQ(f.statuses, QStringList({kLyricSearching, kLyricNotFound}));
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_TRUE(f.downloads.isEmpty());
    EXPECT_NE(test::readFile(logFilePath()).find("big.lrc"), std::string::npos);
}

// With no recorded or beside-the-song file, the folder file is used and the download hook is never
// called.
TEST(LyricLookup, FolderFileComesBeforeADownload) {
    Fixture f;
    test::writeFile(f.inFolder("a.b.lrc").toStdString(), "[00:01]from folder");
    const LyricLookupResult r = f.run();
    EXPECT_EQ(r.Origin, LyricOrigin::LyricFolder);
    EXPECT_EQ(r.Lyric->lineAt(1000), "from folder");
    EXPECT_EQ(r.Status, kLyricFound);
    EXPECT_TRUE(f.downloads.isEmpty());
}

// A file next to the song outranks the folder. besideSongLyric reports the path it found.
TEST(LyricLookup, LyricBesideTheSongComesBeforeTheFolder) {
    Fixture f;
    test::writeFile(f.inFolder("a.b.lrc").toStdString(), "[00:01]from folder");
    f.dir.write("music/a.b.lrc", "[00:01]beside");
    LyricLookupResult r = f.run();
    EXPECT_EQ(r.Origin, LyricOrigin::BesideSong);
    ASSERT_TRUE(r.Lyric);
    EXPECT_EQ(r.Lyric->lineAt(1000), "beside");
    EXPECT_EQ(besideSongLyric(f.song.FullName),
              QString::fromStdString(f.dir.file("music/a.b.lrc")));
    // An upper-case extension, as some collections write it.
    std::filesystem::remove(f.dir.file("music/a.b.lrc"));
    // An upper-case .LRC extension is matched as well.
    f.dir.write("music/a.b.LRC", "[00:01]upper");
    r = f.run();
    EXPECT_EQ(r.Origin, LyricOrigin::BesideSong);
    EXPECT_EQ(r.Lyric->lineAt(1000), "upper");
    EXPECT_TRUE(f.downloads.isEmpty());
}

// When downloads are not allowed, the hook is not called. DownloadWanted tells the caller a
// download would have been tried.
TEST(LyricLookup, NothingIsSentUntilDownloadsAreAllowed) {
    Fixture f;
    f.options.DownloadAllowed = false;
    LyricLookupResult r = f.run();
    EXPECT_TRUE(f.downloads.isEmpty());
    EXPECT_TRUE(r.DownloadWanted);
    EXPECT_EQ(r.Status, kLyricNotFound);
    // With no source chosen nothing is wanted either.
    f.options.Source = 0;
    // Source 0 means no source is chosen, so no download is wanted either.
    EXPECT_FALSE(f.run().DownloadWanted);
    f.options.Source = 2;
    f.options.DownloadAllowed = true;
    r = f.run();
    // Once allowed, the chosen source number reaches the hook, and DownloadWanted goes false.
    EXPECT_EQ(f.downloads, QList<int>({2}));
    EXPECT_FALSE(r.DownloadWanted);
}

TEST(LyricLookup, NoSourceMeansNoDownload) {
    Fixture f;
    f.options.Source = 0;
    const LyricLookupResult r = f.run();
    EXPECT_EQ(r.Status, kLyricNotFound);
    EXPECT_TRUE(f.downloads.isEmpty());
}

// The Loaded hook must run before Record. Record receives the song's FileID and the stored path,
// and the stored file is the normalised text.
TEST(LyricLookup, DownloadIsShownStoredAndRecorded) {
    Fixture f;
    f.options.Source = 3;
    f.options.SaveToFolder = true;
    // The folder is empty, so remove succeeds. The lookup must then create this single missing
    // level itself.
    std::filesystem::remove(f.folder.toStdString()); // created again (one level) for the download
    QStringList order;
    LyricLookupHooks h = f.hooks();
    h.Loaded = [&](const auto& lyric) { order << "shown " + lyric->lineAt(1000); };
    h.Record = [&](const QString& id, const QString& path) {
        order << "recorded " + id + " " + path;
        return true;
    };
    const LyricLookupResult r = lookupLyric(f.song, f.options, h);
    EXPECT_EQ(f.downloads, QList<int>({3}));
    EXPECT_EQ(r.Origin, LyricOrigin::Download);
    EXPECT_EQ(r.Status, kLyricFound);
    EXPECT_EQ(r.StoredPath, f.inFolder("a.b.lrc"));
    EXPECT_TRUE(r.Recorded);
    EXPECT_EQ(order, QStringList({"shown 一", "recorded 42 " + f.inFolder("a.b.lrc")}));
    // Times are sorted, lines end in CRLF, and the tag is rewritten, compared with kDownloaded.
    EXPECT_EQ(test::readFile(r.StoredPath.toStdString()),
              "[Ti:下载]\r\n[00:01.00]一\r\n[00:02.00]二\r\n");

    // The next start finds the stored file without downloading.
    f.downloads.clear();
    // The stored copy is found in the folder on the next run, so no second download happens.
    EXPECT_EQ(f.run().Origin, LyricOrigin::LyricFolder);
    EXPECT_TRUE(f.downloads.isEmpty());
}

// The lyric is still found but never stored or recorded, in two cases: saving is off, or the
// folder is only spaces (trimmed to empty, which gives no candidate).
TEST(LyricLookup, DownloadWithoutStoring) {
    const struct {
        const char* name;
        bool save;
        QString folder;
    } cases[] = {{"saving off", false, {}}, {"folder empty", true, "  "}};
    for (const auto& c : cases) {
        Fixture f;
        f.options.SaveToFolder = c.save;
        // A null folder keeps the Fixture's real folder.
        if (!c.folder.isNull()) f.options.LyricFolder = c.folder;
        const LyricLookupResult r = f.run();
        EXPECT_EQ(r.Status, kLyricFound) << c.name;
        EXPECT_TRUE(r.Lyric) << c.name;
        EXPECT_TRUE(r.StoredPath.isEmpty()) << c.name;
        EXPECT_TRUE(f.recorded.isEmpty()) << c.name;
        EXPECT_FALSE(std::filesystem::exists(f.inFolder("a.b.lrc").toStdString())) << c.name;
    }
}

// Only one missing level is created, so a folder two levels deep cannot be made. The downloaded
// lines are still returned with an Error, and nothing is recorded.
TEST(LyricLookup, StoreFailureKeepsTheLinesAndRecordsNothing) {
    Fixture f;
    f.options.SaveToFolder = true;
    f.options.LyricFolder = QString::fromStdString(f.dir.file("missing/two/levels"));
    LyricLookupResult r = f.run();
    EXPECT_EQ(r.Status, kLyricFound);
    EXPECT_TRUE(r.Lyric);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_TRUE(f.recorded.isEmpty());

    // A folder where the file should go blocks the write the same way.
    Fixture g;
    g.options.SaveToFolder = true;
    // A directory occupying the target file name makes the write fail.
    std::filesystem::create_directory(g.inFolder("a.b.lrc").toStdString());
    r = g.run();
    EXPECT_TRUE(r.Lyric);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_TRUE(g.recorded.isEmpty());
}

// Each text gives no lines: empty text, text with no time tags, and a time tag with empty text,
// which adds no line. None of these is stored, even with saving on.
TEST(LyricLookup, NothingUsableDownloaded) {
    for (const QString& text : {QString(), QString("words without times"), QString("[00:01]")}) {
        Fixture f;
        f.options.SaveToFolder = true;
        f.downloadText = text;
        const LyricLookupResult r = f.run();
        EXPECT_EQ(r.Status, kLyricNotFound) << text.toStdString();
        EXPECT_FALSE(r.Lyric);
        EXPECT_FALSE(std::filesystem::exists(f.inFolder("a.b.lrc").toStdString()));
        EXPECT_EQ(f.statuses, QStringList({kLyricSearching, kLyricNotFound}));
    }
}

// The constructor clears the reader at once. The Status hook runs on the worker thread, hence the
// mutex, while the statusChanged signal reaches the window's thread only as queued events.
TEST(LyricThread, FillsTheReaderAndReportsItsStatus) {
    Fixture f;
    TLyricReader reader;
    reader.LoadFromText("[00:01]previous song");
    QStringList seen;
    std::mutex m;
    LyricLookupHooks h = f.hooks();
    h.Status = [&](const QString& s) {
        std::lock_guard lock(m);
        seen << s;
    };
    TThreadDownloadLyric thread(f.song, f.options, reader, h);
    EXPECT_FALSE(reader.HasLines()); // cleared as soon as the lookup is made
    // This object lives on the test thread, so a connection to it is queued.
    QObject window;                  // receives the status on this (the window's) thread
    QStringList shown;
    QObject::connect(&thread, &TThreadDownloadLyric::statusChanged, &window,
                     [&](const QString& s) { shown << s; });
    thread.start();
    ASSERT_TRUE(thread.wait(10000));
    EXPECT_EQ(reader.LineAt(1000), "一");
    EXPECT_EQ(seen, QStringList({kLyricSearching, kLyricFound}));
    // Nothing has been delivered until this thread processes its events.
    EXPECT_TRUE(shown.isEmpty()); // queued: nothing runs on this thread behind its back
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, QStringList({kLyricSearching, kLyricFound}));
    // No files exist for this song, so the lyric came from the download hook.
    EXPECT_EQ(thread.result().Origin, LyricOrigin::Download);
}

// The first lookup blocks inside its download until release is set. The second lookup, begun later
// on the same reader, finishes first. The first must then neither overwrite the reader nor report
// a further status.
TEST(LyricThread, AnEarlierSongsSlowLookupDoesNotReplaceTheCurrentOne) {
    TLyricReader reader;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    QStringList firstStatuses;

    Fixture slow;
    LyricLookupHooks slowHooks;
    slowHooks.Download = [&](const LyricQuery&, int) {
        // The wait releases m while blocked, so the Status hook and the polling loop can still
        // take it.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        return QString("[00:01]earlier song");
    };
    slowHooks.Status = [&](const QString& s) {
        std::lock_guard lock(m);
        firstStatuses << s;
    };
    TThreadDownloadLyric first(slow.song, slow.options, reader, slowHooks);
    first.start();
    // The lock is held only inside the inner block and the loop sleeps outside it, so the first
    // thread can report its status.
    for (;;) { // wait until the first lookup is downloading
        {
            std::lock_guard lock(m);
            if (!firstStatuses.isEmpty()) break;
        }
        QThread::msleep(1);
    }

    Fixture quick;
    quick.downloadText = "[00:01]current song";
    TThreadDownloadLyric second(quick.song, quick.options, reader, quick.hooks());
    second.start();
    ASSERT_TRUE(second.wait(10000));
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(first.wait(10000));
    EXPECT_EQ(reader.LineAt(1000), "current song");
    EXPECT_EQ(firstStatuses, QStringList({kLyricSearching})); // its later status is not shown
}

// The server never answers and the time-out is 60 s. Destroying the thread must still return
// quickly, leaving the reader empty.
TEST(LyricThread, DestroyingAbandonsADownloadThatGetsNoAnswer) {
    test::HttpTestServer server([](const test::HttpRequest&) {
        test::HttpReply r;
        r.hang = true;
        return r;
    });
    Fixture f;
    f.options.Sources.setUrl(1, server.url());
    f.options.Sources.TimeoutMs = 60000;
    TLyricReader reader;
    QElapsedTimer clock;
    {
        // Empty hooks make the lookup send a real request, here to the hanging local server.
        TThreadDownloadLyric thread(f.song, f.options, reader, {});
        thread.start();
        // The clock starts only once the request is known to be in flight.
        while (server.requests().isEmpty())
            QThread::msleep(5);
        clock.start();
    }
    // Far below the time-out: the request was abandoned, not timed out.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_FALSE(reader.HasLines());
}

} // namespace
} // namespace velmora
