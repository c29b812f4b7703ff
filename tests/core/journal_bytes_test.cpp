// Undo of tag writes puts back what no field holds (pictures, extra frames), byte for byte, and
// refuses a file changed since in a way its size and time do not show.
#include "library_fixture.h"

#include "core/custom_tag.h"
#include "core/journaled_change.h"
#include "core/media_store.h"
#include "core/schema.h"
#include "core/tag_bytes.h"
#include "taglib/ferrolux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace velmora;
using namespace velmora::test;

namespace {

// An MP3 whose ID3v2 tag holds a cover picture and a ReplayGain TXXX frame besides the title,
// with an ID3v1 tag at its end.
std::string richMp3(std::size_t pictureBytes = 3000) {
    std::string body = id3v2Frame(3, "TIT2", utf16Text("Keep"));
    // Pictures of at most 8 MiB each (a reader refuses larger fields).
    for (std::size_t left = pictureBytes; left > 0;) {
        const std::size_t n = std::min<std::size_t>(left, 8u << 20);
        body += id3v2Frame(3, "APIC",
                           std::string("\0image/jpeg\0\x03", 13) + char('0' + left % 10) + '\0' +
                               std::string(n, '\xAB'));
        left -= n;
    }
    body += id3v2Frame(3, "TXXX", legacyText(std::string("REPLAYGAIN_TRACK_GAIN\0-6.50 dB", 30)));
    return id3v2Tag(3, body, 256) + mpegFrames(MpegFrameSpec{}, 40) + id3v1Block("Keep");
}

class JournalBytes : public LibraryTest {
  protected:
    std::int64_t storeAt(const std::string& path) {
        auto info = getMediaInfo(path);
        EXPECT_TRUE(info);
        EXPECT_TRUE(saveMediaToDB(*db, *info));
        return std::stoll(info->FileID);
    }
    // Writes the change through the journal as the tools do; the operation.
    std::int64_t write(std::int64_t id, const std::string& path, const TagSnapshot& before,
                       const TagSnapshot& after) {
        auto run = JournalRun::start(*db, JournalKind::Tags);
        EXPECT_TRUE(run);
        EXPECT_TRUE(writeSongTags(*db, *run, id, path, before, after));
        return run->id();
    }
};

} // namespace

// Each way a tag write changes a file: the leading tag removed, the trailing tag rewritten, both
// at once (the audio between them moves), and the leading tag grown.
TEST_F(JournalBytes, UndoPutsTheReplacedTagsBackByteForByte) {
    struct Case {
        const char* name;
        bool removeId3v2, changeId3v1, growId3v2;
    };
    for (const Case c :
         {Case{"id3v2 removed", true, false, false}, Case{"id3v1 changed", false, true, false},
          Case{"id3v2 removed, id3v1 changed", true, true, false},
          Case{"id3v2 grown, id3v1 changed", false, true, true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(std::string("m/") + c.name + ".mp3", richMp3());
        const std::string original = readFile(path);
        const std::int64_t id = storeAt(path);
        const TagSnapshot before = snapshotOf(getAllMediaTag(*db, id), {true, true});
        TagSnapshot after = before;
        if (c.removeId3v2) after.id3v2->Valid = false;
        if (c.growId3v2) after.id3v2->Comment = std::string(5000, 'c');
        if (c.changeId3v1) after.id3v1->Title = "Changed";
        if (!c.changeId3v1) after.id3v1.reset();
        const std::int64_t op = write(id, path, before, after);
        ASSERT_NE(readFile(path), original);

        const UndoReport r = undoOperation(*db, op);
        ASSERT_EQ(r.undone, 1) << (r.songs.empty() ? r.error : r.songs[0].reason);
        EXPECT_TRUE(readFile(path) == original) << "the file differs from the original";
        EXPECT_EQ(scalar("SELECT SongName FROM SongList WHERE ID = " + std::to_string(id)), "Keep");
    }
}

TEST_F(JournalBytes, KeptBytesAreSmallAndSurviveTheLibrary) {
    const std::string path = dir.write("m/a.mp3", richMp3());
    const std::int64_t id = storeAt(path);
    const TagSnapshot before = snapshotOf(getAllMediaTag(*db, id), {true});
    TagSnapshot after = before;
    after.id3v1->Title = "Other";
    write(id, path, before, after);
    // Only the trailing tag's changed bytes are kept, not the file.
    EXPECT_LE(std::stoll(scalar("SELECT length(Bytes) FROM JournalTagBytes")), 256);
    const auto kept = decodeKeptTagBytes(scalar("SELECT Bytes FROM JournalTagBytes"));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(stillAsWritten(path, *kept));
    EXPECT_FALSE(decodeKeptTagBytes("VKT1 damaged"));
}

// Tags too large to keep: the write goes ahead, the undo restores the fields and says
// "partly restored", never "undone".
TEST_F(JournalBytes, TagsTooLargeToKeepArePartlyRestored) {
    const std::string path = dir.write("m/big.mp3", richMp3(kMaxKeptTagBytes + 1024));
    const std::int64_t id = storeAt(path);
    const TagSnapshot before = snapshotOf(getAllMediaTag(*db, id), {false, true});
    TagSnapshot after = before;
    after.id3v2->Title = "New";
    auto run = JournalRun::start(*db, JournalKind::Tags);
    ASSERT_TRUE(writeSongTags(*db, *run, id, path, before, after));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM JournalTagBytes"), "0");

    const UndoReport r = undoOperation(*db, run->id());
    EXPECT_EQ(r.undone, 0);
    ASSERT_EQ(r.partly, 1);
    EXPECT_EQ(r.songs[0].result, kPartlyRestored);
    EXPECT_EQ(getMediaInfo(path)->ID3v2.Title, "Keep");
}

// An edit by another program that keeps the file's size and modification time is still seen:
// the status change time moves, and the written tag bytes differ.
TEST_F(JournalBytes, UndoRefusesAnEditThatKeptTheFilesTime) {
    const std::string path = dir.write("m/a.mp3", richMp3());
    const std::int64_t id = storeAt(path);
    const TagSnapshot before = snapshotOf(getAllMediaTag(*db, id), {true});
    TagSnapshot after = before;
    after.id3v1->Title = "Mine";
    const std::int64_t op = write(id, path, before, after);

    // Another editor changes the title in place to one of the same length, then puts the
    // modification time back.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    std::string bytes = readFile(path);
    const auto at = bytes.rfind("Mine");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, "Them");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(fd, times);
        ::close(fd);
    }
    const UndoReport r = undoOperation(*db, op);
    EXPECT_EQ(r.undone, 0);
    ASSERT_EQ(r.skipped, 1);
    EXPECT_EQ(r.songs[0].reason, "the file changed since");
    EXPECT_EQ(readFile(path), bytes);
}

