/*
 * Tests the library's journal of file moves and tag writes: recording them in a run, listing them,
 * and undoing them. Each test uses the Journal fixture to store a real MP3 that also has a
 * favourite mark, a category, a custom tag and a lyric file, so one undo can be checked against
 * all of them together. A change starts with JournalRun::start, is made with moveSongFile or
 * writeSongTags on that run, and is undone with undoOperation on the run's id. listJournal,
 * journalOperation and lastUndoableOperation all report by that same id. touchLater moves a file's
 * modification time, so the file no longer matches what the journal recorded.
 */
#include "library_fixture.h"

#include "core/categories.h"
#include "core/custom_tag.h"
#include "core/journaled_change.h"
#include "core/media_store.h"
#include "core/schema.h"
#include "taglib/ferrolux.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

using namespace velmora;
using namespace velmora::test;

namespace {

// Adds two helpers to the library fixture. One stores a song with every kind of user data. The
// other reads back one line of a song's row, so a test can compare the row before and after an
// undo as a single string.
class Journal : public LibraryTest {
  protected:
    // Stores a real MP3 file with a favourite mark, a category, a custom tag and a lyric file.
    std::int64_t storeFile(const std::string& name, const std::string& title) {
        // dir.write returns the full path of the written file, and getMediaInfo then reads that
        // file as a song record.
        const std::string path = dir.write("music/" + name, makeMp3(title, "Band", "Album"));
        auto info = getMediaInfo(path);
        EXPECT_TRUE(info);
        info->LyricFile = "/lyrics/" + title + ".lrc";
        EXPECT_TRUE(saveMediaToDB(*db, *info));
        // saveMediaToDB fills FileID as text. It is turned into a number for the journal calls,
        // while the text form goes straight into the SQL.
        const std::int64_t id = std::stoll(info->FileID);
        db->execute("UPDATE SongList SET IsFavor = 1 WHERE ID = " + info->FileID);
        TCustomTag custom(*db);
        custom.setTitle("custom " + title);
        EXPECT_TRUE(custom.Save(info->FileID));
        // For the second stored song 'Best' already exists, so AddCategory fails and the existing
        // category ID is looked up instead. Both songs then share one category.
        std::string category;
        if (!AddCategory(*db, "Best", category))
            category = scalar("SELECT ID FROM Category WHERE CategoryName = 'Best'");
        EXPECT_TRUE(AddMediaToCategory(*db, category, info->FileID));
        return id;
    }
    // Joins the path, favourite mark, lyric file, custom tag and number of category links into one
    // '|'-separated string, such as '<dir>/music/a.mp3|1|/lyrics/Intro.lrc|...|1'. A single
    // comparison then checks that a move kept everything except the path.
    std::string row(std::int64_t id) {
        return scalar("SELECT FilePath || '/' || FileName || '|' || IsFavor || '|' || "
                      "LyricFile || '|' || CustomTag || '|' || (SELECT COUNT(*) FROM "
                      "CategoryData WHERE MediaID = " +
                      std::to_string(id) + ") FROM SongList WHERE ID = " + std::to_string(id));
    }
};

void touchLater(const std::string& path) {
    // The first entry leaves the access time alone with UTIME_OMIT. The second sets the
    // modification time to 2000000000 seconds after the epoch, which differs from the time the
    // test just wrote the file.
    struct timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

} // namespace

// Builds a library, then drops the three journal tables and sets user_version to 1, so the next
// open sees an older schema. Reopening must recreate exactly three Journal tables, raise the
// version to kSchemaVersion and keep the one song.
TEST_F(Journal, AnOlderLibraryGetsTheJournalAndKeepsItsSongs) {
    TempDir old;
    {
        // The inner scope closes this connection before the library is opened again.
        auto v1 = openMediaLibrary(old.path().string());
        ASSERT_TRUE(v1);
        TMediaInfo m = song("kept");
        ASSERT_TRUE(saveMediaToDB(*v1, m));
        v1->execute("DROP TABLE JournalTagBytes; DROP TABLE JournalEntry; DROP TABLE "
                    "JournalOperation; PRAGMA user_version=1");
    }
    auto db2 = openMediaLibrary(old.path().string());
    ASSERT_TRUE(db2);
    Query q = db2->prepare("SELECT (SELECT COUNT(*) FROM SongList), (SELECT COUNT(*) FROM "
                           "sqlite_master WHERE name LIKE 'Journal%'), (SELECT user_version FROM "
                           "pragma_user_version)");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.integer(0), 1);
    EXPECT_EQ(q.integer(1), 3);
    EXPECT_EQ(q.integer(2), kSchemaVersion);
}

