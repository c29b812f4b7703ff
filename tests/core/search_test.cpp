/*
 * Checks TSearchConditon searches against a library of six songs with mixed case, quotes, SQL
 * wildcard characters and Chinese text. Each search runs both through the database queries and
 * through the in-memory mediaMatches. A table of cases sets fields of a fresh createCondition()
 * and lists the titles expected in storage order. Each case runs through
 * getMediaInfoFromDBByConditon and getMediaNumFromDBByConditon, and through mediaMatches where
 * that applies. Further tests cover the category list each record carries, the browse lists by
 * letter and folder, and how many SQL statements one listing takes.
 */
#include "library_fixture.h"

#include "core/categories.h"
#include "core/media_query.h"
#include "core/media_store.h"
#include "core/search_condition.h"

#include <algorithm>
#include <functional>

using namespace velmora;
using namespace velmora::test;

namespace {

// The fixture stores the six songs in order, so ids[k] belongs to the k-th row. It puts ids[0] and
// ids[1] in cat1 and ids[1] and ids[2] in cat2, and marks ids[0] and ids[2] as favourites.
class Search : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        struct Row {
            const char *title, *artist, *album, *path, *file, *type, *lyric;
        };
        const Row rows[] = {
            {"Yesterday", "Beatles", "Help!", "/music/60s", "yesterday.mp3", "mp3",
             "/lrc/yesterday.lrc"},
            {"Help!", "beatles", "Help!", "/music/60s", "Help.MP3", "mp3", ""},
            {"100% Pure", "Abba", "Arrival", "/music/70s", "100%.wma", "wma", ""},
            {"Under_score", "Queen's \"Best\"", "", "/music/Mixed", "under_score.ogg", "ogg", ""},
            {"晴天", "周杰伦", "叶惠美", "/music/中文", "晴天.flac", "flac", ""},
            {"Quote \"x\"", "", "Arrival", "/Music/70s", "quote.mp3", "mp3", ""},
        };
        for (const Row& r : rows) {
            TMediaInfo m = song(r.title, r.artist, r.album, r.path, r.file);
            // Both type fields are overwritten from the row, so they follow the file's extension
            // rather than the helper's value.
            m.MusicType = m.FileType = r.type;
            m.LyricFile = r.lyric;
            ids.push_back(store(m));
        }
        ASSERT_TRUE(AddCategory(*db, "Sixties", cat1));
        ASSERT_TRUE(AddCategory(*db, "Best", cat2));
        ASSERT_TRUE(AddMediaToCategory(*db, cat1, ids[0]));
        ASSERT_TRUE(AddMediaToCategory(*db, cat1, ids[1]));
        ASSERT_TRUE(AddMediaToCategory(*db, cat2, ids[1]));
        ASSERT_TRUE(AddMediaToCategory(*db, cat2, ids[2]));
        ASSERT_TRUE(AddMediaToFavor(*db, ids[0]));
        ASSERT_TRUE(AddMediaToFavor(*db, ids[2]));
    }

    // Runs a search and keeps only the titles, in the order the query returns them, so the
    // expected vectors also check ordering.
    std::vector<std::string> titles(const TSearchConditon& c) {
        std::vector<std::string> t;
        for (const TMediaInfo& m : getMediaInfoFromDBByConditon(*db, c))
            t.push_back(m.Title);
        return t;
    }

    std::vector<std::string> ids;
    std::string cat1, cat2;
};

using Setter = std::function<void(TSearchConditon&, const std::vector<std::string>& ids,
                                  const std::string& cat1, const std::string& cat2)>;

// One table entry holds a name for failure messages, a setter that enables conditions, and the
// titles a search must return.
struct Case {
    const char* name;
    Setter set;
    std::vector<std::string> expected;
    bool inMemoryToo = true; // mediaMatches does not see AlbumID and ArtistID
};

// Fills in and enables one single condition. Exact chooses matching the whole value instead of
// part of it.
void on(TSingleConditon& c, const std::string& value, bool exact) {
    c.Value = value;
    c.Exact = exact;
    c.Enabled = true;
}

