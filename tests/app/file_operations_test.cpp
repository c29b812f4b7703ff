// File operations against a real library file and real files in a scratch folder: every
// operation acts on what it should, and no file is ever lost or silently replaced.
#include "app/file_operations.h"

#include "core/categories.h"
#include "core/journal.h"
#include "core/journaled_change.h"
#include "core/media_add_run.h"
#include "core/media_query.h"
#include "core/schema.h"
#include "fixtures_library.h"
#include "test_files.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempDir;

class FileOperationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The trash is a folder of the test's own.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir.path() / "xdg").string()));
        std::string error;
        db = openMediaLibrary((dir.path() / "data").string(), &error);
        ASSERT_TRUE(db) << error;
        filters = getFilterList();
        fs::create_directories(dir.path() / "dest");
    }
    void TearDown() override { qunsetenv("XDG_DATA_HOME"); }

    // A real MP3 file stored in the library; its selection entry.
    SelectedSong add(const std::string& relPath, const std::string& title) {
        const std::string path = dir.write(relPath, test::songFile(title, "Artist", "Album"));
        MediaAddRun run(*db, filters);
        TMediaInfo stored;
        EXPECT_EQ(run.addFile(path, &stored), AddOutcome::Added) << path;
        run.finish();
        return {stored.FileID, path, {}};
    }

    FileOperationSummary run(FileOperation op, std::vector<SelectedSong> songs,
                             std::string folder = {}, std::string category = {}) {
        FileOperationRequest request{op, std::move(songs), std::move(folder), std::move(category),
                                     false};
        FileOperationEvents events;
        events.RemoveRow = [this](const std::string& id) { removed.push_back(id); };
        events.UpdateRow = [this](const TMediaInfo& m) { updated.push_back(m); };
        events.OfferRecord = [this](const TMediaInfo& m) { offered.push_back(m); };
        return runFileOperation(*db, request, events, filters);
    }

    std::optional<TMediaInfo> record(const std::string& id) {
        return getMediaInfoFromDB(*db, std::stol(id));
    }
    int songCount() { return getMediaNumFromDBByConditon(*db, createCondition()); }
    std::string trashed(const std::string& name) const {
        return (dir.path() / "xdg" / "Trash" / "files" / name).string();
    }
    // Undoes the newest operation of the journal, which must be of `kind`.
    UndoReport undoLast(JournalKind kind) {
        const auto last = lastUndoableOperation(*db);
        EXPECT_TRUE(last);
        if (!last) return {};
        EXPECT_EQ(journalOperation(*db, *last)->kind, kind);
        return undoOperation(*db, *last);
    }
    std::int64_t favourite(const std::string& id) {
        Query q = db->prepare("SELECT IsFavor FROM SongList WHERE ID = ?");
        q.bind(1, std::stol(id));
        return q.next() ? q.integer(0) : -1;
    }
    std::string dest(const std::string& name = {}) const {
        return (dir.path() / "dest" / name).string();
    }

    TempDir dir;
    std::unique_ptr<Database> db;
    TFilterList filters;
    std::vector<std::string> removed;
    std::vector<TMediaInfo> updated, offered;
};

TEST_F(FileOperationsTest, CopyNeverOverwritesWhatItWroteAndSkipsTheSameFile) {
    const SelectedSong a = add("one/song.mp3", "First");
    const SelectedSong b = add("two/song.mp3", "Second"); // same name, other folder
    const SelectedSong gone = add("three/gone.mp3", "Gone");
    fs::remove(gone.FullName);
    const std::string firstBytes = readFile(a.FullName);

    const auto summary = run(FileOperation::CopyToFolder, {a, b, gone}, dest());
    EXPECT_EQ(summary.Done, 1);
    EXPECT_EQ(summary.Skipped, 2);
    EXPECT_EQ(readFile(dest("song.mp3")), firstBytes); // the second did not replace the first
    EXPECT_EQ(readFile(b.FullName).empty(), false);
    ASSERT_EQ(offered.size(), 1u); // the copy joined the library
    EXPECT_EQ(offered[0].FilePath, dest().substr(0, dest().size() - 1));
    EXPECT_EQ(offered[0].Title, "First");
    EXPECT_EQ(closingText(summary), "完成，跳过 2 个文件");

    // Copying onto itself (its own folder) or onto a hard link of itself: skipped, intact.
    // (The link is a song of its own: an operation acts on the path its row names.)
    ASSERT_EQ(::link(a.FullName.c_str(), dest("linked.mp3").c_str()), 0);
    SelectedSong viaLink{{}, dest("linked.mp3"), {}};
    {
        MediaAddRun adds(*db, filters);
        TMediaInfo stored;
        ASSERT_EQ(adds.addFile(viaLink.FullName, &stored), AddOutcome::Added);
        adds.finish();
        viaLink.FileID = stored.FileID;
    }
    const auto again = run(FileOperation::CopyToFolder, {a}, (dir.path() / "one").string());
    EXPECT_EQ(again.Skipped, 1);
    const auto linked = run(FileOperation::CopyToFolder, {viaLink}, (dir.path() / "one").string());
    EXPECT_EQ(linked.Skipped, 0); // other name: a real copy
    EXPECT_EQ(readFile(a.FullName), firstBytes);
}

