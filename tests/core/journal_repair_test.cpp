// The repair of runs killed half-way: each state a kill can leave (a move made but not stored, a
// file parked by a swap, an undo begun) is finished or reverted, one entry at a time.
#include "library_fixture.h"

#include "core/categories.h"
#include "core/journaled_change.h"
#include "core/media_store.h"
#include "core/schema.h"
#include "fileops/safe_move.h"
#include "taglib/ferrolux.h"

#include <unistd.h>

#include <filesystem>

using namespace velmora;
using namespace velmora::test;

namespace {

bool exists(const std::string& p) {
    return std::filesystem::exists(p);
}

class JournalRepair : public LibraryTest {
  protected:
    std::int64_t storeFile(const std::string& name, const std::string& title) {
        const std::string path = dir.write("m/" + name, makeMp3(title, "Band", "Album"));
        auto info = getMediaInfo(path);
        EXPECT_TRUE(info);
        EXPECT_TRUE(saveMediaToDB(*db, *info));
        return std::stoll(info->FileID);
    }
    std::string rowPath(std::int64_t id) {
        return scalar("SELECT FilePath || '/' || FileName FROM SongList WHERE ID = " +
                      std::to_string(id));
    }
    std::string entryState(std::int64_t entry) {
        return scalar("SELECT State FROM JournalEntry WHERE ID = " + std::to_string(entry));
    }
    // A rename a.mp3 -> b.mp3 as a run records it, killed before it moved anything.
    std::int64_t plan(std::int64_t id, const std::string& from, const std::string& to) {
        auto run = JournalRun::start(*db, JournalKind::Rename);
        EXPECT_TRUE(run);
        return run->planMove(id, dir.file("m/" + from), dir.file("m/" + to));
    }
    void setRow(std::int64_t id, const std::string& path) {
        ASSERT_TRUE(relocateSongRow(*db, id, path));
    }
    void rename(const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0);
    }
};

} // namespace

// A swap parks one file under a temporary name that keeps its extension, so its type can still
// be read there.
TEST(SwapParking, TheParkingNameKeepsTheExtensionAndNamesItsProcess) {
    const std::string parked = fileops::swapParkingName("/m/Song.Name.mp3", 7);
    EXPECT_EQ(parked, "/m/.velmora-swap-" + std::to_string(::getpid()) + "-7.mp3");
    EXPECT_EQ(fileops::swapParkingProcess(parked), ::getpid());
    EXPECT_EQ(fileops::swapParkingName("/m/noext", 1).find('.', 4), std::string::npos);
    EXPECT_EQ(fileops::swapParkingProcess("/m/a.mp3"), 0);
    EXPECT_TRUE(fileops::swapParkingName("/m/x.flac", 2).ends_with(".flac"));
}

TEST(FileTimes, AreComparedAtTheFileSystemsSteps) {
    struct Case {
        long type;
        std::int64_t a, b;
        bool same;
    };
    const std::int64_t s = 1000000000;
    for (const Case c : {Case{0x4d44, 10 * s, 11 * s, true},               // FAT keeps 2 s steps
                         Case{0x4d44, 10 * s, 13 * s, false},              //
                         Case{0x2011BAB0, 10 * s, 10 * s + 9000000, true}, // exFAT: 10 ms
                         Case{0x2011BAB0, 10 * s, 10 * s + 20000000, false},
                         Case{0xEF53, 10 * s, 10 * s + 1, false}}) // ext4: exact
        EXPECT_EQ(fileops::sameFileTime(c.a, c.b, fileops::timeGranularityOfType(c.type)), c.same)
            << std::hex << c.type << std::dec << " " << c.a << " " << c.b;
}

