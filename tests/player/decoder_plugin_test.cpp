/*
 * Exercises TInPluginDriver and TAudioObject against decoder libraries copied into a temporary
 * folder, and against the real decoder folder from the build tree. DecoderDriverTest copies a
 * library under a chosen file name, and folders() hands that folder to the driver or player as its
 * only search path. The fake-library tests check which file names load and which accepting plug-in
 * is selected. They also check that calls into missing entry points read as 0, and how Open
 * switches between a decoder and the engine. The GStreamer tests decode real files and measure
 * their length, equalizer gain, spectrum peak and wave level.
 */
#include "audio_fixtures.h"
#include "test_files.h"

#include "player/audio_object.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <filesystem>

using namespace velmora::player;
using velmora::test::TempDir;

namespace {

const QString kFakePartial = QStringLiteral(FAKE_DECODER_DIR "/fake_decoder_partial.so");
const QString kFakeFull = QStringLiteral(FAKE_DECODER_DIR "/fake_decoder_full.so");
const QString kRealDecoders = QStringLiteral(VELMORA_BINARY_DIR "/decode");

class DecoderDriverTest : public ::testing::Test {
  protected:
    void SetUp() override { velmora::test::ensureApp(); }
    // A fatal ASSERT inside a void helper returns only from the helper, so the calling test keeps
    // running after a failed copy; the file name is streamed into the failure message.
    void copy(const QString& from, const std::string& name) {
        ASSERT_TRUE(QFile::copy(from, QString::fromStdString(dir.file(name)))) << name;
    }
    QStringList folders() const { return {QString::fromStdString(dir.path().string())}; }
    TempDir dir;
};

// Only the _IN-prefixed .so files that are real libraries load (_INa and _INb). The others are
// refused for the prefix, the .bak suffix, bad contents or being a directory.
TEST_F(DecoderDriverTest, LoadsOnlyUsableIN_LibrariesAndTheLastAcceptingOneWins) {
    copy(kFakePartial, "_INa.so");
    copy(kFakeFull, "_INb.so");
    copy(kFakeFull, "in_ape.so");   // no leading underscore
    copy(kFakeFull, "_INc.so.bak"); // not a library name
    dir.write("_INbroken.so", "not a shared library");
    std::filesystem::create_directory(dir.path() / "_INdir.so");
    TInPluginDriver driver(folders());
    // The two usable libraries load in name order, so index 0 is the partial one (_INa) and index
    // 1 is the full one (_INb).
    ASSERT_EQ(driver.Count(), 2);
    EXPECT_TRUE(driver.Plugin(0).Path().endsWith("/_INa.so"));
    EXPECT_TRUE(driver.Plugin(1).Path().endsWith("/_INb.so"));
    EXPECT_EQ(driver.Current(), -1);
    EXPECT_EQ(driver.GetState(), 0); // nothing selected: queries answer 0

    // Both fakes accept .ape, and the selection lands on index 1, the last one asked that
    // accepted.
    EXPECT_TRUE(driver.FindPlugin("/music/song.ape"));
    EXPECT_EQ(driver.Current(), 1);
    // A file no plug-in takes clears the earlier selection back to -1 instead of keeping it.
    EXPECT_FALSE(driver.FindPlugin("/music/song.flac"));
    EXPECT_EQ(driver.Current(), -1);
    // The filters come out from the last plug-in to the first: Full (index 1) comes before Partial
    // (index 0), and each pair ends with '|'.
    EXPECT_EQ(driver.CollectFilters(), "Full|*.ape|Partial|*.ape|");
}

// The lower-case "_in" prefix loads too. The QLibrary opened on the same path reaches the already
// loaded library, so its counter shows how many times the driver called Init.
TEST_F(DecoderDriverTest, LowerCaseInPrefixLoadsAndInitRunsOnce) {
    copy(kFakeFull, "_in_ape.so");
    TInPluginDriver driver(folders());
    ASSERT_EQ(driver.Count(), 1);
    QLibrary lib(driver.Plugin(0).Path());
    auto initCalls = reinterpret_cast<int (*)()>(lib.resolve("FakeInitCalls"));
    ASSERT_TRUE(initCalls);
    EXPECT_EQ(initCalls(), 1);
}

// Opening through a library that lacks the playing entry points still fires OnOpen and routes to
// the decoder. Every later query then answers 0 or empty.
TEST_F(DecoderDriverTest, MissingEntryPointsAreFailedCalls) {
    copy(kFakePartial, "_INpartial.so");
    TAudioObject player(folders());
    const QString song = QString::fromStdString(dir.write("song.ape", "x"));
    ASSERT_TRUE(player.IsSupported(song));
    int opened = 0;
    player.OnOpen = [&](TAudioObject* sender, const QString& name) {
        EXPECT_EQ(sender, &player);
        EXPECT_EQ(name, song);
        ++opened;
    };
    player.Open(song); // the library has no "Play"
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(player.UsingDecoder());
    EXPECT_EQ(player.GetState(), 0);
    EXPECT_EQ(player.GetLength(), 0);
    EXPECT_EQ(player.Pause(), 0);
    EXPECT_EQ(player.GetFileName(), QString());
    // The buffer is filled with 1s first, so counting kWaveBlockBytes zeros proves GetWaveData
    // cleared the whole block.
    std::vector<char> wave(kWaveBlockBytes, 1);
    player.GetWaveData(wave.data());
    EXPECT_EQ(std::count(wave.begin(), wave.end(), 0), kWaveBlockBytes);
}

// With the full fake, the length of 1234 and the position of 500 are the fake's own GetSongLen and
// GetSongPos answers passed through.
TEST_F(DecoderDriverTest, PlayerRoutesToTheSelectedPluginAndBack) {
    copy(kFakeFull, "_INfull.so");
    TAudioObject player(folders());
    // GStreamer's fakesink discards the audio, and sync=false lets it run without real-time
    // pacing.
    player.SetOutputSink("fakesink sync=false");
    const QString ape = QString::fromStdString(dir.write("song.ape", "x"));
    player.Open(ape);
    EXPECT_TRUE(player.UsingDecoder());
    EXPECT_EQ(player.GetState(), asPlaying);
    EXPECT_EQ(player.GetLength(), 1234);
    EXPECT_EQ(player.GetPosition(), 500);
    EXPECT_EQ(player.GetFileName(), ape);
    player.Pause();
    EXPECT_EQ(player.GetState(), asPaused);
    player.Resume();
    EXPECT_EQ(player.GetState(), asPlaying);

    // A file neither side takes opens nothing and fires nothing.
    bool fired = false;
    player.OnOpen = [&](TAudioObject*, const QString&) { fired = true; };
    player.Open(QString::fromStdString(dir.write("notes.txt", "x")));
    EXPECT_FALSE(fired);

    // An engine format goes back to the engine; the plug-in was stopped first.
    const std::string wav = dir.file("a.wav");
    // A 0.2 s 440 Hz WAV is an engine format. Opening it fires OnOpen, leaves decoder mode, and
    // plays to asFinished on the engine.
    velmora::test::writeToneWav(wav, {440}, 0.2);
    player.Open(QString::fromStdString(wav));
    EXPECT_TRUE(fired);
    EXPECT_FALSE(player.UsingDecoder());
    EXPECT_TRUE(velmora::test::waitFor([&] { return player.GetState() == asFinished; }));
    const QString filter = player.GetFilter();
    // The player's filter joins the engine filter, the plug-in's "Full|*.ape" and the playlist
    // entry. The trailing '|' from CollectFilters must not leave an empty "||" segment.
    EXPECT_EQ(filter, TAudioEngine::engineFilter() + "|Full|*.ape|Playlist (pls/m3u)|*.pls;*.m3u");
    EXPECT_FALSE(filter.contains("||"));
}

TEST_F(DecoderDriverTest, MissingOrEmptyFolderGivesNoPlugins) {
    // A folder that does not exist and an empty path both yield zero plug-ins without failing.
    TInPluginDriver none({QString::fromStdString(dir.file("missing")), QString()});
    EXPECT_EQ(none.Count(), 0);
    TAudioObject player(folders());
    // The fixture folder is empty here, so .ape is refused while .mp3 and an upper-case HTTP
    // stream URL are still taken by the engine.
    EXPECT_FALSE(player.IsSupported("/music/song.ape"));
    EXPECT_TRUE(player.IsSupported("/music/song.mp3"));
    EXPECT_TRUE(player.IsSupported("HTTP://example.invalid/live")); // streams go to the engine
}

// Libraries load when a file first needs one, and the data folder's only when the user allows.
TEST_F(DecoderDriverTest, DecodersLoadLazilyAndTheDataFoldersOnlyWhenTurnedOn) {
    copy(kFakeFull, "_INlazy.so");
    // The lambda looks for the library's path in /proc/self/maps, which lists every file mapped
    // into this process.
    auto loaded = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/_INlazy.so");
    };
    {
        TAudioObject player(folders());
        EXPECT_FALSE(loaded()); // a player that only plays MP3 never loads a decoder
        // IsSupported on an .ape file is what first maps the decoder into the process.
        EXPECT_TRUE(player.IsSupported("/music/song.ape"));
        EXPECT_TRUE(loaded());
    }

