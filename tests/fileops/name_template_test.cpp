/*
 * Tests the name-template layer, where expressions of %N placeholders become file and folder
 * names. An expression is checked for repeated placeholders, rendered from six placeholder values,
 * cleaned under Posix or Windows NameRules, given the current file's extension, and cut to
 * kMaxNameBytes at a UTF-8 character boundary. Each rendering returns a RenderedName whose name,
 * issue and cut flag the tables compare. Mapping a mount type or a path to NameRules is checked
 * last.
 */
#include "fileops/name_template.h"

#include <gtest/gtest.h>

using namespace velmora::fileops;

namespace {

// Builds values in placeholder order: %1 artist, %2 title, %3 track, then album (%4), year and
// comment. The unset ones default to empty, so most cases name only the first two.
PlaceholderValues values(const char* artist, const char* title, const char* track = "",
                         const char* album = "", const char* year = "", const char* comment = "") {
    return {artist, title, track, album, year, comment};
}

// Checks only the byte structure of UTF-8: the lead byte gives the sequence length, and each
// following byte must have the form 10xxxxxx. This catches a name cut in the middle of a
// character.
bool validUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // For the lead byte 0xE5, 0xE5 >> 5 is 7, not 6, and 0xE5 >> 4 is 14, so n is 3.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        // A sequence that runs past the end of the string means the string was cut inside a
        // character.
        if (i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// Each copy of the character is three bytes in UTF-8 source, so cjk(120) is 360 bytes, which is
// well over the name limit.
std::string cjk(int count) {
    std::string s;
    for (int i = 0; i < count; ++i)
        s += "张";
    return s;
}

} // namespace

// An expression is valid with distinct placeholders or with none at all. Using one placeholder
// twice makes it invalid.
TEST(NameTemplate, ExpressionCheck) {
    EXPECT_TRUE(expressionValid("%1 - %2"));
    EXPECT_TRUE(expressionValid("no placeholder"));
    EXPECT_FALSE(expressionValid("%1 - %1"));
    EXPECT_FALSE(expressionValid(" %3.%2.%3 "));
    // %3 sets the kTrack flag and %2 the kTitle flag; every other flag stays false.
    const auto used = placeholdersUsed("%3.%2");
    EXPECT_TRUE(used[kTrack] && used[kTitle]);
    EXPECT_FALSE(used[kArtist] || used[kAlbum] || used[kYear] || used[kComment]);
}

TEST(NameTemplate, HostileValuesAndTheExtensionRule) {
    // One row gives the expression, the values, the current file name whose extension is carried
    // over, the rule set, and the expected name and issue.
    struct Case {
        const char* expression;
        PlaceholderValues values;
        const char* current;
        NameRules rules;
        std::string name;
        // Hidden means a leading dot (.._.._x.mp3), DotPart a bare "..", Empty that nothing but
        // the extension would remain, Unchanged that the result equals the current name, and
        // HasSeparator a slash written in the expression itself.
        NameIssue issue;
    };
    // Only values are cleaned. A slash becomes _ (AC/DC), and tab, newline and DEL become _.
    // Windows rules also replace : ? " | < > * and backslash, while Posix keeps the colon. The
    // current extension is appended as written (T.N.T. plus .Mp3 gives T.N.T..Mp3) unless the name
    // already ends with it in any case. Surrounding blanks and, on Windows, trailing dots are
    // trimmed.
    const Case cases[] = {
        {"%3.%2", values("", "Intro", "5"), "a.mp3", NameRules::Posix, "5.Intro.mp3",
         NameIssue::None},
        {"%2", values("", "Mr. Jones"), "a.mp3", NameRules::Posix, "Mr. Jones.mp3",
         NameIssue::None},
        // The file's own extension as written replaces one that differs only in case.
        {"%2.MP3", values("", "Intro"), "a.mp3", NameRules::Posix, "Intro.mp3", NameIssue::None},
        {"%1 - %2", values("AC/DC", "T.N.T."), "x.Mp3", NameRules::Posix, "AC_DC - T.N.T..Mp3",
         NameIssue::None},
        // A value holding a placeholder is not expanded again.
        {"%1 - %2", values("%2", "%1"), "x.mp3", NameRules::Posix, "%2 - %1.mp3", NameIssue::None},
        {"%2 - %1", values("../../x", "T"), "x.mp3", NameRules::Posix, "T - .._.._x.mp3",
         NameIssue::None},
        {"%1", values("../../x", ""), "x.mp3", NameRules::Posix, ".._.._x.mp3", NameIssue::Hidden},
        {"%1", values("..", ""), "noext", NameRules::Posix, "..", NameIssue::DotPart},
        {"%1", values("a\tb\nc\x7f", ""), "x.mp3", NameRules::Posix, "a_b_c_.mp3", NameIssue::None},
        {"%1 - %2", values("", ""), "x.mp3", NameRules::Posix, "-.mp3", NameIssue::None},
        {"%1", values("", ""), "x.mp3", NameRules::Posix, "", NameIssue::Empty},
        {"%1.mp3", values("", ""), "x.mp3", NameRules::Posix, "", NameIssue::Empty},
        {"%2", values("", "x"), "x.mp3", NameRules::Posix, "x.mp3", NameIssue::Unchanged},
        {"a/%2", values("", "x"), "x.mp3", NameRules::Posix, "a/x.mp3", NameIssue::HasSeparator},
        {"%1", values("a:b?\"c|d<e>*\\", ""), "x.mp3", NameRules::Windows, "a_b__c_d_e___.mp3",
         NameIssue::None},
        {"%1", values("a:b", ""), "x.mp3", NameRules::Posix, "a:b.mp3", NameIssue::None},
        {"%1", values("Mr. ", ""), "noext", NameRules::Windows, "Mr", NameIssue::None},
        {"%3.%2", values("", "Intro", "5"), "a.mp3", NameRules::Windows, "5.Intro.mp3",
         NameIssue::None},
    };
    for (const Case& c : cases) {
        // The rows have no names, so failures are labelled with the expression and the first two
        // values.
        SCOPED_TRACE(std::string(c.expression) + " / " + c.values[0] + " / " + c.values[1]);
        const RenderedName r = renderFileName(c.expression, c.values, c.current, c.rules);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.issue, c.issue);
        // None of these short names is long enough to need cutting.
        EXPECT_FALSE(r.cut);
    }
    // A repeated placeholder fails the whole rendering with InvalidExpression instead of giving a
    // name.
    EXPECT_EQ(renderFileName("%1 %1", values("a", ""), "x.mp3", NameRules::Posix).issue,
              NameIssue::InvalidExpression);
}

