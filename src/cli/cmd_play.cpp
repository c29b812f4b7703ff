// play: plays one file or internet stream to its end, showing the play status, the time and the
// lyric line of the current position.
#include "cli.h"
#include "commands.h"
#include "play_lyrics.h"

#include "lyrics/lyric_settings.h"
#include "player/audio_object.h"
#include "shared/qt_path.h"
#include "shared/utils.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>

namespace velmora::cli {
namespace {

using player::asFinished;
using player::asPaused;
using player::asPlaying;
using player::asStopped;

// The play timer's period, as the window's.
constexpr int kPollMs = 20;
// 128 plus SIGINT's number 2, the usual exit status after an interrupt.
constexpr int kExitInterrupted = 130;

// Set by the signal handler and read by the poll timer; volatile sig_atomic_t is the type a
// handler may portably write.
volatile std::sig_atomic_t interrupted = 0;

// C linkage for a function handed to std::signal.
extern "C" void onInterrupt(int) {
    interrupted = 1;
}

// Exactly kEqBands comma-separated entries are needed, each a trimmed integer within [kEqMinGain,
// kEqMaxGain]. Any wrong count, empty entry (as in "1,,2") or out-of-range value gives nullopt.
std::optional<player::EqGainArray> parseGains(const QString& text) {
    const QStringList parts = text.split(',');
    if (parts.size() != player::kEqBands) return std::nullopt;
    player::EqGainArray gains{};
    for (int i = 0; i < player::kEqBands; ++i) {
        bool ok = false;
        const int g = parts[i].trimmed().toInt(&ok);
        if (!ok || g < player::kEqMinGain || g > player::kEqMaxGain) return std::nullopt;
        gains[static_cast<std::size_t>(i)] = g;
    }
    return gains;
}

// The range is inclusive, and out is left untouched on failure, so a default survives a rejected
// value.
bool parseInt(const QString& text, int low, int high, int& out) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < low || v > high) return false;
    out = v;
    return true;
}

