/*
 * Tests TLyricHandle, which holds LRC lyrics. Parse splits text into TLyricItem entries holding
 * milliseconds, a normalised time text and the line text, and fills TLRCInfo from the info tags.
 * ToText and HeaderText write a normalised form that sorts by time and gathers equal texts.
 * LoadFromFile detects the encoding before parsing, and SaveToFile writes UTF-8. Table-driven
 * suites cover the parser, and the last suites mutate or inflate the input to check that times
 * round-trip and parsing stays bounded.
 */
#include "lyrics/lrc_handle.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora {
namespace {

// Expected fields of one parsed item: milliseconds, the time text as the item keeps it, and the
// text.
struct Line {
    std::int32_t time;
    std::string timeText;
    std::string text;
};

struct ParseCase {
    const char* name;
    std::string input;
    std::vector<Line> lines;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class LrcParse : public ::testing::TestWithParam<ParseCase> {};

// Items are compared in parse order, which is text order, not time order.
TEST_P(LrcParse, GivesTheTimedLines) {
    TLyricHandle h;
    h.Parse(GetParam().input);
    std::vector<Line> got;
    for (const TLyricItem& i : h.Items())
        got.push_back({i.Time, i.TimeText, i.Text});
    ASSERT_EQ(got.size(), GetParam().lines.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].time, GetParam().lines[k].time) << "line " << k;
        EXPECT_EQ(got[k].timeText, GetParam().lines[k].timeText) << "line " << k;
        EXPECT_EQ(got[k].text, GetParam().lines[k].text) << "line " << k;
    }
}

