/*
 * Checks how songs are saved, updated and deleted in the library database. Results are read back
 * through raw SQL with the fixture's scalar and column helpers, and through getMediaInfoFromDB.
 * Each test runs on the LibraryTest fixture's open database db. Triggers that RAISE(ABORT) force
 * failures, which shows that a failed save, update or delete rolls back every table it touched.
 * Songs share Artist and Album rows by trimmed name without regard to case, and those rows go away
 * once no song uses them.
 */
#include "library_fixture.h"

#include "core/categories.h"
#include "core/media_query.h"
#include "core/media_store.h"

#include <filesystem>

using namespace velmora;
using namespace velmora::test;

using MediaStore = LibraryTest;

TEST_F(MediaStore, SaveStoresOneRowPerFileWithSharedArtistAndAlbum) {
    TMediaInfo a = song("Yesterday", "Beatles", " Help! ");
    ASSERT_TRUE(saveMediaToDB(*db, a));
    // A successful save writes the new row's identifier back into FileID.
    EXPECT_EQ(a.FileID, scalar("SELECT ID FROM SongList WHERE FileName = 'Yesterday.mp3'"));
    // The same artist in another letter case is the same artist; names are trimmed.
    const std::string b = store(song("Help", "beatles", "Help!"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Artist"), "1");
    // The first spelling stored is kept, and FirstLetter is taken from it: "Beatles" gives "B".
    EXPECT_EQ(scalar("SELECT ArtistName || '|' || FirstLetter FROM Artist"), "Beatles|B");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Album"), "1");
    EXPECT_EQ(scalar("SELECT AlbumName FROM Album"), "Help!");
    // SQLite's || operator joins the technical fields into one text, so all five are checked in a
    // single comparison.
    EXPECT_EQ(scalar("SELECT BitRate || ',' || FileSize || ',' || TimeLength || ',' || ID3 || ',' "
                     "|| MusicType FROM SongList WHERE ID = " +
                     b),
              "128,4000,180000,2,mp3");
    // The same file again is refused and changes nothing.
    TMediaInfo again = song("Yesterday", "Other", "Other");
    // This song has the same folder and file name as the first song, so it is refused even with a
    // new artist and album. The Artist count staying at 1 shows that "Other" was not inserted
    // either.
    EXPECT_FALSE(saveMediaToDB(*db, again));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList"), "2");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Artist"), "1");
    // A file of the same name in a folder spelt differently is another file.
    store(song("Yesterday", "", "", "/Music"));
    // The row count rises to 3, so this song is not taken as a duplicate of the first.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList"), "3");
}

TEST_F(MediaStore, SaveWithoutArtistOrAlbumAndWithAwkwardTexts) {
    // Quotes, semicolons and a comment marker in the title must come back as plain text. An artist
    // of only spaces counts as no artist.
    TMediaInfo m = song("He said \"hi\"; DROP TABLE SongList; --", "  ", "");
    m.FilePath = "/music/it's \"here\"";
    m.LyricFile = "/lyrics/a.lrc";
    const std::string id = store(m);
    // Both identifiers are 0 when there is no artist or album, so the joined text reads "00".
    EXPECT_EQ(scalar("SELECT ArtistID || AlbumID FROM SongList WHERE ID = " + id), "00");
    // Two counts are joined as text, so "00" means neither table gained a row.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Artist") + scalar("SELECT COUNT(*) FROM Album"), "00");
    const auto back = getMediaInfoFromDB(*db, std::stoll(id));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Title, m.Title);
    EXPECT_EQ(back->FilePath, m.FilePath);
    EXPECT_EQ(back->LyricFile, m.LyricFile);
    EXPECT_EQ(back->IsFavor, "0");
    EXPECT_EQ(back->FileType, "mp3");
    EXPECT_DOUBLE_EQ(back->BitRate, 128.0);
}

TEST_F(MediaStore, FailedSaveLeavesNothingBehind) {
    // The trigger makes every SongList insert abort with the message 'disk says no'.
    db->execute("CREATE TRIGGER refuse BEFORE INSERT ON SongList BEGIN "
                "SELECT RAISE(ABORT, 'disk says no'); END");
    TMediaInfo m = song("Lost", "New Artist", "New Album");
    EXPECT_FALSE(saveMediaToDB(*db, m));
    // FileID stays empty when the save fails. The Artist and Album rows the save would need are
    // rolled back with it.
    EXPECT_TRUE(m.FileID.empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Artist") + scalar("SELECT COUNT(*) FROM Album"), "00");
    // The database's error text ends up in Larvessa.log in the data directory.
    EXPECT_NE(readFile(dir.file("Larvessa.log")).find("disk says no"), std::string::npos);
}

TEST_F(MediaStore, UpdateMovesOneSongToAnotherArtistAndAlbum) {
    const std::string a = store(song("One", "Queen", "Jazz"));
    const std::string b = store(song("Two", "Queen", "Jazz"));
    const std::string c = store(song("Three", "Abba", "Arrival"));
    auto m = *getMediaInfoFromDB(*db, std::stoll(a));
    m.Artist = "abba"; // an existing artist in another case
    m.Album = "Arrival";
    m.Title = "One (live)";
    ASSERT_TRUE(updateMediaInDB(*db, m));
    // No duplicate rows, and the other Queen song keeps its artist.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Album"), "2");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Artist"), "2");
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(b))->Artist, "Queen");
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(a))->Artist, "Abba");
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(a))->Title, "One (live)");
    // Moving the last Queen song away removes Queen and Jazz.
    m = *getMediaInfoFromDB(*db, std::stoll(b));
    m.Artist = "Kraftwerk";
    m.Album = "Autobahn";
    // With b moved away, no song refers to Queen or Jazz any more, so this update removes both.
    ASSERT_TRUE(updateMediaInDB(*db, m));
    EXPECT_EQ(column("SELECT ArtistName FROM Artist ORDER BY ArtistName"),
              (std::vector<std::string>{"Abba", "Kraftwerk"}));
    EXPECT_EQ(column("SELECT AlbumName FROM Album ORDER BY AlbumName"),
              (std::vector<std::string>{"Arrival", "Autobahn"}));
    (void)c;
}

