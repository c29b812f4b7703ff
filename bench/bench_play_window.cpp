// Playing in the window, measured:
//  - CPU use while a song plays in the window (play timer, labels, progress bar and lyric panel
//    repainting) against `larvessa-cli play` of the same file, both to a real-time fake sink;
//  - seek-to-sound latency: from a seek on the progress bar to the first buffer of the new
//    position leaving the (real-time) sink.
//   bench_play_window [SECONDS]   (default 30; each side runs three times)
#pragma GCC diagnostic ignored "-Wold-style-cast" // GStreamer's cast macros

#include "audio_fixtures.h"
#include "bench_util.h"

#include "app/play/lyric_lookups.h"
#include "app/play/lyric_panel.h"
#include "app/play/play_bar.h"
#include "app/play/play_control.h"
#include "player/eq_element.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <gst/gst.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

using namespace velmora;

namespace {

// Sink description shared by both sides of the CPU comparison and by the seek test. With
// `sync=true` the fake sink holds each buffer until its clock time, so playback runs at real
// speed. With `signal-handoffs=true` it emits `handoff` for every buffer, which the seek-to-sound
// measurement hooks.
const QString kSink = QStringLiteral("fakesink sync=true signal-handoffs=true");

// CPU time of the whole process, summed over all threads, so GStreamer's streaming threads count
// alongside the Qt thread.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Takes the vector by value so sorting leaves the caller's data alone. For an even count it picks
// the upper middle: with 20 values it returns element 10. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A song list of one row.
class OneSong : public play::TPlayQueue {
  public:
    // The one entry is built once and handed out for any row. The queue always reports a single
    // row with row 0 selected, and `selectOnly` ignores its argument.
    explicit OneSong(QByteArray path) {
        entry_.FullName = std::move(path);
        entry_.Title = "Bench";
    }
    int rowCount() const override { return 1; }
    int selectedRow() const override { return 0; }
    void selectOnly(int) override {}
    play::PlayEntry entry(int) const override { return entry_; }

