/*
 * Checks the display helpers: first-letter index keys, fallback and formatted texts for empty
 * values, and that the error log appends lines and survives a missing folder.
 */
#include "shared/data_dir.h"
#include "shared/utils.h"
#include "test_files.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(FirstLetter, LatinChineseKanaAndOthers) {
    // Case, leading spaces and accents are dropped, Chinese names take the initial of their
    // pinyin, kana their romanized initial, and anything without a letter, empty or blank input
    // included, files under "#".
    const std::pair<const char*, const char*> cases[] = {
        {"Beatles", "B"},
        {"beatles", "B"},
        {"Émilie", "E"},
        {"  abba", "A"},
        {"赵雷", "Z"},
        {"周杰伦", "Z"},
        {"王菲", "W"},
        {"陈奕迅", "C"},
        {"李宗盛", "L"},
        {"㐀", "Q"},
        {"𠀀", "H"},
        {"あいみょん", "A"},
        {"きゃりー", "K"},
        {"カタカナ", "K"},
        {"123", "#"},
        {"!", "#"},
        {"", "#"},
        {"   ", "#"},
        {"Ørjan", "O"},
        {"Đàm", "D"},
        // Outside the common GB2312 set: extension A and B, and characters of modern names.
        {"䶮", "Y"},
        {"𪚥", "Z"},
        {"喆", "Z"},
        {"堃", "K"},
        {"赟", "Y"},
        {"玥", "Y"},
    };
    for (const auto& [name, key] : cases) {
        EXPECT_EQ(getFirstLetter(name), key) << name;
    }
}

TEST(DisplayTexts, FallbacksAndFormats) {
    EXPECT_EQ(getInfoString("", "-"), "-");
    EXPECT_EQ(getInfoString("x", "-"), "x");
    EXPECT_EQ(getBitrateString(0.0, "-"), "-");
    // 127.6 is rounded to 128.
    EXPECT_EQ(getBitrateString(127.6, "-"), "128 kbps");
    EXPECT_EQ(getTimeString(0, "-"), "-");
    // 61 400 ms is one minute one second; hours appear only when present, as 3 723 000 ms = 1 h 2
    // min 3 s shows.
    EXPECT_EQ(getTimeString(61'400, "-"), "1:01");
    EXPECT_EQ(getTimeString(3'723'000, "-"), "1:02:03");
    EXPECT_EQ(getTagTypeString(2, "-"), "ID3v2");
    EXPECT_EQ(getTagTypeString(5, "-"), "Vorbis");
    EXPECT_EQ(getTagTypeString(6, "-"), "MP4");
    EXPECT_EQ(getTagTypeString(9, "-"), "-");
    EXPECT_EQ(getTimeStringFromMillisecond(-5), "00:00");
    // 125 999 ms gives 02:05, not 02:06, so the seconds are cut, not rounded; a negative time
    // shows as zero.
    EXPECT_EQ(getTimeStringFromMillisecond(125'999), "02:05");
}

TEST(ErrorLog, AppendsLinesAndNeverThrows) {
    test::TempDir dir;
    // setDataDir moves the log file, so this test points it at its own folder.
    setDataDir(dir.path().string());
    writeLog(3, "/music/a.mp3:cannot open");
    writeLog(3, "select 1:error");
    const std::string log = test::readFile(logFilePath());
    EXPECT_NE(log.find("/music/a.mp3:cannot open\n"), std::string::npos);
    EXPECT_NE(log.find("select 1:error\n"), std::string::npos);
    // The log folder is then removed; writeLog must swallow the failure.
    setDataDir((dir.path() / "missing/deeper").string());
    std::filesystem::remove_all(dir.path() / "missing");
    EXPECT_NO_THROW(writeLog(3, "lost"));
}
