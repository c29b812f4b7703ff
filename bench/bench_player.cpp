// Player benchmarks: what the equalizer adds to decoding a long file as fast as possible, and the
// time from Open to the first audio buffer at the sink (Open returns once the sink holds it).
//   bench_player [MINUTES]   (default 10)
#include "audio_fixtures.h"
#include "bench_util.h"

#include "player/audio_object.h"
#include "player/eq_element.h"
#include "player/peaking_filter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

using namespace velmora::player;

namespace {

// Music-like test signal: two tones over pink noise, so every band has something to shape.
bool encode(const std::string& path, const std::string& encoder, int minutes) {
    const int buffers = minutes * 60 * 44100 / 1024;
    const std::string n = std::to_string(buffers);
    return velmora::test::runGstPipeline(
        "audiomixer name=mix ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! " + encoder +
            " ! filesink location=\"" + path + "\" " +
            "audiotestsrc wave=pink-noise volume=0.2 num-buffers=" + n +
            " samplesperbuffer=1024 ! mix. " + "audiotestsrc freq=220 volume=0.2 num-buffers=" + n +
            " samplesperbuffer=1024 ! mix. " +
            "audiotestsrc freq=3000 volume=0.1 num-buffers=" + n + " samplesperbuffer=1024 ! mix.",
        GST_CLOCK_TIME_NONE);
}

// CPU time of the whole process (all decoding threads): other work on the machine does not
// distort it the way it distorts wall time.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double playCpuSeconds(TAudioObject& player, const QString& file) {
    const double start = cpuSeconds();
    player.Open(file);
    // Block between events: a polling loop here would burn CPU for as long as the file plays and
    // count the equalizer's extra wall time twice.
    while (player.GetState() == asPlaying)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return cpuSeconds() - start;
}

// The filter alone: frames per second through a ten-band cascade.
double filterFramesPerSecond() {
    EqCascade eq;
    eq.configure(44100, 2, {6, -6, 6, -6, 6, -6, 6, -6, 6, -6});
    std::vector<float> block(2 * 4096);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>((i * 7919) % 2000) / 2000.0f - 0.5f;
    const int rounds = 2000;
    const double start = cpuSeconds();
    for (int r = 0; r < rounds; ++r)
        eq.process(block.data(), 4096);
    return 4096.0 * rounds / (cpuSeconds() - start);
}

double best(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    ensureGStreamer();
    QTemporaryDir dir;
    TAudioObject player({QStringLiteral(VELMORA_BINARY_DIR "/decode")});
    player.SetOutputSink("fakesink sync=false");

    const EqGainArray dance = {11, 8, 3, 0, -2, -4, -4, -1, 3, 7};
    const EqGainArray allBands = {6, -6, 6, -6, 6, -6, 6, -6, 6, -6};
    struct Format {
        const char* name;
        const char* file;
        const char* encoder;
    };
    const Format formats[] = {
        {"MP3 192k", "long.mp3", "lamemp3enc target=bitrate bitrate=192"},
        {"Ogg Vorbis q4", "long.ogg", "vorbisenc quality=0.4 ! oggmux"},
        {"FLAC (plug-in)", "long.flac", "flacenc"},
    };
    const double fps = filterFramesPerSecond();
    std::printf("Ten-band filter alone: %.1f M stereo frames/s (%.0fx real time at 44.1 kHz)\n\n",
                fps / 1e6, fps / 44100.0);
    std::printf("Equalizer cost: %d min of 44.1 kHz stereo decoded to fakesink sync=false,\n"
                "process CPU seconds, best of 3\n",
                minutes);
    std::printf("%-16s %10s %10s %8s %12s %8s\n", "format", "flat", "dance", "added", "10 bands",
                "added");
    for (const Format& f : formats) {
        const QString path = dir.filePath(f.file);
        if (!encode(path.toStdString(), f.encoder, minutes)) {
            std::printf("%-16s could not be encoded\n", f.name);
            continue;
        }
        std::vector<double> flat, withDance, withAll;
        for (int i = 0; i < 3; ++i) {
            player.ResetEqualizer();
            flat.push_back(playCpuSeconds(player, path));
            player.SetEqualizer(dance);
            withDance.push_back(playCpuSeconds(player, path));
            player.SetEqualizer(allBands);
            withAll.push_back(playCpuSeconds(player, path));
        }
        std::printf("%-16s %10.3f %10.3f %7.1f%% %12.3f %7.1f%%\n", f.name, best(flat),
                    best(withDance), 100.0 * (best(withDance) / best(flat) - 1.0), best(withAll),
                    100.0 * (best(withAll) / best(flat) - 1.0));
    }

    std::printf("\nOpen to first audio buffer at the sink (median of 20)\n");
    player.ResetEqualizer();
    for (const char* file : {"long.mp3", "long.ogg", "long.flac"}) {
        const QString path = dir.filePath(file);
        if (!QFile::exists(path)) continue;
        std::vector<double> ms;
        for (int i = 0; i < 20; ++i) {
            const double start = velmora::bench::nowSeconds();
            player.Open(path);
            ms.push_back((velmora::bench::nowSeconds() - start) * 1000.0);
            player.Stop();
        }
        std::printf("%-10s %8.1f ms\n", file, median(ms));
    }
    return 0;
}