TEST_F(JournalBytes, ALibraryOfTheLastSchemaKeepsItsJournal) {
    TempDir old;
    {
        auto v2 = openMediaLibrary(old.path().string());
        ASSERT_TRUE(v2);
        v2->execute("DROP TABLE JournalOperation; CREATE TABLE JournalOperation(ID INTEGER "
                    "PRIMARY KEY AUTOINCREMENT, Time TEXT NOT NULL, Kind TEXT NOT NULL, Undone "
                    "INTEGER NOT NULL DEFAULT 0)");
        v2->execute("DROP TABLE JournalTagBytes; DROP TABLE JournalEntry; CREATE TABLE "
                    "JournalEntry(ID INTEGER PRIMARY KEY AUTOINCREMENT, OperationID INTEGER NOT "
                    "NULL, MediaID INTEGER NOT NULL DEFAULT 0, OldPath TEXT, NewPath TEXT, "
                    "OldTags TEXT, NewTags TEXT, FileSize INTEGER NOT NULL DEFAULT -1, FileTime "
                    "INTEGER NOT NULL DEFAULT 0, State INTEGER NOT NULL DEFAULT 0)");
        v2->execute("INSERT INTO JournalOperation(Time, Kind) VALUES('t', 'rename')");
        v2->execute("INSERT INTO JournalEntry(OperationID, OldPath, NewPath, State) VALUES(1, "
                    "'/a', '/b', 1)");
        v2->execute("PRAGMA user_version=2");
    }
    auto v3 = openMediaLibrary(old.path().string());
    ASSERT_TRUE(v3);
    EXPECT_EQ(schemaVersion(*v3), kSchemaVersion);
    const auto entries = journalEntries(*v3, 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].newPath, "/b");
    EXPECT_EQ(entries[0].fileInode, 0);
    EXPECT_EQ(entries[0].tagBytes, TagBytesState::None);
}

// Operations on one file undone newest first: the rename or rewrite by our own undo is no change
// by someone else, so the older one is undone in turn.
TEST_F(JournalBytes, StackedOperationsOnOneFileAreUndoneInTurn) {
    const std::string path = dir.write("m/a.mp3", richMp3());
    const std::string original = readFile(path);
    const std::int64_t id = storeAt(path);
    std::vector<std::int64_t> ops;
    for (const char* title : {"One", "Two"}) {
        const TagSnapshot before = snapshotOf(getAllMediaTag(*db, id), {true});
        TagSnapshot after = before;
        after.id3v1->Title = title;
        ops.push_back(write(id, path, before, after));
    }
    const std::string moved = dir.file("m/b.mp3"), again = dir.file("m/c.mp3");
    for (const auto& [from, to] : {std::pair{path, moved}, std::pair{moved, again}}) {
        auto run = JournalRun::start(*db, JournalKind::Rename);
        ASSERT_EQ(moveSongFile(*db, *run, id, from, to).status, fileops::MoveStatus::Done);
        ops.push_back(run->id());
    }
    for (auto op = ops.rbegin(); op != ops.rend(); ++op) {
        const UndoReport r = undoOperation(*db, *op);
        EXPECT_EQ(r.undone, 1) << *op << ": " << (r.songs.empty() ? r.error : r.songs[0].reason);
    }
    EXPECT_TRUE(readFile(path) == original);
}
