/*
 * Drives the equalizer dialog against a player engine whose output goes to a fake sink, and checks
 * that stored settings, band sliders, gain buttons, presets and the mixer box reach the engine's
 * gains and volume. Slider positions and engine gains have opposite signs: a band slider at -11
 * gives a gain of 11. Closing by the button, by close() and by Escape each emit closed with the
 * same settings. One test renders a tone file to WAV through the real pipeline and measures the
 * stored gain on it.
 */
#include "play_fixtures.h"

#include "app/play/equalizer_dialog.h"

#include "player/peaking_filter.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <cmath>

using namespace velmora;
using namespace velmora::test;

namespace {

class EqualizerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureWidgetApp();
        // Output goes to a fake sink, so no sound device is needed.
        engine.SetOutputSink(kFakeSink);
    }
    // Reads each band slider, band 0 first, for comparison with the preset tables.
    std::array<int, play::kBandCount> positions(const play::TEqualizerDialog& d) const {
        std::array<int, play::kBandCount> p{};
        for (int i = 0; i < play::kBandCount; ++i)
            p[static_cast<std::size_t>(i)] = d.bandSlider(i)->value();
        return p;
    }
    // Finds a preset action by object name in the preset button's menu, and returns null when it
    // is missing.
    QAction* preset(play::TEqualizerDialog& d, const char* name) {
        return d.presetButton()->menu()->findChild<QAction*>(name);
    }

    player::TAudioEngine engine;
};

TEST_F(EqualizerTest, StoredValuesReachThePlayerWithoutShowing) {
    play::TEqualizerDialog dialog(engine);
    play::EqualizerSettings s;
    s.Apply = true;
    s.Volume = 27;
    s.Eq = {-11, -8, -3, 2, 2, 4, 4, 3, -3, -7};
    dialog.setSettings(s);
    EXPECT_FALSE(dialog.isVisible());
    // Gains are the negated slider values, so -11 becomes 11 and 2 becomes -2.
    EXPECT_EQ(engine.EqGains(), (player::EqGainArray{11, 8, 3, -2, -2, -4, -4, -3, 3, 7}));
    EXPECT_EQ(engine.GetGlobalVolume(), 27);
    EXPECT_EQ(dialog.settings(), s);
    s.Apply = false; // mixer off: flat
    dialog.setSettings(s);
    EXPECT_EQ(engine.EqGains(), player::EqGainArray{});
    EXPECT_EQ(dialog.settings(), s);
}

TEST_F(EqualizerTest, ControlsCaptionsAndNames) {
    play::TEqualizerDialog dialog(engine);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "均衡器");
    EXPECT_GE(dialog.width(), 500);
    QStringList captions;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        captions << l->text();
    // The captions are the band frequencies plus the volume label, and each must appear on some
    // QLabel.
    for (const char* c : {"音量", "80", "170", "310", "600", "1K", "3K", "6K", "12K", "14K", "16K"})
        EXPECT_TRUE(captions.contains(c)) << c;
    EXPECT_EQ(dialog.gainButton(0)->text(), "+20 db");
    EXPECT_EQ(dialog.gainButton(1)->text(), "0 db");
    EXPECT_EQ(dialog.gainButton(2)->text(), "-20 db");
    EXPECT_EQ(dialog.applyBox()->text(), "启用混音器");
    EXPECT_EQ(dialog.presetButton()->text(), "预设");
    EXPECT_EQ(dialog.closeButton()->text(), "关闭");
    EXPECT_EQ(dialog.volumeSlider()->accessibleName(), "音量");
    for (int i = 0; i < play::kBandCount; ++i) {
        QSlider* s = dialog.bandSlider(i);
        EXPECT_EQ(s->minimum(), -15);
        EXPECT_EQ(s->maximum(), 15);
        EXPECT_FALSE(s->accessibleName().isEmpty());
        EXPECT_NE(s->focusPolicy() & Qt::TabFocus, 0);
    }
    ASSERT_NE(preset(dialog, "Preset_Default"), nullptr);
    EXPECT_TRUE(preset(dialog, "Preset_Default")->isChecked());
}

