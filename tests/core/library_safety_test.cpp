// The library's safety under other writers and odd files: change results, the write lock held
// only briefly by the runs, special files, links and unmounted drives.
#include "library_fixture.h"

#include "core/categories.h"
#include "core/custom_tag.h"
#include "core/directory_scanner.h"
#include "core/media_add_run.h"
#include "core/media_query.h"
#include "core/media_store.h"
#include "core/update_run.h"
#include "taglib/ferrolux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

class LibrarySafety : public LibraryTest {
  protected:
    // A second connection, as another program would have, that gives up at once when busy.
    std::unique_ptr<Database> otherWriter() {
        auto other = Database::open(db->path());
        other->setBusyTimeout(0ms);
        return other;
    }
    const TFilterList filters = buildFilterList({{0, "MP3", ".mp3"}});
};

// Runs `fn` on a thread; when it does not return in time, `unblock` frees it and the test fails.
template <typename Fn> void finishesSoon(Fn fn, const std::function<void()>& unblock) {
    auto done = std::async(std::launch::async, fn);
    if (done.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "blocked";
        unblock();
    }
    done.get();
}

} // namespace

TEST_F(LibrarySafety, ChangesTellWhyTheyWereNotMade) {
    const std::string a = store(song("A", "Artist", "Album"));
    std::string cat;
    ASSERT_TRUE(AddCategory(*db, "Rock", cat));
    std::string unused;
    EXPECT_EQ(AddCategory(*db, " rock ", unused), ChangeReason::Rejected);
    EXPECT_EQ(AddCategory(*db, " ", unused), ChangeReason::Rejected);
    EXPECT_EQ(UpdateCategory(*db, "Jazz", "99"), ChangeReason::NotFound);
    EXPECT_EQ(DeleteCategory(*db, "x"), ChangeReason::Rejected);
    EXPECT_EQ(AddMediaToCategory(*db, cat, "99"), ChangeReason::NotFound);
    ASSERT_TRUE(AddMediaToCategory(*db, cat, a));
    EXPECT_EQ(AddMediaToCategory(*db, cat, a), ChangeReason::NothingToDo);
    EXPECT_EQ(DeleteMediaFromFavor(*db, a), ChangeReason::NothingToDo);
    EXPECT_EQ(AddMediaToFavor(*db, "99"), ChangeReason::NotFound);
    TMediaInfo again = song("A", "Artist", "Album");
    EXPECT_EQ(saveMediaToDB(*db, again), ChangeReason::NothingToDo);
    EXPECT_EQ(DeleteMediaFromDB(*db, "99"), ChangeReason::NotFound);
    TCustomTag tag(*db);
    EXPECT_EQ(tag.Save("99"), ChangeReason::NotFound);

    // Another program holds the write lock: every change says so instead of guessing.
    db->setBusyTimeout(20ms);
    auto other = otherWriter();
    other->execute("BEGIN IMMEDIATE");
    EXPECT_EQ(AddCategory(*db, "Jazz", unused), ChangeReason::Busy);
    EXPECT_EQ(AddMediaToFavor(*db, a), ChangeReason::Busy);
    EXPECT_EQ(DeleteMediaFromDB(*db, a), ChangeReason::Busy);
    TMediaInfo b = song("B");
    EXPECT_EQ(saveMediaToDB(*db, b), ChangeReason::Busy);
    EXPECT_STREQ(describe(ChangeReason::Busy),
                 "the library is busy (another program is writing to it); try again");
    other->execute("ROLLBACK");
    EXPECT_TRUE(AddMediaToFavor(*db, a));
}

TEST_F(LibrarySafety, AddRunLetsOtherWritersInWhateverTheNextFilesAre) {
    const std::string first = dir.write("m/a.mp3", makeMp3("A", "Artist", "Album"));
    std::filesystem::create_directories(dir.file("m/folder.mp3"));
    const std::string text = dir.write("m/notes.txt", "text");
    MediaAddRun run(*db, filters);
    ASSERT_EQ(run.addFile(first), AddOutcome::Added);
    auto other = otherWriter();
    std::string id;
    // A file added on its own is committed before addFile returns: nothing is held while the
    // caller goes on to other work.
    EXPECT_TRUE(AddCategory(*other, "Early", id));
    EXPECT_EQ(run.addFile(text), AddOutcome::Unsupported);
    EXPECT_TRUE(AddCategory(*other, "Rock", id));
    EXPECT_EQ(run.addFile(first), AddOutcome::AlreadyStored);
    EXPECT_EQ(run.addFile(dir.file("m/folder.mp3")), AddOutcome::Failed);
    EXPECT_EQ(run.addFile(dir.file("m/vanished.mp3")), AddOutcome::Failed);
    EXPECT_FALSE(db->inTransaction()); // nothing stored, so nothing held
    EXPECT_TRUE(run.finish());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList"), "1");
}