    const QString data = QString::fromStdString(dir.path().string());
    const QString ini = data + "/Larvessa.ini";
    // userDecodersEnabled is true only when the file's [Option] section has UserDecoders=1,
    // whatever other keys sit beside it. A missing file or a value of 0 gives false.
    EXPECT_FALSE(TAudioObject::userDecodersEnabled(ini)); // no options file
    dir.write("Larvessa.ini", "[Option]\nUserDecoders=0\n");
    EXPECT_FALSE(TAudioObject::userDecodersEnabled(ini));
    dir.write("Larvessa.ini", "[Option]\nSkin=x\nUserDecoders=1\n");
    EXPECT_TRUE(TAudioObject::userDecodersEnabled(ini));
}

// The real GStreamer decoder plug-in, from the build tree's decoder folder.
class GstDecoderTest : public ::testing::Test {
  protected:
    void SetUp() override { velmora::test::ensureApp(); }
    TempDir dir;
};

// Each format is encoded as a 1 s tone and played through the real decoder folder. The length must
// be within 60 ms of 1000, and the position reads 0 once playback has finished.
TEST_F(GstDecoderTest, PlaysFormatsTheEngineDeclinesToTheEnd) {
    const std::pair<const char*, const char*> formats[] = {
        {"a.flac", "flacenc"},
        {"a.wma", "avenc_wmav2 ! asfmux"},
        {"a.m4a", "avenc_aac ! mp4mux"},
        {"a.opus", "opusenc ! oggmux"},
    };
    TAudioObject player({kRealDecoders});
    player.SetOutputSink("fakesink sync=false");
    // The same player is reused, so each Open must replace the previous file cleanly.
    for (const auto& [name, encoder] : formats) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        ASSERT_TRUE(velmora::test::writeEncodedTone(path, encoder, 1.0));
        ASSERT_TRUE(player.IsSupported(QString::fromStdString(path)));
        player.Open(QString::fromStdString(path));
        EXPECT_TRUE(player.UsingDecoder());
        EXPECT_NEAR(player.GetLength(), 1000, 60);
        EXPECT_EQ(player.GetFileName(), QString::fromStdString(path));
        EXPECT_TRUE(velmora::test::waitFor([&] { return player.GetState() == asFinished; }));
        EXPECT_EQ(player.GetPosition(), 0);
    }
}

