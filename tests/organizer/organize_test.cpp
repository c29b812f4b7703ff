// Organizer plans and runs: hostile tag values stay inside the root, collisions and shared
// targets are flagged and skipped, songs already in place are unchanged, and moved songs keep
// their rows (identifier, custom tag, lyric file, favourite, categories) or go back.
#include "organizer/organize_run.h"

#include "core/categories.h"
#include "core/custom_tag.h"
#include "core/journaled_change.h"
#include "core/media_query.h"
#include "core/media_store.h"
#include "core/schema.h"
#include "core/update_run.h"
#include "fileops/safe_move.h"
#include "fixtures_library.h"
#include "shared/data_dir.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace velmora::organizer {
namespace {

using namespace velmora::test;
namespace fo = velmora::fileops;

// Builds a record for planning only, with no file behind it. FilePath is the folder and FileName
// the name; the album defaults to Album and the track is always 1.
TMediaInfo record(const std::string& folder, const std::string& name, const std::string& artist,
                  const std::string& title, const std::string& album = "Album") {
    TMediaInfo m;
    m.FilePath = folder;
    m.FileName = name;
    m.Artist = artist;
    m.Title = title;
    m.Album = album;
    m.Track = "1";
    return m;
}

TEST(OrganizePlan, HostileValuesStayInsideTheRoot) {
    TempDir dir;
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root);
    // 120 copies of a three-byte UTF-8 character make 360 bytes, more than the 255 a name is
    // expected to hold.
    const std::string cjk120 = [] {
        std::string s;
        for (int i = 0; i < 120; ++i)
            s += "音";
        return s;
    }();
    struct Case {
        const char* what;
        std::string artist, title;
        PlanStatus status;
        std::string target; // relative to the root
    };
    // Expected results with the artist as the folder level and the title as the name. Slashes,
    // tabs and control bytes each become _, so a\tb\x01 gives a_b_. A level of only .., or one
    // that would start with a dot, is refused.
    const std::vector<Case> cases = {
        {"slash", "AC/DC", "Back", PlanStatus::Ready, "AC_DC/Back.mp3"},
        {"climbing", "../../x", "t", PlanStatus::BadName, ""}, // ".._.._x" would be hidden
        {"climbing inside", "a/../../x", "t", PlanStatus::Ready, "a_.._.._x/t.mp3"},
        {"dot-dot artist", "..", "t", PlanStatus::BadName, ""},
        {"control characters", "a\tb\x01", "t", PlanStatus::Ready, "a_b_/t.mp3"},
        {"empty artist drops the level", "", "t", PlanStatus::Ready, "t.mp3"},
        {"empty title", "A", "", PlanStatus::BadName, ""},
    };
    // Root, one folder level from %1 and the name from %2; the extension comes from the source,
    // giving AC_DC/Back.mp3.
    OrganizeSettings s{root, {"%1"}, "%2"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The source file is created because a missing one plans as SourceMissing.
        const std::string src = dir.write(std::string("src/") + c.what + ".mp3", "x");
        const auto plan = planOrganize(
            {record(dir.file("src"), std::string(c.what) + ".mp3", c.artist, c.title)}, s);
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_EQ(plan[0].status, c.status) << plan[0].reason;
        if (!c.target.empty()) {
            EXPECT_EQ(plan[0].to, root + "/" + c.target);
        }
    }
    // 120 CJK characters (360 bytes) are cut at a character boundary, extension kept.
    dir.write("src/long.mp3", "x");
    const auto plan = planOrganize({record(dir.file("src"), "long.mp3", "A", cjk120)}, s);
    ASSERT_EQ(plan[0].status, PlanStatus::Ready);
    EXPECT_TRUE(plan[0].nameCut);
    const std::string name = fo::nameOf(plan[0].to);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4), ".mp3");
    // The stem is a multiple of 3 bytes long, so no character was split; with .mp3 kept, the whole
    // name stays within 255 bytes.
    EXPECT_EQ((name.size() - 4) % 3, 0u);

    // A level leading through a symbolic link out of the root.
    std::filesystem::create_directories(dir.file("elsewhere"));
    // Escape is a symbolic link to a folder outside root, so an artist level through it would
    // leave root, and the plan refuses it.
    std::filesystem::create_symlink(dir.file("elsewhere"), root + "/Escape");
    const auto out = planOrganize({record(dir.file("src"), "long.mp3", "Escape", "t")}, s);
    EXPECT_EQ(out[0].status, PlanStatus::OutsideRoot);
}

