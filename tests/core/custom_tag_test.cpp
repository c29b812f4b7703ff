#include "library_fixture.h"

#include "core/custom_tag.h"
#include "core/media_query.h"
#include "core/media_store.h"
#include "taglib/ferrolux.h"

using namespace velmora;
using namespace velmora::test;

using CustomTag = LibraryTest;

TEST_F(CustomTag, SavesLoadsAndClears) {
    const std::string id = store(song("a"));
    TCustomTag t(*db);
    t.setTitle("Song  ");
    t.setArtist("Band");
    t.setYear("1999");
    t.setTrack("3");
    t.setGenre("Pop ");
    ASSERT_TRUE(t.Save(id));
    EXPECT_EQ(scalar("SELECT CustomTag FROM SongList WHERE ID = " + id),
              "[TITLE]Song$$$CUSTOMTAG$$$[ARTIST]Band$$$CUSTOMTAG$$$[ALBUM]$$$CUSTOMTAG$$$[YEAR]"
              "1999$$$CUSTOMTAG$$$[COMMENT]$$$CUSTOMTAG$$$[TRACK]3$$$CUSTOMTAG$$$[GENRE]Pop ");
    TCustomTag back(*db);
    ASSERT_TRUE(back.Reload(id));
    EXPECT_TRUE(back.Exists());
    EXPECT_EQ(back.Title(), "Song");
    EXPECT_EQ(back.Artist(), "Band");
    EXPECT_EQ(back.Album(), "");
    EXPECT_EQ(back.Track(), "3");
    EXPECT_EQ(back.Genre(), "Pop"); // the stored text is read trimmed

    ASSERT_TRUE(back.ClearStored(id));
    EXPECT_FALSE(back.Reload(id));
    EXPECT_FALSE(back.Exists());
    EXPECT_EQ(back.Track(), "0");
    EXPECT_FALSE(back.Save("99"));
    EXPECT_FALSE(back.Save("1 OR 1=1"));
}

TEST(CustomTagText, MarkersOnlyCountAtTheStartOfAPart) {
    TCustomTag t;
    // A comment that mentions a marker keeps its text; the separator never enters a value.
    t.setComment("see [TITLE] below");
    t.setTitle("a$$$CUSTOMTAG$$$[ARTIST]intruder");
    TCustomTag back;
    back.parse(t.format());
    EXPECT_EQ(back.Comment(), "see [TITLE] below");
    EXPECT_EQ(back.Title(), "a[ARTIST]intruder");
    EXPECT_EQ(back.Artist(), "");
    // Parts without a marker, or blank text, are ignored.
    back.Clear();
    back.parse("junk$$$CUSTOMTAG$$$[YEAR]2001");
    EXPECT_EQ(back.Year(), "2001");
    EXPECT_TRUE(back.Exists());
    back.Clear();
    back.parse("   ");
    EXPECT_FALSE(back.Exists());
}

TEST(CheckTagSupport, KindsPerType) {
    const struct {
        const char* type;
        const char* kind;
        bool expected;
    } cases[] = {{"MP3", "ID3V2", true}, {"mp2", "id3v1", true}, {"mp1", "ape", true},
                 {"ape", "ape", true},   {"ogg", "ape", false},  {"wma", "wma", true},
                 {"mp3", "wma", false},  {"", "cus", true},      {"flac", "CUS", true},
                 {"", "id3v1", false},   {"mp3", "xyz", false}};
    for (const auto& c : cases)
        EXPECT_EQ(checkTagSupport(c.type, c.kind), c.expected) << c.type << "/" << c.kind;
}

TEST_F(CustomTag, BridgeForASongWithoutRowOrFile) {
    // No row: a record with defaults, valid, named by the identifier.
    TMediaInfo none = getAllMediaTag(*db, 42);
    EXPECT_TRUE(none.Valid);
    EXPECT_EQ(none.FileID, "42");
    EXPECT_FALSE(none.CustomTag.Valid);
    EXPECT_EQ(none.CustomTag.Track, "0");
    // A stored song whose file is gone: not valid, but still named.
    const std::string id = store(song("gone", "", "", dir.file("nowhere")));
    TMediaInfo gone = getAllMediaTag(*db, std::stoll(id));
    EXPECT_FALSE(gone.Valid);
    EXPECT_EQ(gone.FileID, id);
    // Storing a record without a custom tag clears the column.
    TCustomTag t(*db);
    t.setTitle("x");
    ASSERT_TRUE(t.Save(id));
    gone.CustomTag.Valid = false;
    gone.FileType = "mp3";
    EXPECT_FALSE(saveAllMediaTag(*db, id, gone)); // the file writes fail, and say so
    EXPECT_EQ(scalar("SELECT CustomTag IS NULL FROM SongList WHERE ID = " + id), "1");
    EXPECT_FALSE(saveAllMediaTag(*db, "abc", gone));
}

TEST_F(CustomTag, BridgeCarriesTheDatabaseSideOfARealFile) {
    const std::string file = dir.write("m/song.mp3", makeMp3("Title", "Artist", "Album"));
    TMediaInfo m = *getMediaInfo(file);
    m.FilePath = dir.file("m");
    m.FileName = "song.mp3";
    m.LyricFile = "/lyrics/song.lrc";
    ASSERT_TRUE(saveMediaToDB(*db, m));
    TCustomTag t(*db);
    t.setAlbum("Mine");
    ASSERT_TRUE(t.Save(m.FileID));
    TMediaInfo all = getAllMediaTag(*db, std::stoll(m.FileID));
    EXPECT_TRUE(all.Valid);
    EXPECT_EQ(all.Title, "Title");
    EXPECT_EQ(all.IsFavor, "0");
    EXPECT_EQ(all.CustomTag.Album, "Mine");
    EXPECT_TRUE(all.CustomTag.Valid);
    // The stored lyric file travels with the record, so storing it back keeps it.
    EXPECT_EQ(all.LyricFile, "/lyrics/song.lrc");
    all.FilePath = m.FilePath;
    all.FileName = m.FileName;
    ASSERT_TRUE(updateMediaInDB(*db, all));
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(m.FileID))->LyricFile, "/lyrics/song.lrc");
    // Writing the edited tags back to the file.
    all.ID3v2.Title = "New title";
    all.ID3v2.Valid = true;
    ASSERT_TRUE(saveAllMediaTag(*db, m.FileID, all));
    EXPECT_EQ(getMediaInfo(file)->ID3v2.Title, "New title");
}