TEST(NameTemplate, LongNamesAreCutAtACharacterBoundaryKeepingTheExtension) {
    const RenderedName r =
        renderFileName("%2", values("", cjk(120).c_str()), "a.mp3", NameRules::Posix);
    EXPECT_TRUE(r.cut);
    EXPECT_EQ(r.issue, NameIssue::None);
    EXPECT_LE(r.name.size(), kMaxNameBytes);
    // 83 characters are 249 bytes, and .mp3 adds 4 to make 253. An 84th character would add three
    // more bytes.
    EXPECT_EQ(r.name, cjk(83) + ".mp3");
    EXPECT_TRUE(validUtf8(r.name));
    // Tests cutName on its own, down to one byte. With three-byte characters, only an empty string
    // passes both checks for a limit of 1 or 2.
    for (std::size_t max : {1u, 2u, 3u, 4u, 10u, 254u}) {
        const std::string cut = cutName(cjk(120), max);
        EXPECT_LE(cut.size(), max);
        EXPECT_TRUE(validUtf8(cut));
    }
    // A folder name takes no extension. Two 180-byte values joined by a space make 361 bytes, so
    // the folder name is cut as well.
    const RenderedName folder = renderFolderName(
        "%1 %4", values(cjk(60).c_str(), "", "", cjk(60).c_str()), NameRules::Posix);
    EXPECT_TRUE(folder.cut);
    EXPECT_TRUE(validUtf8(folder.name));
    EXPECT_LE(folder.name.size(), kMaxNameBytes);
}

TEST(NameTemplate, FileSystemRulesFromTheMountTable) {
    // Types are named as the mount table lists them: vfat, exfat and ntfs3 get Windows rules.
    EXPECT_EQ(nameRulesForType("vfat"), NameRules::Windows);
    EXPECT_EQ(nameRulesForType("exfat"), NameRules::Windows);
    EXPECT_EQ(nameRulesForType("ntfs3"), NameRules::Windows);
    EXPECT_EQ(nameRulesForType("ext4"), NameRules::Posix);
    EXPECT_EQ(nameRulesForType("tmpfs"), NameRules::Posix);
    // A path that does not exist yet is judged by its deepest existing folder.
    EXPECT_EQ(nameRulesFor("/tmp/does/not/exist/yet"), NameRules::Posix);
}