TEST_F(EqualizerTest, SlidersButtonsAndPresetsDriveTheGains) {
    play::TEqualizerDialog dialog(engine);
    dialog.setSettings({true, 50, {}});
    dialog.show();
    dialog.bandSlider(0)->setValue(-11); // a slider move is heard at once
    EXPECT_EQ(engine.EqGains()[0], 11);
    dialog.gainButton(2)->click(); // "-20 db"
    // The "-20 db" button sets every band's gain to -15, the end of the ±15 slider range. "+20 db"
    // sets them all to 15, and the middle button flattens them.
    EXPECT_EQ(engine.EqGains(),
              (player::EqGainArray{-15, -15, -15, -15, -15, -15, -15, -15, -15, -15}));
    dialog.gainButton(0)->click(); // "+20 db"
    EXPECT_EQ(engine.EqGains(), (player::EqGainArray{15, 15, 15, 15, 15, 15, 15, 15, 15, 15}));
    dialog.gainButton(1)->click();
    EXPECT_EQ(engine.EqGains(), player::EqGainArray{});

    QSignalSpy volumeMoves(dialog.volumeSlider(), &QSlider::valueChanged);
    preset(dialog, "Preset_Dance")->trigger();
    EXPECT_EQ(positions(dialog), play::kPresetDance);
    EXPECT_EQ(engine.EqGains(), (player::EqGainArray{11, 8, 3, 0, -2, -4, -4, -1, 3, 7}));
    // The spy on band 0 starts after the first preset, so applying the same preset again must not
    // move any slider.
    QSignalSpy bandMoves(dialog.bandSlider(0), &QSlider::valueChanged);
    preset(dialog, "Preset_Dance")->trigger(); // twice: nothing changes
    EXPECT_EQ(bandMoves.count(), 0);

    dialog.applyBox()->click(); // off: flat at once
    EXPECT_EQ(engine.EqGains(), player::EqGainArray{});
    dialog.applyBox()->click(); // on again: the slider gains
    EXPECT_EQ(engine.EqGains()[0], 11);

    dialog.volumeSlider()->setValue(80);
    EXPECT_EQ(engine.GetGlobalVolume(), 80);
    // Only the setValue to 80 moved the volume slider; the presets and the mixer box did not.
    EXPECT_EQ(volumeMoves.count(), 1);
}

TEST_F(EqualizerTest, CloseAndCloseRequestReportTheSameValues) {
    play::TEqualizerDialog dialog(engine);
    dialog.setSettings({true, 40, {1, 2, 3, 4, 5, -5, -4, -3, -2, -1}});
    QSignalSpy closed(&dialog, &play::TEqualizerDialog::closed);
    dialog.show();
    dialog.closeButton()->click();
    dialog.show();
    dialog.close();
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // The close button, close() and Escape each emit closed once.
    ASSERT_EQ(closed.count(), 3);
    const auto first = closed[0][0].value<play::EqualizerSettings>();
    EXPECT_EQ(first, dialog.settings());
    EXPECT_EQ(first.Volume, 40);
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(closed[i][0].value<play::EqualizerSettings>(), first);
}

TEST_F(EqualizerTest, ShowingTakesTheVolumeThePlayerHas) {
    play::TEqualizerDialog dialog(engine);
    dialog.setSettings({false, 30, {}});
    // The engine's volume differs from the stored 30, and showing must take 64 from the engine.
    engine.SetGlobalVolumes(64);
    dialog.show();
    EXPECT_EQ(dialog.volumeSlider()->value(), 64);
}

// The stored settings put on the dialog at start-up shape the first song: measured on a tone
// rendered through the real pipeline.
TEST_F(EqualizerTest, StoredGainIsMeasuredOnTheFirstSong) {
    TempDir dir;
    const std::string input = dir.file("tones.wav");
    // Two tones of 0.5 s each, 80 Hz then 1 kHz, as the measurement windows below assume.
    writeToneWav(input, {80.0, 1000.0}, 0.5);
    const std::string output = dir.file("out.wav");
    player::TAudioEngine renderer;
    // The engine writes its output to a WAV file instead of a device.
    renderer.SetOutputSink(QString::fromStdString("wavenc ! filesink location=\"" + output + "\""));
    play::TEqualizerDialog dialog(renderer);
    // A band 0 slider at -11 is a gain of 11 dB, which should lift the 80 Hz tone by about that
    // much.
    dialog.setSettings({true, 100, {-11, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
    renderer.Open(QString::fromStdString(input));
    ASSERT_TRUE(waitFor([&] { return renderer.GetState() == player::asFinished; }));
    renderer.Stop();
    const auto in = readWav(input);
    const auto out = readWav(output);
    ASSERT_TRUE(in && out);
    // n is the number of samples in one tone. At 48000 Hz it is 24000, so the windows run from
    // 4800 to 21600 and from 28800 to 45600, leaving out each tone's start and its last tenth.
    const auto n = static_cast<std::size_t>(0.5 * in->rate);
    auto gainDb = [&](std::size_t from, std::size_t to) {
        // Gain in dB is taken from the RMS ratio of output to input over the same samples.
        return 20.0 * std::log10(rms(*out, from, to) / rms(*in, from, to));
    };
    EXPECT_NEAR(gainDb(n / 5, n - n / 10), 11.0, 1.0);        // 80 Hz
    EXPECT_NEAR(gainDb(n + n / 5, 2 * n - n / 10), 0.0, 1.0); // 1 kHz untouched
}

} // namespace
