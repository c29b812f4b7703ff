/*
 * Checks getBaseTagFromFileName, which matches a file name against a pattern and fills a record
 * from numbered fields; going by the cases, %1 to %6 feed artist, title, track, album, year and
 * comment. Other characters are literal, except that "+" and "|" keep their regular-expression
 * meaning and "{" stands for itself unless it forms a count. A match yields the record and no
 * match yields nothing. A pattern or name that cannot be used also yields nothing, with the reason
 * in the error string, which is emptied in every other case.
 */
#include "taglib/ferrolux.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// One case: expected is compared field by field, but only when matches is true.
struct Case {
    const char* pattern;
    const char* name;
    bool matches;
    TBaseTag expected; // Album, Artist, Comment, Title, Track, Valid, Year
};

// The parameters take artist and title first, while the braces follow the member order listed on
// expected, so each argument lands in its own field; Valid is set to true.
TBaseTag tag(const char* artist, const char* title, const char* track = "", const char* album = "",
             const char* year = "", const char* comment = "") {
    return {album, artist, comment, title, track, true, year};
}

} // namespace

TEST(TagFromName, PatternsAndNames) {
    // Matching is case-sensitive and need not start at the beginning of the name ("Intro" is found
    // in "My Intro"). The first field takes the shortest text: "A-B-C" against "%1-%2" gives A and
    // B-C.
    const Case cases[] = {
        {"%1 - %2", "Artist - Song", true, tag("Artist", "Song")},
        {"%3. %2", "07. Song.mp3", true, tag("", "Song.mp3", "07")},
        {"%2 (%4)", "Song (Album)", true, tag("", "Song", "", "Album")},
        {"%1-%2", "A-B-C", true, tag("A", "B-C")},
        {"%4\\%2", "Album\\Song", true, tag("", "Song", "", "Album")},
        {"%1 - %2", "NoSeparator", false, {}},
        {"%2 - %1", "Song - Artist", true, tag("Artist", "Song")},
        {"%1 - %2 LIVE", "A - B live", false, {}},
        {"Intro", "My Intro", true, TBaseTag{}},
        // "{" without a count stands for itself
        {"[%5] %1 - %4 - %3 - %2 {%6}", "[1984] 罗大佑 - 之乎者也 - 02 - 鹿港小镇 {remaster}", true,
         tag("罗大佑", "鹿港小镇", "02", "之乎者也", "1984", "remaster")},
        {"[%5] %1 - %4 - %3 - %2 %6", "[1984] 罗大佑 - 之乎者也 - 02 - 鹿港小镇 remaster", true,
         tag("罗大佑", "鹿港小镇", "02", "之乎者也", "1984", "remaster")},
        {"%1 - %2", "C++ (Live) [1999] - a.b*c?", true, tag("C++ (Live) [1999]", "a.b*c?")},
        {"%2.mp3", "a.mp3.mp3", true, tag("", "a.mp3")},
        {"%2.mp3", "axmp3", false, {}},
        {"%1 -+ %2", "A --- B", true, tag("A", "B")}, // "+" keeps its meaning
        {"%1 - %2|%2", "x", true, tag("", "")},       // "|" too; an unused group is empty
        {"%1", "first\nsecond", true, tag("first\nsecond", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        // Pre-filled, so the test can see that the function empties the error.
        std::string error = "stale";
        const auto got = getBaseTagFromFileName(c.name, c.pattern, &error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(got.has_value(), c.matches);
        if (!got) continue;
        EXPECT_EQ(got->Artist, c.expected.Artist);
        EXPECT_EQ(got->Title, c.expected.Title);
        EXPECT_EQ(got->Track, c.expected.Track);
        EXPECT_EQ(got->Album, c.expected.Album);
        EXPECT_EQ(got->Year, c.expected.Year);
        EXPECT_EQ(got->Comment, c.expected.Comment);
        EXPECT_EQ(got->Valid, c.expected.Valid);
    }
}

TEST(TagFromName, BadPatternsAndNamesAreReportedNotFatal) {
    struct Bad {
        std::string pattern;
        std::string name;
    };
    const Bad bad[] = {
        {"*%1", "abc"},  // quantifier with nothing to repeat
        {"%1{2", "abc"}, // unbalanced "{" is literal in PCRE2, but "{2,1}" is not
        {"%1{2,1}", "abc"},
        {"%1 - %2", "bad \xFF name"}, // not UTF-8
        {"\xC3 %1", "abc"},
        // catastrophic backtracking ends at the match limits
        {std::string(20, 'a') + "%1%1%1%1%1%1" + std::string(20, 'a') + "%2%3%4%5%6b",
         std::string(3000, 'a') + "bc"},
    };
    // Every other entry must fail to compile, fail on a malformed name or hit the match limit, and
    // must report this in the error string with no record.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.pattern);
        std::string error;
        const auto got = getBaseTagFromFileName(b.name, b.pattern, &error);
        // This pattern compiles because the brace is literal, so only the absence of an error is
        // required and the match result is not checked.
        if (b.pattern == "%1{2") {
            EXPECT_TRUE(error.empty());
            continue;
        }
        EXPECT_FALSE(got.has_value());
        EXPECT_FALSE(error.empty());
    }
}
