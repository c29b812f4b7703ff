/*
 * Checks the player's audio engine and its equalizer from end to end. The equalizer tests write
 * one tone per equalizer centre, play the file through the engine into a WAV file sink, read it
 * back and compare each tone's level in and out. Other tests drive the engine through open, pause,
 * resume, seek, stop and finish, bad files and sinks, setting limits and the extension filter. The
 * cascade is also checked against plain biquads run directly. Fixture tests get the application
 * object and a temp folder, and wait by running the event loop through waitFor.
 */
#include "audio_fixtures.h"
#include "test_files.h"

#include "player/audio_engine.h"
#include "player/eq_element.h"
#include "player/peaking_filter.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

using namespace velmora::player;
using velmora::test::TempDir;

namespace {

// Length of each tone; measuredGainDb assumes files written with this default.
constexpr double kToneSeconds = 0.5;
// Leaves headroom for the largest boost: 0.1 at +15 dB is about 0.56, still below full scale.
constexpr double kToneAmplitude = 0.1;

class AudioEngineTest : public ::testing::Test {
  protected:
    void SetUp() override { velmora::test::ensureApp(); }

    // Tone k sits on band k's centre, so with ten centres and the default 0.5 s the file runs 5 s.
    std::string tones(const std::string& name, double seconds = kToneSeconds) {
        const std::string path = dir.file(name);
        std::vector<double> freqs(kEqCentres.begin(), kEqCentres.end());
        velmora::test::writeToneWav(path, freqs, seconds, kToneAmplitude);
        return path;
    }

    // False if the engine has not reached asFinished within waitFor's default 10 s.
    bool playToEnd(TAudioEngine& engine, const std::string& path) {
        engine.Open(QString::fromStdString(path));
        return velmora::test::waitFor([&] { return engine.GetState() == asFinished; });
    }

    TempDir dir;
};

// Measured gain in dB of tone `band` of a tone file written by `tones`.
double measuredGainDb(const velmora::test::WavData& in, const velmora::test::WavData& out,
                      int band) {
    // n frames per tone; the window drops the first fifth and last tenth of the tone, keeping out
    // the edges where tones change. At 44100 Hz n is 22050, so band 3 is measured over frames
    // 70560 to 85995.
    const auto n = static_cast<std::size_t>(kToneSeconds * in.rate);
    const std::size_t from = static_cast<std::size_t>(band) * n + n / 5;
    const std::size_t to = static_cast<std::size_t>(band + 1) * n - n / 10;
    return 20.0 * std::log10(velmora::test::rms(out, from, to) / velmora::test::rms(in, from, to));
}

// One equalizer run: gains per band, volume in percent, and which bands are measured.
struct EqCase {
    const char* name;
    EqGainArray gains;
    int volume;
    std::array<bool, kEqBands> checked;
};

TEST_F(AudioEngineTest, EqualizerGainsMeasuredAtEveryCentreThroughThePipeline) {
    // Set bands lie at least an octave apart, so each centre sees its own band's setting;
    // together the three groups cover all ten bands, with the full +15 / -15 range.
    const std::array<bool, kEqBands> all{true, true, true, true, true,
                                         true, true, true, true, true};
    const EqCase cases[] = {
        {"group 0", {15, 0, 0, -15, 0, 0, 7, 0, 0, 15}, 100, {1, 0, 0, 1, 0, 0, 1, 0, 0, 1}},
        {"group 1", {0, -15, 0, 0, 15, 0, 0, -7, 0, 0}, 100, {0, 1, 0, 0, 1, 0, 0, 1, 0, 0}},
        {"group 2", {0, 0, 7, 0, 0, -15, 0, 0, 15, 0}, 100, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0}},
        {"flat at half volume", {}, 50, all},
    };
    const std::string input = tones("tones.wav");
    const auto in = velmora::test::readWav(input);
    ASSERT_TRUE(in);
    for (const EqCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string output = dir.file(std::string("out ") + c.name + ".wav");
        TAudioEngine engine;
        // The sink is a pipeline description; the location is quoted because the case names
        // contain spaces.
        engine.SetOutputSink(
            QString::fromStdString("wavenc ! filesink location=\"" + output + "\""));
        // Set while nothing plays: the next file must get them.
        engine.SetEqualizer(c.gains);
        engine.SetGlobalVolumes(c.volume);
        ASSERT_TRUE(playToEnd(engine, input)) << engine.LastError().toStdString();
        engine.Stop();
        const auto out = velmora::test::readWav(output);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->rate, in->rate);
        // Output may run longer than the input but not shorter.
        ASSERT_GE(out->frames(), in->frames());
        // Volume in dB, added to every band's expected gain: 50 % gives about -6.02 dB.
        const double volumeDb = 20.0 * std::log10(c.volume / 100.0);
        for (int band = 0; band < kEqBands; ++band) {
            // Unset bands are not measured, since set neighbours can reach into them.
            if (!c.checked[band]) continue;
            EXPECT_NEAR(measuredGainDb(*in, *out, band), c.gains[band] + volumeDb, 1.0)
                << "band " << band << " at " << kEqCentres[band] << " Hz";
        }
    }
}

