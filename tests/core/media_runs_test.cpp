/*
 * Tests the two runs that fill and refresh the library. MediaAddRun stores files that are added
 * one at a time or fed by a DirectoryScanner walk. TThreadUpdateMediaDB rereads the stored songs
 * and reports on each one through progress callbacks. The add tests check outcomes and counts per
 * file, the error log, and that no write lock is held while a file is probed. The update tests
 * check refreshed and forgotten songs, stopping between songs, songs renamed by another writer
 * meanwhile, shares that are not mounted, and file sizes above 4 GiB.
 */
#include "library_fixture.h"

#include "core/directory_scanner.h"
#include "core/media_add_run.h"
#include "core/media_query.h"
#include "core/update_run.h"
#include "taglib/ferrolux.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

class MediaRuns : public LibraryTest {
  protected:
    // The .m3u type is in the filter list, yet the first test still expects list.m3u to come out
    // Unsupported.
    const TFilterList filters = buildFilterList({{0, "MP3", ".mp3"}, {0, "M3U", ".m3u"}});
};

} // namespace

TEST_F(MediaRuns, AddRunStoresSupportedFilesAndCountsTheRest) {
    dir.write("music/a.mp3", makeMp3("Song A", "Artist", "Album"));
    // An uppercase extension in a subfolder is still added. Its artist 'artist' must share one
    // Artist row with 'Artist', because the test expects exactly one Artist row.
    dir.write("music/sub/b.MP3", makeMp3("Song B", "artist", ""));
    dir.write("music/notes.txt", "text");
    dir.write("music/list.m3u", "a.mp3\n");
    // Of a type whose stream is read, with no audio in it: not songs.
    dir.write("music/empty.mp3", "");
    dir.write("music/page.mp3", "<!DOCTYPE html><html><body>Not found</body></html>\n");
    MediaAddRun run(*db, filters);
    DirectoryScanner scanner;
    scanner.addInclude(dir.file("music"), true);
    std::map<std::string, AddOutcome> outcomes;
    // addFound gives the first callback a feed, which the scanner calls for each file it finds.
    // The second callback gets each path's outcome and the stored record, which must be non-null
    // exactly when the file was added.
    run.addFound(
        [&](const MediaAddRun::Feed& feed) {
            scanner.setEvents({nullptr, feed, nullptr});
            scanner.run();
        },
        [&](const std::string& p, AddOutcome outcome, const TMediaInfo* stored) {
            outcomes[p] = outcome;
            EXPECT_EQ(stored != nullptr, outcome == AddOutcome::Added) << p;
        });
    // A file that cannot be read is counted and logged, and the run goes on.
    EXPECT_EQ(run.addFile(dir.file("music/vanished.mp3")), AddOutcome::Failed);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(outcomes[dir.file("music/a.mp3")], AddOutcome::Added);
    EXPECT_EQ(outcomes[dir.file("music/sub/b.MP3")], AddOutcome::Added);
    for (const char* name : {"notes.txt", "list.m3u", "empty.mp3", "page.mp3"})
        EXPECT_EQ(outcomes[dir.file("music/") + name], AddOutcome::Unsupported) << name;
    EXPECT_EQ(run.counts().added, 2);
    EXPECT_EQ(run.counts().unsupported, 4);
    EXPECT_EQ(run.counts().failed, 1);
    // The log lives in the test's folder because SetUp pointed the data folder there. Each
    // expected entry is found by the file name followed by a colon.
    const std::string log = readFile(dir.file("Larvessa.log"));
    for (const char* name : {"vanished.mp3:", "empty.mp3:", "page.mp3:"})
        EXPECT_NE(log.find(name), std::string::npos) << name;
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Artist"), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList"), "2");
    const auto a = getMediaInfoFromDB(*db, 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Title, "Song A");
    EXPECT_EQ(a->FilePath, dir.file("music"));
    EXPECT_EQ(a->FileName, "a.mp3");
    // A second run over the same files (named another way) stores nothing new.
    MediaAddRun again(*db, filters);
    // The '..' path names the same file as music/a.mp3, and the run must treat it as already
    // stored rather than add a third song.
    EXPECT_EQ(again.addFile(dir.file("music/sub/../a.mp3")), AddOutcome::AlreadyStored);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList"), "2");
}