TEST_F(Journal, AMoveIsRecordedAndUndoneWithTheRowKeepingEverything) {
    const std::int64_t id = storeFile("a.mp3", "Intro");
    const std::string before = row(id);
    auto run = JournalRun::start(*db, JournalKind::Rename);
    ASSERT_TRUE(run);
    const std::string from = dir.file("music/a.mp3"), to = dir.file("music/1 - Intro.mp3");
    ASSERT_EQ(moveSongFile(*db, *run, id, from, to).status, fileops::MoveStatus::Done);
    // The row may differ only in its leading path. The expected string is the new path followed by
    // the rest of the old row, cut after the old path's length.
    EXPECT_EQ(row(id), to + before.substr(from.size()));

    const auto ops = listJournal(*db);
    ASSERT_TRUE(ops && ops->size() == 1);
    EXPECT_EQ(ops->front().kind, JournalKind::Rename);
    EXPECT_EQ(ops->front().songs, 1);
    EXPECT_FALSE(ops->front().undone);
    // Before the undo, the run is the newest operation not yet undone; after the undo there is
    // none.
    ASSERT_EQ(lastUndoableOperation(*db), run->id());

    const UndoReport r = undoOperation(*db, run->id());
    // On failure this prints the first song's reason, or the report's overall error when no song
    // was reported.
    EXPECT_EQ(r.undone, 1) << (r.songs.empty() ? r.error : r.songs[0].reason);
    EXPECT_TRUE(std::filesystem::exists(from));
    EXPECT_FALSE(std::filesystem::exists(to));
    EXPECT_EQ(row(id), before);
    EXPECT_TRUE(journalOperation(*db, run->id())->undone);
    EXPECT_FALSE(lastUndoableOperation(*db));
    EXPECT_FALSE(undoOperation(*db, run->id()).error.empty()); // not twice
}

// Both songs are refused. The file a2.mp3 has a new modification time, and b's old path now holds
// another file. Neither file is touched, and the operation stays not undone, so it can be tried
// again.
TEST_F(Journal, UndoRefusesFilesThatChangedOrWhosePlaceIsTaken) {
    const std::int64_t a = storeFile("a.mp3", "A"), b = storeFile("b.mp3", "B");
    auto run = JournalRun::start(*db, JournalKind::Move);
    ASSERT_TRUE(run);
    ASSERT_TRUE(moveSongFile(*db, *run, a, dir.file("music/a.mp3"), dir.file("music/a2.mp3")).ok());
    ASSERT_TRUE(moveSongFile(*db, *run, b, dir.file("music/b.mp3"), dir.file("music/b2.mp3")).ok());
    touchLater(dir.file("music/a2.mp3"));               // changed since
    writeFile(dir.file("music/b.mp3"), "someone else"); // old place taken
    const UndoReport r = undoOperation(*db, run->id());
    EXPECT_EQ(r.undone, 0);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(readFile(dir.file("music/b.mp3")), "someone else");
    EXPECT_TRUE(std::filesystem::exists(dir.file("music/a2.mp3")));
    EXPECT_FALSE(journalOperation(*db, run->id())->undone);
}

// The row cannot take music/taken.mp3 because the ghost row already has that path, so the move
// fails. The file ends at its old path, the row keeps its old path, and nothing undoable is left.
TEST_F(Journal, AFileWhoseRowCannotFollowGoesBack) {
    const std::int64_t a = storeFile("a.mp3", "A");
    // Another song is stored under the target path (without a file there).
    TMediaInfo ghost = song("ghost", "", "", dir.file("music"), "taken.mp3");
    ASSERT_TRUE(saveMediaToDB(*db, ghost));
    auto run = JournalRun::start(*db, JournalKind::Rename);
    const fileops::MoveOutcome o =
        moveSongFile(*db, *run, a, dir.file("music/a.mp3"), dir.file("music/taken.mp3"));
    EXPECT_EQ(o.status, fileops::MoveStatus::Failed);
    EXPECT_TRUE(std::filesystem::exists(dir.file("music/a.mp3")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("music/taken.mp3")));
    EXPECT_EQ(row(a).substr(0, dir.file("music/a.mp3").size()), dir.file("music/a.mp3"));
    EXPECT_FALSE(lastUndoableOperation(*db));
}

