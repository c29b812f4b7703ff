/*
 * Drives the play control over a list queue using real tone files and a player whose output is a
 * silent real-time sink, and checks its state, labels and the order in which it walks the list.
 * Each test fills queue.rows, sets queue.selected or the play modes, then calls Play, Pause, Next
 * or Previous and polls with waitFor while the song plays on. orderRow and newLogLines show which
 * row the control reached and what the error log gained since SetUp. The last tests wrap the same
 * control in the play bar and the tray actions, so the widgets are checked against the control's
 * own state.
 */
#include "play_fixtures.h"

#include "app/play/play_actions.h"
#include "app/play/play_bar.h"
#include "app/play/progress_slider.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace velmora;
using namespace velmora::test;
using player::asFinished;
using player::asPaused;
using player::asPlaying;
using player::asStopped;

namespace {

// An empty subclass of PlayTest, so every test here gets a fresh player, queue and control from
// SetUp and loses them in TearDown.
class PlayControlTest : public PlayTest {};

// A 3-second tone is paused after at least 600 ms have played, and its position must stay put
// while paused. After resuming, the position must climb from that point: a pause at 620 ms must
// reach 820 and then still read under 2120.
TEST_F(PlayControlTest, PauseThenPlayResumesWhereItPaused) {
    queue.add(tone("a.wav", 3.0), "Song", "Singer");
    control->Play();
    ASSERT_EQ(player->GetState(), asPlaying);
    EXPECT_EQ(queue.selected, 0); // nothing was selected: the first entry is, and plays
    EXPECT_EQ(control->infoText(), "Song(Singer)");
    EXPECT_TRUE(control->timerActive());
    // Play returns with the player already playing, but the position only grows as the tone plays,
    // so the test polls rather than reading it once.
    ASSERT_TRUE(waitFor([&] { return control->position() >= 600; }));
    control->Pause();
    EXPECT_EQ(control->statusText(), "暂停");
    const std::int32_t paused = player->GetPosition();
    // Over this 300 ms wait the paused position may drift by 30 ms at most.
    QTest::qWait(300);
    EXPECT_NEAR(player->GetPosition(), paused, 30);
    control->Play();
    EXPECT_EQ(control->statusText(), "正在播放");
    ASSERT_TRUE(waitFor([&] { return control->position() >= paused + 200; }));
    EXPECT_LT(control->position(), paused + 1500) << "restarted instead of resumed";
    // The time label is the control's position in milliseconds formatted by the shared helper, so
    // the two must agree at any moment.
    EXPECT_EQ(control->timeText(),
              QString::fromStdString(getTimeStringFromMillisecond(control->position())));
    control->Stop();
    EXPECT_EQ(control->statusText(), "停止");
    // Stop also ends the timer that refreshes the labels, and tests below use that timer as their
    // sign that playback is over.
    EXPECT_FALSE(control->timerActive());
}

// One end-of-file run: the two play modes, the row to start from, and the row the control should
// move to when the tone ends.
struct EndCase {
    const char* name;
    bool continuous;
    bool repeat;
    int startRow;
    int expectedRow; // -1: nothing follows
};

// There are three 0.4-second tones. Starting at row 2 of 3 with only continuous play leaves
// nothing to follow, so the control stops with orderRow still 2. Turning repeat on for the same
// start wraps it to row 0.
TEST_F(PlayControlTest, EndOfFileFollowsThePlayModes) {
    const EndCase cases[] = {
        {"stop at the end", false, false, 0, -1},
        {"continuous goes on", true, false, 0, 1},
        {"continuous stops after the last", true, false, 2, -1},
        {"repeat wraps to the first", true, true, 2, 0},
    };
    // The same three files serve every case, and their short length keeps each wait under a
    // second.
    for (const std::string name : {"a.wav", "b.wav", "c.wav"})
        queue.add(tone(name, 0.4));
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        control->setContinuous(c.continuous);
        control->setRepeat(c.repeat);
        // Setting the selection before Play chooses the start row, because Play starts from the
        // selected entry.
        queue.selected = c.startRow;
        // A new spy for each case, so a count of 2 means the start plus exactly one move to a
        // following file, and a count of 1 in the stopping cases shows that no further file began.
        QSignalSpy started(control.get(), &play::TPlayControl::playingChanged);
        control->Play();
        ASSERT_EQ(player->GetState(), asPlaying);
        if (c.expectedRow < 0) {
            ASSERT_TRUE(waitFor([&] { return !control->timerActive(); }));
            EXPECT_EQ(control->statusText(), "停止");
            EXPECT_EQ(control->orderRow(), c.startRow);
            EXPECT_EQ(started.count(), 1);
        } else {
            ASSERT_TRUE(waitFor([&] { return started.count() == 2; }));
            EXPECT_EQ(control->orderRow(), c.expectedRow);
            EXPECT_EQ(control->PlayingFile(), queue.rows[c.expectedRow]);
            EXPECT_EQ(player->GetState(), asPlaying);
        }
        // Stopping between cases makes the next Play start its own row instead of resuming the
        // previous case's file.
        control->Stop();
    }
}

