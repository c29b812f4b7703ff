// Playing in the window: a song playing with its lyric line on the panel, and the equalizer.
#include "screenshot_registry.h"

#include "app/main_window.h"
#include "app/play/equalizer_dialog.h"
#include "app/play/lyric_lookups.h"
#include "app/play/play_control.h"
#include "app/play/window_playback.h"
#include "shared/qt_path.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <numbers>

namespace velmora::app {
namespace {

// A one-song list: a generated tone with a title and artist.
class ShotQueue : public play::TPlayQueue {
  public:
    // Filled in by playing() before the queue is handed to the player, and returned for every row.
    play::PlayEntry song;
    int rowCount() const override { return 1; }
    int selectedRow() const override { return 0; }
    // Selection requests are ignored because the queue only ever has its one row.
    void selectOnly(int) override {}
    play::PlayEntry entry(int) const override { return song; }
};

// Writes a 16-bit stereo PCM WAV at 44.1 kHz: a 440 Hz sine of amplitude 3000, with the same
// little-endian sample in both channels. For 12 s that is 529200 frames and 2116800 data bytes.
void writeTone(const QString& path, double seconds) {
    const int rate = 44100;
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    QByteArray data;
    data.reserve(static_cast<qsizetype>(frames) * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v =
            static_cast<std::int16_t>(3000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
        for (int c = 0; c < 2; ++c) {
            data.append(static_cast<char>(v & 0xFF));
            data.append(static_cast<char>((v >> 8) & 0xFF));
        }
    }
    // Encodes `v` low byte first in `bytes` bytes. For example, le(16, 2) gives 0x10 0x00.
    auto le = [](std::uint32_t v, int bytes) {
        QByteArray b;
        for (int i = 0; i < bytes; ++i)
            b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
        return b;
    };
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The fields are: the RIFF size (36 header bytes after it plus the data), a 16-byte fmt chunk,
    // format 1 (PCM), 2 channels, the rate, a byte rate of rate*4 = 176400, a block align of 4 and
    // 16 bits per sample, then the data chunk.
    f.write("RIFF" + le(36 + static_cast<std::uint32_t>(data.size()), 4) + "WAVEfmt " + le(16, 4) +
            le(1, 2) + le(2, 2) + le(rate, 4) + le(rate * 4, 4) + le(4, 2) + le(16, 2) + "data" +
            le(static_cast<std::uint32_t>(data.size()), 4) + data);
}

QWidget* playing(ScreenshotContext& c) {
    play::TWindowPlayback* playback = play::playbackOf(c.window);
    if (!playback) return &c.window;
    if (c.window.coverShown()) c.window.showCoverList();
    // Static because the player keeps the pointer given to setQueue after this function returns.
    static ShotQueue queue;
    const QDir dir(pathQString(c.dataDir));
    dir.mkpath("shots/lyrics");
    const QString song = dir.filePath("shots/晴天.wav");
    writeTone(song, 12.0);
    QFile lrc(dir.filePath("shots/lyrics/晴天.lrc"));
    lrc.open(QIODevice::WriteOnly);
    lrc.write("[ti:晴天]\n[ar:周杰伦]\n[00:00.00]故事的小黄花\n[00:01.20]从出生那年就飘着\n");
    lrc.close();
    queue.song.FullName = QByteArray::fromStdString(pathBytes(song));
    queue.song.Title = QStringLiteral("晴天");
    queue.song.Artist = QStringLiteral("周杰伦");
    // Before the lyric folder: a new sink applies the options again.
    playback->setSinkOverride(QStringLiteral("fakesink sync=true"));
    LyricLookupOptions options = playback->lyrics().options();
    options.LyricFolder = dir.filePath("shots/lyrics");
    options.Source = 0;
    playback->lyrics().setOptions(options);
    playback->control().setQueue(&queue);
    playback->control().Play();
    QElapsedTimer clock;
    clock.start();
    // Keeps the event loop running for 2.5 s, so playback is past the second lyric line's 00:01.20
    // stamp when the window is grabbed.
    while (clock.elapsed() < 2500)
        QTest::qWait(50);
    return &c.window;
}

QWidget* equalizer(ScreenshotContext& c) {
    play::TWindowPlayback* playback = play::playbackOf(c.window);
    // Returning nullptr makes the tool report "nothing to grab" and count a failure.
    if (!playback) return nullptr;
    play::TEqualizerDialog* d = playback->equalizer();
    d->setSettings({true, 70, play::kPresetDance});
    d->show();
    return d;
}

ScreenshotRegistration r1("playing", playing);
ScreenshotRegistration r2("equalizer", equalizer);

} // namespace
} // namespace velmora::app
