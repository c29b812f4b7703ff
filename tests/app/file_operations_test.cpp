// File operations against a real library file and real files in a scratch folder: every
// operation acts on what it should, and no file is ever lost or silently replaced.
#include "app/file_operations.h"

#include "core/categories.h"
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
        std::string error;
        db = openMediaLibrary((dir.path() / "data").string(), &error);
        ASSERT_TRUE(db) << error;
        filters = getFilterList();
        fs::create_directories(dir.path() / "dest");
    }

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
        FileOperationRequest request{op, std::move(songs), std::move(folder), std::move(category)};
        FileOperationEvents events;
        events.RemoveRow = [this](const std::string& id) { removed.push_back(id); };
        events.UpdateRow = [this](const TMediaInfo& m) { updated.push_back(m); };
        events.OfferRecord = [this](const TMediaInfo& m) { offered.push_back(m); };
        return runFileOperation(*db, request, events, filters);
    }

    std::optional<TMediaInfo> record(const std::string& id) {
        return getMediaInfoFromDB(*db, std::stoll(id));
    }
    int songCount() { return getMediaNumFromDBByConditon(*db, createCondition()); }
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
    ASSERT_EQ(::link(a.FullName.c_str(), dest("linked.mp3").c_str()), 0);
    const SelectedSong viaLink{a.FileID, dest("linked.mp3"), {}};
    const auto again = run(FileOperation::CopyToFolder, {a}, (dir.path() / "one").string());
    EXPECT_EQ(again.Skipped, 1);
    const auto linked = run(FileOperation::CopyToFolder, {viaLink}, (dir.path() / "one").string());
    EXPECT_EQ(linked.Skipped, 0); // other name: a real copy
    EXPECT_EQ(readFile(a.FullName), firstBytes);
}

TEST_F(FileOperationsTest, CopyReplacingAStoredSongUpdatesItsRecordAndKeepsTheOldFile) {
    fs::create_directories(dir.path() / "xdg");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir.path() / "xdg").string()));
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
    qunsetenv("XDG_DATA_HOME");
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
    a.LyricFile = dir.write("src/a.lrc", "[00:01.00]la");
    const SelectedSong b = add("src/b.mp3", "B");
    dir.write("dest/b.mp3", "already there");
    const int before = songCount();

    const auto summary = run(FileOperation::TransferToDrive, {a, b}, dest());
    EXPECT_EQ(summary.Done, 2); // a.mp3 and a.lrc
    EXPECT_EQ(summary.Skipped, 1);
    EXPECT_EQ(readFile(dest("a.lrc")), "[00:01.00]la");
    EXPECT_EQ(readFile(dest("b.mp3")), "already there");
    EXPECT_EQ(songCount(), before); // the library is not changed
}

TEST_F(FileOperationsTest, RunOffTheUiThreadReportsAndCancels) {
    std::vector<SelectedSong> songs;
    for (int i = 0; i < 3; ++i)
        songs.push_back(add("src/s" + std::to_string(i) + ".mp3", "S" + std::to_string(i)));
    FileOperationRun job(db->path(), filters);
    QSignalSpy done(&job, &FileOperationRun::finished);
    QSignalSpy rows(&job, &FileOperationRun::removeRow);
    ASSERT_TRUE(job.start({FileOperation::DeleteFromLibrary, songs, {}, {}}));
    EXPECT_FALSE(job.start({FileOperation::DeleteFromLibrary, songs, {}, {}})); // one at a time
    ASSERT_TRUE(done.wait(10000));
    const auto summary = done[0][0].value<FileOperationSummary>();
    EXPECT_EQ(summary.Done, 3);
    EXPECT_EQ(rows.size(), 3);
    EXPECT_FALSE(job.isRunning());
    EXPECT_EQ(songCount(), 0);
}

} // namespace
} // namespace velmora::app