TEST_F(MediaRuns, AnotherWriterNeverWaitsForAProbe) {
    // The second file's probe waits until the test lets it go; meanwhile another connection
    // writes with a short wait for the lock. Both ways of adding: one file at a time, and fed
    // by a walk.
    const std::string first = dir.write("m/first.mp3", makeMp3("First", "A", "B"));
    const std::string slow = dir.write("m/slow.mp3", makeMp3("Slow", "A", "B"));
    // The same check runs for both ways of adding. The tables are emptied first, so both files are
    // added again in each pass.
    for (const bool fed : {false, true}) {
        SCOPED_TRACE(fed ? "fed by a walk" : "one file at a time");
        db->execute("DELETE FROM SongList; DELETE FROM Artist; DELETE FROM Album");
        // probing tells the test that the slow probe has started. release is shared so the probe
        // can wait on it, and setting it lets the probe finish.
        std::promise<void> probing, release;
        std::shared_future<void> released = release.get_future().share();
        MediaAddRun run(*db, filters);
        run.setProbe([&](const std::string& path) {
            if (path == slow) {
                probing.set_value();
                released.wait();
            }
            return getMediaInfo(path);
        });
        std::thread adder([&] {
            if (fed) {
                run.addFound([&](const MediaAddRun::Feed& feed) {
                    feed(first);
                    feed(slow);
                });
            } else {
                run.addFile(first);
                run.addFile(slow);
            }
            run.finish();
        });
        // From here the adder thread is blocked inside the slow file's probe, and the other
        // connection tries to write while the probe is still waiting.
        probing.get_future().wait();
        auto other = Database::open(db->path());
        ASSERT_TRUE(other);
        other->setBusyTimeout(std::chrono::seconds(3));
        bool wrote = false;
        // A DbError, such as when the 3-second busy wait runs out, leaves wrote false instead of
        // ending the test.
        try {
            other->execute("INSERT INTO Category(CategoryName) VALUES('written meanwhile')");
            wrote = true;
        } catch (const DbError&) {
        }
        // The probe must be released before join, or the adder thread would wait forever.
        release.set_value();
        adder.join();
        EXPECT_TRUE(wrote) << "the write lock was held across the probe";
        EXPECT_EQ(run.counts().added, 2);
        // The category is removed so the second pass starts from the same tables.
        other->execute("DELETE FROM Category");
    }
}

TEST_F(MediaRuns, UpdateRunRefreshesChangedFilesAndForgetsGoneOnes) {
    const std::string keep = dir.write("m/keep.mp3", makeMp3("Old title", "Old artist", "Album"));
    const std::string gone = dir.write("m/gone.mp3", makeMp3("Gone", "Gone artist", "Gone album"));
    {
        MediaAddRun run(*db, filters);
        ASSERT_EQ(run.addFile(keep), AddOutcome::Added);
        ASSERT_EQ(run.addFile(gone), AddOutcome::Added);
    }
    // The lyric file and custom tag are set by hand. The update must keep them while it rereads
    // title and artist from the rewritten file.
    db->execute(
        "UPDATE SongList SET LyricFile = '/l/keep.lrc', CustomTag = '[TITLE]c' WHERE ID = 1");
    writeFile(keep, makeMp3("New title", "New artist", "Album"));
    std::filesystem::remove(gone);

    std::vector<std::pair<std::string, int>> progress;
    int finished = 0;
    TThreadUpdateMediaDB update(db->path());
    update.setOnProgress(
        [&](const TThreadUpdateMediaDB::Progress& p) { progress.emplace_back(p.FileID, p.code); });
    update.setOnFinish([&] { ++finished; });
    update.start();
    update.wait();
    EXPECT_EQ(finished, 1);
    // Each song gives two reports, in identifier order. The state checked below shows song 1
    // refreshed and song 2 forgotten.
    EXPECT_EQ(progress, (std::vector<std::pair<std::string, int>>{
                            {"1", 1001}, {"1", 2002}, {"2", 1001}, {"2", 2001}}));
    const auto all = getMediaInfoFromDBByConditon(*db, createCondition());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Title, "New title");
    EXPECT_EQ(all[0].Artist, "New artist");
    EXPECT_EQ(all[0].LyricFile, "/l/keep.lrc");
    EXPECT_EQ(scalar("SELECT CustomTag FROM SongList"), "[TITLE]c");
    // The old artist rows are gone because no song uses them after the refresh.
    EXPECT_EQ(column("SELECT ArtistName FROM Artist"), (std::vector<std::string>{"New artist"}));
}

