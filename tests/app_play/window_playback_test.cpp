/*
 * Tests the playback that installPlayback attaches to the main window. It covers how stored
 * options reach the player and bar at start, where the controls sit, how play modes and equalizer
 * settings are written back, and how library songs play with their lyrics. Each test writes the
 * options file with writeOptions before calling playback(), because the stored values are applied
 * when playback is installed. Songs come from store and the window's list, and play starts when a
 * test emits playRequested with a row's file info. The last test checks the command-line sink
 * argument on its own.
 */
#include "app_fixture.h"
#include "play_fixtures.h"

#include "app/app_start.h"
#include "app/library_tree.h"
#include "app/main_window.h"
#include "app/message_service.h"
#include "app/play/equalizer_dialog.h"
#include "app/play/lyric_lookups.h"
#include "app/play/lyric_panel.h"
#include "app/play/play_bar.h"
#include "app/play/window_playback.h"
#include "shared/qt_path.h"

#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <map>

using namespace velmora;
using namespace velmora::test;

namespace {

// Adds helpers that write and reread the options file in the data dir, plus access to the window's
// installed playback.
class WindowPlaybackTest : public AppTest {
  protected:
    // ensureWidgetApp runs first, so AppTest::SetUp starts with a QApplication already in place.
    void SetUp() override {
        ensureWidgetApp();
        AppTest::SetUp();
    }
    // Writes the default options, the fake sink and download set to 0, then the caller's change,
    // and saves them. A failed save fails the test.
    void writeOptions(const std::function<void(app::TIniOptions&)>& change) {
        app::TIniOptions o = app::TIniOptions::CreateDefaultOptions();
        o.AudioSink = kFakeSink;
        o.AllowDownload = 0; // never the internet
        change(o);
        ASSERT_TRUE(o.SaveToFile(app::optionsPath(dataDir)));
    }
    // Loads a new copy from disk on each call, so a test sees what was actually written and not a
    // value held in memory.
    app::TIniOptions storedOptions() {
        app::TIniOptions o;
        EXPECT_TRUE(o.LoadFromFile(app::optionsPath(dataDir)));
        return o;
    }
    // installPlayback returns a pointer, which is used here without a null check.
    play::TWindowPlayback& playback() { return *play::installPlayback(window()); }
};

// A stored gain of -11 for band 0 shows as 11 in the player's EqGains, so the stored and applied
// signs are opposite. The sink override changes the player for this run only and leaves the file
// as it was.
TEST_F(WindowPlaybackTest, StoredEqualizerVolumeAndSinkApplyAtStart) {
    writeOptions([](app::TIniOptions& o) {
        o.APPLY = true;
        o.VOLUMN = 27;
        o.setEq(0, -11);
        o.Continus = true;
    });
    play::TWindowPlayback& p = playback();
    EXPECT_EQ(p.player().EqGains()[0], 11); // without the dialog ever being shown
    EXPECT_EQ(p.player().GetGlobalVolume(), 27);
    EXPECT_EQ(p.player().OutputSink(), kFakeSink);
    EXPECT_TRUE(p.bar()->continuousBox()->isChecked());
    EXPECT_FALSE(p.equalizer()->isVisible());
    p.setSinkOverride("fakesink");
    EXPECT_EQ(p.player().OutputSink(), "fakesink");
    EXPECT_EQ(storedOptions().AudioSink, kFakeSink); // one run only
}

// An options sink written as a pipeline is refused and logged, and the player falls back to its
// default output. The override accepts a full description.
TEST_F(WindowPlaybackTest, TheOptionsSinkIsOneAudioSinkNeverAPipeline) {
    const std::string written = dir.file("written.wav");
    writeOptions([&](app::TIniOptions& o) {
        o.AudioSink = QString::fromStdString("wavenc ! filesink location=" + written);
    });
    play::TWindowPlayback& p = playback();
    EXPECT_EQ(p.player().OutputSink(), "autoaudiosink"); // refused: the default output
    EXPECT_NE(readFile(logFilePath()).find("AudioSink wavenc ! filesink"), std::string::npos);
    // The command line may still name any description for one run.
    p.setSinkOverride("audioconvert ! fakesink");
    EXPECT_EQ(p.player().OutputSink(), "audioconvert ! fakesink");
}

// The bar's buttons are found in the preview toolbar by their accessible names. The lyric panel
// sits in the window's lyric slot, and clicking it opens the options dialog on page 2.
TEST_F(WindowPlaybackTest, ControlsSitInTheToolbarAndTheLyricSlot) {
    writeOptions([](app::TIniOptions&) {});
    play::TWindowPlayback& p = playback();
    QStringList names;
    for (QToolButton* b : window().previewToolBar()->findChildren<QToolButton*>())
        names << b->accessibleName();
    for (const char* n : {"播放", "暂停", "停止", "上一首", "下一首", "均衡器"})
        EXPECT_TRUE(names.contains(n)) << n;
    EXPECT_EQ(window().lyricPanel()->findChild<play::TLyricPanel*>(), p.lyricPanel());
    int page = -1;
    window().setOptionsDialogOpener([&](int pageIndex) { page = pageIndex; });
    window().show();
    // The position slider stretches with the toolbar.
    QWidget* slider = p.bar()->findChild<QWidget*>("DSTrackBar_Progress");
    ASSERT_NE(slider, nullptr);
    window().resize(800, 600);
    QApplication::processEvents();
    const int narrow = slider->width();
    window().resize(1400, 600);
    QApplication::processEvents();
    EXPECT_GT(slider->width(), narrow + 200);
    QTest::mouseClick(p.lyricPanel(), Qt::LeftButton);
    EXPECT_EQ(page, 2); // "歌词面板"
}

// Every click writes the options at once, with no close or apply step. A band slider at 5 is
// stored as 5 and applied to the player as -5.
TEST_F(WindowPlaybackTest, PlayModesAndEqualizerAreStoredWhenChanged) {
    writeOptions([](app::TIniOptions&) {});
    play::TWindowPlayback& p = playback();
    p.bar()->continuousBox()->click();
    p.bar()->repeatBox()->click();
    EXPECT_TRUE(storedOptions().Continus);
    EXPECT_TRUE(storedOptions().Loop);
    p.equalizer()->show();
    p.equalizer()->bandSlider(0)->setValue(5);
    p.equalizer()->applyBox()->click();
    p.equalizer()->closeButton()->click();
    const app::TIniOptions o = storedOptions();
    EXPECT_EQ(o.EQ1, 5);
    EXPECT_TRUE(o.APPLY);
    EXPECT_EQ(p.player().EqGains()[0], -5);
}

// Playing a library song shows its title and artist in the bar and ends its lyric lookup with the
// not-found text. Closing the window stops the player and leaves no lookup running.
TEST_F(WindowPlaybackTest, DoubleClickPlaysTheSongAndClosingStopsIt) {
    writeOptions([](app::TIniOptions&) {});
    const std::string folder = dir.file("music");
    std::filesystem::create_directories(folder);
    writeToneWav(folder + "/tone.wav", {440}, 3.0);
    store("晴天", "周杰伦", "叶惠美", folder, "tone.wav");
    play::TWindowPlayback& p = playback();
    selectNode(app::kNodeAll);
    ASSERT_EQ(listedRows(), 1);
    selectRows({0});
    emit window().playRequested(window().songList()->songModel()->fileInfo(0));
    EXPECT_EQ(p.player().GetState(), player::asPlaying);
    EXPECT_EQ(p.bar()->infoLabel()->text(), "晴天(周杰伦)");
    ASSERT_TRUE(waitFor([&] { return p.lyricPanel()->text() == "没有找到歌词"; }));
    window().close();
    EXPECT_EQ(p.player().GetState(), player::asStopped);
    EXPECT_EQ(p.lyrics().running(), 0);
}

// A song whose folder and name are not UTF-8 (GBK) plays from the window, and its recorded lyric
// file, GBK-named too, is found.
TEST_F(WindowPlaybackTest, SongsWhoseNamesAreNotUtf8PlayWithTheirLyrics) {
    // The folder and file names are built from raw non-UTF-8 bytes, and a lyric file is recorded
    // in the database under such a name.
    writeOptions([](app::TIniOptions&) {});
    const std::string folder = dir.file("\xD2\xF4\xC0\xD6"); // "音乐" in GBK
    std::filesystem::create_directories(folder);
    writeToneWav(folder + "/\xC7\xE7\xCC\xEC.wav", {440}, 3.0); // "晴天.wav"
    const std::string lyric = folder + "/\xC7\xE7\xCC\xEC.lrc";
    writeFile(lyric, "[00:00.00]gbk lyric\n");
    const std::string id = store("晴天", "周杰伦", "叶惠美", folder, "\xC7\xE7\xCC\xEC.wav");
    // The LyricFile column is set straight in the database with the raw path bytes. refillList
    // then makes the list model read the row again.
    window()
        .database()
        .prepare("UPDATE SongList SET LyricFile = ? WHERE ID = ?")
        .bindAll(lyric, std::stol(id))
        .run();
    window().refillList();
    play::TWindowPlayback& p = playback();
    selectNode(app::kNodeAll);
    ASSERT_EQ(listedRows(), 1);
    selectRows({0});
    // The model's file info keeps the path bytes exactly as stored, with no conversion through
    // text.
    EXPECT_EQ(window().songList()->songModel()->fileInfo(0).LyricFile, lyric);
    EXPECT_EQ(window().songList()->songModel()->fileInfo(0).FullName,
              folder + "/\xC7\xE7\xCC\xEC.wav");
    emit window().playRequested(window().songList()->songModel()->fileInfo(0));
    EXPECT_EQ(p.player().GetState(), player::asPlaying);
    // Found (the line itself shows only while the fake sink is still playing).
    ASSERT_TRUE(waitFor([&] {
        const QString t = p.lyricPanel()->text();
        return t == "歌词下载成功" || t == "gbk lyric";
    })) << p.lyricPanel()->text().toStdString();
    window().close();
}

// A lyric file found for a song is recorded by its bytes, and nothing else of the row is
// written back (another program may have changed it since the song started).
TEST_F(WindowPlaybackTest, AFoundLyricFileIsRecordedAloneAndByItsBytes) {
    // The row's title is changed in the database after the song was stored. Recording a lyric must
    // then update only LyricFile, so the new title survives.
    const std::string id = store("Old title");
    window()
        .database()
        .prepare("UPDATE SongList SET SongName = 'New title' WHERE ID = ?")
        .bindAll(std::stol(id))
        .run();
    // The lyric path has non-UTF-8 bytes, goes in through pathQString and must read back as the
    // same bytes.
    const std::string lyric = dir.file("\xC7\xE7\xCC\xEC.lrc");
    ASSERT_TRUE(
        play::recordLyricFileInLibrary(dataDir, QString::fromStdString(id), pathQString(lyric)));
    Query q = window().database().prepare("SELECT SongName, LyricFile FROM SongList WHERE ID = ?");
    q.bind(1, std::stol(id));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), "New title");
    EXPECT_EQ(q.text(1), lyric);
}