const std::vector<Case>& cases() {
    // If '%' were an SQL wildcard, "%" would match all six titles instead of only "100% Pure". If
    // '_' were one, "d_y" would match "Yesterday" through "day". The expected lists show both
    // characters are taken literally. An empty value with part matching finds nothing, while an
    // exact empty artist finds the song stored without one.
    static const std::vector<Case> all = {
        {"everything",
         [](auto&, auto&, auto&, auto&) {},
         {"Yesterday", "Help!", "100% Pure", "Under_score", "晴天", "Quote \"x\""}},
        {"title part ignores case",
         [](auto& c, auto&, auto&, auto&) { on(c.SongName, "HELP", false); },
         {"Help!"}},
        {"title exact ignores case",
         [](auto& c, auto&, auto&, auto&) { on(c.SongName, "yesterday", true); },
         {"Yesterday"}},
        {"percent is literal",
         [](auto& c, auto&, auto&, auto&) { on(c.SongName, "%", false); },
         {"100% Pure"}},
        {"underscore is literal",
         [](auto& c, auto&, auto&, auto&) { on(c.SongName, "d_y", false); },
         {}},
        {"underscore found",
         [](auto& c, auto&, auto&, auto&) { on(c.SongName, "r_s", false); },
         {"Under_score"}},
        {"double quote",
         [](auto& c, auto&, auto&, auto&) { on(c.SongName, "\"x\"", false); },
         {"Quote \"x\""}},
        {"sql fragment",
         [](auto& c, auto&, auto&, auto&) { on(c.SongName, "' OR 1=1 --", false); },
         {}},
        {"empty part never found",
         [](auto& c, auto&, auto&, auto&) { on(c.SongName, "", false); },
         {}},
        {"artist exact ignores case",
         [](auto& c, auto&, auto&, auto&) { on(c.ArtistName, "BEATLES", true); },
         {"Yesterday", "Help!"}},
        {"artist with quotes",
         [](auto& c, auto&, auto&, auto&) { on(c.ArtistName, "'s \"Best", false); },
         {"Under_score"}},
        {"no artist",
         [](auto& c, auto&, auto&, auto&) { on(c.ArtistName, "", true); },
         {"Quote \"x\""}},
        {"chinese artist",
         [](auto& c, auto&, auto&, auto&) { on(c.ArtistName, "杰", false); },
         {"晴天"}},
        {"album part",
         [](auto& c, auto&, auto&, auto&) { on(c.AlbumName, "arr", false); },
         {"100% Pure", "Quote \"x\""}},
        {"category",
         [](auto& c, auto&, auto& c1, auto&) { on(c.CategoryID, c1, true); },
         {"Yesterday", "Help!"}},
        {"other category",
         [](auto& c, auto&, auto&, auto& c2) { on(c.CategoryID, " " + c2 + " ", true); },
         {"Help!", "100% Pure"}},
        {"category not a number",
         [](auto& c, auto&, auto&, auto&) { on(c.CategoryID, "1 OR 1=1", true); },
         {}},
        {"id exact", [](auto& c, auto& i, auto&, auto&) { on(c.ID, i[0], true); }, {"Yesterday"}},
        {"id not a number", [](auto& c, auto&, auto&, auto&) { on(c.ID, "0 OR 1=1", true); }, {}},
        {"id part", [](auto& c, auto&, auto&, auto&) { on(c.ID, "6", false); }, {"Quote \"x\""}},
        {"file name exact keeps case",
         [](auto& c, auto&, auto&, auto&) { on(c.FileName, "help.mp3", true); },
         {}},
        {"file name exact",
         [](auto& c, auto&, auto&, auto&) { on(c.FileName, "Help.MP3", true); },
         {"Help!"}},
        {"file name part ignores case",
         [](auto& c, auto&, auto&, auto&) { on(c.FileName, "HELP", false); },
         {"Help!"}},
        {"folder exact",
         [](auto& c, auto&, auto&, auto&) { on(c.FilePath, "/music/70s", true); },
         {"100% Pure"}},
        {"folder part",
         [](auto& c, auto&, auto&, auto&) { on(c.FilePath, "70S", false); },
         {"100% Pure", "Quote \"x\""}},
        {"favourites",
         [](auto& c, auto&, auto&, auto&) { on(c.IsFavor, "1", true); },
         {"Yesterday", "100% Pure"}},
        {"not favourites",
         [](auto& c, auto&, auto&, auto&) { on(c.IsFavor, "0", false); },
         {"Help!", "Under_score", "晴天", "Quote \"x\""}},
        {"favour not a number",
         [](auto& c, auto&, auto&, auto&) { on(c.IsFavor, "yes", true); },
         {}},
        {"lyric part",
         [](auto& c, auto&, auto&, auto&) { on(c.LyricFile, "yesterday", false); },
         {"Yesterday"}},
        {"type exact ignores case",
         [](auto& c, auto&, auto&, auto&) { on(c.MusicType, "MP3", true); },
         {"Yesterday", "Help!", "Quote \"x\""}},
        {"several at once",
         [](auto& c, auto&, auto&, auto&) {
             // All enabled conditions must hold together: of the two Beatles songs, only Yesterday
             // is a favourite.
             on(c.ArtistName, "beatles", true);
             on(c.IsFavor, "1", true);
         },
         {"Yesterday"}},
        {"album number wins over name",
         [](auto& c, auto& i, auto&, auto&) {
             (void)i;
             // The exact AlbumName "Arrival" is ignored once AlbumID is set, so the result is the
             // two Help! songs rather than the two Arrival ones.
             on(c.AlbumID, "1", true); // Help!, the first album stored
             on(c.AlbumName, "Arrival", true);
         },
         {"Yesterday", "Help!"},
         false},
        {"artist number not a number",
         [](auto& c, auto&, auto&, auto&) { on(c.ArtistID, "x", true); },
         {},
         false},
    };
    return all;
}

} // namespace