// Times are milliseconds: [01:02.00] is 62000, and [1:2:3] is 3600000 + 120000 + 3000 = 3723000.
// Milliseconds come from the first three fraction digits (.9999 gives 999). The time text keeps
// two fraction digits, truncated (.123 shows .12) and padded (.5 shows .50). [596:31:23.647] is
// exactly 2147483647 ms, the largest value kept; larger times and malformed tags give no line.
INSTANTIATE_TEST_SUITE_P(
    Cases, LrcParse,
    ::testing::Values(
        ParseCase{"two_tags_one_line",
                  "[00:12.34][01:02.00]Hello",
                  {{12340, "00:12.34", "Hello"}, {62000, "01:02.00", "Hello"}}},
        ParseCase{"fraction_one_digit", "[00:01.5]a", {{1500, "00:01.50", "a"}}},
        ParseCase{"fraction_two_digits", "[00:01.05]a", {{1050, "00:01.05", "a"}}},
        ParseCase{"fraction_three_digits", "[00:01.123]a", {{1123, "00:01.12", "a"}}},
        ParseCase{"fraction_four_digits", "[00:01.9999]a", {{1999, "00:01.99", "a"}}},
        ParseCase{"long_minutes_kept", "[123:00.00]a", {{7380000, "123:00.00", "a"}}},
        ParseCase{"hours", "[1:2:3]a", {{3723000, "1:2:3", "a"}}},
        ParseCase{"hours_and_fraction", "[1:02:03.45]a", {{3723450, "1:02:03.45", "a"}}},
        ParseCase{"seconds_only", "[5]abc", {{5000, "5", "abc"}}},
        ParseCase{"seconds_and_fraction", "[5.5]abc", {{5500, "5.50", "abc"}}},
        ParseCase{"negative", "[-00:01.00]a", {{-1000, "-00:01.00", "a"}}},
        ParseCase{"negative_zero", "[-00:00.00]a", {{0, "00:00.00", "a"}}},
        ParseCase{"blanks_inside_tag_dropped", "[00 : 01 . 5 ]a", {{1500, "00:01.50", "a"}}},
        ParseCase{"empty_text",
                  "[00:05.00]\r\n[00:06.00]b",
                  {{5000, "00:05.00", ""}, {6000, "00:06.00", "b"}}},
        ParseCase{"tag_alone", "[00:01]", {{1000, "00:01", ""}}},
        ParseCase{"two_lines_on_one_line",
                  "[00:01.00]a[00:02.00]b",
                  {{1000, "00:01.00", "a"}, {2000, "00:02.00", "b"}}},
        ParseCase{"lf_line_ends",
                  "[00:01.00]a\n[00:02.00]b\n",
                  {{1000, "00:01.00", "a"}, {2000, "00:02.00", "b"}}},
        ParseCase{"untimed_line_not_glued_on",
                  "[00:01.00]a\nplain words\n[00:02.00]b",
                  {{1000, "00:01.00", "a"}, {2000, "00:02.00", "b"}}},
        ParseCase{"spaced_tags_are_separate_lines",
                  "[00:01.00] [00:02.00]a",
                  {{1000, "00:01.00", ""}, {2000, "00:02.00", "a"}}},
        ParseCase{"unknown_brackets_stay_in_text",
                  "[00:01.00]a [x] b\r\n",
                  {{1000, "00:01.00", "a [x] b"}}},
        ParseCase{"info_tag_ends_line", "[00:01.00]a[ar:x]b", {{1000, "00:01.00", "a"}}},
        ParseCase{
            "text_before_first_tag_ignored", "intro\r\n[00:01.00]a", {{1000, "00:01.00", "a"}}},
        ParseCase{"utf8_text", "[00:01.00]  你好 世界 \r\n", {{1000, "00:01.00", "你好 世界"}}},
        ParseCase{"largest_time", "[596:31:23.647]a", {{2147483647, "596:31:23.64", "a"}}},
        ParseCase{
            "time_out_of_range_dropped", "[99999999:00]a\r\n[00:01]b", {{1000, "00:01", "b"}}},
        ParseCase{"too_many_colons", "[00:01:02:03]a", {}},
        ParseCase{"two_fractions", "[00:01.00.00]a", {}},
        ParseCase{"space_after_bracket", "[ 00:01]a", {}},
        ParseCase{"letters_in_time", "[00:aa]abc", {}}, ParseCase{"three_bytes", "[1]", {}},
        ParseCase{"too_few_bytes_after_bracket", "abc[0:1", {}},
        ParseCase{"unclosed", "[00:01.00", {}}),
    [](const auto& p) { return std::string(p.param.name); });

struct InfoCase {
    const char* name;
    std::string input;
    TLRCInfo info;
};

void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class LrcInfoTags : public ::testing::TestWithParam<InfoCase> {};

TEST_P(LrcInfoTags, SetTheFields) {
    TLyricHandle h;
    h.Parse(GetParam().input);
    EXPECT_EQ(h.Info(), GetParam().info);
}

// Takes its arguments in ti, ar, al, by, la order and places them into TLRCInfo's member order,
// with the offset last.
TLRCInfo tags(std::string ti, std::string ar = {}, std::string al = {}, std::string by = {},
              std::string la = {}, std::int32_t offset = 0) {
    return {std::move(ti), std::move(by), std::move(la), std::move(ar), std::move(al), offset};
}

// Tag names match in any case but only in full. Values are trimmed and end at the closing bracket
// or at the line end. An offset must be a signed whole number that fits, or it stays 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, LrcInfoTags,
    ::testing::Values(
        InfoCase{"trimmed_any_case", "[TI: My Song ]", tags("My Song")},
        InfoCase{"longer_name_skipped", "[title:x]", tags("")},
        InfoCase{"no_closing_bracket", "[ar:Name with no closing bracket anywhere", tags("")},
        InfoCase{"all_five", "[ti:t][ar:a][al:b][by:c][la:d]", tags("t", "a", "b", "c", "d")},
        InfoCase{"blank_before_colon", "[ar :x]", tags("", "x")},
        InfoCase{"later_value_wins", "[ti:a][ti:b]", tags("b")},
        InfoCase{"value_ends_at_line_end", "[ar:A\r\nB]", tags("", "A")},
        InfoCase{"offset", "[offset:+300]", tags("", "", "", "", "", 300)},
        InfoCase{"negative_offset", "[OFFSET:-250]", tags("", "", "", "", "", -250)},
        InfoCase{"offset_not_a_number", "[offset:12ab]", tags("")},
        InfoCase{"offset_too_large", "[offset:99999999999]", tags("")}),
    [](const auto& p) { return std::string(p.param.name); });