TEST_F(MediaRuns, UpdateRunStopsBetweenSongsWhenAsked) {
    MediaAddRun run(*db, filters);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(run.addFile(dir.write("m/" + std::to_string(i) + ".mp3", makeMp3("t", "a", "b"))),
                  AddOutcome::Added);
    run.finish();
    TThreadUpdateMediaDB update(db->path());
    int processed = 0, finished = 0;
    update.setOnProgress([&](const TThreadUpdateMediaDB::Progress& p) {
        // terminate is called from inside the third processing report. The run must stop before a
        // fourth song and still call the finish callback once.
        if (p.code == TThreadUpdateMediaDB::kProcessing && ++processed == 3) update.terminate();
    });
    update.setOnFinish([&] { ++finished; });
    update.start();
    update.wait();
    EXPECT_EQ(processed, 3);
    EXPECT_EQ(finished, 1);
}

TEST_F(MediaRuns, UpdateRunLeavesSongsMovedMeanwhile) {
    // Another program renames every song (file and row) while the run is between reading the
    // song list and storing the first song: no song is forgotten or sent back to its old name.
    std::vector<std::string> files;
    {
        MediaAddRun run(*db, filters);
        for (int i = 0; i < 10; ++i) {
            files.push_back(dir.write("m/" + std::to_string(i) + ".mp3", makeMp3("t", "a", "b")));
            ASSERT_EQ(run.addFile(files.back()), AddOutcome::Added);
        }
    }
    // Every song gets a favourite mark and a category link, so the final check shows that the
    // renamed rows kept them.
    db->execute("UPDATE SongList SET IsFavor = 1; INSERT INTO Category(CategoryName) VALUES('c');"
                "INSERT INTO CategoryData(CategoryID, MediaID) SELECT 1, ID FROM SongList");
    TThreadUpdateMediaDB update(db->path());
    bool renamed = false;
    // The first probe renames all ten files and rows after the run has read its song list, so
    // every path the run holds is now stale.
    update.setProbe([&](const std::string& path) {
        std::optional<TMediaInfo> info = getMediaInfo(path);
        if (!renamed) {
            renamed = true;
            for (const std::string& f : files)
                std::filesystem::rename(f, f + ".moved.mp3");
            db->execute("UPDATE SongList SET FileName = FileName || '.moved.mp3'");
        }
        return info;
    });
    std::map<int, int> codes;
    update.setOnProgress([&](const TThreadUpdateMediaDB::Progress& p) { ++codes[p.code]; });
    update.run();
    EXPECT_TRUE(renamed);
    // All ten songs are skipped. None is deleted as gone, and none is written back under its old
    // name.
    EXPECT_EQ(codes[TThreadUpdateMediaDB::kSkipped], 10);
    EXPECT_EQ(codes[TThreadUpdateMediaDB::kDeleted], 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList WHERE FileName LIKE '%.moved.mp3' AND "
                     "IsFavor = 1 AND ID IN (SELECT MediaID FROM CategoryData)"),
              "10");
}