TEST_F(FileOperationsTest, CopyReplacingAStoredSongUpdatesItsRecordAndKeepsTheOldFile) {
    const SelectedSong src = add("src/song.mp3", "New");
    const SelectedSong old = add("dest/song.mp3", "Old");
    const std::string newBytes = readFile(src.FullName);
    const std::string oldBytes = readFile(old.FullName);
    const int before = songCount();

    const auto summary = run(FileOperation::CopyToFolder, {src}, dest());
    EXPECT_EQ(summary.Done, 1);
    EXPECT_EQ(readFile(dest("song.mp3")), newBytes);
    EXPECT_EQ(songCount(), before); // no second record for the same file
    ASSERT_TRUE(record(old.FileID));
    EXPECT_EQ(record(old.FileID)->Title, "New");
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].FileID, old.FileID);
    // No hidden copy is left in the folder.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(dest()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
    // The replaced file can be restored from the trash.
    const fs::path trashed = dir.path() / "xdg" / "Trash" / "files" / "song.mp3";
    ASSERT_TRUE(fs::exists(trashed));
    EXPECT_EQ(readFile(trashed.string()), oldBytes);

    // Undo takes the copy away and brings the old file back, with its record.
    const UndoReport undone = undoLast(JournalKind::Copy);
    EXPECT_EQ(undone.undone, 2) << (undone.songs.empty() ? "" : undone.songs[0].reason);
    EXPECT_EQ(readFile(dest("song.mp3")), oldBytes);
    EXPECT_EQ(readFile(src.FullName), newBytes);
    EXPECT_EQ(record(old.FileID)->Title, "Old");
    EXPECT_EQ(songCount(), before);
}

TEST_F(FileOperationsTest, MoveNeverReplacesAndUpdatesTheRecord) {
    const SelectedSong a = add("src/a.mp3", "A");
    const SelectedSong b = add("src/b.mp3", "B");
    const std::string taken = dir.write("dest/b.mp3", "someone else's file");

    const auto summary = run(FileOperation::MoveToFolder, {a, b}, dest());
    EXPECT_EQ(summary.Done, 1);
    EXPECT_EQ(summary.Skipped, 1);
    EXPECT_FALSE(fs::exists(a.FullName));
    EXPECT_TRUE(fs::exists(dest("a.mp3")));
    EXPECT_EQ(record(a.FileID)->FilePath, dest().substr(0, dest().size() - 1));
    ASSERT_EQ(updated.size(), 1u);
    EXPECT_EQ(updated[0].FileID, a.FileID);
    // The refused one: both files as they were, its record unchanged.
    EXPECT_TRUE(fs::exists(b.FullName));
    EXPECT_EQ(readFile(taken), "someone else's file");
    EXPECT_EQ(record(b.FileID)->FilePath, (dir.path() / "src").string());

    // Moving into the folder it is in already: skipped, nothing lost.
    const auto same = run(FileOperation::MoveToFolder, {b}, (dir.path() / "src").string());
    EXPECT_EQ(same.Skipped, 1);
    EXPECT_TRUE(fs::exists(b.FullName));
}

TEST_F(FileOperationsTest, MoveAcrossFileSystemsCopiesThenDeletes) {
    struct stat here {
    }, shm{};
    if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    char tmpl[] = "/dev/shm/velmora-move-XXXXXX";
    ASSERT_TRUE(::mkdtemp(tmpl));
    const std::string other = tmpl;
    const SelectedSong a = add("src/a.mp3", "A");
    const std::string bytes = readFile(a.FullName);
    const auto summary = run(FileOperation::MoveToFolder, {a}, other);
    EXPECT_EQ(summary.Done, 1);
    EXPECT_FALSE(fs::exists(a.FullName));
    EXPECT_EQ(readFile(other + "/a.mp3"), bytes);
    EXPECT_EQ(record(a.FileID)->FilePath, other);
    fs::remove_all(other);
}