TEST_F(AudioEngineTest, ResetEqualizerPlaysTheNextFileFlat) {
    // Ten 0.3 s tones, a 3 s file.
    const std::string input = tones("tones.wav", 0.3);
    const std::string output = dir.file("out.wav");
    TAudioEngine engine;
    engine.SetOutputSink(QString::fromStdString("wavenc ! filesink location=" + output));
    // Full boost everywhere, then reset, so any gain left over from the first call would show in
    // the output.
    engine.SetEqualizer({15, 15, 15, 15, 15, 15, 15, 15, 15, 15});
    engine.ResetEqualizer();
    EXPECT_EQ(engine.EqGains(), EqGainArray{});
    ASSERT_TRUE(playToEnd(engine, input));
    engine.Stop();
    const auto in = velmora::test::readWav(input);
    const auto out = velmora::test::readWav(output);
    ASSERT_TRUE(in && out);
    // Compares the RMS of the whole file past the first tone's onset; 10 * n covers all ten tones.
    const auto n = static_cast<std::size_t>(0.3 * in->rate);
    EXPECT_NEAR(velmora::test::rms(*out, n / 5, 10 * n), velmora::test::rms(*in, n / 5, 10 * n),
                1e-3);
}

// Whichever path the processor allows (wide vectors or not), the cascade gives what ten plain
// sections in series give, only later by its stated latency, across any split into calls.
TEST(PeakingFilterTest, CascadeMatchesPlainSectionsInSeries) {
    // Alternating boosts and cuts, so a band applied with the wrong sign or to the wrong section
    // shows up.
    const std::array<double, kEqBands> gains = {15, -15, 7, -7, 3, -3, 12, -12, 6, -6};
    const std::size_t frames = 6000;
    // Interleaved stereo, two floats per frame.
    std::vector<float> signal(2 * frames);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i * i % 100003)) * 0.5);
    std::vector<std::vector<double>> reference(2, std::vector<double>(frames));
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t f = 0; f < frames; ++f)
            reference[c][f] = signal[2 * f + c];
        for (int band = 0; band < kEqBands; ++band) {
            // Each band is applied to the whole channel in turn, giving the ten sections in
            // series.
            const Biquad q = designPeaking(44100, kEqCentres[band], 0.25, gains[band]);
            double z1 = 0, z2 = 0;
            for (double& v : reference[c]) {
                const double x = v;
                // Transposed direct form II: output from the input and the first state, then both
                // states updated with that output.
                v = q.b0 * x + z1;
                z1 = q.b1 * x - q.a1 * v + z2;
                z2 = q.b2 * x - q.a2 * v;
            }
        }
    }
    EqCascade eq;
    eq.configure(44100, 2, gains);
    std::vector<float> out = signal;
    // The sizes add up to 6000 frames; the one- and two-frame calls make the filter state carry
    // across call boundaries.
    const std::size_t splits[] = {1000, 1, 2, 1997, 3000};
    std::size_t at = 0;
    for (std::size_t n : splits) {
        // Works in place, starting at frame `at`, two samples per frame.
        eq.process(out.data() + 2 * at, n);
        at += n;
    }
    ASSERT_EQ(at, frames);
    // Output frame f + lag must equal reference frame f; the last lag reference frames go
    // unchecked. The 1e-4 tolerance allows for float against double.
    const std::size_t lag = eq.latencyFrames();
    for (std::size_t f = 0; f + lag < frames; ++f) {
        for (std::size_t c = 0; c < 2; ++c)
            ASSERT_NEAR(out[2 * (f + lag) + c], reference[c][f], 1e-4) << "frame " << f;
    }
}

