// The translation itself: repairs of text read with the wrong code page, script conversions,
// and fields that are left alone rather than damaged.
#include "transcode/garble.h"
#include "transcode/translate.h"

#include "shared/codepage.h"

#include <gtest/gtest.h>

namespace velmora::transcode {
namespace {

// What a program shows for Big5 bytes when it reads them as GBK.
std::string big5ReadAsGbk(const std::string& text) {
    // Encodes the text as Big5 bytes, then decodes those bytes as GB (936). The dereference relies
    // on encodeLegacy succeeding, so callers pass only text that Big5 can hold.
    return decodeLegacy(*encodeLegacy(text, kCodePageBig5), kCodePageGb);
}

// One row of the translator table. legacy, source and target are code page numbers given straight
// to Translator, and outcome and output are the FieldResult the row expects back.
struct Case {
    const char* what;
    int legacy, source, target;
    std::string input;
    Outcome outcome;
    std::string output;
};

TEST(Translate, RepairsConvertsAndLeavesFields) {
    const std::string garbled = big5ReadAsGbk("張學友");
    // If the misreading happened to equal the original, the repair rows below would pass without
    // any repair taking place, so this is checked first.
    ASSERT_NE(garbled, "張學友");
    // Both "丂" rows use the same character. With source 950 its GBK bytes are expected to fail as
    // Big5. With source 936 the page matches, and the expected failure moves to the traditional
    // mapping instead.
    const Case cases[] = {
        {"Big5 read as GBK, kept traditional", 936, 950, 950, garbled, Outcome::Converted,
         "張學友"},
        {"Big5 read as GBK, made simplified", 936, 950, 936, garbled, Outcome::Converted, "张学友"},
        {"simplified to traditional", 936, 936, 950, "张学友", Outcome::Converted, "張學友"},
        {"traditional to simplified", 950, 950, 936, "張學友", Outcome::Converted, "张学友"},
        {"same page, nothing to map", 936, 936, 936, "张学友", Outcome::Unchanged, "张学友"},
        {"ASCII never changes", 936, 950, 936, "AC/DC", Outcome::Unchanged, "AC/DC"},
        {"empty", 936, 950, 936, "", Outcome::Unchanged, ""},
        {"not in the legacy page", 936, 936, 950, "한국어", Outcome::NotInLegacy, "한국어"},
        {"a replacement character", 936, 950, 950, "a\xEF\xBF\xBD", Outcome::NotInLegacy,
         "a\xEF\xBF\xBD"},
        // GBK's 0x8140 has no meaning in Big5.
        {"invalid in the source page", 936, 950, 950, "丂", Outcome::InvalidInSource, "丂"},
        {"no traditional counterpart in Big5", 936, 936, 950, "丂", Outcome::NoEquivalent, "丂"},
    };
    for (const Case& c : cases) {
        Translator t(c.legacy, c.source, c.target);
        // Every page triple in the table must build without error before translate runs, and the
        // row's description is streamed in on failure.
        ASSERT_EQ(t.error(), "") << c.what;
        const FieldResult r = t.translate(c.input);
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(r.text, c.output) << c.what;
        // Both finds give npos when neither text has U+FFFD, so this checks that translation
        // neither adds, drops nor moves a replacement character.
        EXPECT_EQ(r.text.find("\xEF\xBF\xBD"), c.input.find("\xEF\xBF\xBD")) << c.what;
    }
}

TEST(Translate, JapaneseFormsGoThroughTraditional) {
    // The target is Shift-JIS (932) while the text is GB, so the expected forms are Japanese ones.
    Translator gbToJp(936, 936, 932);
    ASSERT_EQ(gbToJp.error(), "");
    EXPECT_EQ(gbToJp.translate("学校").outcome, Outcome::Unchanged); // shinjitai, not 學校
    const FieldResult r = gbToJp.translate("头发");
    EXPECT_EQ(r.outcome, Outcome::Converted);
    // The expected result is 頭髪, not the traditional 頭髮, and the next line checks that it encodes
    // in page 932.
    EXPECT_EQ(r.text, "頭髪");
    EXPECT_TRUE(encodeLegacy(r.text, 932));

    Translator jpToGb(932, 932, 936);
    // In the reverse direction, the Japanese 際 is expected to become simplified, while 国 is
    // already shared.
    EXPECT_EQ(jpToGb.translate("国際").text, "国际");
}

TEST(Translate, LegacyWrittenFieldsMustFitTheLegacyPage) {
    // Big5 text repaired from a GBK reading, to be written back as GBK bytes (ID3v1): a
    // character GBK lacks leaves the field.
    Translator t(936, 950, 950);
    const std::string garbled = big5ReadAsGbk("張學友");
    // The second argument marks the field as written back in the legacy page. All three repaired
    // characters exist in GBK, so the field is still expected to convert.
    EXPECT_EQ(t.translate(garbled, true).outcome, Outcome::Converted);
}

TEST(Translate, CodePageKeys) {
    EXPECT_EQ(cjkCodePageFromKey("gb"), 936);
    EXPECT_EQ(cjkCodePageFromKey("big5"), 950);
    EXPECT_EQ(cjkCodePageFromKey("sjis"), 932);
    // An unknown key gives a falsy result rather than a page number.
    EXPECT_FALSE(cjkCodePageFromKey("utf8"));
    EXPECT_EQ(cjkCodePageKey(950), "big5");
}

TEST(Garble, FindsWrongReadingsAndLeavesGoodText) {
    GarbleDetector gbk(936);
    const auto found = gbk.check(big5ReadAsGbk("張學友"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->repaired, "張學友");
    // The finding reports the page the bytes really came from, here Big5, along with the repaired
    // text.
    EXPECT_EQ(found->codePage, 950);

    // Shift-JIS bytes shown as GBK are expected to be traced back to 932.
    const auto jp = gbk.check(decodeLegacy(*encodeLegacy("東京事変", 932), 936));
    ASSERT_TRUE(jp);
    EXPECT_EQ(jp->repaired, "東京事変");
    EXPECT_EQ(jp->codePage, 932);

    // Correct GBK display, pure ASCII and the empty string must all give no finding.
    for (const char* good :
         {"张学友", "周杰伦", "七里香", "晴天", "王菲 - 红豆", "陶喆", "Jay Chou", "AC/DC", ""})
        EXPECT_FALSE(gbk.check(good)) << good;

    // GBK bytes shown as Latin-1.
    GarbleDetector latin(1252);
    const auto fromLatin = latin.check(decodeLegacy(*encodeLegacy("张学友", 936), 1252));
    ASSERT_TRUE(fromLatin);
    EXPECT_EQ(fromLatin->repaired, "张学友");
    // Accented Latin shown under 1252 is genuine, not a misreading.
    EXPECT_FALSE(latin.check("Café Noir"));
}

TEST(Garble, NeverFlagsCorrectNamesInAnyScript) {
    const char* names[] = {
        "Beyoncé",  "Sigur Rós", "Mötley Crüe",   "Björk",           "Ñandú",       "Ελληνικά",
        "Ελληνικα", "Русский",   "日本語の歌",    "周杰伦",          "張學友",      "Café Noir",
        "Canção",   "Grüße",     "Guns N’ Roses", "Sinéad O’Connor", "À la claire", "ÉLAN VITAL"};
    // Every name is checked against each of the four pages, with a fresh detector each time.
    for (const int legacy : {936, 950, 932, 1252})
        for (const char* name : names) {
            const auto found = GarbleDetector(legacy).check(name);
            // The repaired text is printed so that a false flag shows what the detector thought it
            // saw.
            EXPECT_FALSE(found) << name << " read with " << legacy << " flagged as "
                                << (found ? found->repaired : "");
        }
}

TEST(Garble, FlagsRealMisreadingsAndRepairsThem) {
    struct Misreading {
        const char* text;
        int realPage, shownAs;
    };
    const Misreading cases[] = {
        {"周杰伦", 936, 1252},   {"张学友", 936, 1252}, {"王菲", 936, 1252},
        {"七里香", 936, 1252},   {"張學友", 950, 1252}, {"吻別", 950, 1252},
        {"東京事変", 932, 1252}, {"さくら", 932, 1252}, {"張學友", 950, 936},
        {"吻別", 950, 936},      {"劉德華", 950, 936},  {"東京事変", 932, 936},
        {"周杰伦", 936, 950},    {"张学友", 936, 950},  {"周杰伦", 936, 932},
    };
    for (const Misreading& c : cases) {
        const std::string what = std::string(c.text) + " (" + std::to_string(c.realPage) +
                                 " read as " + std::to_string(c.shownAs) + ")";
        bool lossless = false;
        const std::string shown =
            decodeLegacy(*encodeLegacy(c.text, c.realPage), c.shownAs, &lossless);
        // A reading that loses bytes could not be undone, so each case first asserts that the
        // shown text keeps every byte.
        ASSERT_TRUE(lossless) << what;
        const auto found = GarbleDetector(c.shownAs).check(shown);
        ASSERT_TRUE(found) << what << ": " << shown;
        EXPECT_EQ(found->repaired, c.text) << what;
        EXPECT_EQ(found->codePage, c.realPage) << what;
        // Multi-character CJK text repaired from these readings is expected to be marked certain.
        EXPECT_TRUE(found->certain) << what;
    }
    // Plausible but not clearly right: one character, or one glued to a Latin word. Listed,
    // for the user to tick.
    for (const char* text : {"周", "Jay周"}) {
        // The round trip is the same as above, but the result is expected to be found and repaired
        // without being certain.
        const auto found = GarbleDetector(1252).check(decodeLegacy(*encodeLegacy(text, 936), 1252));
        ASSERT_TRUE(found) << text;
        EXPECT_EQ(found->repaired, text);
        EXPECT_FALSE(found->certain) << text;
    }
}

} // namespace
} // namespace velmora::transcode
