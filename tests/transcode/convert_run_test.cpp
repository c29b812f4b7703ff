// Converting stored songs: only the chosen kinds the file has are written, a file is rewritten
// only when a field changed, left fields are reported, and the row keeps what only the library
// knows.
#include "transcode/convert_run.h"

#include "core/categories.h"
#include "core/custom_tag.h"
#include "core/journaled_change.h"
#include "core/media_query.h"
#include "core/media_store.h"
#include "core/schema.h"
#include "fixtures_ape.h"
#include "fixtures_id3.h"
#include "fixtures_mpeg.h"
#include "killed_writer.h"
#include "shared/codepage.h"
#include "shared/data_dir.h"
#include "shared/legacy_code_page.h"
#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace velmora::transcode {
namespace {

using namespace velmora::test;

std::string big5(const std::string& text) {
    return *encodeLegacy(text, kCodePageBig5);
}

class ConvertRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setDataDir(dir.path().string());
        std::string error;
        db = openMediaLibrary(dir.path().string(), &error);
        ASSERT_TRUE(db) << error;
    }
    // An MP3 whose ID3v1 and ID3v2 texts are Big5 bytes (legacy encoding), with an APE tag
    // behind them that the run must leave alone.
    std::int64_t addSong(const std::string& name, const std::string& title,
                         const std::string& artist) {
        std::string v2 = id3v2Frame(3, "TIT2", legacyText(big5(title))) +
                         id3v2Frame(3, "TPE1", legacyText(big5(artist)));
        Id3v1Fields v1;
        v1.title = big5(title);
        v1.artist = big5(artist);
        const std::string bytes = id3v2Tag(3, v2, 64) + mpegFrames(MpegFrameSpec{}, 4) +
                                  apeTag({{"Title", "APE 標題"}}) + id3v1Tag(v1);
        const std::string path = dir.write(name, bytes);
        auto m = getMediaInfo(path, 936);
        EXPECT_TRUE(m);
        EXPECT_TRUE(saveMediaToDB(*db, *m));
        return std::stoll(m->FileID);
    }

    TempDir dir;
    std::unique_ptr<Database> db;
};

TEST_F(ConvertRunTest, RepairsChosenKindsOnceAndKeepsTheRest) {
    const auto id = addSong("a.mp3", "張學友", "吻別");
    const std::string path = dir.file("a.mp3");
    ASSERT_TRUE(AddMediaToFavor(*db, std::to_string(id)));
    std::string cat;
    ASSERT_TRUE(AddCategory(*db, "粵語", cat));
    ASSERT_TRUE(AddMediaToCategory(*db, cat, std::to_string(id)));
    TCustomTag custom(*db);
    custom.setTitle(decodeLegacy(big5("張學友"), 936));
    ASSERT_TRUE(custom.Save(std::to_string(id)));
    // MP3 files' APE tags are not read, so they must come through untouched.
    const std::string ape = apeTag({{"Title", "APE 標題"}});
    ASSERT_NE(readFile(path).find(ape), std::string::npos);

    ConvertSettings s;
    s.legacyCodePage = 936;
    s.source = kCodePageBig5;
    s.target = kCodePageBig5;
    s.kinds = kKindId3v1 | kKindId3v2 | kKindCustom;
    ConvertRun run(*db, s);
    ASSERT_EQ(run.error(), "");
    int journalled = 0;
    run.setBeforeWrite([&](const SongConversion&) { return ++journalled > 0; });
    const SongConversion r = run.convert(id);
    EXPECT_EQ(r.outcome, SongOutcome::Done) << r.reason;
    EXPECT_TRUE(r.left.empty());
    EXPECT_EQ(journalled, 1);

    const auto after = getMediaInfo(path, 936);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->ID3v1.Title, "張學友");
    EXPECT_EQ(after->ID3v2.Title, "張學友");
    EXPECT_EQ(after->ID3v2.Artist, "吻別");
    EXPECT_NE(readFile(path).find(ape), std::string::npos);
    EXPECT_EQ(strayFiles(dir.path().string(), {"a.mp3", "SongInfo.db", "SongInfo.db-wal",
                                               "SongInfo.db-shm", "Larvessa.log"}),
              std::vector<std::string>{});

    const auto row = getMediaInfoFromDB(*db, id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Title, "張學友");
    EXPECT_EQ(row->IsFavor, "1");
    custom.Reload(std::to_string(id));
    EXPECT_EQ(custom.Title(), "張學友");
    EXPECT_EQ(getAllMediaTag(*db, id, 936).Category, cat);

    // Nothing left to do: the file is not rewritten.
    struct stat before {
    }, now{};
    ::stat(path.c_str(), &before);
    s.source = kCodePageGb; // already traditional: simplified -> traditional changes nothing
    ConvertRun again(*db, s);
    const SongConversion r2 = again.convert(id);
    EXPECT_EQ(r2.outcome, SongOutcome::Unchanged) << r2.reason;
    ::stat(path.c_str(), &now);
    EXPECT_EQ(before.st_ino, now.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, now.st_mtim.tv_nsec);
    // The same song twice in one run is converted once.
    EXPECT_EQ(again.convert(id).outcome, SongOutcome::Skipped);
}