TEST(OrganizePlan, CollisionsSharedTargetsAndFilesInPlace) {
    TempDir dir;
    const std::string root = dir.file("root");
    dir.write("root/Band/Taken.mp3", "someone else's");
    dir.write("src/a.mp3", "a");
    dir.write("src/b.mp3", "b");
    dir.write("src/c.mp3", "c");
    dir.write("root/Band/Here.mp3", "d");
    dir.write("src/e.mp3", "e");
    ASSERT_EQ(::link(dir.file("src/e.mp3").c_str(), dir.file("root/Band/Linked.mp3").c_str()), 0);
    OrganizeSettings s{root, {"%1"}, "%2"};
    // a's target Band/Taken.mp3 is someone else's file. b and c both map to Band/Same.mp3, so both
    // are flagged and neither moves. Here.mp3 already sits at its target, and Band/Linked.mp3 is a
    // hard link of e.mp3, so e is in place too. gone.mp3 does not exist.
    const auto plan = planOrganize({record(dir.file("src"), "a.mp3", "Band", "Taken"),
                                    record(dir.file("src"), "b.mp3", "Band", "Same"),
                                    record(dir.file("src"), "c.mp3", "Band", "Same"),
                                    record(root + "/Band", "Here.mp3", "Band", "Here"),
                                    record(dir.file("src"), "e.mp3", "Band", "Linked"),
                                    record(dir.file("src"), "gone.mp3", "Band", "Gone")},
                                   s);
    ASSERT_EQ(plan.size(), 6u);
    EXPECT_EQ(plan[0].status, PlanStatus::Collision);
    EXPECT_EQ(plan[1].status, PlanStatus::DuplicateTarget);
    EXPECT_EQ(plan[2].status, PlanStatus::DuplicateTarget);
    EXPECT_EQ(plan[3].status, PlanStatus::Unchanged);
    EXPECT_EQ(plan[4].status, PlanStatus::Unchanged); // a hard link of the song: nothing to do
    EXPECT_EQ(plan[5].status, PlanStatus::SourceMissing);

    // No root folder: nothing is ready.
    OrganizeSettings none{dir.file("missing"), {"%1"}, ""};
    EXPECT_EQ(planOrganize({record(dir.file("src"), "a.mp3", "Band", "x")}, none)[0].status,
              PlanStatus::OutsideRoot);
}

class OrganizeRunTest : public ::testing::Test {
  protected:
    // Each test gets its data folder and library inside its own temporary folder, so the logs and
    // the database never touch the user's.
    void SetUp() override {
        setDataDir(dir.path().string());
        std::string error;
        db = openMediaLibrary(dir.file("data"), &error);
        ASSERT_TRUE(db) << error;
    }
    // Writes a tagged song file, reads it back and stores it; returns the new FileID, or an empty
    // string when reading failed.
    std::string addSong(const std::string& rel, const std::string& title,
                        const std::string& artist) {
        const std::string path = dir.write(rel, songFile(title, artist, "Album"));
        auto m = getMediaInfo(path);
        EXPECT_TRUE(m && saveMediaToDB(*db, *m));
        return m ? m->FileID : std::string();
    }
    std::vector<OrganizeSong> rows(const std::vector<std::string>& ids) {
        std::vector<std::int64_t> numbers;
        for (const auto& id : ids)
            numbers.push_back(std::stoll(id));
        return loadSongs(*db, numbers, kDefaultCodePage, false);
    }
    // Uses a fresh engine for each call. Wait runs only when start accepted the plan, so a refused
    // start returns the counts as they stand. Reports are collected only when a vector is given.
    OrganizeCounts run(const std::vector<PlannedMove>& plan, const std::string& root,
                       std::vector<SongReport>* reports = nullptr) {
        TZnCopy engine;
        OrganizeRun r(*db, engine);
        r.onSong = [&](const SongReport& s) {
            if (reports) reports->push_back(s);
        };
        if (r.start(plan, root)) engine.Wait();
        return r.counts();
    }
    TempDir dir;
    std::unique_ptr<Database> db;
};

