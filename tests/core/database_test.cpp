/*
 * Checks two things about database access. A statement can be prepared again while an earlier copy
 * of the same SQL is still stepping. WriteBatch groups song writes so that a failed save leaves
 * none of its rows behind, and a full batch commits on its own so that a second connection can
 * read it.
 */
#include "library_fixture.h"

#include "core/media_store.h"

using namespace velmora;
using namespace velmora::test;

using DatabaseAccess = LibraryTest;

TEST_F(DatabaseAccess, TheSameStatementCanRunInsideItself) {
    db->execute("CREATE TABLE t(x); INSERT INTO t VALUES(1), (2)");
    const std::string sql = "SELECT x FROM t ORDER BY x";
    std::string seen;
    for (int round = 0; round < 2; ++round) {
        Query outer = db->prepare(sql);
        while (outer.next()) {
            // Both loops step at the same time, so the inner query must keep its own position and
            // leave the outer one where it was.
            Query inner = db->prepare(sql); // the cached one is busy: a fresh one serves
            while (inner.next())
                seen += std::to_string(outer.integer(0)) + std::to_string(inner.integer(0)) + " ";
        }
    }
    // Each round pairs 2 outer rows with 2 inner rows, which gives 4 pairs. The second round gives
    // the same 4 pairs, so the statement still works after it is reused.
    EXPECT_EQ(seen, "11 12 21 22 11 12 21 22 ");
    db->execute("DROP TABLE t");
}

TEST_F(DatabaseAccess, ASongThatFailsInsideABatchTakesNothingElseWithIt) {
    WriteBatch batch(*db, 100);
    batch.open();
    TMediaInfo a = song("a", "Kept artist");
    ASSERT_TRUE(saveMediaToDB(*db, a));
    batch.changed();
    // The trigger aborts only the insert of song b, after its artist and album may already have
    // been written.
    db->execute("CREATE TRIGGER refuse BEFORE INSERT ON SongList WHEN NEW.SongName = 'b' BEGIN "
                "SELECT RAISE(ABORT, 'no'); END");
    TMediaInfo b = song("b", "Lost artist", "Lost album");
    EXPECT_FALSE(saveMediaToDB(*db, b));
    batch.changed();
    // The failed save still counts as a change, so pending holds both songs.
    EXPECT_EQ(batch.pending(), 2);
    ASSERT_TRUE(batch.commit());
    db->execute("DROP TRIGGER refuse");
    EXPECT_EQ(column("SELECT SongName FROM SongList"), std::vector<std::string>{"a"});
    // Song b's artist and album are gone while a's artist stays, so b's failure undid only its own
    // rows.
    EXPECT_EQ(column("SELECT ArtistName FROM Artist"), std::vector<std::string>{"Kept artist"});
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Album"), "0");
}

TEST_F(DatabaseAccess, BatchesCommitWhenFull) {
    // A capacity of 3 and an hour-long interval mean only filling the batch commits here. Seven
    // songs commit after the third and sixth, which leaves one pending.
    WriteBatch batch(*db, 3, std::chrono::hours(1));
    for (int i = 0; i < 7; ++i) {
        batch.open();
        store(song("s" + std::to_string(i)));
        batch.changed();
    }
    // Six songs are committed; a second connection sees them while the seventh is pending.
    auto other = Database::open(db->path());
    Query q = other->prepare("SELECT COUNT(*) FROM SongList");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.integer(0), 6);
    EXPECT_EQ(batch.pending(), 1);
}