TEST_F(ConvertRunTest, SeveralKindsKeepTheFilesAttributesAndAKillLeavesNoCopy) {
    // 2 MB of audio, so the kill below comes in the middle of writing the file.
    const std::string v2 = id3v2Frame(3, "TIT2", legacyText(big5("張學友")));
    Id3v1Fields v1;
    v1.title = big5("張學友");
    const std::string bytes =
        id3v2Tag(3, v2, 64) + mpegFrames(MpegFrameSpec{}, 5000) + id3v1Tag(v1);
    ASSERT_GT(bytes.size(), 2'000'000u);
    const std::string path = dir.write("a.mp3", bytes);
    auto m = getMediaInfo(path, 936);
    ASSERT_TRUE(m && saveMediaToDB(*db, *m));
    const auto id = std::stoll(m->FileID);
    const bool xattrs = ::setxattr(path.c_str(), "user.velmora.note", "kept", 4, 0) == 0;
    // A group of its own, where we may give it one.
    const bool regrouped = ::chown(path.c_str(), static_cast<uid_t>(-1), 100) == 0;
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);

    ConvertSettings s;
    s.source = s.target = kCodePageBig5;
    s.kinds = kKindId3v1 | kKindId3v2;
    const std::vector<std::string> expected{"Larvessa.log", "SongInfo.db", "SongInfo.db-shm",
                                            "SongInfo.db-wal", "a.mp3"};
    EXPECT_TRUE(killedWhileWriting(1'000'000, [&] {
        auto own = openMediaLibrary(dir.path().string()); // a connection of the child's own
        if (own) ConvertRun(*own, s).convert(id);
    }));
    EXPECT_TRUE(readFile(path) == bytes);
    EXPECT_EQ(strayFiles(dir.path().string(), expected), std::vector<std::string>{});

    ConvertRun run(*db, s);
    const SongConversion r = run.convert(id);
    ASSERT_EQ(r.outcome, SongOutcome::Done) << r.reason;
    const auto after = getMediaInfo(path, 936);
    EXPECT_EQ(after->ID3v1.Title, "張學友");
    EXPECT_EQ(after->ID3v2.Title, "張學友");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    if (regrouped) {
        EXPECT_EQ(st.st_gid, 100u);
    }
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (xattrs) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.velmora.note", value, sizeof value), 4);
    }
    EXPECT_EQ(strayFiles(dir.path().string(), expected), std::vector<std::string>{});
}