// Three 30-second songs are stored in the order c, a, b. The play order is taken from the list as
// it is sorted when a song starts, and later sorting, selecting or searching does not change it.
TEST_F(WindowPlaybackTest, PlayOrderIsFixedWhenASongStarts) {
    writeOptions([](app::TIniOptions& o) { o.Continus = true; });
    const std::string folder = dir.file("music");
    std::filesystem::create_directories(folder);
    std::map<std::string, std::string> ids;
    for (const std::string name : {"c", "a", "b"}) {
        writeToneWav(folder + "/" + name + ".wav", {440}, 30.0);
        ids[name] = store(name + "-song", "X", "Y", folder, name + ".wav");
    }
    play::TWindowPlayback& p = playback();
    app::SongList* list = window().songList();
    app::SongListModel* model = list->songModel();
    auto playingTitle = [&] { return p.control().PlayingFile().Title; };
    selectNode(app::kNodeAll);
    list->sortByColumn(app::SongListModel::ColTitle); // a, b, c
    selectRows({0});
    // Row 0 of the ascending sort is "a-song", so the fixed order becomes a, b, c.
    emit window().playRequested(model->fileInfo(0));
    ASSERT_EQ(playingTitle(), "a-song");

    // Sorting the other way and selecting elsewhere leave the order as it was.
    list->sortByColumn(app::SongListModel::ColTitle); // c, b, a
    selectRows({0});
    p.control().Next();
    EXPECT_EQ(playingTitle(), "b-song");
    // The playing row is marked wherever it is listed.
    const int row = model->rowOf(std::stoll(ids["b"]));
    EXPECT_TRUE(model->data(model->index(row, 1), Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model->data(model->index(row, 1), Qt::DecorationRole).isNull());
    EXPECT_TRUE(model->data(model->index(0, 1), Qt::FontRole).isNull()); // "c-song"
    // Playing the next song leaves the user's selection on c.
    EXPECT_EQ(list->selectedFileIds(), std::vector<std::string>{ids["c"]});

    // Another node: Next still follows the fixed order.
    TSearchConditon none = createCondition();
    none.SongName = {"a-song", true, true};
    window().showSearchResult(none);
    ASSERT_EQ(listedRows(), 1);
    p.control().Next();
    EXPECT_EQ(playingTitle(), "c-song");
    p.control().Previous();
    EXPECT_EQ(playingTitle(), "b-song");

    // "定位到正在播放" lists all music again and selects the playing song.
    QAction* locate = window().findChild<QAction*>("MI_Play_LocatePlaying");
    ASSERT_NE(locate, nullptr);
    EXPECT_TRUE(window().menu().shortCutsForFileMenu()->actions().contains(locate));
    locate->trigger();
    EXPECT_EQ(window().tree()->nodeCode(window().tree()->selectedNode()), app::kNodeAll);
    EXPECT_EQ(list->selectedFileIds(), std::vector<std::string>{ids["b"]});
    p.control().Stop();
}

// Each round writes AllowDownload -1 again, so the question comes back. Answer 1 stores 0 and
// downloads nothing. Answer 0 stores 1 and downloads once per play, which makes 2 after the second
// play.
TEST_F(WindowPlaybackTest, LyricDownloadAsksOnceAndKeepsTheAnswer) {
    const std::string folder = dir.file("music");
    std::filesystem::create_directories(folder);
    writeToneWav(folder + "/tone.wav", {440}, 30.0);
    store("晴天", "周杰伦", "叶惠美", folder, "tone.wav");
    for (const int answer : {1, 0}) { // 否, then 是 in a fresh options file
        writeOptions([](app::TIniOptions& o) {
            o.AllowDownload = -1;
            o.AutoDownloadSite = 1;
        });
        play::TWindowPlayback& p = playback();
        int downloads = 0;
        // The downloader is replaced, so no network is used, and every call is counted.
        p.lyrics().setDownloader([&](const LyricQuery&, int) {
            ++downloads;
            return QStringLiteral("[00:01.00]一");
        });
        auto& messages = app::MessageService::instance();
        messages.clearShown();
        messages.queueAnswer(answer);
        selectNode(app::kNodeAll);
        selectRows({0});
        emit window().playRequested(window().songList()->songModel()->fileInfo(0));
        ASSERT_TRUE(waitFor([&] { return !messages.shown().empty(); }));
        EXPECT_TRUE(messages.shown()[0].text.startsWith("是否允许从网上下载歌词？\n歌词来源："))
            << messages.shown()[0].text.toStdString();
        EXPECT_TRUE(messages.shown()[0].text.contains("LRCLIB"));
        EXPECT_EQ(storedOptions().AllowDownload, answer == 0 ? 1 : 0);
        if (answer == 0) {
            ASSERT_TRUE(waitFor([&] { return downloads == 1; }));
        }
        // Asked once: the next song asks nothing.
        p.control().Stop();
        emit window().playRequested(window().songList()->songModel()->fileInfo(0));
        // Waiting until no lookup is running, then processing events, lets a second question
        // appear before the count is checked.
        ASSERT_TRUE(waitFor([&] { return p.lyrics().running() == 0; }));
        QApplication::processEvents();
        EXPECT_EQ(messages.shown().size(), 1u);
        EXPECT_EQ(downloads, answer == 0 ? 2 : 0);
        // Closing and dropping the window lets the next round install playback afresh from the new
        // options file.
        window().close();
        win.reset();
    }
}

// parseArguments reads "--sink value" and "--sink=value", and a later argument replaces an earlier
// one. With argc 3 the spaced form is taken, argc 4 adds the "=" form which wins, and argc 2
// leaves "--sink" without a value, which is an error.
TEST(StartArgumentsTest, SinkIsTakenForOneRun) {
    const char* args[] = {"larvessa", "--sink", "fakesink sync=true", "--sink=alsasink"};
    auto start = app::parseArguments(3, const_cast<char**>(args));
    EXPECT_EQ(start.sink, "fakesink sync=true");
    start = app::parseArguments(4, const_cast<char**>(args));
    EXPECT_EQ(start.sink, "alsasink");
    start = app::parseArguments(2, const_cast<char**>(args));
    EXPECT_FALSE(start.error.empty());
}

} // namespace