// The pattern %2 (%1) sends x to Band/Intro (Band).mp3. y's target already holds someone else's
// file, so one song is done and one is skipped with one reason. The moved row keeps its favourite,
// category, custom title and lyric path, while the foreign file and y stay untouched.
TEST_F(OrganizeRunTest, MovedSongsKeepTheirRows) {
    const std::string id = addSong("in/x.mp3", "Intro", "Band");
    const std::string other = addSong("in/y.mp3", "Taken", "Band");
    dir.write("root/Band/Taken (Band).mp3", "someone else's");
    ASSERT_TRUE(AddMediaToFavor(*db, id));
    std::string cat;
    ASSERT_TRUE(AddCategory(*db, "Mix", cat));
    ASSERT_TRUE(AddMediaToCategory(*db, cat, id));
    TCustomTag custom(*db);
    custom.setTitle("Mine");
    ASSERT_TRUE(custom.Save(id));
    TMediaInfo withLyric = *getMediaInfoFromDB(*db, std::stoll(id));
    // Only the path is stored and no lyric file is created; the row must still name this path
    // after the move.
    withLyric.LyricFile = dir.file("in/x.lrc");
    ASSERT_TRUE(updateMediaInDB(*db, withLyric));

    const std::string root = dir.file("root");
    OrganizeSettings s{root, {"%1"}, "%2 (%1)"};
    std::vector<SongReport> reports;
    const OrganizeCounts n = run(planOrganize(rows({id, other}), s), root, &reports);
    EXPECT_EQ(n.done, 1);
    EXPECT_EQ(n.skipped, 1);
    ASSERT_EQ(n.reasons.size(), 1u);
    const std::string target = root + "/Band/Intro (Band).mp3";
    ASSERT_EQ(reports.size(), 2u);

    const auto row = getMediaInfoFromDB(*db, std::stoll(id));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->FilePath + "/" + row->FileName, target);
    EXPECT_TRUE(fo::identityOf(row->FilePath + "/" + row->FileName));
    EXPECT_FALSE(fo::identityOf(dir.file("in/x.mp3")));
    EXPECT_EQ(row->IsFavor, "1");
    EXPECT_EQ(row->LyricFile, dir.file("in/x.lrc"));
    custom.Reload(id);
    EXPECT_EQ(custom.Title(), "Mine");
    EXPECT_EQ(getAllMediaTag(*db, std::stoll(id)).Category, cat);
    EXPECT_EQ(readFile(root + "/Band/Taken (Band).mp3"), "someone else's");
    EXPECT_TRUE(fo::identityOf(dir.file("in/y.mp3")));

    // A second run finds everything in place.
    const OrganizeCounts again = run(planOrganize(rows({id}), s), root);
    EXPECT_EQ(again.unchanged, 1);
    EXPECT_EQ(again.done, 0);
}

TEST_F(OrganizeRunTest, AFileWhoseRowCannotBeUpdatedGoesBack) {
    const std::string id = addSong("in/x.mp3", "Intro", "Band");
    // The trigger aborts every update of SongList, so storing the new path fails after the file
    // has moved, and the run has to move the file back.
    db->execute(
        "CREATE TRIGGER refuse BEFORE UPDATE ON SongList BEGIN SELECT RAISE(ABORT, 'no'); END");
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root);
    std::vector<SongReport> reports;
    // An empty name pattern keeps the source's file name, hence the target root/Band/x.mp3.
    const OrganizeCounts n = run(planOrganize(rows({id}), {root, {"%1"}, ""}), root, &reports);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(n.failed, 1) << reports[0].result << " " << reports[0].reason;
    EXPECT_NE(reports[0].reason.find("moved back"), std::string::npos);
    EXPECT_TRUE(fo::identityOf(dir.file("in/x.mp3")));
    EXPECT_FALSE(fo::identityOf(root + "/Band/x.mp3"));
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(id))->FilePath, dir.file("in"));
    EXPECT_TRUE(listJournal(*db)->empty()); // nothing moved: no empty line in the history
}