TEST_F(MediaRuns, UpdateRunKeepsSongsOfAShareThatIsNotMounted) {
    // A share mounted by hand at a folder of the home (no table or usual place says so): the
    // mount table is a file of the test, so that the share can come and go.
    std::filesystem::create_directories(dir.file("nas"));
    std::filesystem::create_directories(dir.file("local"));
    const std::string nas = std::filesystem::canonical(dir.file("nas")).string();
    const std::string mountInfo = dir.file("mountinfo");
    // Spaces in the mount point are written as \040, as in the kernel's mountinfo format, so a
    // temporary folder containing spaces is still read correctly.
    auto escaped = [](std::string s) {
        for (size_t i = 0; (i = s.find(' ', i)) != std::string::npos;)
            s.replace(i, 1, "\\040");
        return s;
    };
    // Each line follows the mountinfo layout: mount ids, device numbers, root, mount point and
    // options, then, after '-', the file system type and the source device.
    const std::string root = "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
    auto share = [&](const std::string& device) {
        return "90 21 0:57 / " + escaped(nas) + " rw,relatime shared:60 - cifs " + device + " rw\n";
    };
    // While files are added, nas is a cifs share from //nas/music, so the add run records that
    // device for the mount point, as the FileSystem query below shows.
    writeFile(mountInfo, root + share("//nas/music"));
    const std::string a = dir.write("nas/a.mp3", makeMp3("A", "x", "y"));
    const std::string b = dir.write("nas/b.mp3", makeMp3("B", "x", "y"));
    const std::string c = dir.write("local/c.mp3", makeMp3("C", "x", "y"));
    {
        MediaAddRun run(*db, filters);
        run.setMountInfoPath(mountInfo);
        for (const std::string& f : {a, b, c})
            ASSERT_EQ(run.addFile(f), AddOutcome::Added) << f;
    }
    EXPECT_EQ(scalar("SELECT Device FROM FileSystem WHERE MountPoint = '" + nas + "'"),
              "//nas/music");
    // Each update reads the same mount table file. It returns, for each file name, the last code
    // reported and the unreachable flag.
    auto runUpdate = [&] {
        std::map<std::string, std::pair<int, bool>> result; // file name: code, unreachable
        TThreadUpdateMediaDB update(db->path());
        update.setMountInfoPath(mountInfo);
        update.setOnProgress([&](const TThreadUpdateMediaDB::Progress& p) {
            if (p.code != TThreadUpdateMediaDB::kProcessing)
                result[p.FileName] = {p.code, p.unreachable};
        });
        update.run();
        return result;
    };
    using U = TThreadUpdateMediaDB;
    using Codes = std::map<std::string, std::pair<int, bool>>;
    // Unmounted: the share's files are gone from its folder, the songs are kept; a local file
    // that is gone is forgotten.
    for (const std::string& f : {a, b, c})
        std::filesystem::remove(f);
    // With the share's line gone, a and b are reported failed but unreachable and are kept, while
    // c, on the root file system, is deleted.
    writeFile(mountInfo, root);
    EXPECT_EQ(runUpdate(), (Codes{{"a.mp3", {U::kFailed, true}},
                                  {"b.mp3", {U::kFailed, true}},
                                  {"c.mp3", {U::kDeleted, false}}}));
    // Another share mounted there is not the one the songs were added from.
    writeFile(mountInfo, root + share("//other/share"));
    // A different device at the same mount point counts as not mounted. c is absent because the
    // previous run already forgot it.
    EXPECT_EQ(runUpdate(), (Codes{{"a.mp3", {U::kFailed, true}}, {"b.mp3", {U::kFailed, true}}}));
    // Mounted again, with one song deleted from the share meanwhile: that one is gone.
    writeFile(mountInfo, root + share("//nas/music"));
    // a is written again before this update. b's file stays removed while the share is mounted, so
    // its song is deleted.
    writeFile(a, makeMp3("A", "x", "y"));
    EXPECT_EQ(runUpdate(),
              (Codes{{"a.mp3", {U::kUpdated, false}}, {"b.mp3", {U::kDeleted, false}}}));
}

TEST_F(MediaRuns, SizesAbove4GiBAreKept) {
    // A sparse file: a few frames, then a hole up to 5 GiB.
    const std::string big = dir.write("m/big.mp3", makeMp3("Big", "A", "B"));
    // 5LL << 30 is 5 GiB, more than 32 bits can hold, so the size must stay 64-bit through the
    // record, the table and the read back.
    const std::int64_t size = 5LL << 30;
    // resize_file grows the file with a hole, so the test uses little disk space while the
    // reported size is 5 GiB.
    std::filesystem::resize_file(big, static_cast<std::uintmax_t>(size));
    MediaAddRun run(*db, filters);
    TMediaInfo stored;
    ASSERT_EQ(run.addFile(big, &stored), AddOutcome::Added);
    EXPECT_EQ(stored.FileSize, size);
    EXPECT_EQ(scalar("SELECT FileSize FROM SongList"), std::to_string(size));
    const auto read = getMediaInfoFromDB(*db, 1);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->FileSize, size);
}