// The states a killed rename or undo leaves, and where the repair puts file, row and entry.
TEST_F(JournalRepair, EveryStateAKillLeavesIsFinishedOrReverted) {
    const std::int64_t id = storeFile("a.mp3", "A");
    const std::string a = dir.file("m/a.mp3"), b = dir.file("m/b.mp3");
    const std::string parked = fileops::swapParkingName(a, 1);

    // Parked by a swap, the row following it there: back to its own name, entry forgotten.
    std::int64_t e = plan(id, "a.mp3", "b.mp3");
    db->execute("UPDATE JournalEntry SET ParkedPath = '" + parked +
                "' WHERE ID = " + std::to_string(e));
    rename(a, parked);
    setRow(id, parked);
    EXPECT_EQ(reconcileInterruptedMoves(*db), 1);
    EXPECT_TRUE(exists(a));
    EXPECT_FALSE(exists(parked));
    EXPECT_EQ(rowPath(id), a);
    EXPECT_EQ(entryState(e), "");

    // Parked, and killed before the row followed, with the old name taken meanwhile: on to its
    // new name, entry done (undoable).
    e = plan(id, "a.mp3", "b.mp3");
    db->execute("UPDATE JournalEntry SET ParkedPath = '" + parked +
                "' WHERE ID = " + std::to_string(e));
    rename(a, parked);
    writeFile(a, "another file");
    EXPECT_EQ(reconcileInterruptedMoves(*db), 1);
    EXPECT_TRUE(exists(b));
    EXPECT_EQ(readFile(a), "another file");
    EXPECT_EQ(rowPath(id), b);
    EXPECT_EQ(entryState(e), "1");
    std::filesystem::remove(a);

    // An undo killed after the file went back but before its row followed: finished.
    db->execute("UPDATE JournalEntry SET State = 3 WHERE ID = " + std::to_string(e));
    rename(b, a);
    EXPECT_EQ(reconcileInterruptedMoves(*db), 1);
    EXPECT_EQ(rowPath(id), a);
    EXPECT_EQ(entryState(e), "2");

    // An undo killed before its file moved: the change stands, undoable again.
    auto run = JournalRun::start(*db, JournalKind::Rename);
    ASSERT_EQ(moveSongFile(*db, *run, id, a, dir.file("m/c.mp3")).status,
              fileops::MoveStatus::Done);
    db->execute("UPDATE JournalEntry SET State = 3 WHERE OperationID = " +
                std::to_string(run->id()));
    EXPECT_EQ(reconcileInterruptedMoves(*db), 1);
    EXPECT_EQ(rowPath(id), dir.file("m/c.mp3"));
    EXPECT_EQ(lastUndoableOperation(*db), run->id());
    EXPECT_EQ(undoOperation(*db, run->id()).undone, 1);
    EXPECT_EQ(rowPath(id), a);
    EXPECT_FALSE(journalNeedsRepair(*db));
}

// A file parked by a run that is still going is left to that run.
TEST_F(JournalRepair, AFileParkedByALiveProcessIsLeftAlone) {
    const std::int64_t id = storeFile("a.mp3", "A");
    const std::string a = dir.file("m/a.mp3");
    const std::string parked = dir.file("m/.velmora-swap-1-1.mp3"); // process 1 is running
    const std::int64_t e = plan(id, "a.mp3", "b.mp3");
    db->execute("UPDATE JournalEntry SET ParkedPath = '" + parked +
                "' WHERE ID = " + std::to_string(e));
    rename(a, parked);
    setRow(id, parked);
    EXPECT_EQ(reconcileInterruptedMoves(*db), 0);
    EXPECT_TRUE(exists(parked));
    EXPECT_TRUE(journalNeedsRepair(*db));
}

