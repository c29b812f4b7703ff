/*
 * Checks how the lyric options are stored in the INI file. Values written with writeLyricSettings
 * come back unchanged from loadLyricSettings, and keys in other sections survive the write. A file
 * that exists but lacks keys or holds a non-numeric value gives different defaults from having no
 * file at all.
 */
#include "lyrics/lyric_settings.h"

#include "test_files.h"

#include <QSettings>

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LyricSettings, WrittenAndReadBack) {
    test::TempDir dir;
    const QString ini = optionsFilePath(QString::fromStdString(dir.path().string()));
    EXPECT_TRUE(ini.endsWith("/Larvessa.ini"));
    LyricSettings s;
    s.LyricFolder = "/音乐/歌词";
    s.AutoDownloadSite = 3;
    s.SaveToFolder = true;
    s.Sources.setUrl(1, "http://127.0.0.1:8080");
    s.Sources.setUrl(2, "https://example.org/lrc");
    s.Sources.setUrl(3, "https://example.org/{artist}/{title}.lrc");
    {
        // The QSettings sits in its own block so that its destructor writes the file before
        // loadLyricSettings reads it.
        QSettings q(ini, QSettings::IniFormat);
        q.setValue("Option/ShowLyric", 1); // other sections stay as they are
        writeLyricSettings(q, s);
    }
    const LyricSettings back = loadLyricSettings(ini);
    EXPECT_EQ(back.LyricFolder, s.LyricFolder);
    EXPECT_EQ(back.AutoDownloadSite, 3);
    EXPECT_TRUE(back.SaveToFolder);
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(back.Sources.url(i), s.Sources.url(i));
    // The raw text is checked as well: the section header, the boolean stored as 1, the URL
    // unquoted under its per-source key, and the key that was set before the write.
    const std::string text = test::readFile(ini.toStdString());
    EXPECT_NE(text.find("[Lyric]"), std::string::npos);
    EXPECT_NE(text.find("SaveToFolder=1"), std::string::npos);
    EXPECT_NE(text.find("Source2URL=https://example.org/lrc"), std::string::npos);
    EXPECT_NE(text.find("ShowLyric=1"), std::string::npos);
}

TEST(LyricSettings, MissingKeysAndBadNumbersTakeTheReadDefaults) {
    test::TempDir dir;
    const std::string ini =
        dir.write("Larvessa.ini", "[Lyric]\nAutoDownloadSite=abc\nFontName=Arial\n");
    const LyricSettings s = loadLyricSettings(QString::fromStdString(ini));
    // With the file present, the unparsable site gives 2 and the missing SaveToFolder gives true;
    // with no file at all, the same fields give 1 and false.
    EXPECT_EQ(s.AutoDownloadSite, 2);
    EXPECT_TRUE(s.SaveToFolder);
    EXPECT_TRUE(s.LyricFolder.endsWith("/Lyric"));
    EXPECT_EQ(s.Sources.url(1), "https://lrclib.net");
    EXPECT_EQ(s.Sources.url(2), "");
}

TEST(LyricSettings, NoFileGivesTheFirstStartValues) {
    test::TempDir dir;
    const LyricSettings s = loadLyricSettings(QString::fromStdString(dir.file("Larvessa.ini")));
    EXPECT_EQ(s.LyricFolder, "");
    EXPECT_EQ(s.AutoDownloadSite, 1);
    EXPECT_FALSE(s.SaveToFolder);
    EXPECT_EQ(s.Sources.url(1), "https://lrclib.net");
}

} // namespace
} // namespace velmora