TEST_F(GstDecoderTest, PluginPlaybackFollowsTheEqualizerAndOutputSink) {
    const std::string wav = dir.file("tones.wav");
    // Three 0.5 s tones at 80, 1000 and 6000 Hz are written in sequence, then re-encoded as FLAC
    // so that the decoder plug-in plays them.
    velmora::test::writeToneWav(wav, {80, 1000, 6000}, 0.5);
    const std::string flac = dir.file("tones.flac");
    ASSERT_TRUE(velmora::test::runGstPipeline("filesrc location=" + wav +
                                              " ! wavparse ! audioconvert ! flacenc ! "
                                              "filesink location=" +
                                              flac));
    const std::string out = dir.file("out.wav");
    TAudioObject player({kRealDecoders});
    player.SetOutputSink(QString::fromStdString("wavenc ! filesink location=" + out));
    // Band 0 is cut by 15 dB and band 4 is boosted by 15 dB. The 80 Hz tone should drop by about
    // 15 dB, the 1000 Hz tone should rise by about 15 dB, and the 6000 Hz tone should not change.
    player.SetEqualizer({-15, 0, 0, 0, 15, 0, 0, 0, 0, 0});
    player.Open(QString::fromStdString(flac));
    ASSERT_TRUE(player.UsingDecoder());
    ASSERT_TRUE(velmora::test::waitFor([&] { return player.GetState() == asFinished; }));
    const auto in = velmora::test::readWav(wav);
    const auto got = velmora::test::readWav(out);
    ASSERT_TRUE(in && got);
    // 22050 samples is one 0.5 s tone at 44100 Hz. The window skips the first fifth and the last
    // tenth of each tone; for tone 1 that is samples 26460 to 41895.
    const std::size_t n = 22050;
    const double expected[] = {-15, 15, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        // The gain is 20·log10 of the output RMS over the input RMS in the same window, which must
        // land within 1 dB of the expected value.
        const double db =
            20 * std::log10(velmora::test::rms(*got, i * n + n / 5, (i + 1) * n - n / 10) /
                            velmora::test::rms(*in, i * n + n / 5, (i + 1) * n - n / 10));
        EXPECT_NEAR(db, expected[i], 1.0) << "tone " << i;
    }
}