// An organize run killed before it stored its rows, while another run added one moved file anew:
// every row is repaired on its own, and the two rows of that file become one with the older
// identifier and the user data of both.
TEST_F(JournalRepair, MovedFilesRowsAreRepairedOneByOneAndMergedWithARowAddedMeanwhile) {
    std::vector<std::int64_t> ids;
    for (const char* n : {"a", "b", "c"})
        ids.push_back(storeFile(std::string(n) + ".mp3", n));
    db->execute("UPDATE SongList SET IsFavor = 1 WHERE ID = " + std::to_string(ids[1]));
    std::string best;
    ASSERT_TRUE(AddCategory(*db, "Best", best));
    ASSERT_TRUE(AddMediaToCategory(*db, best, std::to_string(ids[1])));
    auto run = JournalRun::start(*db, JournalKind::Organize);
    std::filesystem::create_directories(dir.file("m/Band"));
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string n(1, static_cast<char>('a' + i));
        ASSERT_NE(
            run->planMove(ids[i], dir.file("m/" + n + ".mp3"), dir.file("m/Band/" + n + ".mp3")),
            0);
        rename(dir.file("m/" + n + ".mp3"), dir.file("m/Band/" + n + ".mp3"));
    }
    // `add` of the folder stored b again under its new place, with a category of its own.
    auto again = getMediaInfo(dir.file("m/Band/b.mp3"));
    ASSERT_TRUE(again && saveMediaToDB(*db, *again));
    std::string other;
    ASSERT_TRUE(AddCategory(*db, "Other", other));
    ASSERT_TRUE(AddMediaToCategory(*db, other, again->FileID));

    EXPECT_EQ(reconcileInterruptedMoves(*db), 3);
    for (std::size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(rowPath(ids[i]), dir.file(std::string("m/Band/") + char('a' + i) + ".mp3"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList"), "3");
    EXPECT_EQ(scalar("SELECT IsFavor FROM SongList WHERE ID = " + std::to_string(ids[1])), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CategoryData WHERE MediaID = " + std::to_string(ids[1])),
              "2");
    expectConsistent();
    EXPECT_EQ(undoOperation(*db, run->id()).undone, 3);
    EXPECT_EQ(rowPath(ids[1]), dir.file("m/b.mp3"));
}

// A normal undo of a swap leaves nothing for the repair, and its rows where the files are.
TEST_F(JournalRepair, AnUndoneSwapLeavesNoEntryHalfWay) {
    const std::int64_t x = storeFile("x.mp3", "x"), y = storeFile("y.mp3", "y");
    auto run = JournalRun::start(*db, JournalKind::Rename);
    const std::string xp = dir.file("m/x.mp3"), yp = dir.file("m/y.mp3");
    ASSERT_NE(run->planMove(x, xp, yp), 0);
    ASSERT_NE(run->planMove(y, yp, xp), 0);
    // Swapped by hand as the rename run would, then recorded.
    const std::string t = dir.file("m/t.mp3");
    rename(xp, t);
    rename(yp, xp);
    rename(t, yp);
    setRow(x, t);
    setRow(y, xp);
    setRow(x, yp);
    for (const JournalEntry& e : journalEntries(*db, run->id()))
        ASSERT_TRUE(run->done(e.id, e.newPath));
    const UndoReport r = undoOperation(*db, run->id());
    EXPECT_EQ(r.undone, 2);
    EXPECT_FALSE(journalNeedsRepair(*db));
    EXPECT_EQ(rowPath(x), xp);
    EXPECT_EQ(getMediaInfo(xp)->ID3v2.Title, "x");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM JournalEntry WHERE ParkedPath IS NOT NULL"), "0");
}

// A run killed before it changed anything leaves planned entries: once its process is gone they
// are forgotten, so they do not keep every later command from its quick path.
TEST_F(JournalRepair, PlannedEntriesOfARunThatIsGoneAreForgotten) {
    const std::int64_t id = storeFile("a.mp3", "A");
    const std::int64_t e = plan(id, "a.mp3", "b.mp3");
    EXPECT_EQ(reconcileInterruptedMoves(*db), 0); // its run (this process) may still go on
    EXPECT_TRUE(journalNeedsRepair(*db));
    db->execute("UPDATE JournalOperation SET Process = 0");
    EXPECT_EQ(reconcileInterruptedMoves(*db), 0); // nothing to put right
    EXPECT_EQ(entryState(e), "");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM JournalOperation"), "0");
    EXPECT_FALSE(journalNeedsRepair(*db));
    EXPECT_EQ(rowPath(id), dir.file("m/a.mp3"));
}
