#include "library_fixture.h"

#include "core/directory_scanner.h"
#include "core/media_add_run.h"
#include "core/media_query.h"
#include "core/update_run.h"
#include "taglib/ferrolux.h"

#include <filesystem>
#include <map>

using namespace velmora;
using namespace velmora::test;

namespace {

class MediaRuns : public LibraryTest {
  protected:
    const TFilterList filters = buildFilterList({{0, "MP3", ".mp3"}, {0, "M3U", ".m3u"}});
};

} // namespace

TEST_F(MediaRuns, AddRunStoresSupportedFilesAndCountsTheRest) {
    dir.write("music/a.mp3", makeMp3("Song A", "Artist", "Album"));
    dir.write("music/sub/b.MP3", makeMp3("Song B", "artist", ""));
    dir.write("music/notes.txt", "text");
    dir.write("music/list.m3u", "a.mp3\n");
    MediaAddRun run(*db, filters);
    DirectoryScanner scanner;
    scanner.addInclude(dir.file("music"), true);
    std::map<std::string, AddOutcome> outcomes;
    scanner.setEvents(
        {nullptr, [&](const std::string& p) { outcomes[p] = run.addFile(p); }, nullptr});
    scanner.start();
    scanner.wait();
    // A file that cannot be read is counted and logged, and the run goes on.
    EXPECT_EQ(run.addFile(dir.file("music/vanished.mp3")), AddOutcome::Failed);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(outcomes[dir.file("music/a.mp3")], AddOutcome::Added);
    EXPECT_EQ(outcomes[dir.file("music/sub/b.MP3")], AddOutcome::Added);
    EXPECT_EQ(outcomes[dir.file("music/notes.txt")], AddOutcome::Unsupported);
    EXPECT_EQ(outcomes[dir.file("music/list.m3u")], AddOutcome::Unsupported);
    EXPECT_EQ(run.counts().added, 2);
    EXPECT_EQ(run.counts().unsupported, 2);
    EXPECT_EQ(run.counts().failed, 1);
    EXPECT_NE(readFile(dir.file("Larvessa.log")).find("vanished.mp3:"), std::string::npos);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Artist"), "1");
    const auto a = getMediaInfoFromDB(*db, 1);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Title, "Song A");
    EXPECT_EQ(a->FilePath, dir.file("music"));
    EXPECT_EQ(a->FileName, "a.mp3");
    // A second run over the same files (named another way) stores nothing new.
    MediaAddRun again(*db, filters);
    EXPECT_EQ(again.addFile(dir.file("music/sub/../a.mp3")), AddOutcome::AlreadyStored);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList"), "2");
}

TEST_F(MediaRuns, UpdateRunRefreshesChangedFilesAndForgetsGoneOnes) {
    const std::string keep = dir.write("m/keep.mp3", makeMp3("Old title", "Old artist", "Album"));
    const std::string gone = dir.write("m/gone.mp3", makeMp3("Gone", "Gone artist", "Gone album"));
    {
        MediaAddRun run(*db, filters);
        ASSERT_EQ(run.addFile(keep), AddOutcome::Added);
        ASSERT_EQ(run.addFile(gone), AddOutcome::Added);
    }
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
    EXPECT_EQ(progress, (std::vector<std::pair<std::string, int>>{
                            {"1", 1001}, {"1", 2002}, {"2", 1001}, {"2", 2001}}));
    const auto all = getMediaInfoFromDBByConditon(*db, createCondition());
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].Title, "New title");
    EXPECT_EQ(all[0].Artist, "New artist");
    EXPECT_EQ(all[0].LyricFile, "/l/keep.lrc");
    EXPECT_EQ(scalar("SELECT CustomTag FROM SongList"), "[TITLE]c");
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
        if (p.code == TThreadUpdateMediaDB::kProcessing && ++processed == 3) update.terminate();
    });
    update.setOnFinish([&] { ++finished; });
    update.start();
    update.wait();
    EXPECT_EQ(processed, 3);
    EXPECT_EQ(finished, 1);
}