// The 5-second tones outlast the test, so only the calls below move the playing row.
TEST_F(PlayControlTest, NextAndPreviousAtTheEndsOfTheList) {
    for (const std::string name : {"a.wav", "b.wav", "c.wav"})
        queue.add(tone(name, 5.0));
    queue.selected = 0;
    control->Play();
    control->Previous(); // first entry, no repeat: what plays goes on
    EXPECT_EQ(control->PlayingFile(), queue.rows[0]);
    EXPECT_EQ(player->GetState(), asPlaying);
    control->setRepeat(true);
    // With repeat on, Previous from row 0 wraps to the last row, 2.
    control->Previous();
    EXPECT_EQ(control->orderRow(), 2);
    EXPECT_EQ(control->PlayingFile(), queue.rows[2]);
    control->setRepeat(false);
    control->Next(); // the last entry, no repeat
    EXPECT_EQ(control->PlayingFile(), queue.rows[2]);
    control->setRepeat(true);
    // With repeat on, Next from the last row, 2, wraps to row 0.
    control->Next();
    EXPECT_EQ(control->PlayingFile(), queue.rows[0]);
    // Selecting another entry changes nothing: Next follows the playing file in the order
    // fixed when it started.
    queue.selected = 2;
    control->Next();
    // Next goes from the playing row 0 to row 1, not from the selected row 2 to row 3.
    EXPECT_EQ(control->PlayingFile(), queue.rows[1]);
    // Next while paused starts the next song rather than resuming.
    control->Pause();
    // From row 1, Previous while paused starts row 0 and leaves the player playing, not paused.
    control->Previous();
    EXPECT_EQ(control->PlayingFile(), queue.rows[0]);
    EXPECT_EQ(player->GetState(), asPlaying);
}

// Each of the four entry points, called on an empty queue, leaves nothing playing, the player
// stopped and no timer running.
TEST_F(PlayControlTest, EmptyListDoesNothing) {
    // Pointers to members let one loop call each action on the same control.
    for (auto action : {&play::TPlayControl::Play, &play::TPlayControl::Next,
                        &play::TPlayControl::Previous, &play::TPlayControl::PlayPause}) {
        (control.get()->*action)();
        EXPECT_FALSE(control->HasPlayingFile());
        EXPECT_EQ(player->GetState(), asStopped);
        EXPECT_FALSE(control->timerActive());
    }
    // A null queue is accepted, and Play on it then does nothing.
    control->setQueue(nullptr);
    control->Play();
    EXPECT_FALSE(control->HasPlayingFile());
}

// With continuous play and repeat both on, four unplayable files must be tried once each before
// the control stops instead of wrapping forever. The 5-second bound and exactly one log line per
// path show that it made a single pass.
TEST_F(PlayControlTest, BrokenFilesAreSkippedInOnePass) {
    // Every kind of file that cannot play: missing, not decodable, a format nobody takes.
    const std::vector<std::string> broken = {
        dir.file("missing.mp3"), dir.write("garbage.mp3", std::string(4000, '\x5a')),
        dir.write("empty.wav", ""), dir.write("notes.txt", "not music")};
    for (const auto& path : broken)
        queue.add(path);
    control->setContinuous(true);
    control->setRepeat(true);
    // Starting at row 1 makes the pass run 1, 2, 3 and then wrap to 0, and every row is still
    // logged only once.
    queue.selected = 1;
    QElapsedTimer clock;
    clock.start();
    control->Play();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(player->GetState(), asStopped);
    EXPECT_FALSE(control->timerActive());
    EXPECT_EQ(control->statusText(), "停止");
    // newLogLines skips the lines that were in the log before SetUp, so exactly four new lines are
    // expected.
    const auto lines = newLogLines();
    ASSERT_EQ(lines.size(), broken.size());
    for (const auto& path : broken) {
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(path + ":") != l.npos; }),
                  1)
            << path;
    }

    // A good file behind the broken ones is reached.
    queue.add(tone("good.wav", 2.0));
    // From row 0 the control skips rows 0 to 3 and reaches the good tone at row 4 within the same
    // Play call.
    queue.selected = 0;
    control->Play();
    EXPECT_EQ(player->GetState(), asPlaying);
    EXPECT_EQ(control->orderRow(), 4);
}