TEST_F(MediaStore, UpdateGivesASongWithoutArtistOneAndKeepsOnBlank) {
    const std::string id = store(song("Alone"));
    auto m = *getMediaInfoFromDB(*db, std::stoll(id));
    m.Artist = "Solo";
    ASSERT_TRUE(updateMediaInDB(*db, m));
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(id))->Artist, "Solo");
    // A blank name keeps the current one; the lyric file follows the record.
    m.Artist = " ";
    m.LyricFile = "/l/alone.lrc";
    ASSERT_TRUE(updateMediaInDB(*db, m));
    const auto back = *getMediaInfoFromDB(*db, std::stoll(id));
    EXPECT_EQ(back.Artist, "Solo");
    EXPECT_EQ(back.Album, "");
    EXPECT_EQ(back.LyricFile, "/l/alone.lrc");
}

TEST_F(MediaStore, UpdateAndDeleteRefuseUnknownOrMalformedIdentifiers) {
    // The one stored song and its artist are the witnesses that no call below changed or deleted
    // anything.
    store(song("Kept", "A", "B"));
    TMediaInfo m = song("X", "Y", "Z");
    // An empty text, an unknown number, non-numeric text and texts carrying SQL must all be
    // refused by both calls.
    for (const char* id : {"", "99", "abc", "1 OR 1=1", "1; DELETE FROM SongList"}) {
        m.FileID = id;
        EXPECT_FALSE(updateMediaInDB(*db, m)) << id;
        EXPECT_FALSE(DeleteMediaFromDB(*db, id)) << id;
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList"), "1");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Artist"), "1");
}

TEST_F(MediaStore, UpdateToAFileAlreadyStoredFailsWhole) {
    store(song("A", "Artist A"));
    const std::string b = store(song("B", "Artist B"));
    auto m = *getMediaInfoFromDB(*db, std::stoll(b));
    m.FileName = "A.mp3";
    m.Artist = "Artist C";
    // FileName "A.mp3" collides with the stored song A, so the update fails. Artist C is not left
    // behind and B keeps its file name, so nothing of the update survives.
    EXPECT_FALSE(updateMediaInDB(*db, m));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Artist WHERE ArtistName = 'Artist C'"), "0");
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(b))->FileName, "B.mp3");
}

TEST_F(MediaStore, DeleteRemovesUnusedArtistAlbumAndMemberships) {
    const std::string a = store(song("A", "Same", "Album"));
    const std::string b = store(song("B", "Same", "Album"));
    std::string cat;
    ASSERT_TRUE(AddCategory(*db, "Mix", cat));
    ASSERT_TRUE(AddMediaToCategory(*db, cat, a));
    ASSERT_TRUE(DeleteMediaFromDB(*db, a));
    // Deleting a song also removes its category memberships.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CategoryData"), "0");
    // "11" means one Album row and one Artist row are left, both still used by song b.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Album") + scalar("SELECT COUNT(*) FROM Artist"), "11");
    ASSERT_TRUE(DeleteMediaFromDB(*db, b));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Album") + scalar("SELECT COUNT(*) FROM Artist"), "00");
    // A second delete of the same identifier finds no row and fails.
    EXPECT_FALSE(DeleteMediaFromDB(*db, b));
}

TEST_F(MediaStore, DeleteFromDiskRemovesTheFileOrAcceptsItGone) {
    const std::string file = dir.write("songs/a.mp3", "x");
    const std::string a = store(song("a", "", "", dir.file("songs")));
    const std::string gone = store(song("gone", "", "", dir.file("songs")));
    EXPECT_TRUE(DeleteMediaFromDisk(*db, a, file));
    EXPECT_FALSE(std::filesystem::exists(file));
    // A file already missing from disk still counts as success, and its row is deleted.
    EXPECT_TRUE(DeleteMediaFromDisk(*db, gone, dir.file("songs/gone.mp3")));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM SongList"), "0");
    // A folder at the path is not a file to delete.
    const std::string c = store(song("songs", "", "", dir.path().string(), "songs"));
    // The call reports success but leaves the directory in place.
    EXPECT_TRUE(DeleteMediaFromDisk(*db, c, dir.file("songs")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("songs")));
}

TEST_F(MediaStore, FailedDeleteKeepsTheSongWhole) {
    const std::string a = store(song("A", "Only", "Single"));
    std::string cat;
    ASSERT_TRUE(AddCategory(*db, "Mix", cat));
    ASSERT_TRUE(AddMediaToCategory(*db, cat, a));
    // Album deletion is now blocked. A is the only song on Single, so deleting A has to try to
    // remove that album.
    db->execute("CREATE TRIGGER keep BEFORE DELETE ON Album BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_FALSE(DeleteMediaFromDB(*db, a));
    db->execute("DROP TRIGGER keep");
    const auto back = getMediaInfoFromDB(*db, std::stoll(a));
    ASSERT_TRUE(back);
    // After the failure, the song, its album and its category membership are all intact.
    EXPECT_EQ(back->Album, "Single");
    EXPECT_EQ(back->Category, cat);
}