  private:
    play::PlayEntry entry_;
};

// The window's playing parts in a window of the main window's size; returns CPU % of one core.
double windowCpuPercent(const QString& file, const QString& lyricFolder, double seconds) {
    player::TAudioObject player(QStringList{});
    player.SetOutputSink(kSink);
    play::TLyricLookups lyrics;
    LyricLookupOptions options;
    options.LyricFolder = lyricFolder;
    lyrics.setOptions(options);
    play::TPlayControl control(player, lyrics);
    OneSong queue(QFile::encodeName(file));
    control.setQueue(&queue);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* bar = new play::TPlayBar(control, &window);
    auto* panel = new play::TLyricPanel(&window);
    QObject::connect(&control, &play::TPlayControl::lyricTextChanged, panel,
                     &play::TLyricPanel::setLine);
    column->addWidget(bar);
    column->addWidget(panel);
    column->addWidget(new QListWidget(&window), 1);
    // Size taken from the main window; the list widget takes the stretch, as the playlist does
    // there.
    window.resize(632, 466);
    window.show();
    // Lets the show and first layout finish before the clocks start, so that one-off cost stays
    // out of the measurement.
    QCoreApplication::processEvents();
    const double wallStart = bench::nowSeconds();
    // Both clocks start just before `Play`, so opening the file and prerolling the pipeline are
    // inside the measured span.
    const double cpuStart = cpuSeconds();
    control.Play();
    // Sleep in the event loop: the measure must not poll.
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    // Ends the wait early if playback leaves the playing state, for example at the end of the file
    // or on an error. The CPU share is then taken over the shorter span.
    QObject::connect(&control, &play::TPlayControl::stateChanged, &loop, [&](int state) {
        if (state != player::asPlaying) loop.quit();
    });
    loop.exec();
    const double cpu = cpuSeconds() - cpuStart;
    const double wall = bench::nowSeconds() - wallStart;
    control.Stop();
    // Process CPU over wall time. For example, 0.9 s of CPU in 30 s of wall time gives 3 %.
    return 100.0 * cpu / wall;
}

// `larvessa-cli play` of the file for `seconds`; CPU % of one core of the child.
double cliCpuPercent(const std::string& cli, const std::string& file,
                     const std::string& lyricFolder, double seconds) {
    const std::string sink = kSink.toStdString();
    std::vector<std::string> args = {
        cli, "play", "--sink", sink, "--lyric-folder", lyricFolder, "--lyric-source", "0", file};
    std::vector<char*> argv;
    // The `argv` pointers point into the strings in `args`, so `args` must stay alive and
    // unchanged until the spawn. The list ends with a null pointer, as `posix_spawn` requires.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null, so its printing neither reaches the terminal
    // nor waits on it.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const double wallStart = bench::nowSeconds();
    // `posix_spawn`, unlike `posix_spawnp`, does not search PATH, so `cli` must be a full path, as
    // built in `main`.
    if (posix_spawn(&pid, cli.c_str(), &actions, nullptr, argv.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    while (bench::nowSeconds() - wallStart < seconds) {
        // Polls every 50 ms without blocking. If the child exits before `seconds` have passed, the
        // run reports -1 instead of a share.
        if (waitpid(pid, nullptr, WNOHANG) == pid) return -1; // ended early
        usleep(50000);
    }
    // SIGINT stops the child. `wait4` then both reaps it and returns its resource usage.
    kill(pid, SIGINT);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    const double wall = bench::nowSeconds() - wallStart;
    // User plus system CPU of the child alone. For example, 0.6 s user and 0.3 s system over 30 s
    // of wall time give 3 %.
    const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    return 100.0 * cpu / wall;
}

// Seek-to-sound: the fake sink's hand-off of each rendered buffer is watched for the first one
// at or after the target.
std::atomic<gint64> seekTarget{-1};
// Holds 0 until the first matching buffer after a seek, then that buffer's wall time. `main`
// resets it to 0 before each seek.
std::atomic<double> soundAt{0};

gboolean onHandoff(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
    // A handoff emission carries the element and the buffer as its first two values; anything
    // shorter is ignored.
    if (count < 2) return TRUE;
    auto* buffer = static_cast<GstBuffer*>(g_value_get_boxed(&values[1]));
    const gint64 target = seekTarget.load();
    if (buffer && target >= 0 && GST_BUFFER_PTS_IS_VALID(buffer) &&
        static_cast<gint64>(GST_BUFFER_PTS(buffer)) >= target - 50 * GST_MSECOND) {
        double expected = 0;
        // The exchange succeeds only while `soundAt` is still 0, so only the first matching buffer
        // after a seek records its time.
        soundAt.compare_exchange_strong(expected, bench::nowSeconds());
    }
    // Returning TRUE keeps the emission hook installed for later emissions. While `seekTarget` is
    // -1 the hook matches nothing.
    return TRUE;
}

std::vector<double> seekLatenciesMs(const QString& file, std::int32_t lengthMs, int seeks) {
    GstElementFactory* factory = gst_element_factory_find("fakesink");
    // The factory is loaded so that the fakesink type is registered before its type and signal are
    // looked up.
    GstPluginFeature* loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory));
    const GType type = gst_element_factory_get_element_type(GST_ELEMENT_FACTORY(loaded));
    // Holds a reference to the class so the `handoff` signal stays registered while the emission
    // hook is in place.
    gpointer klass = g_type_class_ref(type);
    const guint signal = g_signal_lookup("handoff", type);
    // An emission hook sees every `handoff` emission of any fakesink in the process. That includes
    // the player's sink, which is never reached directly here.
    g_signal_add_emission_hook(signal, 0, onHandoff, nullptr, nullptr);

    player::TAudioObject player(QStringList{});
    player.SetOutputSink(kSink);
    play::TLyricLookups lyrics;
    play::TPlayControl control(player, lyrics);
    OneSong queue(QFile::encodeName(file));
    control.setQueue(&queue);
    control.Play();
    std::vector<double> ms;
    for (int i = 0; i < seeks; ++i) {
        // The condition never holds, so this call only waits out its 300 ms limit. Playback
        // therefore settles between seeks.
        test::waitFor([] { return false; }, 300);
        // Spread over the file, away from its end.
        const std::int32_t target = (lengthMs - 3000) * ((i * 7) % seeks) / seeks;
        soundAt = 0;
        seekTarget = static_cast<gint64>(target) * GST_MSECOND;
        const double start = bench::nowSeconds();
        control.Seek(target);
        // Seeks whose first buffer does not arrive within 5 s are dropped rather than counted, so
        // the result may hold fewer than `seeks` values.
        if (test::waitFor([] { return soundAt.load() > 0; }, 5000))
            ms.push_back((soundAt.load() - start) * 1000.0);
        // Turns off matching until the next seek sets a new target.
        seekTarget = -1;
    }
    control.Stop();
    g_type_class_unref(klass);
    gst_object_unref(loaded);
    gst_object_unref(factory);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    // Without a display the widgets render offscreen, unless the caller chose a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // Set before `QApplication` is created, so anything the program keeps under this home goes to
    // a temporary directory that is removed at exit.
    qputenv("VELMORA_HOME", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    // Values below 5 s, and text that `atof` reads as 0, are raised to 5 s.
    const double seconds = argc > 1 ? std::max(5.0, std::atof(argv[1])) : 30.0;
    player::ensureGStreamer();

    QTemporaryDir dir;
    const QString file = dir.filePath("song.mp3");
    // Ten seconds longer than the measured span, so playback cannot end during it. With 30 s this
    // gives 40 * 44100 / 1024 = 1722 buffers of 1024 samples, about 39.99 s.
    const int buffers = static_cast<int>((seconds + 10) * 44100 / 1024);
    if (!test::runGstPipeline(
            "audiotestsrc wave=pink-noise volume=0.3 num-buffers=" + std::to_string(buffers) +
            " samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 ! "
            "audioconvert ! lamemp3enc target=bitrate bitrate=192 ! "
            "filesink location=\"" +
            file.toStdString() + "\"")) {
        std::fprintf(stderr, "cannot encode the test song\n");
        return 1;
    }
    // A lyric line every half second, so the panel changes as often as a fast song's would.
    QDir(dir.path()).mkdir("lyrics");
    QFile lrc(dir.filePath("lyrics/song.lrc"));
    lrc.open(QIODevice::WriteOnly);
    // One line per 500 ms, stamped as minutes, seconds and hundredths. At ms = 61500 the stamp
    // reads `[01:01.50]` and the line number is 124.
    for (int ms = 0; ms < (seconds + 10) * 1000; ms += 500) {
        lrc.write(QStringLiteral("[%1:%2.%3]第%4句歌词\n")
                      .arg(ms / 60000, 2, 10, QChar('0'))
                      .arg(ms / 1000 % 60, 2, 10, QChar('0'))
                      .arg(ms % 1000 / 10, 2, 10, QChar('0'))
                      .arg(ms / 500 + 1)
                      .toUtf8());
    }
    lrc.close();
    // Full path built from the build directory, as `posix_spawn` requires.
    const std::string cli = VELMORA_BINARY_DIR "/src/cli/larvessa-cli";
    const QString lyricFolder = dir.filePath("lyrics");

    std::printf("CPU while playing %.0f s of MP3 192k to \"%s\" (%% of one core, median of 3)\n",
                seconds, kSink.toUtf8().constData());
    std::vector<double> window, command;
    // Window runs and command-line runs alternate, so slow drift on the machine affects both sides
    // alike.
    for (int i = 0; i < 3; ++i) {
        window.push_back(windowCpuPercent(file, lyricFolder, seconds));
        command.push_back(
            cliCpuPercent(cli, file.toStdString(), lyricFolder.toStdString(), seconds));
    }
    std::printf("  window (play bar, lyric panel)  %6.2f %%\n", median(window));
    std::printf("  larvessa-cli play               %6.2f %%\n", median(command));
    std::printf("  window minus command line       %+6.2f points\n",
                median(window) - median(command));

    // The length passed is the measured span, not the full file. This keeps every seek target
    // inside the audio that was encoded.
    const auto latencies = seekLatenciesMs(file, static_cast<std::int32_t>(seconds * 1000), 20);
    if (latencies.empty()) {
        std::printf("\nseek-to-sound: no measurement\n");
        return 0;
    }
    std::printf("\nSeek to sound (%zu seeks): median %.1f ms, worst %.1f ms\n", latencies.size(),
                median(latencies), *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}
