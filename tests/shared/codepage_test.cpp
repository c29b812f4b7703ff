/*
 * Checks the legacy code page converters against known bytes and against ICU itself: round trips
 * through code page 936, reporting of characters or bytes a page cannot hold, UTF-16 in both byte
 * orders, and that the fast ASCII path agrees with ICU on every page it covers.
 */
#include "shared/codepage.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <string>
#include <vector>

using namespace velmora;

TEST(CodePage, GbkRoundTrip) {
    const std::string text = "周杰伦 - 七里香";
    const auto gbk = encodeLegacy(text, 936);
    ASSERT_TRUE(gbk.has_value());
    EXPECT_EQ(*gbk, "\xD6\xDC\xBD\xDC\xC2\xD7 - \xC6\xDF\xC0\xEF\xCF\xE3");
    // Starts false so the test only passes if decodeLegacy sets the flag; the later tests start it
    // true for the opposite check.
    bool lossless = false;
    EXPECT_EQ(decodeLegacy(*gbk, 936, &lossless), text);
    EXPECT_TRUE(lossless);
}

TEST(CodePage, CharactersTheCodePageCannotHoldAreReported) {
    EXPECT_FALSE(encodeLegacy("Björk 😀", 936).has_value());
    EXPECT_FALSE(encodeLegacy("한국어", 936).has_value());
    bool lossless = true;
    // The emoji is one character, so the lossy form puts a single '?' in its place and clears the
    // flag.
    EXPECT_EQ(encodeLegacyLossy("a😀b", 936, &lossless), "a?b");
    EXPECT_FALSE(lossless);
    EXPECT_TRUE(encodeLegacy("Björk", 1252).has_value());
}

TEST(CodePage, UndecodableBytesAreReported) {
    bool lossless = true;
    const std::string out = decodeLegacy("\x81", 936, &lossless);
    EXPECT_FALSE(lossless);
    EXPECT_FALSE(out.empty());
}

TEST(CodePage, OtherChineseAndJapaneseCodePages) {
    EXPECT_EQ(decodeLegacy("\xA7\x41", 950), "你"); // Big5
    EXPECT_EQ(decodeLegacy("\x82\xA0", 932), "あ"); // Shift_JIS
    EXPECT_EQ(decodeLegacy("caf\xE9", 1252), "café");
}

TEST(CodePage, Utf16BothByteOrdersAndValidity) {
    // The flag selects big-endian: FF 00 read little-endian and 00 FF read big-endian both give
    // U+00FF.
    EXPECT_EQ(utf16ToUtf8(std::string("\xFF\x00", 2), false), "\u00FF");
    EXPECT_EQ(utf16ToUtf8(std::string("\x00\xFF", 2), true), "\u00FF");
    // The emoji needs a surrogate pair, so this round trip covers four-byte UTF-8 as well as a CJK
    // character.
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("周😀", true), true), "周😀");
    EXPECT_TRUE(isValidUtf8("周😀"));
    EXPECT_FALSE(isValidUtf8("\xD6\xDC"));
}

// Plain ASCII text skips the converter for these code pages: each must read it as ASCII.
TEST(CodePage, PlainAsciiReadsAsAsciiWhereTheConverterIsSkipped) {
    std::string ascii = "\t\n\r";
    for (char c = 0x20; c < 0x7F; ++c)
        ascii += c;
    std::vector<int> pages{874, 932, 936, 949, 950, 20127, 28591, 54936};
    for (int cp = 1250; cp <= 1258; ++cp)
        pages.push_back(cp);
    for (const int cp : pages) {
        SCOPED_TRACE(cp);
        UErrorCode status = U_ZERO_ERROR;
        UConverter* conv = ucnv_open(codePageName(cp).c_str(), &status);
        ASSERT_TRUE(U_SUCCESS(status));
        // Each input byte gives at most one UTF-16 unit here, so twice the length leaves room; n
        // is the count ICU wrote.
        std::vector<UChar> out(ascii.size() * 2);
        const int32_t n = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                                        ascii.data(), static_cast<int32_t>(ascii.size()), &status);
        ucnv_close(conv);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_EQ(std::u16string(out.begin(), out.begin() + n),
                  std::u16string(ascii.begin(), ascii.end()));
        // The library's own decode must give back exactly what ICU produced.
        EXPECT_EQ(decodeLegacy(ascii, cp), ascii);
    }
    // Elsewhere the converter still decides: code page 1200 is UTF-16.
    EXPECT_NE(decodeLegacy("ab", 1200), "ab");
}
