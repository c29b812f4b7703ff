// The batch model under the window: a run that is stopped halfway, and names that would be made
// from an empty value.
#include "batchedit/batch_rename.h"
#include "batchedit/tags_from_name.h"

#include "core/halvorn.h"
#include "core/journaled_change.h"
#include "fixtures_library.h"
#include "shared/data_dir.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

using namespace velmora;
using namespace velmora::test;

namespace {

class BatchRun : public ::testing::Test {
  protected:
    void SetUp() override {
        setDataDir(dir.path().string());
        db = openMediaLibrary(dir.file("data"));
        ASSERT_TRUE(db);
    }
    std::int64_t store(const std::string& name, const std::string& title,
                       const std::string& artist) {
        const std::string path = dir.write("m/" + name, songFile(title, artist, "Album"));
        auto info = getMediaInfo(path);
        EXPECT_TRUE(info && saveMediaToDB(*db, *info));
        return std::stoll(info->FileID);
    }
    bool exists(const std::string& name) { return std::filesystem::exists(dir.file("m/" + name)); }
    TempDir dir;
    std::unique_ptr<Database> db;
};

TEST_F(BatchRun, AStopEndsBetweenGroupsAndNeverHalfwayThroughASwap) {
    // a.mp3 and b.mp3 swap names (one group); c.mp3 is renamed on its own.
    const auto a = store("a.mp3", "b", ""), b = store("b.mp3", "a", "");
    const auto c = store("c.mp3", "d", "");
    std::vector<batch::Song> songs = batch::loadSongs(*db, {a, b, c});
    std::vector<batch::RenameRow> rows = batch::planRenameByExpression(songs, "%2");
    ASSERT_EQ(batch::countRows(rows).done, 3);

    std::atomic<bool> stop{false};
    std::vector<std::pair<std::size_t, std::size_t>> reports;
    batch::RunControl control;
    control.stop = &stop;
    control.progress = [&](std::size_t done, std::size_t total) {
        reports.emplace_back(done, total);
        stop = true; // asked while the first group is under way
    };
    batch::applyRename(*db, rows, control);
    EXPECT_EQ(rows[0].outcome, batch::Outcome::Done);
    EXPECT_EQ(rows[1].outcome, batch::Outcome::Done);
    EXPECT_EQ(rows[2].outcome, batch::Outcome::Skipped);
    EXPECT_EQ(rows[2].reason, batch::kStoppedReason);
    EXPECT_TRUE(exists("c.mp3"));
    EXPECT_FALSE(exists("d.mp3"));
    EXPECT_EQ(getMediaInfo(dir.file("m/a.mp3"))->ID3v2.Title, "a"); // swapped
    EXPECT_EQ(reports.front(), std::make_pair(std::size_t{0}, std::size_t{3}));
    EXPECT_EQ(reports.back(), std::make_pair(std::size_t{2}, std::size_t{3}));

    // What was done is one operation, undone as a whole; the stopped song has no entry.
    const auto op = lastUndoableOperation(*db);
    ASSERT_TRUE(op);
    EXPECT_EQ(journalOperation(*db, *op)->songs, 2);
    EXPECT_EQ(undoOperation(*db, *op).undone, 2);
    EXPECT_EQ(getMediaInfo(dir.file("m/a.mp3"))->ID3v2.Title, "b");

    // The tag job stops the same way: nothing written after the stop.
    stop = true;
    std::vector<batch::TagRow> tagRows =
        batch::planTagsFromName(batch::loadSongs(*db, {a, b}), "%1", false);
    TagKinds kinds;
    kinds.id3v2 = true;
    batch::applyTagsFromName(*db, tagRows, "%1", kinds, kDefaultCodePage, control);
    EXPECT_EQ(batch::countRows(tagRows).skipped, 2);
    EXPECT_EQ(getMediaInfo(dir.file("m/a.mp3"))->ID3v2.Artist, "");
}

TEST_F(BatchRun, ANameNeedingAnEmptyValueIsSkippedAndSaysWhich) {
    // "- 序曲.mp3" would be left of "%1 - %2" without an artist.
    const auto a = store("a.mp3", "序曲", ""), b = store("b.mp3", "Song", "Band");
    const auto c = store("c.mp3", "", "Band");
    const std::vector<batch::Song> songs = batch::loadSongs(*db, {a, b, c});
    std::vector<batch::RenameRow> rows = batch::planRenameByExpression(songs, "%1 - %2");
    EXPECT_EQ(rows[0].outcome, batch::Outcome::Skipped);
    EXPECT_EQ(rows[0].reason, "the artist is empty");
    EXPECT_EQ(rows[1].newName, "Band - Song.mp3");
    EXPECT_EQ(rows[2].reason, "the title is empty");
    // Only placeholders the expression uses count.
    rows = batch::planRenameByExpression(songs, "%2");
    EXPECT_EQ(rows[0].newName, "序曲.mp3");
    EXPECT_EQ(rows[2].reason, "the title is empty");
    batch::applyRename(*db, rows);
    EXPECT_TRUE(exists("序曲.mp3"));
    EXPECT_TRUE(exists("c.mp3"));
    const batch::RunCounts counts = batch::countRows(rows);
    EXPECT_EQ(counts.reasons.at("the title is empty"), 1);
}

} // namespace

TEST_F(BatchRun, AFolderWithManyTargetsIsListedOnceAndStillSeesEveryTakenName) {
    // Enough songs in one folder for the folder to be listed rather than asked name by name.
    std::vector<std::int64_t> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back(store(std::to_string(i) + ".mp3", "Song " + std::to_string(i), "Band"));
    dir.write("m/Band - Song 1.mp3", "not a song, but a file in the way");
    ASSERT_EQ(::symlink("/nowhere", dir.file("m/Band - Song 2.mp3").c_str()), 0);
    ASSERT_EQ(::link(dir.file("m/3.mp3").c_str(), dir.file("m/Band - Song 3.mp3").c_str()), 0);
    dir.write("m/band - song 4.mp3", "another spelling is another file here");
    // 5.mp3 and 6.mp3 trade places with the names 6 and 5 give each other.
    std::vector<batch::Song> songs = batch::loadSongs(*db, ids);
    songs[5].values->at(fileops::kTitle) = "6";
    songs[6].values->at(fileops::kTitle) = "5";
    const std::vector<batch::RenameRow> rows = batch::planRenameByExpression(songs, "%2");
    EXPECT_EQ(rows[5].outcome, batch::Outcome::Done);
    EXPECT_EQ(rows[6].outcome, batch::Outcome::Done);

    const std::vector<batch::RenameRow> named = batch::planRenameByExpression(songs, "%1 - %2");
    EXPECT_EQ(named[0].outcome, batch::Outcome::Done);
    EXPECT_EQ(named[1].reason, "the target exists");
    EXPECT_EQ(named[2].reason, "the target exists"); // a dangling link is taken too
    EXPECT_EQ(named[3].outcome, batch::Outcome::Unchanged);
    EXPECT_EQ(named[3].reason, "the new name is another link of the same file");
    EXPECT_EQ(named[4].outcome, batch::Outcome::Done);
    EXPECT_EQ(batch::countRows(named).done, 37);
}