TEST_F(LibrarySafety, UpdateRunHoldsNoLockWhileItReadsFiles) {
    std::vector<std::string> files;
    {
        MediaAddRun run(*db, filters);
        for (int i = 0; i < 3; ++i) {
            files.push_back(dir.write("m/" + std::to_string(i) + ".mp3", makeMp3("T", "A", "B")));
            ASSERT_EQ(run.addFile(files.back()), AddOutcome::Added);
        }
    }
    TThreadUpdateMediaDB update(db->path());
    auto other = otherWriter();
    int writes = 0;
    update.setOnProgress([&](const TThreadUpdateMediaDB::Progress& p) {
        // Before a file is read, another program can write once the batch is due.
        std::string id;
        if (p.code == TThreadUpdateMediaDB::kProcessing && p.FileID != "1" &&
            AddCategory(*other, "C" + p.FileID, id))
            ++writes;
        if (p.code == TThreadUpdateMediaDB::kUpdated) std::this_thread::sleep_for(300ms);
    });
    update.run();
    EXPECT_EQ(writes, 2);
}

TEST_F(LibrarySafety, SpecialFilesAtASongsPathNeverBlock) {
    const std::string fifo = dir.file("m/pipe.mp3");
    std::filesystem::create_directories(dir.file("m"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    auto unblock = [&] { ::close(::open(fifo.c_str(), O_RDWR)); };
    finishesSoon([&] { EXPECT_FALSE(getMediaInfo(fifo)); }, unblock);
    TMediaInfo m = song("Pipe", "", "", dir.file("m"), "pipe.mp3");
    const std::string id = store(m);
    finishesSoon([&] { EXPECT_FALSE(saveID3V1ToFile(fifo, {}, kDefaultCodePage)); }, unblock);
    std::vector<int> codes;
    TThreadUpdateMediaDB update(db->path());
    update.setOnProgress([&](const TThreadUpdateMediaDB::Progress& p) { codes.push_back(p.code); });
    finishesSoon([&] { update.run(); }, unblock);
    EXPECT_EQ(codes, (std::vector<int>{1001, 2003}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList"), "1"); // kept, the file may come back
}

TEST_F(LibrarySafety, SongsOfUnmountedDrivesAreKeptAndReportedUnreachable) {
    const std::string gone = dir.write("m/gone.mp3", makeMp3("Gone", "A", "B"));
    {
        MediaAddRun run(*db, filters);
        ASSERT_EQ(run.addFile(gone), AddOutcome::Added);
    }
    std::filesystem::remove(gone);
    // A song of a USB disk that is not plugged in now, with what the user gave it.
    const std::string onStick = store(song("Stick", "A", "B", "/media/velmora-test/STICK/m"));
    std::string cat;
    ASSERT_TRUE(AddCategory(*db, "Mine", cat));
    ASSERT_TRUE(AddMediaToCategory(*db, cat, onStick));
    ASSERT_TRUE(AddMediaToFavor(*db, onStick));
    std::vector<std::pair<int, bool>> outcomes;
    TThreadUpdateMediaDB update(db->path());
    update.setOnProgress([&](const TThreadUpdateMediaDB::Progress& p) {
        if (p.code != TThreadUpdateMediaDB::kProcessing)
            outcomes.emplace_back(p.code, p.unreachable);
    });
    update.run();
    EXPECT_EQ(outcomes, (std::vector<std::pair<int, bool>>{{2001, false}, {2003, true}}));
    EXPECT_EQ(column("SELECT ID FROM SongList"), (std::vector<std::string>{onStick}));
    EXPECT_EQ(scalar("SELECT IsFavor FROM SongList"), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CategoryData"), "1");
}

TEST_F(LibrarySafety, OneSongPerRealFileAndOneWalkPerFolder) {
    namespace fs = std::filesystem;
    const std::string real = dir.write("m/real.mp3", makeMp3("Real", "A", "B"));
    fs::create_symlink(real, dir.file("m/link.mp3"));
    fs::create_directory_symlink(dir.file("m"), dir.file("alias"));
    // A tree whose every level links twice to the next: 2^12 ways to the bottom.
    std::string level = dir.file("tree");
    fs::create_directories(level);
    for (int i = 0; i < 12; ++i) {
        fs::create_directories(level + "/next");
        fs::create_directory_symlink(level + "/next", level + "/again");
        level += "/next";
    }
    dir.write(level.substr(dir.path().string().size() + 1) + "/deep.mp3", makeMp3("D", "A", "B"));
    MediaAddRun run(*db, filters);
    DirectoryScanner scanner;
    for (const char* root : {"m", "alias", "tree"})
        scanner.addInclude(dir.file(root), true);
    int folders = 0;
    scanner.setEvents({[&](const std::string&) { ++folders; },
                       [&](const std::string& p) { run.addFile(p); }, nullptr});
    scanner.run();
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(folders, 14); // m, tree and its 12 levels
    EXPECT_EQ(run.counts().added, 2);
    EXPECT_EQ(column("SELECT FileName FROM SongList ORDER BY ID"),
              (std::vector<std::string>{"real.mp3", "deep.mp3"}));
}