TEST_F(ConvertRunTest, ARunIsOneJournalOperationThatUndoRestoresTheFiles) {
    // In the legacy form the texts go back as the very bytes they were read from (in the UTF-16
    // form they go back as the same texts).
    setId3v2TextEncoding(Id3v2TextEncoding::Legacy);
    struct Restore {
        ~Restore() { setId3v2TextEncoding(Id3v2TextEncoding::Utf16); }
    } restore;
    const auto a = addSong("a.mp3", "張學友", "吻別");
    const auto b = addSong("b.mp3", "劉德華", "忘情水");
    const std::string pathA = dir.file("a.mp3"), pathB = dir.file("b.mp3");
    const std::string bytesA = readFile(pathA), bytesB = readFile(pathB);
    const auto rowA = getMediaInfoFromDB(*db, a);
    TCustomTag custom(*db);
    custom.setTitle(decodeLegacy(big5("張學友"), 936));
    ASSERT_TRUE(custom.Save(std::to_string(a)));

    ConvertSettings s;
    s.source = s.target = kCodePageBig5;
    s.kinds = kKindId3v1 | kKindId3v2 | kKindCustom;
    // A run whose only write fails leaves nothing in the history.
    ASSERT_EQ(::chmod(pathB.c_str(), 0444), 0);
    {
        ConvertRun failing(*db, s);
        EXPECT_EQ(failing.convert(b).outcome, SongOutcome::Failed);
        EXPECT_FALSE(failing.operation());
        EXPECT_TRUE(listJournal(*db)->empty());
    }
    ASSERT_EQ(::chmod(pathB.c_str(), 0644), 0);
    s.dryRun = true;
    ConvertRun dry(*db, s);
    EXPECT_EQ(dry.convert(a).outcome, SongOutcome::Done);
    EXPECT_FALSE(dry.operation()); // a dry run records nothing
    s.dryRun = false;
    ConvertRun run(*db, s);
    EXPECT_EQ(run.convert(a).outcome, SongOutcome::Done);
    EXPECT_EQ(run.convert(b).outcome, SongOutcome::Done);
    ASSERT_TRUE(run.operation());
    const auto op = journalOperation(*db, *run.operation());
    ASSERT_TRUE(op);
    EXPECT_EQ(op->kind, JournalKind::Convert);
    EXPECT_EQ(op->songs, 2);
    EXPECT_EQ(lastUndoableOperation(*db), run.operation());
    ASSERT_EQ(getMediaInfo(pathA, 936)->ID3v2.Title, "張學友");

    const UndoReport undone = undoOperation(*db, *run.operation(), 936);
    EXPECT_EQ(undone.undone, 2) << (undone.songs.empty() ? undone.error : undone.songs[0].reason);
    // The old texts are back in the file (the tags written again as they read before), in the
    // row and in the custom tag; what the run never touched is as it was.
    const auto backA = getMediaInfo(pathA, 936);
    ASSERT_TRUE(backA);
    EXPECT_EQ(backA->ID3v1.Title, decodeLegacy(big5("張學友"), 936));
    EXPECT_EQ(backA->ID3v2.Title, decodeLegacy(big5("張學友"), 936));
    EXPECT_EQ(backA->ID3v2.Artist, decodeLegacy(big5("吻別"), 936));
    EXPECT_EQ(getMediaInfo(pathB, 936)->ID3v2.Title, decodeLegacy(big5("劉德華"), 936));
    EXPECT_NE(readFile(pathA).find(apeTag({{"Title", "APE 標題"}})), std::string::npos);
    EXPECT_TRUE(readFile(pathA) == bytesA);
    EXPECT_TRUE(readFile(pathB) == bytesB);
    EXPECT_EQ(getMediaInfoFromDB(*db, a)->Title, rowA->Title);
    custom.Reload(std::to_string(a));
    EXPECT_EQ(custom.Title(), decodeLegacy(big5("張學友"), 936));
    EXPECT_TRUE(journalOperation(*db, *run.operation())->undone);

    // Converted again, then one file changes: its undo is refused and it keeps the new text.
    ConvertRun again(*db, s);
    EXPECT_EQ(again.convert(a).outcome, SongOutcome::Done);
    EXPECT_EQ(again.convert(b).outcome, SongOutcome::Done);
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, pathB.c_str(), later, 0), 0);
    const UndoReport partly = undoOperation(*db, *again.operation(), 936);
    EXPECT_EQ(partly.undone, 1);
    EXPECT_EQ(partly.skipped, 1);
    EXPECT_EQ(getMediaInfo(pathB, 936)->ID3v2.Title, "劉德華");
    EXPECT_EQ(getMediaInfo(pathA, 936)->ID3v2.Title, decodeLegacy(big5("張學友"), 936));
    EXPECT_FALSE(journalOperation(*db, *again.operation())->undone);
}