// Each case is checked twice, so the records found and the count must agree. In "id part", only
// "Quote \"x\"" has a 6 in its identifier. In "other category", the spaces around the identifier
// are ignored.
TEST_F(Search, ConditionsFindExactlyTheirSongs) {
    for (const Case& k : cases()) {
        TSearchConditon c = createCondition();
        k.set(c, ids, cat1, cat2);
        EXPECT_EQ(titles(c), k.expected) << k.name;
        EXPECT_EQ(getMediaNumFromDBByConditon(*db, c), static_cast<int>(k.expected.size()))
            << k.name;
    }
}

TEST_F(Search, InMemoryMatchAgreesWithTheDatabase) {
    // The full list read back is the set the in-memory check runs against, so both paths judge the
    // same records.
    const std::vector<TMediaInfo> all = getMediaInfoFromDBByConditon(*db, createCondition());
    ASSERT_EQ(all.size(), 6u);
    for (const Case& k : cases()) {
        if (!k.inMemoryToo) continue;
        TSearchConditon c = createCondition();
        k.set(c, ids, cat1, cat2);
        for (const TMediaInfo& m : all) {
            // The database's answer for this record is whether its title is in the expected list.
            const bool inSql =
                std::find(k.expected.begin(), k.expected.end(), m.Title) != k.expected.end();
            EXPECT_EQ(mediaMatches(m, c), inSql) << k.name << ": " << m.Title;
        }
    }
}

TEST_F(Search, RecordsCarryTheirCategoriesAndMarks) {
    const auto all = getMediaInfoFromDBByConditon(*db, createCondition());
    ASSERT_EQ(all.size(), 6u);
    // Category holds the record's category identifiers joined with ", ". ids[1] is in both
    // categories and ids[3] is in none.
    EXPECT_EQ(all[0].Category, cat1);
    EXPECT_EQ(all[1].Category, cat1 + ", " + cat2);
    EXPECT_EQ(all[2].Category, cat2);
    EXPECT_EQ(all[3].Category, "");
    EXPECT_EQ(all[0].IsFavor, "1");
    EXPECT_EQ(all[1].IsFavor, "0");
    EXPECT_EQ(all[2].FileType, "wma");
    EXPECT_TRUE(all[3].Valid);
    // An unknown identifier gives an empty result instead of a record.
    EXPECT_FALSE(getMediaInfoFromDB(*db, 999));
    EXPECT_EQ(getMediaInfoFromDB(*db, std::stoll(ids[1]))->Category, cat1 + ", " + cat2);
}

TEST(MediaMatches, CategoryListsFavoursAndFreshRecords) {
    TMediaInfo m;
    m.Category = "3, 5";
    m.IsFavor = "0";
    TSearchConditon c = createCondition();
    c.CategoryID.Enabled = true;
    for (const auto& [value, expected] : std::vector<std::pair<std::string, bool>>{
             {"3", true}, {"5", true}, {"35", false}, {"1", false}}) {
        c.CategoryID.Value = value;
        EXPECT_EQ(mediaMatches(m, c), expected) << value;
    }
    c = createCondition();
    c.IsFavor.Enabled = true;
    c.IsFavor.Value = "1";
    EXPECT_FALSE(mediaMatches(m, c));
    // A record fresh from the tag library: no mark yet, untrimmed names.
    TMediaInfo fresh;
    fresh.Artist = " Beatles ";
    c.IsFavor.Value = "0";
    c.ArtistName = {"beatles", true, true};
    EXPECT_TRUE(mediaMatches(fresh, c));
}