TEST_F(GstDecoderTest, BrokenFileReadsStoppedAndPauseResumeUseThePluginCodes) {
    TAudioObject player({kRealDecoders});
    // sync=true paces playback in real time, so pausing and seeking happen while the file is still
    // playing.
    player.SetOutputSink("fakesink sync=true");
    // 2000 bytes of 0x11 cannot decode, so the player reads as stopped with a length of 0 instead
    // of playing.
    player.Open(QString::fromStdString(dir.write("broken.flac", std::string(2000, '\x11'))));
    EXPECT_EQ(player.GetState(), asStopped);
    EXPECT_EQ(player.GetLength(), 0);

    const std::string path = dir.file("long.flac");
    ASSERT_TRUE(velmora::test::writeEncodedTone(path, "flacenc", 5.0));
    player.Open(QString::fromStdString(path));
    ASSERT_EQ(player.GetState(), asPlaying);
    player.Pause();
    EXPECT_EQ(player.GetState(), asPaused);
    // Seeking while paused must move the position to within 50 ms of 4000 within 3 s. Resuming
    // then leaves about 1 s to play before asFinished.
    player.SetPosition(4000);
    EXPECT_TRUE(
        velmora::test::waitFor([&] { return std::abs(player.GetPosition() - 4000) <= 50; }, 3000));
    player.Resume();
    EXPECT_EQ(player.GetState(), asPlaying);
    EXPECT_TRUE(velmora::test::waitFor([&] { return player.GetState() == asFinished; }, 5000));
    // GetFileLength asks the driver directly for a file's length, here within 10 ms of 5000.
    EXPECT_NEAR(player.Driver().GetFileLength(QString::fromStdString(path)), 5000, 10);
}

} // namespace

namespace {

TEST_F(GstDecoderTest, WaveAndSpectrumShowWhatPlaysOnBothSides) {
    const std::string wav = dir.file("tone.wav");
    // A 3 s 1 kHz tone is played first as WAV through the engine and then as FLAC through the
    // decoder. Both paths must feed the spectrum and wave buffers.
    velmora::test::writeToneWav(wav, {1000}, 3.0, 0.5);
    const std::string flac = dir.file("tone.flac");
    ASSERT_TRUE(velmora::test::runGstPipeline(
        "filesrc location=" + wav +
        " ! wavparse ! audioconvert ! flacenc ! filesink location=" + flac));
    TAudioObject player({kRealDecoders});
    player.SetOutputSink("fakesink sync=true");
    for (const std::string& file : {wav, flac}) {
        SCOPED_TRACE(file);
        player.Open(QString::fromStdString(file));
        // The test waits past 300 ms of playback so that the buffers hold audio before they are
        // read.
        ASSERT_TRUE(velmora::test::waitFor([&] { return player.GetPosition() > 300; }, 3000));
        std::array<float, kSpectrumBlockBytes / 4> spectrum{};
        player.GetFFTData(spectrum.data());
        const auto peak =
            std::max_element(spectrum.begin(), spectrum.begin() + 512) - spectrum.begin();
        // The expected peak bin is 1000 × 1024 / 44100 ≈ 23.2, so bins 22 to 24 pass.
        EXPECT_NEAR(static_cast<double>(peak), 1000.0 * 1024 / 44100, 1.0);
        std::array<std::int16_t, kWaveBlockBytes / 2> wave{};
        player.GetWaveData(wave.data());
        // At least one of the first 1024 16-bit samples must exceed 10000, which shows the real
        // waveform is present and not silence.
        EXPECT_GT(*std::max_element(wave.begin(), wave.begin() + 1024), 10000);
        player.Stop();
    }
}

} // namespace