TEST_F(OrganizeRunTest, ARunIsOneOperationThatUndoPutsBack) {
    const std::string a = addSong("in/a.mp3", "Intro", "Band");
    const std::string b = addSong("in/b.mp3", "Outro", "Band");
    ASSERT_TRUE(AddMediaToFavor(*db, a));
    std::string cat;
    ASSERT_TRUE(AddCategory(*db, "Mix", cat));
    ASSERT_TRUE(AddMediaToCategory(*db, cat, a));
    TCustomTag custom(*db);
    custom.setTitle("Mine");
    ASSERT_TRUE(custom.Save(a));
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root);
    const OrganizeSettings s{root, {"%1"}, "%2"};
    TZnCopy engine;
    OrganizeRun organize(*db, engine);
    organize.batchSongs = 1; // a batch per song: the journal stays one operation all the same
    ASSERT_TRUE(organize.start(planOrganize(rows({a, b}), s), root));
    engine.Wait();
    ASSERT_EQ(organize.counts().done, 2);
    // Even though each song was stored in its own batch, the journal holds one Organize operation
    // for both songs, and its identifier is the one the run reports.
    const auto ops = listJournal(*db);
    ASSERT_TRUE(ops && ops->size() == 1u);
    EXPECT_EQ(ops->front().kind, JournalKind::Organize);
    EXPECT_EQ(ops->front().songs, 2);
    EXPECT_EQ(ops->front().id, organize.operation());

    // Undo puts both files and rows back; favourite, category and custom title survive the round
    // trip, and the operation is then marked undone.
    const UndoReport r = undoOperation(*db, organize.operation());
    EXPECT_EQ(r.undone, 2) << (r.songs.empty() ? r.error : r.songs[0].reason);
    for (const std::string& id : {a, b}) {
        const auto row = getMediaInfoFromDB(*db, std::stoll(id));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->FilePath, dir.file("in"));
        EXPECT_TRUE(fo::identityOf(row->FilePath + "/" + row->FileName));
    }
    EXPECT_FALSE(fo::identityOf(root + "/Band/Intro.mp3"));
    const TMediaInfo all = getAllMediaTag(*db, std::stoll(a));
    EXPECT_EQ(all.IsFavor, "1");
    EXPECT_EQ(all.Category, cat);
    custom.Reload(a);
    EXPECT_EQ(custom.Title(), "Mine");
    EXPECT_TRUE(journalOperation(*db, organize.operation())->undone);
}

// "停止整理" as the window does it (events on this thread): what moved stays moved and recorded,
// the rest is skipped and forgotten by the journal, and undo puts back exactly what moved.
TEST_F(OrganizeRunTest, AStoppedRunKeepsWhatMovedAndUndoIsExact) {
    std::vector<std::string> ids;
    for (int i = 0; i < 6; ++i)
        ids.push_back(addSong("in/" + std::to_string(i) + ".mp3", "T" + std::to_string(i), "Band"));
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root);
    TZnCopy engine;
    std::mutex m;
    std::condition_variable wake;
    bool posted = false;
    // The hand-over only raises a flag under the mutex and wakes this thread; the events
    // themselves run in Pump below, on this thread.
    engine.SetHandOver([&] {
        std::lock_guard lock(m);
        posted = true;
        wake.notify_one();
    });
    OrganizeRun organize(*db, engine);
    int inits = 0;
    organize.onInit = [&](const std::string&) { ++inits; };
    ASSERT_TRUE(organize.start(planOrganize(rows(ids), {root, {"%1"}, "%2"}), root));
    // The loop stops once the third song has begun. The wait's predicate covers spurious wake-ups,
    // and the lock is released before Pump so that the hand-over is not blocked while events are
    // delivered.
    while (inits < 3) {
        std::unique_lock lock(m);
        wake.wait(lock, [&] { return posted; });
        posted = false;
        lock.unlock();
        engine.Pump();
    }
    engine.Stop();
    // After Stop, finishStopped leaves the unrun songs counted as skipped, and the journal holds
    // entries only for the songs done.
    organize.finishStopped();
    const OrganizeCounts n = organize.counts();
    EXPECT_GE(n.done, 2);
    EXPECT_EQ(n.done + n.skipped, 6);
    EXPECT_EQ(journalOperation(*db, organize.operation())->songs, n.done);
    EXPECT_EQ(journalEntries(*db, organize.operation()).size(), static_cast<std::size_t>(n.done));

    const UndoReport r = undoOperation(*db, organize.operation());
    EXPECT_EQ(r.undone, n.done);
    // Undoing exactly the moved songs returns every file to in/; the unmoved ones never left it.
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(fo::identityOf(dir.file("in/" + std::to_string(i) + ".mp3"))) << i;
        EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(ids[i]))->FilePath, dir.file("in"));
    }
}