// ToText sorts a copy. Equal texts share one line holding all their time tags, lines are ordered
// by earliest time, and an empty header still leaves the leading CRLF.
TEST(LrcText, NormalisedFormGathersEqualTextsInTimeOrder) {
    TLyricHandle h;
    h.Parse("[00:03.00]x\r\n[00:01.00]y\r\n[00:02.00]x");
    EXPECT_EQ(h.ToText(), "\r\n[00:01.00]y\r\n[00:02.00][00:03.00]x\r\n");
    // The object itself stays in text order.
    EXPECT_EQ(h.Item(0).Text, "x");
}

TEST(LrcText, HeaderOrderAndOffset) {
    TLyricHandle h;
    h.Parse("[by:b][ar:a][al:c][ti:t][la:l][offset:5]\n[00:01]x");
    // Header tags come out in the fixed order La, Ti, Al, Ar, By, Offset, whatever order the input
    // used.
    EXPECT_EQ(h.HeaderText(), "[La:l]\r\n[Ti:t]\r\n[Al:c]\r\n[Ar:a]\r\n[By:b]\r\n[Offset:5]");
    EXPECT_EQ(h.ToText(),
              "[La:l]\r\n[Ti:t]\r\n[Al:c]\r\n[Ar:a]\r\n[By:b]\r\n[Offset:5]\r\n[00:01]x\r\n");
}

TEST(LrcText, EmptyWithoutLinesEvenWithTags) {
    TLyricHandle h;
    h.Parse("[ti:only a title]");
    EXPECT_EQ(h.ToText(), "");
}

TEST(LrcText, SortIsStableAndNegativeTimesComeFirst) {
    TLyricHandle h;
    // b and a share 1000 ms, so a stable sort keeps b ahead of a.
    h.Parse("[00:01.00]b\r\n[00:01.00]a\r\n[-00:02.00]n\r\n[00:00.50]c");
    h.SortByTime();
    std::vector<std::string> texts;
    for (const auto& i : h.Items())
        texts.push_back(i.Text);
    EXPECT_EQ(texts, (std::vector<std::string>{"n", "c", "b", "a"}));
}

// Time texts keep only two fraction digits, so a reread time can lose up to 9 ms: .999 becomes
// .99. Parsing the normalised text again must then give the same text.
TEST(LrcText, NormalisingTwiceChangesNothingAndMovesNoLineBy10ms) {
    const std::string text = "[ar:Someone]\n[00:01.123]one\n[00:00.5][00:09.999]two\n"
                             "[1:00:00]three\n[-00:01]minus\n[00:02.00]one\n";
    TLyricHandle first;
    first.Parse(text);
    TLyricHandle second;
    second.Parse(first.ToText());
    EXPECT_EQ(second.ToText(), first.ToText());
    first.SortByTime();
    second.SortByTime();
    ASSERT_EQ(first.Count(), second.Count());
    for (std::size_t i = 0; i < first.Count(); ++i) {
        EXPECT_EQ(first.Item(i).Text, second.Item(i).Text);
        EXPECT_LE(first.Item(i).Time - second.Item(i).Time, 9);
        EXPECT_GE(first.Item(i).Time - second.Item(i).Time, 0);
    }
}