// A file type no decoder accepts is skipped even with continuous play off. A file of an accepted
// type that fails to decode stops the player instead, and c.wav at row 2 is not reached.
TEST_F(PlayControlTest, UnsupportedFilesAreSkippedEvenWithoutContinuousPlay) {
    queue.add(dir.write("notes.txt", "x"));
    queue.add(tone("b.wav", 2.0));
    control->Play();
    EXPECT_EQ(control->orderRow(), 1);
    EXPECT_EQ(player->GetState(), asPlaying);
    // An accepted file that cannot be decoded stays stopped without continuous play.
    queue.rows[1].FullName = QByteArray::fromStdString(dir.write("bad.mp3", std::string(999, 'q')));
    // Row 2 holds a playable tone, so staying at row 1 shows the control did not move on.
    queue.add(tone("c.wav", 2.0));
    queue.selected = 1;
    control->Play();
    EXPECT_EQ(player->GetState(), asStopped);
    EXPECT_EQ(control->orderRow(), 1);
}

// Even with continuous play on, a sink that cannot be created is reported through a single
// outputFailed and is not treated like a broken file, so the control does not step through the
// list.
TEST_F(PlayControlTest, UnusableOutputIsReportedOnceAndLogged) {
    player->SetOutputSink("no_such_sink_element");
    for (const std::string name : {"a.wav", "b.wav"})
        queue.add(tone(name, 1.0));
    control->setContinuous(true);
    QSignalSpy failed(control.get(), &play::TPlayControl::outputFailed);
    control->Play();
    ASSERT_EQ(failed.count(), 1);
    // The first argument of the first emission is the message, and it names the sink.
    EXPECT_TRUE(failed[0][0].toString().contains("no_such_sink_element"));
    EXPECT_EQ(control->orderRow(), 0); // no walk through the list
    EXPECT_EQ(player->GetState(), asStopped);
    const auto lines = newLogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("AudioSink no_such_sink_element:") != l.npos;
    }));
}

// A file deleted while it plays makes the engine stop it. With continuous play the control then
// moves on to row 1 and plays it.
TEST_F(PlayControlTest, FileFailingWhilePlayingMovesOnBoundedInContinuousPlay) {
    const std::string a = tone("a.wav", 3.0);
    queue.add(a);
    queue.add(tone("b.wav", 3.0));
    control->setContinuous(true);
    control->Play();
    ASSERT_TRUE(waitFor([&] { return control->position() > 200; }));
    std::filesystem::remove(a); // the engine stops a file that went away
    ASSERT_TRUE(waitFor([&] { return control->orderRow() == 1; }));
    EXPECT_EQ(player->GetState(), asPlaying);
}