TEST_F(LibraryTest, BrowseLists) {
    std::vector<std::string> letters;
    std::vector<TBrowseItem> items;
    // An empty library has no letters or folders, but its (empty) lists are results.
    EXPECT_FALSE(getArtistLetterList(*db, letters));
    EXPECT_FALSE(getAlbumLetterList(*db, letters));
    EXPECT_FALSE(getPathList(*db, letters));
    EXPECT_TRUE(letters.empty());
    EXPECT_TRUE(getCategoryList(*db, items));
    EXPECT_TRUE(items.empty());

    store(song("a", "beta", "Zoo", "/m/b"));
    store(song("b", "Alpha", "zebra", "/m/a"));
    store(song("c", "Bravo", "", "/m/a"));
    store(song("d", "周杰伦", "叶惠美", "/m/c"));
    ASSERT_TRUE(getArtistLetterList(*db, letters));
    // "周杰伦" is listed under "Z". Case does not split letters, so "beta" and "Bravo" share "B".
    EXPECT_EQ(letters, (std::vector<std::string>{"A", "B", "Z"}));
    ASSERT_TRUE(getAlbumLetterList(*db, letters));
    // Zoo and zebra give "Z" and 叶惠美 gives "Y". The song without an album adds no letter.
    EXPECT_EQ(letters, (std::vector<std::string>{"Y", "Z"}));
    ASSERT_TRUE(getPathList(*db, letters));
    // Each folder appears once, sorted, even though two songs share "/m/a".
    EXPECT_EQ(letters, (std::vector<std::string>{"/m/a", "/m/b", "/m/c"}));
    ASSERT_TRUE(getArtistList(*db, "B", items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Name, "beta"); // sorted without regard to case
    EXPECT_EQ(items[1].Name, "Bravo");
    ASSERT_TRUE(getAlbumList(*db, "Z", items));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Name, "zebra");
    // A letter with no entries is still a successful, empty result.
    EXPECT_TRUE(getArtistList(*db, "Q", items));
    EXPECT_TRUE(items.empty());
    // The names found browse to their songs by identifier.
    ASSERT_TRUE(getArtistList(*db, "Z", items));
    TSearchConditon c = createCondition();
    // The browse entry's identifier is the one an ArtistID search uses, and the artist under "Z"
    // has one song.
    c.ArtistID = {items[0].ID, true, true};
    EXPECT_EQ(getMediaNumFromDBByConditon(*db, c), 1);

    // Entry by entry, the same lists.
    auto streamed = [&](BrowseList list, const std::string& letter) {
        std::vector<TBrowseItem> out;
        EXPECT_TRUE(
            forEachBrowseEntry(*db, list, letter, [&](const TBrowseItem& i) { out.push_back(i); }));
        return out;
    };
    getArtistList(*db, "B", items);
    EXPECT_EQ(streamed(BrowseList::Artists, "B"), items);
    getAlbumList(*db, "Z", items);
    EXPECT_EQ(streamed(BrowseList::Albums, "Z"), items);
    getPathList(*db, letters);
    const auto paths = streamed(BrowseList::Paths, "");
    ASSERT_EQ(paths.size(), letters.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(paths[i], (TBrowseItem{letters[i], ""}));
}

TEST_F(Search, ListingReadsAllCategoryListsInOneStatement) {
    int statements = 0;
    // Counts each statement SQLite starts on this connection. The callback receives the counter
    // through the pointer passed as the last argument.
    sqlite3_trace_v2(
        db->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* counter, void*, void*) {
            ++*static_cast<int*>(counter);
            return 0;
        },
        &statements);
    const auto all = getMediaInfoFromDBByConditon(*db, createCondition());
    // Tracing is switched off before the checks, so later statements do not touch the counter.
    sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
    EXPECT_EQ(all.size(), 6u);
    // BEGIN, the count that sizes the list, the songs, their categories, COMMIT.
    EXPECT_LE(statements, 5);
}
