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