TEST_F(FileOperationsTest, LibraryOperationsActOnSongsWhoseFileIsGone) {
    const SelectedSong a = add("src/a.mp3", "A");
    const SelectedSong gone = add("src/gone.mp3", "Gone");
    fs::remove(gone.FullName);
    std::string category;
    ASSERT_TRUE(AddCategory(*db, "Road", category));

    EXPECT_EQ(run(FileOperation::AddToFavourites, {a, gone}).Done, 2);
    // A second time: both are favourites already, so both are skipped.
    EXPECT_EQ(run(FileOperation::AddToFavourites, {a, gone}).Skipped, 2);
    EXPECT_EQ(run(FileOperation::RemoveFromFavourites, {a, gone}).Done, 2);
    EXPECT_EQ(removed, (std::vector<std::string>{a.FileID, gone.FileID}));
    removed.clear();

    EXPECT_EQ(run(FileOperation::AddToCategory, {a, gone}, {}, category).Done, 2);
    EXPECT_EQ(offered.size(), 2u);
    EXPECT_EQ(run(FileOperation::RemoveFromCategory, {gone}, {}, category).Done, 1);
    EXPECT_EQ(removed, std::vector<std::string>{gone.FileID});
    removed.clear();

    EXPECT_EQ(run(FileOperation::DeleteFromLibrary, {gone}).Done, 1);
    EXPECT_FALSE(record(gone.FileID));
    EXPECT_EQ(run(FileOperation::DeleteFromDisk, {a}).Done, 1);
    EXPECT_FALSE(record(a.FileID));
    EXPECT_FALSE(fs::exists(a.FullName));
    EXPECT_EQ(removed, (std::vector<std::string>{gone.FileID, a.FileID}));
}

TEST_F(FileOperationsTest, TransferCopiesSongsAndLyricsWithoutReplacing) {
    SelectedSong a = add("src/a.mp3", "A");
    // The lyric file is the one the row names now.
    db->prepare("UPDATE SongList SET LyricFile = ? WHERE ID = ?")
        .bindAll(dir.write("src/a.lrc", "[00:01.00]la"), std::stol(a.FileID))
        .run();
    const SelectedSong b = add("src/b.mp3", "B");
    dir.write("dest/b.mp3", "already there");
    const int before = songCount();

    const auto summary = run(FileOperation::TransferToDrive, {a, b}, dest());
    EXPECT_EQ(summary.Done, 2); // a.mp3 and a.lrc
    EXPECT_EQ(summary.Skipped, 1);
    EXPECT_EQ(readFile(dest("a.lrc")), "[00:01.00]la");
    EXPECT_EQ(readFile(dest("b.mp3")), "already there");
    EXPECT_EQ(songCount(), before); // the library is not changed

    // Undo takes the copies away; what was there before stays.
    EXPECT_EQ(undoLast(JournalKind::Transfer).undone, 2);
    EXPECT_FALSE(fs::exists(dest("a.mp3")));
    EXPECT_FALSE(fs::exists(dest("a.lrc")));
    EXPECT_EQ(readFile(dest("b.mp3")), "already there");
    EXPECT_TRUE(fs::exists(a.FullName));
}

// Another program swapped two songs' names (files and rows, as `rename --names-file` does)
// after the list was shown: every file operation on the stale selection skips the song with
// the reason instead of acting on the file that now has the shown name.
TEST_F(FileOperationsTest, FileOperationsActOnTheRowAsItIsNow) {
    const SelectedSong del = add("src/delete.mp3", "Delete me");
    const SelectedSong keep = add("src/keep.mp3", "Keep me");
    const std::string delBytes = readFile(del.FullName), keepBytes = readFile(keep.FullName);
    {
        std::string error;
        auto other = openMediaLibraryFile(db->path(), &error);
        ASSERT_TRUE(other) << error;
        fs::rename(del.FullName, dir.file("src/swap"));
        fs::rename(keep.FullName, del.FullName);
        fs::rename(dir.file("src/swap"), keep.FullName);
        auto name = [&](const SelectedSong& s, const char* to) {
            other->prepare("UPDATE SongList SET FileName = ? WHERE ID = ?")
                .bindAll(std::string(to), std::stol(s.FileID))
                .run();
        };
        name(del, "swap");
        name(keep, "delete.mp3");
        name(del, "keep.mp3");
    }
    for (const FileOperation op : {FileOperation::DeleteFromDisk, FileOperation::MoveToFolder,
                                   FileOperation::CopyToFolder, FileOperation::TransferToDrive}) {
        const auto summary = run(op, {del}, dest());
        EXPECT_EQ(summary.Done, 0) << static_cast<int>(op);
        EXPECT_EQ(summary.Skipped, 1) << static_cast<int>(op);
    }
    EXPECT_EQ(readFile(del.FullName), keepBytes); // "Keep me" under the shown name: untouched
    EXPECT_EQ(readFile(keep.FullName), delBytes);
    EXPECT_TRUE(fs::is_empty(dest()));
    EXPECT_TRUE(record(del.FileID));
    EXPECT_TRUE(record(keep.FileID));
    EXPECT_TRUE(removed.empty());

    // Shown again, the song is deleted: its own audio, now under the other name.
    EXPECT_EQ(run(FileOperation::DeleteFromDisk, {{del.FileID, keep.FullName, {}}}).Done, 1);
    EXPECT_EQ(readFile(del.FullName), keepBytes);
    EXPECT_EQ(readFile(trashed("keep.mp3")), delBytes);
    EXPECT_FALSE(record(del.FileID));
}

