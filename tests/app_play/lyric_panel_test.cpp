/*
 * Plays tone files through the play fixture's controller and checks what reaches the lyric panel.
 * The fixture makes a lyrics folder in the temporary directory, points the lookup there, and wires
 * the controller's lyricTextChanged signal to the panel's setLine. Tests that need a download set
 * Source to 1 and install a downloader; one holds it on a promise so that a stale result arrives
 * after the next song's lines. Separate tests cover the panel's look, accessibility and click, and
 * the colour texts of the options file.
 */
#include "play_fixtures.h"

#include "app/play/lyric_panel.h"

#include <QAccessible>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

using namespace velmora;
using namespace velmora::test;

namespace {

class LyricTest : public PlayTest {
  protected:
    void SetUp() override {
        PlayTest::SetUp();
        lyricDir = dir.path() / "lyrics";
        std::filesystem::create_directory(lyricDir);
        LyricLookupOptions options;
        options.LyricFolder = QString::fromStdString(lyricDir.string());
        // Source is 0 here, and the tests that need the downloader set it to 1.
        options.Source = 0;
        lyrics->setOptions(options);
        panelWidget = std::make_unique<play::TLyricPanel>();
        panelWidget->show();
        QObject::connect(control.get(), &play::TPlayControl::lyricTextChanged, panelWidget.get(),
                         &play::TLyricPanel::setLine);
    }
    void writeLyric(const std::string& name, const std::string& text) {
        writeFile((lyricDir / name).string(), text);
    }

    void TearDown() override {
        // The panel is destroyed before the base fixture's teardown runs.
        panelWidget.reset();
        PlayTest::TearDown();
    }
    play::TLyricPanel& panel() { return *panelWidget; }