TEST_F(ConvertRunTest, LeavesFieldsWithoutEquivalentAndDryRunWritesNothing) {
    // "丂" (GBK 0x8140) means nothing in Big5: the title is left, the artist is repaired.
    const std::string path =
        dir.write("b.mp3", id3v2Tag(3, id3v2Frame(3, "TIT2", utf16Text("丂")) +
                                           id3v2Frame(3, "TPE1", legacyText(big5("張學友")))) +
                               mpegFrames(MpegFrameSpec{}, 4));
    auto m = getMediaInfo(path, 936);
    ASSERT_TRUE(m && saveMediaToDB(*db, *m));
    const auto id = std::stoll(m->FileID);
    const std::string bytes = readFile(path);

    ConvertSettings s;
    s.source = s.target = kCodePageBig5;
    s.kinds = kKindId3v2;
    s.dryRun = true;
    ConvertRun dry(*db, s);
    const SongConversion d = dry.convert(id);
    EXPECT_EQ(d.outcome, SongOutcome::Done);
    ASSERT_EQ(d.left.size(), 1u);
    EXPECT_EQ(d.left[0].field, "title");
    EXPECT_EQ(readFile(path), bytes);

    s.dryRun = false;
    ConvertRun run(*db, s);
    const SongConversion r = run.convert(id);
    EXPECT_EQ(r.outcome, SongOutcome::Done);
    const auto after = getMediaInfo(path, 936);
    EXPECT_EQ(after->ID3v2.Title, "丂");
    EXPECT_EQ(after->ID3v2.Artist, "張學友");
}

TEST_F(ConvertRunTest, MissingFilesAreSkippedAndKindsAreParsed) {
    const auto id = addSong("c.mp3", "張學友", "吻別");
    ::unlink(dir.file("c.mp3").c_str());
    ConvertSettings s;
    s.source = s.target = kCodePageBig5;
    s.kinds = kKindAll;
    ConvertRun run(*db, s);
    const SongConversion r = run.convert(id);
    EXPECT_EQ(r.outcome, SongOutcome::Skipped);
    EXPECT_EQ(r.reason, "file missing");
    EXPECT_TRUE(getMediaInfoFromDB(*db, id));

    EXPECT_EQ(parseKinds("id3v1,custom"), kKindId3v1 | kKindCustom);
    std::string error;
    EXPECT_FALSE(parseKinds("id3v1,apex", &error));
    EXPECT_NE(error.find("apex"), std::string::npos);
}

TEST_F(ConvertRunTest, FindsGarbledFields) {
    const auto id = addSong("d.mp3", "張學友", "AC/DC");
    GarbleDetector detector(936);
    const auto found = findGarbledFields(*db, detector, id, kKindId3v1 | kKindId3v2, 936);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].kind, "id3v1");
    EXPECT_EQ(found[0].field, "title");
    EXPECT_EQ(found[0].repaired, "張學友");
    EXPECT_EQ(found[0].codePage, 950);
    EXPECT_EQ(found[1].kind, "id3v2");

    // Accepting only the ID3v2 finding writes that field and nothing else.
    ConvertSettings s;
    ConvertRun run(*db, s);
    const SongConversion r = run.repair(id, {found[1]});
    EXPECT_EQ(r.outcome, SongOutcome::Done) << r.reason;
    const auto after = getMediaInfo(dir.file("d.mp3"), 936);
    EXPECT_EQ(after->ID3v2.Title, "張學友");
    EXPECT_EQ(after->ID3v1.Title, found[0].current);
    EXPECT_EQ(getMediaInfoFromDB(*db, id)->Title, "張學友");
}

} // namespace
} // namespace velmora::transcode