// "从硬盘中删除" moves the file to the trash (a name that is not UTF-8 included); undo brings
// back the file and the song with what only the library knew: its identifier, favourite mark and
// categories.
TEST_F(FileOperationsTest, DeleteFromDiskGoesToTheTrashAndUndoBringsTheSongBack) {
    const std::string name = "\xC4\xE3\xBA\xC3.mp3"; // GBK
    const SelectedSong a = add("src/" + name, "Gone for now");
    std::string category;
    ASSERT_TRUE(AddCategory(*db, "Road", category));
    ASSERT_TRUE(AddMediaToCategory(*db, category, a.FileID));
    ASSERT_TRUE(AddMediaToFavor(*db, a.FileID));
    const std::string bytes = readFile(a.FullName);

    const auto summary = run(FileOperation::DeleteFromDisk, {a});
    EXPECT_EQ(summary.Done, 1);
    EXPECT_FALSE(fs::exists(a.FullName));
    EXPECT_FALSE(record(a.FileID));
    EXPECT_EQ(readFile(trashed(name)), bytes);
    EXPECT_EQ(removed, std::vector<std::string>{a.FileID});

    const UndoReport undone = undoLast(JournalKind::Trash);
    EXPECT_EQ(undone.undone, 1) << (undone.songs.empty() ? "" : undone.songs[0].reason);
    EXPECT_EQ(readFile(a.FullName), bytes);
    EXPECT_FALSE(fs::exists(trashed(name)));
    EXPECT_FALSE(fs::exists(dir.path() / "xdg" / "Trash" / "info" / (name + ".trashinfo")));
    ASSERT_TRUE(record(a.FileID));
    EXPECT_EQ(record(a.FileID)->Title, "Gone for now");
    EXPECT_EQ(favourite(a.FileID), 1);
    TSearchConditon c = createCondition();
    c.CategoryID = {category, true, true};
    EXPECT_EQ(getMediaNumFromDBByConditon(*db, c), 1);
    EXPECT_FALSE(lastUndoableOperation(*db));
}

TEST_F(FileOperationsTest, MovesAndCopiesAreUndone) {
    const SelectedSong a = add("src/a.mp3", "A");
    const SelectedSong b = add("src/b.mp3", "B");
    const int before = songCount();

    ASSERT_EQ(run(FileOperation::MoveToFolder, {a}, dest()).Done, 1);
    EXPECT_EQ(undoLast(JournalKind::Move).undone, 1);
    EXPECT_TRUE(fs::exists(a.FullName));
    EXPECT_FALSE(fs::exists(dest("a.mp3")));
    EXPECT_EQ(record(a.FileID)->FilePath, (dir.path() / "src").string());

    ASSERT_EQ(run(FileOperation::CopyToFolder, {b}, dest()).Done, 1);
    EXPECT_EQ(songCount(), before + 1);
    EXPECT_EQ(undoLast(JournalKind::Copy).undone, 1);
    EXPECT_FALSE(fs::exists(dest("b.mp3")));
    EXPECT_TRUE(fs::exists(b.FullName));
    EXPECT_EQ(songCount(), before); // the copy's record went with it
}

TEST_F(FileOperationsTest, RunOffTheUiThreadReportsAndCancels) {
    std::vector<SelectedSong> songs;
    for (int i = 0; i < 3; ++i)
        songs.push_back(add("src/s" + std::to_string(i) + ".mp3", "S" + std::to_string(i)));
    FileOperationRun job(db->path(), filters);
    QSignalSpy done(&job, &FileOperationRun::finished);
    QSignalSpy rows(&job, &FileOperationRun::removeRow);
    ASSERT_TRUE(job.start({FileOperation::DeleteFromLibrary, songs, {}, {}, false}));
    EXPECT_FALSE(
        job.start({FileOperation::DeleteFromLibrary, songs, {}, {}, false})); // one at a time
    ASSERT_TRUE(done.wait(10000));
    const auto summary = done[0][0].value<FileOperationSummary>();
    EXPECT_EQ(summary.Done, 3);
    EXPECT_EQ(rows.size(), 3);
    EXPECT_FALSE(job.isRunning());
    EXPECT_EQ(songCount(), 0);
}

} // namespace
} // namespace velmora::app