// A 4-second tone is played through the bar's own widgets. The bar shows the control's labels and
// progress, and a drag on the slider seeks only when the button is released.
TEST_F(PlayControlTest, BarShowsValuesAndSeeksOnRelease) {
    queue.add(tone("a.wav", 4.0), "Title", "");
    play::TPlayBar bar(*control);
    bar.resize(700, 40);
    bar.show();
    // Each button must carry an accessible name and accept tab focus.
    for (QToolButton* b : {bar.playButton(), bar.pauseButton(), bar.stopButton(), bar.prevButton(),
                           bar.nextButton(), bar.eqButton()}) {
        EXPECT_FALSE(b->accessibleName().isEmpty());
        EXPECT_NE(b->focusPolicy() & Qt::TabFocus, 0);
    }
    EXPECT_EQ(bar.playButton()->accessibleName(), "播放");
    EXPECT_EQ(bar.eqButton()->accessibleName(), "均衡器");
    QTest::mouseClick(bar.playButton(), Qt::LeftButton);
    EXPECT_EQ(bar.statusLabel()->text(), "正在播放");
    EXPECT_EQ(bar.infoLabel()->text(), "Title");
    play::TProgressSlider* slider = bar.progress();
    // The slider's maximum is the song length in milliseconds, about 4000 for a 4-second tone.
    EXPECT_NEAR(slider->maximum(), 4000, 50);
    ASSERT_TRUE(waitFor([&] { return slider->value() > 100; }));

    // Held: the bar stays where the user put it while the song plays on.
    const QPoint near75(slider->width() * 3 / 4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, near75);
    const int chosen = slider->value();
    EXPECT_GT(chosen, 2000);
    QTest::qWait(300);
    // While the button is held, playback does not move the slider away from the chosen value.
    EXPECT_EQ(slider->value(), chosen);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, near75);
    // The seek happens on release: the player must reach the chosen position within 2 seconds, and
    // be less than a second past it.
    ASSERT_TRUE(waitFor([&] { return player->GetPosition() >= chosen; }, 2000));
    EXPECT_LT(player->GetPosition(), chosen + 1000);

    // Clicking the box sets the control's mode and emits continuousClicked once.
    QSignalSpy clicked(&bar, &play::TPlayBar::continuousClicked);
    bar.continuousBox()->click();
    EXPECT_TRUE(control->continuous());
    ASSERT_EQ(clicked.count(), 1);
    bar.setRepeat(true); // a stored value: shown, not reported
    EXPECT_TRUE(control->repeat());
    EXPECT_TRUE(bar.repeatBox()->isChecked());
}

// A 1.5-second tone played to its end. Counting signals shows whether unchanged text was sent
// again, since the time text passes from the first second to the second only once.
TEST_F(PlayControlTest, LabelsAreWrittenOnlyWhenTheirValueChanges) {
    queue.add(tone("a.wav", 1.5));
    QSignalSpy status(control.get(), &play::TPlayControl::statusChanged);
    QSignalSpy time(control.get(), &play::TPlayControl::timeChanged);
    control->Play();
    ASSERT_TRUE(waitFor([&] { return !control->timerActive(); }));
    // 正在播放, 播放结束, 停止; 00:00 -> 00:01.
    EXPECT_LE(status.count(), 3);
    EXPECT_EQ(time.count(), 1);
}

} // namespace

namespace {

// The tray's play/pause action toggles between playing and paused and flips its own text to match.
// Next and previous move through the two rows.
TEST_F(PlayControlTest, TrayActionsPlayPauseAndSkip) {
    queue.add(tone("a.wav", 4.0));
    queue.add(tone("b.wav", 4.0));
    play::TPlayActions actions(*control);
    EXPECT_EQ(actions.playPause()->text(), "播放");
    actions.playPause()->trigger();
    EXPECT_EQ(player->GetState(), asPlaying);
    EXPECT_EQ(actions.playPause()->text(), "暂停");
    actions.playPause()->trigger();
    EXPECT_EQ(player->GetState(), asPaused);
    actions.next()->trigger();
    EXPECT_EQ(control->PlayingFile(), queue.rows[1]);
    actions.previous()->trigger();
    EXPECT_EQ(control->PlayingFile(), queue.rows[0]);
    EXPECT_EQ(control->infoText(), "a.wav"); // the tray's tooltip text
}

} // namespace

namespace {

// PlaySelected on the paused song resumes it. With another row selected, it starts that row's song
// instead.
TEST_F(PlayControlTest, DoubleClickWhilePausedStartsTheClickedSong) {
    queue.add(tone("a.wav", 4.0));
    queue.add(tone("b.wav", 4.0));
    control->Play();
    ASSERT_TRUE(waitFor([&] { return control->position() > 300; }));
    control->Pause();
    const std::int32_t paused = player->GetPosition();
    control->PlaySelected(); // the paused song itself: resumes
    EXPECT_EQ(player->GetState(), asPlaying);
    // A position no more than 50 ms below the paused one shows that the song resumed rather than
    // restarted.
    EXPECT_GE(player->GetPosition(), paused - 50);
    control->Pause();
    queue.selected = 1;
    control->PlaySelected();
    EXPECT_EQ(control->PlayingFile(), queue.rows[1]);
    EXPECT_EQ(player->GetState(), asPlaying);
}

} // namespace
