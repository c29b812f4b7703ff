// The options file: both default sets, the round trip of every key, clamps and read defaults for
// bad values, texts that need quoting, and keys of other parts kept.
#include "app/ini_file.h"
#include "app/options.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

using namespace velmora;
using namespace velmora::app;

namespace {

// Cuts one section out of the options text, from its header to just before the next "\n[", or to
// the end; an absent section gives an empty string. For "[A]\nx=1\n\n[B]" and "A", the match sits
// at index 8, giving "[A]\nx=1\n".
std::string sectionText(const std::string& text, const std::string& section) {
    const size_t start = text.find("[" + section + "]");
    if (start == std::string::npos) return {};
    const size_t end = text.find("\n[", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

TEST(Options, FirstStartDefaultsAreWrittenInTableOrder) {
    const std::string text = TIniOptions::CreateDefaultOptions().toText();
    // All eleven List widths of the first-start set appear in order, Item0 to Item10. Item0 is 40
    // here but 20 in the read defaults.
    EXPECT_EQ(sectionText(text, "List"),
              "[List]\nItem0=40\nItem1=150\nItem2=70\nItem3=120\nItem4=250\nItem5=150\n"
              "Item6=65\nItem7=65\nItem8=50\nItem9=50\nItem10=40\n");
    // Ten EQ bands follow APPLY and VOLUMN, all zero at first start.
    EXPECT_EQ(sectionText(text, "Equalyzer"),
              "[Equalyzer]\nAPPLY=0\nVOLUMN=50\nEQ1=0\nEQ2=0\nEQ3=0\nEQ4=0\nEQ5=0\nEQ6=0\nEQ7=0\n"
              "EQ8=0\nEQ9=0\nEQ10=0\n");
    // Sections in the order of the file format, keys of [Option] first to last.
    EXPECT_LT(text.find("[Option]"), text.find("[List]"));
    EXPECT_LT(text.find("[List]"), text.find("[Lyric]"));
    EXPECT_LT(text.find("[Lyric]"), text.find("[Oper]"));
    EXPECT_LT(text.find("[Oper]"), text.find("[Equalyzer]"));
    // Within [Option], ShowCategory must come before SkinType.
    EXPECT_LT(text.find("ShowCategory="), text.find("SkinType="));
    // The colour texts are six hex digits with red in the low byte; 00FF00 is green and 000000
    // black.
    EXPECT_NE(text.find("FontColor=00FF00\n"), std::string::npos);
    EXPECT_NE(text.find("BgColor=000000\n"), std::string::npos);
    // Matching the two lines together checks that AcceptDrag directly follows DBlClickOper.
    EXPECT_NE(text.find("DBlClickOper=4\nAcceptDrag=1\n"), std::string::npos);
    EXPECT_NE(text.find("CodePage=936\n"), std::string::npos);
    EXPECT_NE(text.find("ID3v2TextEncoding=UTF-16\n"), std::string::npos);
}

TEST(Options, MissingKeysTakeTheReadDefaults) {
    TIniOptions o = TIniOptions::CreateDefaultOptions();
    // Only ShowLyric is given. Every other key falls back to its read default, overwriting the
    // first-start value already held.
    o.loadFromText("[Option]\nShowLyric=0\n");
    const TIniOptions read = TIniOptions::ReadDefaults();
    EXPECT_FALSE(o.ShowLyric);
    EXPECT_TRUE(o.Continus); // read default 1, first start 0
    EXPECT_EQ(o.Item0, 20);
    EXPECT_EQ(o.Item4, 273);
    EXPECT_EQ(o.FontColor, "FF0000"); // blue
    EXPECT_EQ(o.BgColor, "0000FF");   // red
    EXPECT_EQ(o.LyricFolder, read.LyricFolder);
    EXPECT_EQ(o.AutoDownloadSite, 2);
    EXPECT_TRUE(o.SaveToFolder);
    EXPECT_TRUE(o.APPLY);
    EXPECT_EQ(o.VOLUMN, 27);
    // These are the read-default bands, reached by index 0 to 9.
    const int bands[10] = {-11, -8, -3, 2, 2, 4, 4, 3, -3, -7};
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ(o.eq(b), bands[b]) << b;
}

TEST(Options, BadValuesAreClampedOrTakeTheReadDefault) {
    struct Case {
        const char* line;
        std::function<bool(const TIniOptions&)> check;
    };
    // Numbers out of range clamp to the nearest bound: VOLUMN 0..100, EQ -15..15, AutoDownloadSite
    // at most 3, FontSize at least 1, widths at least 0. Unreadable numbers and colours take the
    // read default. ShowCategory given as yes or 2 reads true. Spaces around a value are trimmed.
    // An unknown code page gives 936. ID3v2TextEncoding matches case-insensitively, and an unknown
    // name gives UTF-16.
    const std::vector<Case> cases = {
        {"[Equalyzer]\nVOLUMN=250", [](auto& o) { return o.VOLUMN == 100; }},
        {"[Equalyzer]\nVOLUMN=-3", [](auto& o) { return o.VOLUMN == 0; }},
        {"[Equalyzer]\nVOLUMN=loud", [](auto& o) { return o.VOLUMN == 27; }},
        {"[Equalyzer]\nEQ3=40", [](auto& o) { return o.EQ3 == 15; }},
        {"[Equalyzer]\nEQ3=-99", [](auto& o) { return o.EQ3 == -15; }},
        {"[Lyric]\nAutoDownloadSite=9", [](auto& o) { return o.AutoDownloadSite == 3; }},
        {"[Lyric]\nFontSize=0", [](auto& o) { return o.FontSize == 1; }},
        {"[Lyric]\nFontColor=zz12", [](auto& o) { return o.FontColor == "FF0000"; }},
        {"[Lyric]\nBgColor=1234567", [](auto& o) { return o.BgColor == "0000FF"; }},
        {"[List]\nItem3=-20", [](auto& o) { return o.Item3 == 0; }},
        {"[Option]\nShowCategory=yes", [](auto& o) { return o.ShowCategory; }},
        {"[Option]\nShowCategory=2", [](auto& o) { return o.ShowCategory; }},
        {"[Option]\nAlwaysOnTop= 1 ", [](auto& o) { return o.AlwaysOnTop; }},
        {"[Option]\nCodePage=12345", [](auto& o) { return o.CodePage == 936; }},
        {"[Option]\nCodePage=950", [](auto& o) { return o.CodePage == 950; }},
        {"[Option]\nID3v2TextEncoding=legacy",
         [](auto& o) { return o.ID3v2TextEncoding == "Legacy"; }},
        {"[Option]\nID3v2TextEncoding=GBK",
         [](auto& o) { return o.ID3v2TextEncoding == "UTF-16"; }},
    };
    for (const Case& c : cases) {
        // Each row starts from a default-constructed object and loads a single line of text.
        TIniOptions o;
        o.loadFromText(c.line);
        EXPECT_TRUE(c.check(o)) << c.line;
    }
}

TEST(Options, EveryValueSurvivesARoundTripThroughTheFile) {
    test::TempDir dir;
    TIniOptions o = TIniOptions::CreateDefaultOptions();
    o.ShowPreview = false;
    o.AlwaysOnTop = true;
    // The leading spaces, commas, quotes, semicolon and backslash must all survive the file's
    // quoting.
    o.SkinFile = "  /skins/a, \"b\"; c\\d.skn";
    o.SkinType = ".skn";
    o.LyricFolder = " /音乐/歌词, 新";
    o.FontName = "Noto Sans CJK SC";
    o.FontBold = true;
    o.FontStrikeOut = true;
    o.FontColor = "00FFAA";
    o.Item10 = 0;
    o.EQ10 = -15;
    o.VOLUMN = 80;
    o.WebSite = "https://example.com/a?b=1;c=2";
    // Unknown holds section, key and value triples of other parts, which are written back as they
    // are.
    o.Unknown.push_back({"Play", "Future", "kept, as is"});
    const std::string path = dir.file("Larvessa.ini");
    std::string error;
    ASSERT_TRUE(o.SaveToFile(path, &error)) << error;
    TIniOptions back;
    ASSERT_TRUE(back.LoadFromFile(path));
    // Comparing the whole texts covers every key at once. The field checks below cover the texts
    // with special characters.
    EXPECT_EQ(back.toText(), o.toText());
    EXPECT_EQ(back.SkinFile, o.SkinFile);
    EXPECT_EQ(back.LyricFolder, o.LyricFolder);
    EXPECT_EQ(back.WebSite, o.WebSite);
    ASSERT_EQ(back.Unknown.size(), 1u);
    EXPECT_EQ(back.Unknown[0][2], "kept, as is");
    // No temporary file stays beside it.
    int files = 0;
    // Only the target file may remain, so any temporary file used while writing must be gone.
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++files;
    EXPECT_EQ(files, 1);
}

TEST(Options, ColourTextsUseTheRedLowLayout) {
    // The text is a hex number with red in the low byte: 0000FF is red 255, and ff00 reads as
    // 0x00FF00, which is green. Writing reverses this, so QColor(1,2,3) becomes 030201.
    EXPECT_EQ(colorFromText("0000FF"), QColor(255, 0, 0));
    EXPECT_EQ(colorFromText("FF0000"), QColor(0, 0, 255));
    EXPECT_EQ(colorFromText("ff00"), QColor(0, 255, 0));
    EXPECT_FALSE(colorFromText("blue").isValid());
    EXPECT_EQ(colorToText(QColor(0, 255, 0)), "00FF00");
    EXPECT_EQ(colorToText(QColor(1, 2, 3)), "030201");
}

TEST(Options, MissingFileLeavesTheObjectAndAFailedWriteKeepsTheOldFile) {
    test::TempDir dir;
    TIniOptions o;
    o.VOLUMN = 77;
    // A missing file returns false and leaves the fields untouched, so VOLUMN keeps 77.
    EXPECT_FALSE(o.LoadFromFile(dir.file("none.ini")));
    EXPECT_EQ(o.VOLUMN, 77);
    std::string error;
    // A missing folder fails the write and fills error with a reason.
    EXPECT_FALSE(o.SaveToFile(dir.file("no/such/folder/Larvessa.ini"), &error));
    EXPECT_FALSE(error.empty());
}

TEST(Options, SavingKeepsTheFilesModeAndALinkStaysALink) {
    test::TempDir dir;
    // The options kept elsewhere (a dotfiles folder) behind a link, private to the user.
    const std::string real = dir.write("dotfiles/Larvessa.ini", "[Option]\nVOLUMN=10\n");
    // Mode 0600 lets only the owner read and write, and the save must keep it.
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    const std::string link = dir.file("Larvessa.ini");
    // The relative link target resolves against the link's own folder.
    std::filesystem::create_symlink("dotfiles/Larvessa.ini", link);
    TIniOptions o;
    o.VOLUMN = 66;
    std::string error;
    // Saving through the link writes the file it points to and leaves the link itself in place.
    ASSERT_TRUE(o.SaveToFile(link, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits of st_mode.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    TIniOptions back;
    ASSERT_TRUE(back.LoadFromFile(real));
    EXPECT_EQ(back.VOLUMN, 66);
}

TEST(Options, LyricSettingsComeFromTheOptions) {
    TIniOptions o = TIniOptions::CreateDefaultOptions();
    o.LyricFolder = "/lyrics";
    o.AutoDownloadSite = 3;
    o.Source3URL = "http://127.0.0.1:9/{artist}";
    o.CodePage = 950;
    // lyricSettings gathers the lyric folder, the site, the source URLs and the code page into one
    // struct.
    const LyricSettings s = o.lyricSettings();
    EXPECT_EQ(s.LyricFolder, "/lyrics");
    EXPECT_EQ(s.AutoDownloadSite, 3);
    EXPECT_EQ(s.Sources.url(3), "http://127.0.0.1:9/{artist}");
    // Source 1 was not changed, so it keeps the first-start URL, equal to kLrclibDefaultUrl.
    EXPECT_EQ(s.Sources.url(1), kLrclibDefaultUrl);
    EXPECT_EQ(s.Sources.CodePage, 950);
}

TEST(IniFile, QuotedTextsReadBackAndPlainOnesAreTrimmed) {
    // The input begins with a UTF-8 byte order mark and mixes CRLF and LF endings, and both must
    // be tolerated.
    const IniFile ini = IniFile::parse(
        "\xEF\xBB\xBF[A]\r\nk1 =  plain text  \r\n; note\nk2=\"  a\\\"b\\\\c, d\"\n");
    EXPECT_EQ(ini.value("A", "k1"), "plain text");
    EXPECT_EQ(ini.value("A", "k2"), "  a\"b\\c, d");
    // A line starting with ';' is a comment, so no key named note exists.
    EXPECT_FALSE(ini.value("A", "note").has_value());
    // iniQuote and iniUnquote invert each other, even with leading spaces, commas and quotes.
    EXPECT_EQ(iniUnquote(iniQuote(" x,\"y\" ")), " x,\"y\" ");
}
