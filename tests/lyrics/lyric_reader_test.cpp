/*
 * Tests TLyricReader: parsing LRC text into a time-sorted table of non-empty lines, finding the
 * line at a position, tag fields, file loading with its error reporting, saving a normalised file,
 * lookup tokens that let the latest lookup win, and snapshots that stay whole while another thread
 * reloads.
 */
#include "lyrics/lyric_reader.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace velmora {
namespace {

// A line shows from its own time until the next line's time, and nothing shows before the first.
// For example, 999 ms gives "", 1000 and 2999 give "a", and 3000 onward gives "b".
TEST(LyricReader, LineAtFollowsThePosition) {
    TLyricReader r;
    ASSERT_TRUE(r.LoadFromText("[00:01.00]a\r\n[00:03.00]b"));
    ASSERT_TRUE(r.HasLines());
    const std::pair<std::int32_t, const char*> cases[] = {{-5, ""},    {999, ""},   {1000, "a"},
                                                          {2999, "a"}, {3000, "b"}, {600000, "b"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(r.LineAt(ms), QString::fromUtf8(text)) << ms;
}

// Lines() lists the table as "ms=text" in ascending time.
TEST(LyricReader, TableKeepsOneNonEmptyLinePerTime) {
    struct Case {
        const char* text;
        QStringList lines;
    } cases[] = {
        // The last line of a time wins.
        {"[00:10.00]x\r\n[00:02.00]z\r\n[00:10.00]y", {"2000=z", "10000=y"}},
        // An empty line adds nothing and cancels an earlier line of its time.
        {"[00:05.00]a\r\n[00:08.00]\r\n[00:09.00]b", {"5000=a", "9000=b"}},
        {"[00:05.00]a\r\n[00:05.00]\r\n[00:09.00]b", {"9000=b"}},
        {"[00:05.00]a\r\n[00:05.00]\r\n[00:05.00]c", {"5000=c"}},
        // A negative time is shown from the start.
        {"[-00:01.00]before\r\n[00:01.00]after", {"-1000=before", "1000=after"}},
        // Lines written as 1.123 s and 1.12 s stay distinct.
        {"[00:01.123]a\r\n[00:01.12]b", {"1120=b", "1123=a"}},
    };
    for (const Case& c : cases) {
        TLyricReader r;
        ASSERT_TRUE(r.LoadFromText(QString::fromUtf8(c.text)));
        EXPECT_EQ(r.Lines(), c.lines) << c.text;
    }
    // The empty line at 8 s was dropped, so "a" still shows at 8.5 s.
    TLyricReader r;
    r.LoadFromText("[00:05.00]a\r\n[00:08.00]\r\n[00:09.00]b");
    EXPECT_EQ(r.LineAt(8500), "a");
    // A lyric whose only line has a negative time already shows that line at 0.
    r.LoadFromText("[-00:01.00]n");
    EXPECT_EQ(r.LineAt(0), "n");
}

// Several tags on one line are all read, and offset is parsed as a signed integer. Clear resets
// the tags and the offset as well as the lines.
TEST(LyricReader, TagsAreCopied) {
    TLyricReader r;
    ASSERT_TRUE(r.LoadFromText("[ar:歌手][ti:歌名][al:专辑][by:某人][offset:-20]\n[00:01]x"));
    EXPECT_EQ(r.Artist(), "歌手");
    EXPECT_EQ(r.Title(), "歌名");
    EXPECT_EQ(r.Album(), "专辑");
    EXPECT_EQ(r.By(), "某人");
    EXPECT_EQ(r.Offset(), -20);
    r.Clear();
    EXPECT_FALSE(r.HasLines());
    EXPECT_EQ(r.Artist(), "");
    EXPECT_EQ(r.Offset(), 0);
}

// A missing file or a directory fails with no error text but still drops the earlier lines. Text
// without time tags loads and gives no lines, while empty text fails.
TEST(LyricReader, LoadResults) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.path() / "folder");
    const QString good = QString::fromStdString(dir.write("歌.lrc", "[00:01]x"));
    const QString noLines = QString::fromStdString(dir.write("plain.lrc", "just words"));
    TLyricReader r;
    EXPECT_TRUE(r.LoadFromFile(good));
    EXPECT_EQ(r.LineAt(1000), "x");

    QString error;
    EXPECT_FALSE(r.LoadFromFile(QString::fromStdString(dir.file("missing.lrc")), &error));
    EXPECT_FALSE(r.HasLines()); // the earlier lines are gone
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(r.LoadFromFile(QString::fromStdString(dir.file("folder")), &error));
    EXPECT_TRUE(error.isEmpty());

    EXPECT_TRUE(r.LoadFromFile(noLines)); // a file without time tags loads, with no lines
    EXPECT_FALSE(r.HasLines());
    EXPECT_TRUE(r.LoadFromText("no tags here"));
    EXPECT_FALSE(r.HasLines());
    r.LoadFromText("[00:01]x");
    EXPECT_FALSE(r.LoadFromText(""));
    EXPECT_FALSE(r.HasLines());

    // With no permissions the open fails with an error message. This is skipped for root, which
    // reads the file anyway.
    if (::geteuid() != 0) { // root reads everything
        std::filesystem::permissions(good.toStdString(), std::filesystem::perms::none);
        EXPECT_FALSE(r.LoadFromFile(good, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// The saved file is sorted, CRLF-terminated and starts with an empty line, and "01.5" is widened
// to "01.50". Saving does not change the lines already shown.
TEST(LyricReader, SaveLyricWritesTheNormalisedFileAndKeepsTheLinesShown) {
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.file("out.lrc"));
    const QString text = "[00:02.00]二\n[00:01.5]一\n";
    TLyricReader r;
    ASSERT_TRUE(r.LoadFromText(text));
    ASSERT_TRUE(r.SaveLyric(text, path));
    EXPECT_EQ(test::readFile(path.toStdString()), "\r\n[00:01.50]一\r\n[00:02.00]二\r\n");
    EXPECT_EQ(r.LineAt(2000), "二");

    // Empty text writes no file at all.
    EXPECT_FALSE(r.SaveLyric("", QString::fromStdString(dir.file("empty.lrc"))));
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.lrc")));
    QString error;
    EXPECT_FALSE(r.SaveLyric(text, QString::fromStdString(dir.file("no/folder/x.lrc")), &error));
    EXPECT_FALSE(error.isEmpty());
}

// BeginLookup clears the lines and returns a token. Publish accepts a result only for the latest
// token, so stale results are refused whether they arrive before or after the current one.
TEST(LyricReader, LaterLookupWinsOverAnEarlierOne) {
    TLyricReader r;
    r.LoadFromText("[00:01]old song");
    const auto first = r.BeginLookup();
    EXPECT_FALSE(r.HasLines()); // cleared at once
    const auto second = r.BeginLookup();
    EXPECT_FALSE(r.Publish(TLyricReader::ReadText("[00:01]first"), first));
    EXPECT_FALSE(r.HasLines());
    EXPECT_TRUE(r.Publish(TLyricReader::ReadText("[00:01]second"), second));
    EXPECT_FALSE(r.Publish(TLyricReader::ReadText("[00:01]first"), first));
    EXPECT_EQ(r.LineAt(1000), "second");
    EXPECT_TRUE(r.IsCurrent(second));
    EXPECT_FALSE(r.IsCurrent(first));
}

// One thread loads lyrics over and over while others read: every snapshot a reader sees must be
// one whole lyric (all lines of one load, sorted), never a mix or a half-built table.
TEST(LyricReader, ConcurrentLoadAndReadSeeWholeLyrics) {
    // Lines are generated in descending time so the reader must sort them. Line i gets the time i
    // seconds and the text tag followed by i, for example "[00:10.00]a10".
    auto lyricText = [](char tag, int lines) {
        QString t;
        for (int i = lines; i > 0; --i)
            t += QString("[00:%1.00]%2%3\n").arg(i, 2, 10, QChar('0')).arg(tag).arg(i);
        return t;
    };
    const QString a = lyricText('a', 50);
    const QString b = lyricText('b', 30);
    TLyricReader r;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 3; ++k) {
        readers.emplace_back([&] {
            while (!stop) {
                // A snapshot is held while it is inspected, so it cannot change underneath.
                const auto s = r.Snapshot();
                const std::size_t n = s->Lines.size();
                // A whole lyric has 0 lines (cleared), 50 lines or 30 lines. Any other count means
                // a half-built table.
                if (n != 0 && n != 50 && n != 30) ++bad;
                for (std::size_t i = 0; i < n; ++i) {
                    const LyricLine& l = s->Lines[i];
                    // Once sorted, line i must be at (i + 1) s and share the first line's tag
                    // letter, which catches any mix of the two lyrics.
                    if (l.Time != static_cast<std::int32_t>(i + 1) * 1000 ||
                        l.Text[0] != s->Lines[0].Text[0])
                        ++bad;
                }
                // Both lyrics have a line at 10 s, so any other non-empty text is wrong.
                const QString line = r.LineAt(10000);
                if (!line.isEmpty() && line != "a10" && line != "b10") ++bad;
            }
        });
    }
    // The writer alternates between b (even i) and a (odd i), clearing first on every seventh
    // round, so readers also see empty tables.
    for (int i = 0; i < 2000; ++i) {
        if (i % 7 == 0) r.Clear();
        r.LoadFromText(i % 2 ? a : b);
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad.load(), 0);
}

} // namespace
} // namespace velmora