// A run killed after moving files but before storing their rows: the next update run or undo
// finds the songs where the journal says their files went, and undo brings them back.
TEST_F(OrganizeRunTest, AKilledRunIsReconciledAndUndone) {
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(addSong("in/" + std::to_string(i) + ".mp3", "T" + std::to_string(i), "Band"));
    // The favourite on the first song shows that its row survives both reconciling and undo.
    ASSERT_TRUE(AddMediaToFavor(*db, ids[0]));
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root);
    const std::vector<OrganizeSong> records = rows(ids);
    const OrganizeSettings s{root, {"%1"}, "%2"};
    const pid_t child = ::fork();
    if (child == 0) {
        // The child opens its own library handle rather than using the parent's.
        auto own = openMediaLibrary(dir.file("data"));
        TZnCopy engine;
        OrganizeRun organize(*own, engine);
        organize.batchAge = std::chrono::hours(1); // nothing stored before the kill
        int seen = 0;
        organize.beforeMove = [&](const PlannedMove&) {
            if (++seen == 3) ::_exit(9); // killed while the third song is about to move
            return true;
        };
        organize.start(planOrganize(records, s), root);
        engine.Wait();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit code 9 shows that the child reached the kill point; 0 would mean the run completed.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9);
    // Two files moved, their rows still name the old place.
    EXPECT_TRUE(fo::identityOf(root + "/Band/T0.mp3"));
    EXPECT_TRUE(fo::identityOf(root + "/Band/T1.mp3"));
    EXPECT_TRUE(fo::identityOf(dir.file("in/2.mp3")));
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(ids[0]))->FilePath, dir.file("in"));

    // Reconciling finds the two songs whose files the journal records as moved and points their
    // rows at root/Band. The third song never moved and keeps in/, and a second call finds nothing
    // left to do.
    EXPECT_EQ(reconcileInterruptedMoves(*db), 2);
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(ids[0]))->FilePath, root + "/Band");
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(ids[2]))->FilePath, dir.file("in"));
    EXPECT_EQ(reconcileInterruptedMoves(*db), 0);

    // The killed run's operation is still the last undoable one, and it counts only the two songs
    // that moved.
    const auto last = lastUndoableOperation(*db);
    ASSERT_TRUE(last);
    EXPECT_EQ(journalOperation(*db, *last)->songs, 2);
    const UndoReport r = undoOperation(*db, *last);
    EXPECT_EQ(r.undone, 2);
    EXPECT_EQ(r.skipped + r.failed, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(fo::identityOf(dir.file("in/" + std::to_string(i) + ".mp3"))) << i;
        EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(ids[i]))->FilePath, dir.file("in"));
    }
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(ids[0]))->IsFavor, "1");
}

// The same kill, then the update run before any undo: no song is taken for gone.
TEST_F(OrganizeRunTest, TheUpdateRunKeepsSongsOfAKilledRun) {
    const std::string id = addSong("in/a.mp3", "Intro", "Band");
    ASSERT_TRUE(AddMediaToFavor(*db, id));
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root);
    const std::vector<OrganizeSong> records = rows({id});
    const pid_t child = ::fork();
    if (child == 0) {
        auto own = openMediaLibrary(dir.file("data"));
        TZnCopy engine;
        OrganizeRun organize(*own, engine);
        // Replacing the engine's end event ends the child as soon as the engine reports the file
        // done, before the run can store the new row.
        engine.OnEnd = [](bool, int) { ::_exit(9); }; // moved, row never stored
        organize.start(planOrganize(records, {root, {"%1"}, ""}), root);
        engine.Wait();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(fo::identityOf(root + "/Band/a.mp3"));
    // The update run, called directly on the library path, must find the song at its new place and
    // keep its row, favourite included, rather than dropping it as gone.
    TThreadUpdateMediaDB update(db->path());
    update.run();
    const auto row = getMediaInfoFromDB(*db, std::stoll(id));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->FilePath, root + "/Band");
    EXPECT_EQ(row->IsFavor, "1");
}

} // namespace
} // namespace velmora::organizer
