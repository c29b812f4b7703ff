/*
 * Tests the category and favourite functions against the database that LibraryTest provides. Each
 * test checks the returned bool, then checks the rows through scalar queries or
 * getMediaInfoFromDB. Names and identifiers are trimmed, names are compared without case, and
 * identifiers must be numbers naming existing rows. Text that looks like SQL is either stored as
 * plain text or refused.
 */
#include "library_fixture.h"

#include "core/categories.h"
#include "core/media_query.h"

using namespace velmora;
using namespace velmora::test;

using Categories = LibraryTest;

TEST_F(Categories, NamesAreTrimmedUniqueAndKeptIntact) {
    std::string rock, quoted, unused;
    ASSERT_TRUE(AddCategory(*db, "  Rock ", rock));
    // The first category in the fresh database gets id 1, returned as a string.
    EXPECT_EQ(rock, "1");
    // Names that differ only in case or surrounding spaces count as taken, and empty or blank
    // names are refused.
    for (const char* taken : {"Rock", " rock", "ROCK  ", "", "   "})
        EXPECT_FALSE(AddCategory(*db, taken, unused)) << '"' << taken << '"';
    ASSERT_TRUE(AddCategory(*db, "Say \"hi\"'; DROP TABLE Category; --", quoted));
    std::vector<TBrowseItem> list;
    ASSERT_TRUE(getCategoryList(*db, list));
    // The quoted name comes back unchanged, so it was stored as data.
    EXPECT_EQ(list, (std::vector<TBrowseItem>{{"Rock", rock},
                                              {"Say \"hi\"'; DROP TABLE Category; --", quoted}}));

    EXPECT_FALSE(UpdateCategory(*db, "Rock", rock)); // its own name
    EXPECT_FALSE(UpdateCategory(*db, " ", rock));
    EXPECT_FALSE(UpdateCategory(*db, "Jazz", "99")); // no such category
    // A non-numeric id is refused rather than matching every row.
    EXPECT_FALSE(UpdateCategory(*db, "Jazz", "1 OR 1=1"));
    // Renaming trims the new name, just as adding does.
    EXPECT_TRUE(UpdateCategory(*db, " Jazz ", rock));
    ASSERT_TRUE(getCategoryList(*db, list));
    EXPECT_EQ(list[0].Name, "Jazz");
}

TEST_F(Categories, MembershipsAndDeletion) {
    const std::string a = store(song("a")), b = store(song("b"));
    std::string cat, other;
    ASSERT_TRUE(AddCategory(*db, "Mine", cat));
    ASSERT_TRUE(AddCategory(*db, "Other", other));
    EXPECT_TRUE(AddMediaToCategory(*db, cat, a));
    EXPECT_FALSE(AddMediaToCategory(*db, cat, a)); // already a member
    // The category id is trimmed, so padding still names the same category.
    EXPECT_TRUE(AddMediaToCategory(*db, " " + cat + " ", b));
    EXPECT_TRUE(AddMediaToCategory(*db, other, a));
    // Identifiers that are not numbers, or name nothing stored, add nothing.
    for (const auto& [c, m] : std::vector<std::pair<std::string, std::string>>{
             {"", a}, {cat, ""}, {"x", a}, {cat, "1) OR (1=1"}, {"99", a}, {cat, "99"}})
        EXPECT_FALSE(AddMediaToCategory(*db, c, m)) << c << "/" << m;
    // Only the three good additions made rows: a in both categories and b in one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CategoryData"), "3");

    EXPECT_TRUE(DeleteMediaFromCategory(*db, cat, b));
    EXPECT_FALSE(DeleteMediaFromCategory(*db, cat, b)); // not a member any more
    EXPECT_FALSE(DeleteMediaFromCategory(*db, "x", a));

    EXPECT_FALSE(DeleteCategory(*db, "99"));
    EXPECT_FALSE(DeleteCategory(*db, "1 OR 1=1"));
    EXPECT_TRUE(DeleteCategory(*db, cat));
    // Deleting a category removes its memberships, so a's Category field now names only the other
    // category.
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(a))->Category, other);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM Category"), "1");
}

TEST_F(Categories, DeleteCategoryIsAllOrNothing) {
    const std::string a = store(song("a"));
    std::string cat;
    ASSERT_TRUE(AddCategory(*db, "Mine", cat));
    ASSERT_TRUE(AddMediaToCategory(*db, cat, a));
    // The trigger aborts only the delete of the Category row itself, which comes after the
    // memberships are removed in the same call.
    db->execute("CREATE TRIGGER keep BEFORE DELETE ON Category BEGIN "
                "SELECT RAISE(ABORT, 'kept'); END");
    EXPECT_FALSE(DeleteCategory(*db, cat));
    // The memberships deleted before the failure are back.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM CategoryData"), "1");
    // Dropping the trigger keeps it from affecting later statements on this database.
    db->execute("DROP TRIGGER keep");
}

TEST_F(Categories, Favourites) {
    const std::string a = store(song("a"));
    EXPECT_FALSE(DeleteMediaFromFavor(*db, a)); // not marked
    EXPECT_TRUE(AddMediaToFavor(*db, a));
    // The id is trimmed, so the padded form names the same already-marked song.
    EXPECT_FALSE(AddMediaToFavor(*db, " " + a)); // already marked
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(a))->IsFavor, "1");
    EXPECT_TRUE(DeleteMediaFromFavor(*db, a));
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(a))->IsFavor, "0");
    // Empty, unknown, non-numeric and SQL-like ids all fail, both when adding and when removing.
    for (const char* id : {"", "99", "abc", "1 OR 1=1"}) {
        EXPECT_FALSE(AddMediaToFavor(*db, id)) << id;
        EXPECT_FALSE(DeleteMediaFromFavor(*db, id)) << id;
    }
    // None of those calls marked a song, so the favourite flags sum to zero.
    EXPECT_EQ(scalar("SELECT SUM(IsFavor) FROM SongList"), "0");
}