TEST_F(Journal, ATagWriteIsUndoneKindByKind) {
    const std::int64_t id = storeFile("a.mp3", "Old");
    const std::string path = dir.file("music/a.mp3");
    const TMediaInfo m = getAllMediaTag(*db, id);
    // Only the kinds marked true are taken into the snapshot. The test relies on ID3v2 and the
    // custom tag being among them, because it edits both through the snapshot below.
    const TagKinds kinds{false, true, false, false, true};
    const TagSnapshot before = snapshotOf(m, kinds);
    TagSnapshot after = before;
    after.id3v2->Title = "New";
    after.custom->Title = "new custom";
    auto run = JournalRun::start(*db, JournalKind::Tags);
    ASSERT_TRUE(writeSongTags(*db, *run, id, path, before, after));
    EXPECT_EQ(getMediaInfo(path)->ID3v2.Title, "New");
    EXPECT_EQ(scalar("SELECT SongName FROM SongList WHERE ID = " + std::to_string(id)), "New");
    EXPECT_EQ(getAllMediaTag(*db, id).CustomTag.Title, "new custom");

    const UndoReport r = undoOperation(*db, run->id());
    EXPECT_EQ(r.undone, 1) << (r.songs.empty() ? r.error : r.songs[0].reason);
    EXPECT_EQ(getMediaInfo(path)->ID3v2.Title, "Old");
    EXPECT_EQ(scalar("SELECT SongName FROM SongList WHERE ID = " + std::to_string(id)), "Old");
    // The custom title returns to the one storeFile gave it, and the lyric file set by storeFile
    // is unchanged.
    EXPECT_EQ(getAllMediaTag(*db, id).CustomTag.Title, "custom Old");
    EXPECT_EQ(scalar("SELECT LyricFile FROM SongList WHERE ID = " + std::to_string(id)),
              "/lyrics/Old.lrc");

    // A second write, then the file changes: its undo is refused and nothing is written.
    auto again = JournalRun::start(*db, JournalKind::Convert);
    // The same before/after pair is written again under a Convert run. The touch that follows
    // makes the file differ from the journal's record, so the undo skips it and the ID3v2 title
    // stays 'New'.
    ASSERT_TRUE(writeSongTags(*db, *again, id, path, before, after));
    touchLater(path);
    EXPECT_EQ(undoOperation(*db, again->id()).skipped, 1);
    EXPECT_EQ(getMediaInfo(path)->ID3v2.Title, "New");
}

TEST_F(Journal, AStoppedUndoGoesOnWhereItStoppedWhenAskedAgain) {
    const std::int64_t a = storeFile("a.mp3", "A"), b = storeFile("b.mp3", "B");
    const std::int64_t c = storeFile("c.mp3", "C");
    auto run = JournalRun::start(*db, JournalKind::Rename);
    for (auto [id, name] : {std::pair{a, "a"}, std::pair{b, "b"}, std::pair{c, "c"}})
        ASSERT_EQ(moveSongFile(*db, *run, id, dir.file(std::string("music/") + name + ".mp3"),
                               dir.file(std::string("music/") + name + "2.mp3"))
                      .status,
                  fileops::MoveStatus::Done);

    // Undo reads this flag through the pointer in control, so the flag must outlive the call.
    std::atomic<bool> stop{false};
    UndoControl control;
    control.stop = &stop;
    int reports = 0;
    // Every report must give a total of 3. Setting stop during the first report lets one song
    // finish going back and leaves the other two skipped with kUndoStopped.
    control.progress = [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, 3u);
        EXPECT_LE(done, total);
        ++reports;
        stop = true; // while the first song goes back
    };
    UndoReport r = undoOperation(*db, run->id(), kDefaultCodePage, control);
    EXPECT_EQ(r.undone, 1);
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(r.songs.back().reason, kUndoStopped);
    EXPECT_GE(reports, 1);
    EXPECT_FALSE(journalOperation(*db, run->id())->undone);
    // A partly undone operation stays the last undoable one. The second call then undoes only the
    // two songs that are still moved.
    EXPECT_EQ(lastUndoableOperation(*db), run->id());

    r = undoOperation(*db, run->id());
    EXPECT_EQ(r.undone, 2);
    EXPECT_EQ(r.skipped, 0);
    for (const char* name : {"a", "b", "c"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("music/") + name + ".mp3")));
    EXPECT_TRUE(journalOperation(*db, run->id())->undone);
}

// An ID3v1 tag with non-ASCII and slash characters, plus an empty custom tag, must come back
// equal. Kinds left unset must stay unset, and input that cannot be decoded must be refused.
TEST(JournalSnapshot, RoundTripsOnlyTheKindsPresent) {
    TagSnapshot t;
    t.id3v1 = TID3V1Taglib{"专辑", "AC/DC", "c", "Rock", 17, "T", "1", true, "1990"};
    t.custom = TCustomTaglib{};
    TagSnapshot back;
    ASSERT_TRUE(decodeTagSnapshot(encodeTagSnapshot(t), back));
    EXPECT_EQ(back, t);
    EXPECT_FALSE(back.id3v2 || back.ape || back.wma);
    EXPECT_FALSE(decodeTagSnapshot("not json", back));
}