// Writes the status: one updating line on a terminal, otherwise a line per change.
class StatusPrinter {
  public:
    // The output mode is fixed once, at construction, from whether stdout is a terminal.
    StatusPrinter() : terminal_(::isatty(STDOUT_FILENO) == 1) {}
    ~StatusPrinter() {
        // The updating terminal line has no newline of its own, so one is added here for whatever
        // prints next.
        if (terminal_ && shown_) std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void show(const QString& state, const QString& time, const QString& lyric) {
        const QString line = state + '\t' + time + '\t' + lyric;
        // The tab-joined line is the deduplication key, so a non-terminal output gets a new line
        // only when state, time or lyric changes.
        if (shown_ && line == last_) return;
        last_ = line;
        shown_ = true;
        if (terminal_) {
            const QString text = state + "  " + time + "  " + lyric;
            // \r goes back to the line start and ESC[K erases to the end of the line, so a shorter
            // line leaves no leftover characters.
            std::fprintf(stdout, "\r\033[K%s", text.toUtf8().constData());
        } else {
            printLine(line.toUtf8());
        }
        std::fflush(stdout);
    }

  private:
    bool terminal_;
    bool shown_ = false;
    QString last_;
};

// What the command line asks for.
struct PlayRequest {
    QString target;
    // True for an internet address; streams skip the file check and the lyric lookup.
    bool stream = false;
    // Empty keeps the player's own sink.
    QString sink;
    // Empty keeps the player's own equalizer.
    std::optional<player::EqGainArray> gains;
    int volume = 100;
    // Loaded from the options file, then overridden by the lyric flags.
    LyricSettings lyrics;
};

// Reads the arguments into `r`; the exit code to leave with, or -1 to go on.
int parsePlayRequest(const Context& ctx, const QStringList& args, PlayRequest& r) {
    QCommandLineParser p;
    const QCommandLineOption sinkOpt("sink", "GStreamer sink description (default autoaudiosink).",
                                     "DESCRIPTION");
    const QCommandLineOption eqOpt("eq", "Ten band gains in dB, -15 to 15, comma separated.",
                                   "G1,...,G10");
    const QCommandLineOption volumeOpt("volume", "Volume 0 to 100 (default 100).", "N");
    const QCommandLineOption folderOpt(
        "lyric-folder", "Folder of .lrc files (default: the options file's).", "DIR");
    const QCommandLineOption sourceOpt("lyric-source", "Lyric download source: 0 none, 1 to 3.",
                                       "N");
    const QCommandLineOption serverOpt("lyric-server", "Address of the chosen lyric source.",
                                       "URL");
    p.addOptions({sinkOpt, eqOpt, volumeOpt, folderOpt, sourceOpt, serverOpt});
    p.addPositionalArgument("FILE|URL", "Music file, or an http:// or ftp:// address.");
    if (int rc =
            parseCommand(p, args, "Plays a music file or stream to its end (Ctrl-C stops).", 1, 1);
        rc >= 0) {
        return rc;
    }
    r.target = p.positionalArguments()[0];
    r.stream = player::isInternetName(r.target);
    r.sink = p.value(sinkOpt);
    // The assignment inside the condition both stores and tests the parsed gains.
    if (p.isSet(eqOpt) && !(r.gains = parseGains(p.value(eqOpt)))) {
        printError("--eq needs ten whole numbers from -15 to 15, separated by commas");
        return kExitUsage;
    }
    if (p.isSet(volumeOpt) && !parseInt(p.value(volumeOpt), 0, 100, r.volume)) {
        printError("--volume needs a whole number from 0 to 100");
        return kExitUsage;
    }
    // The options file is read before the lyric flags, so each flag overrides its stored value.
    r.lyrics = loadLyricSettings(optionsFilePath(pathQString(ctx.dataDir)));
    // Source 0 turns downloading off; the accepted range runs up to kLyricSourceCount.
    if (p.isSet(sourceOpt) &&
        !parseInt(p.value(sourceOpt), 0, kLyricSourceCount, r.lyrics.AutoDownloadSite)) {
        printError("--lyric-source needs 0 (no download) or a source from 1 to 3");
        return kExitUsage;
    }
    if (p.isSet(folderOpt)) r.lyrics.LyricFolder = absolutePath(p.value(folderOpt));
    if (p.isSet(serverOpt)) {
        // The source may come from --lyric-source or from the options file. Because the source is
        // read first, "--lyric-source 2 --lyric-server URL" sets the address of source 2.
        if (r.lyrics.AutoDownloadSite < 1) {
            printError("--lyric-server needs a lyric source (see --lyric-source)");
            return kExitUsage;
        }
        r.lyrics.Sources.setUrl(r.lyrics.AutoDownloadSite, p.value(serverOpt));
    }
    return -1;
}

// Sets the player up as asked and opens the target; false (with the error printed) when it
// cannot play it.
bool openTarget(player::TAudioObject& engine, const PlayRequest& r) {
    if (!r.stream && !isRegularFile(r.target)) {
        printError("no such file: " + r.target);
        return false;
    }
    // Sink, equalizer and volume are applied before the format check and Open.
    if (!r.sink.isEmpty()) engine.SetOutputSink(r.sink);
    if (r.gains) engine.SetEqualizer(*r.gains);
    engine.SetGlobalVolumes(r.volume);
    if (!engine.IsSupported(r.target)) {
        printError("not a format the player can play: " + r.target);
        return false;
    }
    engine.Open(r.target);
    // A short file may already be over by now (fast sinks).
    if (const int state = engine.GetState();
        !engine.LastError().isEmpty() || (state != asPlaying && state != asFinished)) {
        const QString why =
            engine.LastError().isEmpty() ? "it cannot be decoded" : engine.LastError();
        printError("cannot play " + r.target + ": " + why);
        return false;
    }
    return true;
}

// The code page goes both into the options and into their copy of the source settings.
LyricLookupOptions lookupOptions(const LyricSettings& settings, int codePage) {
    LyricLookupOptions o;
    o.LyricFolder = settings.LyricFolder;
    o.Source = settings.AutoDownloadSite;
    o.SaveToFolder = settings.SaveToFolder;
    o.Sources = settings.Sources;
    o.CodePage = codePage;
    o.Sources.CodePage = codePage;
    return o;
}

// Runs the event loop until the song ends, stops or Ctrl-C; the exit code.
int playToTheEnd(player::TAudioObject& engine, const PlayLyrics& lyrics) {
    // The flag is reset and the handlers are installed only for this playback; both are restored
    // to default afterwards.
    interrupted = 0;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    int exitCode = kExitOk;
    {
        StatusPrinter printer;
        QTimer poll;
        poll.setInterval(kPollMs);
        // As on the window, time and lyric follow the position only while playing; otherwise the
        // last ones stay on display.
        QString time = QString::fromStdString(getTimeStringFromMillisecond(0));
        QString lyric;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const int state = engine.GetState();
            if (state == asPlaying) {
                const std::int32_t pos = engine.GetPosition();
                time = QString::fromStdString(getTimeStringFromMillisecond(pos));
                lyric = lyrics.text(pos);
            }
            // The state is shown on every tick, but the printer only writes when the line changes.
            printer.show(player::stateText(state), time, lyric);
            // Ctrl-C is handled after the current state is shown, then a final stopped line
            // replaces it.
            if (interrupted) {
                engine.Stop();
                printer.show(player::stateText(asStopped), time, lyric);
                exitCode = kExitInterrupted;
                QCoreApplication::exit();
            } else if (state == asFinished) {
                engine.Stop();
                QCoreApplication::exit();
            } else if (state != asPlaying && state != asPaused) {
                // Stopped from outside: a decoding error, or the file went away.
                exitCode = kExitFailed;
                QCoreApplication::exit();
            }
        });
        poll.start();
        QCoreApplication::exec();
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // The error line comes after the status output has been closed.
    if (exitCode == kExitFailed) {
        const QString why =
            engine.LastError().isEmpty() ? "the file went away" : engine.LastError();
        printError("playback stopped: " + why);
    }
    return exitCode;
}

} // namespace

// The order is: parse the request, open the target, then start the lyric lookup with the known
// length, and only then the play loop.
int cmdPlay(Context& ctx, const QStringList& args) {
    PlayRequest request;
    if (const int rc = parsePlayRequest(ctx, args, request); rc >= 0) return rc;
    player::TAudioObject engine(player::TAudioObject::defaultDecoderFolders());
    if (!openTarget(engine, request)) return kExitFailed;
    PlayLyrics lyrics(lookupOptions(request.lyrics, ctx.codePage), ctx.codePage, ctx.dataDir);
    // Streams get no lyric lookup; files start it with the engine's length once opened.
    if (!request.stream) lyrics.start(request.target, engine.GetLength());
    return playToTheEnd(engine, lyrics);
}

} // namespace velmora::cli