// Add appends and Insert places at an index. Time texts are written as stored, so 00:01 stays
// without a fraction.
TEST(LrcText, ListAccess) {
    TLyricHandle h;
    h.Add({"b", "00:02", 2000});
    h.Insert(0, {"a", "00:01", 1000});
    h.Add({"c", "00:03", 3000});
    h.Delete(2);
    h.Delete(7); // out of range: nothing happens
    ASSERT_EQ(h.Count(), 2u);
    EXPECT_EQ(h.Item(0).Text, "a");
    EXPECT_EQ(h.ToText(), "\r\n[00:01]a\r\n[00:02]b\r\n");
    h.Clear();
    EXPECT_EQ(h.Count(), 0u);
}

// Converts UTF-8 text to code page 936 bytes; value() requires the conversion to succeed.
std::string gbk(std::string_view utf8) {
    return encodeLegacy(utf8, 936).value();
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string text; // text of the single line
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class LrcFileEncoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LrcFileEncoding, IsRecognised) {
    test::TempDir dir;
    const std::string path = dir.write("a.lrc", GetParam().bytes);
    TLyricHandle h;
    // 936 is given as the legacy code page. UTF-8 input, with or without a byte order mark, and
    // UTF-16 input with a mark still decode as such.
    ASSERT_TRUE(h.LoadFromFile(path, 936).ok);
    ASSERT_EQ(h.Count(), 1u);
    EXPECT_EQ(h.Item(0).Text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LrcFileEncoding,
    ::testing::Values(
        DecodeCase{"utf8", "[00:01.00]你好", "你好"},
        DecodeCase{"utf8_bom", "\xEF\xBB\xBF[00:01.00]你好", "你好"},
        // The second byte of 乕 in GBK is "[": decoding first keeps it from starting a tag.
        DecodeCase{"legacy_code_page", "[00:01.00]" + gbk("你好乕") + "\r\n", "你好乕"},
        DecodeCase{"utf16le_bom", std::string("\xFF\xFE", 2) + utf8ToUtf16("[00:01.00]歌", false),
                   "歌"},
        DecodeCase{"utf16be_bom", std::string("\xFE\xFF", 2) + utf8ToUtf16("[00:01.00]歌", true),
                   "歌"}),
    [](const auto& p) { return std::string(p.param.name); });

// Saving normalises like ToText, writes no byte order mark, and truncates the longer old content
// instead of leaving its tail.
TEST(LrcFile, SavedAsUtf8WithoutByteOrderMarkReplacingTheFile) {
    test::TempDir dir;
    const std::string path =
        dir.write("out.lrc", "old content that is longer than the new one......");
    TLyricHandle h;
    h.Parse("[ti:歌名]\r\n[00:02.00]第二\r\n[00:01.00]第一");
    ASSERT_TRUE(h.SaveToFile(path).ok);
    EXPECT_EQ(test::readFile(path), "[Ti:歌名]\r\n[00:01.00]第一\r\n[00:02.00]第二\r\n");
}

TEST(LrcFile, UnreadableInputsFailAndLeaveNothing) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    const std::string big = dir.write("big.lrc", "");
    // resize_file makes the file one byte over the limit without writing its content.
    std::filesystem::resize_file(big, kMaxLyricBytes + 1);
    // A missing file, a folder and an oversized file must all fail, with the path named in the
    // error.
    for (const std::string& path : {dir.file("missing.lrc"), dir.file("folder"), big}) {
        TLyricHandle h;
        h.Parse("[00:01]stale");
        const Result r = h.LoadFromFile(path);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
        // The stale line from the earlier Parse is cleared even when loading fails.
        EXPECT_EQ(h.Count(), 0u) << path;
    }
    TLyricHandle h;
    h.Parse("[00:01]x");
    // Saving fails when the target folder does not exist.
    EXPECT_FALSE(h.SaveToFile(dir.file("no/such/folder/x.lrc")).ok);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Damaged texts never crash the parser, and every time it reports is written so that reading it
// back gives the same time to within 10 ms.
TEST(LrcParseDamaged, TimesSurviveTheirOwnNormalisedText) {
    // The seed mixes the parser's constructs: several tags on one line, negative hours, an unknown
    // [x], an offset, a large minute count, an unclosed info tag and bare seconds.
    const std::string seed = "[ti:t][ar:a]\r\n[00:01.123][00:02]one\r\n[-1:02:03.4]two [x]\n"
                             "[offset:-5][12345:59.999]three\r\n[al:b\r\n[5]four";
    std::uint32_t state = 7;
    // A fixed-seed linear congruential generator, so every run makes the same 3000 mutations and a
    // failure repeats.
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    // These are mostly characters that matter to the parser, so inserts tend to produce tags that
    // are almost valid.
    const char alphabet[] = "[]:.-0123456789 \r\nabTI";
    for (int round = 0; round < 3000; ++round) {
        std::string text = seed;
        // Each round makes 1 to 6 edits: insert an alphabet character, delete a byte, or overwrite
        // a byte with any value.
        for (int k = 0, n = 1 + static_cast<int>(next() % 6); k < n; ++k) {
            const std::size_t at = next() % (text.size() + 1);
            switch (next() % 3) {
            case 0:
                text.insert(at, 1, alphabet[next() % (sizeof alphabet - 1)]);
                break;
            case 1:
                if (at < text.size()) text.erase(at, 1);
                break;
            default:
                if (at < text.size()) text[at] = static_cast<char>(next() & 0xFF);
                break;
            }
        }
        TLyricHandle h;
        h.Parse(text);
        (void)h.ToText();
        for (const TLyricItem& item : h.Items()) {
            TLyricHandle back;
            // Parses the item's own time text back, which must give exactly one line.
            back.Parse("[" + item.TimeText + "]line text");
            ASSERT_EQ(back.Count(), 1u) << item.TimeText << " from " << text;
            const std::int64_t diff = std::int64_t{item.Time} - back.Item(0).Time;
            // Truncating to two fraction digits moves a time toward zero. A positive time may
            // therefore be up to 9 ms above its reread value, and a negative one up to 9 ms below.
            EXPECT_TRUE(item.Time >= 0 ? (diff >= 0 && diff <= 9) : (diff <= 0 && diff >= -9))
                << item.TimeText << " " << item.Time << " from " << text;
        }
    }
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// Texts built to make a naive parser slow or make it fill the memory still parse, quickly and
// within bounds (a regression here shows as a test that never ends).
TEST(LrcParseHostile, ManyUnclosedTagsAndManyTagsOnOneLongLine) {
    std::string unclosed;
    // 300000 copies of the four-byte "[ti:" make 1.2 MB in which no tag closes until the very end.
    for (int i = 0; i < 300000; ++i)
        unclosed += "[ti:";
    unclosed += "] tail"; // every tag reaches this bracket; the last one is empty
    TLyricHandle h;
    h.Parse(unclosed);
    // The later value wins and the last tag's value is empty, so Title must be empty rather than
    // huge.
    EXPECT_TRUE(h.Info().Title.empty()) << h.Info().Title.size() << " bytes";

    std::string tags;
    // 200000 [1] tags sit ahead of a 1 MiB line. Copying that line into each item would need about
    // 195 GiB, so the total text must stay within 64 MiB.
    for (int i = 0; i < 200000; ++i)
        tags += "[1]";
    const std::string longLine(1 << 20, 'a');
    h.Parse(tags + longLine);
    ASSERT_GT(h.Count(), 0u);
    std::size_t textBytes = 0;
    for (const TLyricItem& item : h.Items())
        textBytes += item.Text.size();
    EXPECT_LE(textBytes, std::size_t{64} << 20);
    // The first item, at 1000 ms from [1], still gets the whole line.
    EXPECT_EQ(h.Item(0).Text.size(), longLine.size());
    EXPECT_EQ(h.Item(0).Time, 1000);
}

} // namespace
} // namespace velmora