TEST(PeakingFilterTest, GainOutOfRangeIsClampedAndBandsNearNyquistAreLeftOut) {
    velmora::test::ensureApp();
    TAudioEngine engine;
    // Gains beyond the range are clamped to ±15, not rejected.
    engine.SetEqualizer({40, -40, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(engine.EqGains()[0], 15);
    EXPECT_EQ(engine.EqGains()[1], -15);
    // At 22050 Hz the 10k..14k bands sit at or above 0.9 of Nyquist and cannot be shaped.
    EqCascade low;
    // Only the dropped bands are set, so leaving them out must leave the cascade flat.
    low.configure(22050, 2, {0, 0, 0, 0, 0, 0, 0, 6, 6, 6});
    EXPECT_TRUE(low.isFlat());
    // At 44100 Hz the 14 kHz band is kept and its designed response at the centre is exactly the
    // gain asked for.
    const Biquad q = designPeaking(44100, 14000, 0.25, 15);
    EXPECT_NEAR(biquadGainDb(q, 44100, 14000), 15.0, 1e-9);
}

TEST_F(AudioEngineTest, ElementPropertiesSetBandsAndBalanceByName) {
    // The way a decoder plug-in reaches the equalizer: by element and property names.
    ensureGStreamer();
    const std::string input = tones("tones.wav", 0.3);
    const std::string output = dir.file("out.wav");
    // Runs the velmoraeq element alone in a plain pipeline, setting band 4 and the balance through
    // its properties.
    ASSERT_TRUE(
        velmora::test::runGstPipeline("filesrc location=" + input +
                                      " ! wavparse ! audioconvert ! velmoraeq band4=15 pan=-60 ! "
                                      "wavenc ! filesink location=" +
                                      output));
    const auto in = velmora::test::readWav(input);
    const auto out = velmora::test::readWav(output);
    ASSERT_TRUE(in && out);
    const auto n = static_cast<std::size_t>(0.3 * in->rate);
    // The same tone window as measuredGainDb, but for one channel.
    const auto gain = [&](int band, int channel) {
        const std::size_t from = static_cast<std::size_t>(band) * n + n / 5,
                          to = (band + 1) * n - n / 10;
        return 20 * std::log10(velmora::test::rms(*out, from, to, channel) /
                               velmora::test::rms(*in, from, to, channel));
    };
    EXPECT_NEAR(gain(4, 0), 15.0, 1.0);                        // 1 kHz, left untouched by the pan
    // pan=-60 leaves the right channel at 40 %, about -7.96 dB, so the boosted tone there reads
    // about +7 dB.
    EXPECT_NEAR(gain(4, 1), 15.0 + 20 * std::log10(0.4), 1.0); // right at 40 %
    // Band 0 is untouched, so it gets a tighter tolerance.
    EXPECT_NEAR(gain(0, 0), 0.0, 0.2);                         // 80 Hz flat
}

TEST_F(AudioEngineTest, PlaysToTheEndThenReadsFinishedWithPositionZero) {
    const std::string input = tones("a.wav", 0.1); // 1 s
    TAudioEngine engine;
    // sync=false lets playback run faster than real time.
    engine.SetOutputSink("fakesink sync=false");
    EXPECT_EQ(engine.GetState(), asStopped);
    engine.Open(QString::fromStdString(input));
    EXPECT_EQ(engine.GetState(), asPlaying);
    EXPECT_NEAR(engine.GetLength(), 1000, 5);
    ASSERT_TRUE(velmora::test::waitFor([&] { return engine.GetState() == asFinished; }));
    // Position reads zero once playback has finished.
    EXPECT_EQ(engine.GetPosition(), 0);
    EXPECT_EQ(engine.GetFileName(), QString::fromStdString(input));
    EXPECT_TRUE(engine.LastError().isEmpty());
}

TEST_F(AudioEngineTest, FilesThatCannotBeDecodedLeaveTheStateAndReadZero) {
    // 4096 copies of one byte under an .mp3 name, which the decoder cannot make sense of.
    const std::string garbage = dir.write("noise.mp3", std::string(4096, '\x5a'));
    const std::string input = tones("a.wav", 0.1);
    TAudioEngine engine;
    engine.SetOutputSink("fakesink sync=false");
    // Undecodable content, a file that does not exist, and a folder.
    for (const std::string& bad : {garbage, dir.file("missing.wav"), dir.path().string()}) {
        SCOPED_TRACE(bad);
        engine.Open(QString::fromStdString(bad));
        EXPECT_EQ(engine.GetState(), asStopped);
        EXPECT_EQ(engine.GetLength(), 0);
        EXPECT_EQ(engine.GetPosition(), 0);
        EXPECT_FALSE(engine.LastError().isEmpty());
    }
    // The engine stays usable afterwards.
    EXPECT_TRUE(playToEnd(engine, input));
}

TEST_F(AudioEngineTest, UnusableOutputSinkIsAnErrorNotACrash) {
    TAudioEngine engine;
    // No element has this name, so building the sink fails; the error text must name the output
    // sink.
    engine.SetOutputSink("nosuchelement_xyz");
    engine.Open(QString::fromStdString(tones("a.wav", 0.1)));
    EXPECT_EQ(engine.GetState(), asStopped);
    EXPECT_TRUE(engine.LastError().contains("output sink"));
}

TEST_F(AudioEngineTest, PauseResumeSeekAndStop) {
    const std::string input = tones("a.wav", 0.5); // 5 s, played in real time
    TAudioEngine engine;
    // sync=true makes position move in real time, so waits map onto playback time.
    engine.SetOutputSink("fakesink sync=true");
    // With nothing open, Pause returns 0 and the state still changes.
    EXPECT_EQ(engine.Pause(), 0); // nothing open: the state still follows
    EXPECT_EQ(engine.GetState(), asPaused);
    engine.Stop();

    engine.Open(QString::fromStdString(input));
    ASSERT_EQ(engine.GetState(), asPlaying);
    engine.Pause();
    EXPECT_EQ(engine.GetState(), asPaused);
    // Seeking while paused must land within 50 ms of the target.
    engine.SetPosition(3000);
    EXPECT_TRUE(
        velmora::test::waitFor([&] { return std::abs(engine.GetPosition() - 3000) <= 50; }, 3000));
    const std::int32_t paused = engine.GetPosition();
    // Running the event loop for 200 ms must leave the paused position unchanged.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(engine.GetPosition(), paused);
    engine.Resume();
    EXPECT_EQ(engine.GetState(), asPlaying);
    EXPECT_TRUE(velmora::test::waitFor([&] { return engine.GetPosition() > paused + 100; }, 3000));
    engine.SetPosition(1000); // backwards while playing, and on from there in real time
    // Polls until the position is within 80 of 1100, about 100 ms of real-time play after the
    // seek.
    EXPECT_TRUE(
        velmora::test::waitFor([&] { return std::abs(engine.GetPosition() - 1100) <= 80; }, 3000));
    engine.Stop();
    EXPECT_EQ(engine.GetState(), asStopped);
    EXPECT_EQ(engine.GetPosition(), 0);
}

TEST_F(AudioEngineTest, FileDeletedWhilePlayingStops) {
    const std::string input = tones("a.wav", 0.5);
    TAudioEngine engine;
    engine.SetOutputSink("fakesink sync=true");
    engine.Open(QString::fromStdString(input));
    ASSERT_EQ(engine.GetState(), asPlaying);
    // Removing the file during playback must bring the engine to asStopped within 3 s.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(input)));
    EXPECT_TRUE(velmora::test::waitFor([&] { return engine.GetState() == asStopped; }, 3000));
}

TEST_F(AudioEngineTest, ResumeWithNothingOpenEndsAsFinished) {
    TAudioEngine engine;
    // Resume sets playing even with no file, and with nothing to play it then finishes.
    engine.Resume();
    EXPECT_EQ(engine.GetState(), asPlaying);
    EXPECT_TRUE(velmora::test::waitFor([&] { return engine.GetState() == asFinished; }, 3000));
}

TEST_F(AudioEngineTest, SettingsAndQueriesWithoutAFile) {
    TAudioEngine engine;
    // The buffer length is held between 150 and 2000.
    engine.SetBufferLength(100);
    EXPECT_EQ(engine.BufferLength(), 150);
    engine.SetBufferLength(5000);
    EXPECT_EQ(engine.BufferLength(), 2000);
    // Volume is capped at 100.
    engine.SetGlobalVolumes(130);
    EXPECT_EQ(engine.GetGlobalVolume(), 100);
    EXPECT_EQ(engine.OutputSink(), "autoaudiosink");

    // Filled with ones so the counts prove that the engine wrote zeros over the whole block.
    std::vector<char> wave(kWaveBlockBytes, 1), spectrum(kSpectrumBlockBytes, 1);
    engine.GetWaveData(wave.data());
    engine.GetFFTData(spectrum.data());
    EXPECT_EQ(std::count(wave.begin(), wave.end(), 0), kWaveBlockBytes);
    EXPECT_EQ(std::count(spectrum.begin(), spectrum.end(), 0), kSpectrumBlockBytes);

    // A 2 s tone file; non-audio content and a missing file both give -1.
    EXPECT_NEAR(engine.GetFileLength(QString::fromStdString(tones("a.wav", 0.2))), 2000, 5);
    EXPECT_EQ(engine.GetFileLength(QString::fromStdString(dir.write("x.mp3", "not audio"))), -1);
    EXPECT_EQ(engine.GetFileLength(QString::fromStdString(dir.file("missing.mp3"))), -1);
}

TEST(EngineExtensionsTest, OnlyTheEngineListIsAccepted) {
    // Extensions match without regard to case and only on the last name component; a folder called
    // .mp3 or a trailing .txt does not count.
    const std::pair<const char*, bool> cases[] = {
        {"/m/a.mp3", true},   {"/m/A.MP3", true}, {"b.Ogg", true},  {"c.wav", true},
        {"d.xm", true},       {"e.it", true},     {"f.mo3", true},  {"g.flac", false},
        {"h.wma", false},     {"i.ape", false},   {"noext", false}, {"/m/dir.mp3/file", false},
        {"j.mp3.txt", false}, {"k.mp4", false},
    };
    for (const auto& [name, accepted] : cases)
        EXPECT_EQ(TAudioEngine::engineAccepts(name), accepted) << name;
}

} // namespace