    std::filesystem::path lyricDir;
    std::unique_ptr<play::TLyricPanel> panelWidget;
};

TEST_F(LyricTest, LineOfThePositionWhileLinesAreLoaded) {
    queue.add(tone("song.wav", 2.5));
    writeLyric("song.lrc", "[ti:x]\n[00:00.60]first\n[00:01.40]second\n");
    QStringList shown;
    QObject::connect(control.get(), &play::TPlayControl::lyricTextChanged,
                     [&](const QString& t) { shown << t; });
    control->Play();
    // Waits until playback passes 1500 ms, which is past the second line at 1400 ms. The short
    // wait after it gives the panel time to show that line.
    ASSERT_TRUE(waitFor([&] { return control->position() >= 1500; }));
    QTest::qWait(60);
    EXPECT_EQ(panel().text(), "second");
    // Searching, found, then the lines as the position passes them (empty before the first).
    ASSERT_GE(shown.size(), 4);
    EXPECT_EQ(shown[0], "正在搜索歌词");
    EXPECT_EQ(shown[1], "歌词下载成功");
    // From "first" on, the lines must be exactly first and then second, with nothing repeated.
    EXPECT_EQ(shown.mid(shown.indexOf("first")), (QStringList{"first", "second"}));
    // [00:00.60] is 600 ms, so 599 ms falls before the first line and gives empty text.
    EXPECT_EQ(lyrics->reader().LineAt(599), "");
    EXPECT_EQ(lyrics->reader().LineAt(600), "first");
}

TEST_F(LyricTest, NoLyricShowsNotFoundAndKeepsIt) {
    queue.add(tone("plain.wav", 1.0));
    control->Play();
    ASSERT_TRUE(waitFor([&] { return panel().text() == "没有找到歌词"; }));
    QTest::qWait(200);
    EXPECT_EQ(panel().text(), "没有找到歌词"); // the timer writes only while lines are loaded
}

TEST_F(LyricTest, EarlierSongsLookupNeverReplacesTheCurrentLines) {
    queue.add(tone("slow.wav", 5.0));
    queue.add(tone("fast.wav", 5.0));
    writeLyric("fast.lrc", "[00:00.00]fast line\n");
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    LyricLookupOptions options = lyrics->options();
    options.Source = 1;
    lyrics->setOptions(options);
    // The download blocks on the gate until the test releases it, which happens after the next
    // song is already playing.
    lyrics->setDownloader([gate](const LyricQuery&, int) {
        gate.wait();
        return QStringLiteral("[00:00.00]stale line\n");
    });
    control->Play(); // slow.wav: no file, so the download waits
    ASSERT_TRUE(waitFor([&] { return panel().text() == "正在搜索歌词"; }));
    control->Next(); // fast.wav: found in the folder
    ASSERT_TRUE(waitFor([&] { return panel().text() == "fast line"; }));
    release.set_value();
    // Waits until the released lookup has finished, then checks that its stale line was dropped.
    ASSERT_TRUE(waitFor([&] { return lyrics->running() == 0; }));
    QTest::qWait(100);
    EXPECT_EQ(panel().text(), "fast line");
    EXPECT_EQ(lyrics->reader().LineAt(0), "fast line");
}

TEST_F(LyricTest, ClosingWaitsForRunningLookups) {
    queue.add(tone("slow.wav", 3.0));
    LyricLookupOptions options = lyrics->options();
    options.Source = 1;
    lyrics->setOptions(options);
    std::atomic<bool> done{false};
    // The download sleeps 300 ms, so done can be true after the resets only if destruction waited
    // for it.
    lyrics->setDownloader([&](const LyricQuery&, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        done = true;
        return QString();
    });
    control->Play();
    // The controller is dropped first, then the lookups.
    control.reset();
    lyrics.reset(); // waits for the lookup thread
    EXPECT_TRUE(done);
}

TEST(LyricPanelTest, LookAccessibilityAndClick) {
    ensureWidgetApp();
    play::TLyricPanel panel;
    play::LyricPanelLook look;
    look.FontName = "DejaVu Sans";
    look.FontSize = 14;
    look.FontBold = look.FontItalic = look.FontUnderline = look.FontStrikeOut = true;
    look.FontColor = QColor(255, 0, 0);
    look.BgColor = QColor(0, 0, 255);
    panel.setLook(look);
    EXPECT_TRUE(panel.font().bold() && panel.font().italic() && panel.font().underline() &&
                panel.font().strikeOut());
    EXPECT_EQ(panel.font().pointSize(), 14);
    EXPECT_EQ(panel.palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(panel.palette().color(QPalette::Window), QColor(0, 0, 255));
    EXPECT_EQ(panel.alignment(), Qt::AlignCenter);
    panel.setLine("一句歌词");
    panel.show();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&panel);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), "一句歌词");
    EXPECT_EQ(a->text(QAccessible::Description), "歌词");
    QSignalSpy clicked(&panel, &play::TLyricPanel::clicked);
    // A mouse click and Space each emit clicked once.
    QTest::mouseClick(&panel, Qt::LeftButton);
    QTest::keyClick(&panel, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 2);
}

TEST(LyricPanelTest, ColourTextsOfTheOptionsFile) {
    struct Case {
        const char* text;
        QColor color;
    };
    // Option texts hold blue, green and red in that order, so "123456" gives red 0x56, green 0x34
    // and blue 0x12.
    const Case cases[] = {{"00FF00", QColor(0, 255, 0)},
                          {"FF0000", QColor(0, 0, 255)},
                          {"0000FF", QColor(255, 0, 0)},
                          {"123456", QColor(0x56, 0x34, 0x12)}};
    for (const Case& c : cases) {
        EXPECT_EQ(play::colorFromOptionText(c.text, Qt::white), c.color) << c.text;
        EXPECT_EQ(play::colorToOptionText(c.color), c.text);
    }
    // A text that is not hex gives the fallback colour.
    EXPECT_EQ(play::colorFromOptionText("green", Qt::white), QColor(Qt::white));
}

} // namespace
