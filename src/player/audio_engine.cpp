/*
 * Plays one local file or internet stream through a playbin whose audio filter chains
 * audioconvert, the equalizer element and a volume element into a sink parsed from a description.
 * Open and OpenURL tear down any previous pipeline, build a new one and start it. A 50 ms timer
 * (Tick) drains the bus, reapplies the volume, and stops playback when a local file vanishes.
 * Messages from streaming threads are not handled there: the bus sync handler queues drainBus onto
 * the engine's own thread, where handleMessage updates state_, lengthMs_ and buffering. Position,
 * duration and seeks go to the sink and equalizer elements, not to playbin.
 */
#pragma GCC diagnostic ignored "-Wold-style-cast" // GStreamer's cast macros

#include "audio_engine.h"

#include "eq_element.h"
#include "spectrum.h"

#include "shared/qt_path.h"
#include "shared/utils.h"

#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::player {
namespace {

// How long Open waits for a local file to be decoded up to its first buffer.
constexpr GstClockTime kOpenTimeout = 10 * GST_SECOND;
// The engine's check of the open file (volume, vanished file, pipeline messages).
constexpr int kTickMs = 50;
// Set as playbin's whole flags value, replacing its default flags.
constexpr unsigned kPlayFlagAudio = 1u << 1;

// Upper-case on purpose: engineAccepts upper-cases the extension before comparing, so the match
// ignores case.
const char* const kEngineExtensions[] = {".MP1", ".MP2", ".MP3", ".WAV", ".OGG", ".MOD",
                                         ".S3M", ".IT",  ".UMX", ".MO3", ".MTM", ".XM"};

// Non-positive times give 0, and results are capped at INT32_MAX ms; for example 2,500,000,000 ns
// / 1,000,000 gives 2500 ms.
std::int32_t nsToMs(gint64 ns) {
    if (ns <= 0) return 0;
    return static_cast<std::int32_t>(std::min<gint64>(ns / GST_MSECOND, INT32_MAX));
}

// Gives an empty string when GStreamer cannot turn the absolute path into a URI.
QString fileUri(const QString& name) {
    const std::string local = pathBytes(absolutePath(name));
    gchar* uri = gst_filename_to_uri(local.c_str(), nullptr);
    QString result = uri ? QString::fromUtf8(uri) : QString();
    g_free(uri);
    return result;
}

// Only the error's message is kept; the debug text is freed unread.
QString takeError(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
    g_clear_error(&error);
    g_free(debug);
    return text;
}

// The first error a failed state change left on the bus.
QString pendingError(GstElement* pipeline) {
    // Pops every error, not just the first, so none is left on the bus for a later message drain.
    GstBus* bus = gst_element_get_bus(pipeline);
    QString text;
    while (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        if (text.isEmpty()) text = takeError(m);
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    return text.isEmpty() ? QStringLiteral("the file cannot be decoded") : text;
}

} // namespace

// InitDevice stops and frees, which with nothing open only resets; the buffer length starts at 500
// ms.
TAudioEngine::TAudioEngine(QObject* parent) : QObject(parent) {
    ensureGStreamer();
    InitDevice(device_);
    volume_ = 100.0f;
    SetBufferLength(500);
    timer_.setInterval(kTickMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
}

TAudioEngine::~TAudioEngine() {
    freeChannel();
}

// Only the text after the last '/' is checked, and the extension runs from its last '.'. For
// example "/m/Song.Mp3" gives ".MP3" and is accepted, "a.tar" gives ".TAR" and is rejected, and
// "README" has no dot, so it is rejected.
bool TAudioEngine::engineAccepts(const QString& name) {
    const QString fileName = name.mid(name.lastIndexOf('/') + 1);
    const qsizetype dot = fileName.lastIndexOf('.');
    if (dot < 0) return false;
    const QString ext = fileName.mid(dot).toUpper();
    return std::any_of(std::begin(kEngineExtensions), std::end(kEngineExtensions),
                       [&](const char* e) { return ext == QLatin1String(e); });
}

// Alternating description|pattern pairs separated by '|'.
QString TAudioEngine::engineFilter() {
    return QStringLiteral(
        "mp1/mp2/mp3/wav/ogg/mod/s3m/it/umx/mo3/mtm/xm|*.mp1;*.mp2;*.mp3;*.wav;*.ogg;*.mod;"
        "*.s3m;*.it;*.umx;*.mo3;*.mtm;*.xm|Streams (mp1/mp2/mp3/wav/ogg)|*.mp1;*.mp2;*.mp3;"
        "*.wav;*.ogg|Trackers (mod/s3m/it/umx/mo3/mtm/xm)|*.mod;*.s3m;*.it;*.umx;*.mo3;"
        "*.mtm;*.xm");
}

// Stops and frees any open pipeline before the device changes.
void TAudioEngine::InitDevice(int device) {
    Stop();
    freeChannel();
    device_ = device;
}

void TAudioEngine::SetBufferLength(int ms) {
    // Values are clamped to 150..2000, so 100 becomes 150 and 5000 becomes 2000; the value only
    // reaches playbin at the next buildPipeline.
    bufferLengthMs_ = std::clamp(ms, 150, 2000);
}

// Surrounding whitespace is trimmed, and blank input falls back to the default sink; the value is
// read at the next buildPipeline.
void TAudioEngine::SetOutputSink(const QString& description) {
    outputSink_ =
        description.trimmed().isEmpty() ? QString(kDefaultOutputSink) : description.trimmed();
}

void TAudioEngine::setEngineState(int state) {
    state_ = state;
}

// The sync handler is removed first so no more drainBus calls are queued. The pipeline is taken to
// NULL before its references are dropped: one for playbin and one each for the extra references
// buildPipeline took on eq_, volumeElement_ and sink_. state_ is left as it is.
void TAudioEngine::freeChannel() {
    timer_.stop();
    if (!pipeline_) return;
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(eq_);
    gst_object_unref(volumeElement_);
    gst_object_unref(sink_);
    gst_object_unref(pipeline_);
    pipeline_ = eq_ = volumeElement_ = sink_ = nullptr;
    lengthMs_ = 0;
    buffering_ = false;
}

bool TAudioEngine::buildPipeline(const QString& uri, bool stream) {
    GError* error = nullptr;
    GstElement* sink =
        gst_parse_bin_from_description(outputSink_.toUtf8().constData(), TRUE, &error);
    if (!sink) {
        lastError_ = QStringLiteral("unusable output sink \"%1\": %2")
                         .arg(outputSink_, error ? QString::fromUtf8(error->message) : QString());
        g_clear_error(&error);
        return false;
    }
    g_clear_error(&error); // a recoverable parse warning
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* filter = gst_bin_new("audiofilter");
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* eq = makeEqualizerElement();
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    // On a missing element every created element is sunk and unreffed, which frees a floating
    // reference instead of leaking it.
    if (!playbin || !convert || !eq || !volume) {
        for (GstElement* e : {sink, playbin, filter, convert, eq, volume}) {
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        lastError_ = QStringLiteral("GStreamer lacks playbin, audioconvert or volume");
        return false;
    }
    // convert -> eq -> volume inside one bin; the ghost pads expose convert's input and volume's
    // output, so playbin can use the bin as a single audio filter.
    gst_bin_add_many(GST_BIN(filter), convert, eq, volume, nullptr);
    gst_element_link_many(convert, eq, volume, nullptr);
    GstPad* in = gst_element_get_static_pad(convert, "sink");
    GstPad* out = gst_element_get_static_pad(volume, "src");
    gst_element_add_pad(filter, gst_ghost_pad_new("sink", in));
    gst_element_add_pad(filter, gst_ghost_pad_new("src", out));
    gst_object_unref(in);
    gst_object_unref(out);

    // buffer-duration is in ns; for example 500 ms becomes 500,000,000.
    g_object_set(playbin, "uri", uri.toUtf8().constData(), "flags", kPlayFlagAudio, "audio-sink",
                 sink, "audio-filter", filter, "buffer-duration",
                 static_cast<gint64>(bufferLengthMs_) * static_cast<gint64>(GST_MSECOND), nullptr);
    pipeline_ = playbin;
    // Extra references keep these elements usable for queries, seeks, gains and volume after
    // playbin owns them; freeChannel releases them.
    eq_ = GST_ELEMENT(gst_object_ref(eq));
    sink_ = GST_ELEMENT(gst_object_ref(sink));
    volumeElement_ = GST_ELEMENT(gst_object_ref(volume));
    isStream_ = stream;
    GstBus* bus = gst_element_get_bus(pipeline_);
    // `this` is handed to the streaming threads; freeChannel removes the handler before the engine
    // or its pipeline goes away.
    gst_bus_set_sync_handler(bus, reinterpret_cast<GstBusSyncHandler>(&TAudioEngine::syncHandler),
                             this, nullptr);
    gst_object_unref(bus);
    return true;
}

int TAudioEngine::syncHandler(GstBus*, GstMessage* message, void* self) {
    // Streaming threads post here; the engine is woken to read the message on its own thread.
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_DURATION_CHANGED:
    case GST_MESSAGE_BUFFERING: {
        auto* engine = static_cast<TAudioEngine*>(self);
        // Queued so that handleMessage runs on the engine's thread, not on the streaming thread
        // that posted the message.
        QMetaObject::invokeMethod(
            engine, [engine] { engine->drainBus(); }, Qt::QueuedConnection);
        break;
    }
    default:
        break;
    }
    // PASS leaves every message on the bus; drainBus pops them later, and types not listed here
    // are popped and ignored with the rest.
    return GST_BUS_PASS;
}

// Pops every pending message, not only the one that caused the wake-up, so a single call catches
// up on the whole bus.
void TAudioEngine::drainBus() {
    if (!pipeline_) return;
    GstBus* bus = gst_element_get_bus(pipeline_);
    while (pipeline_) {
        GstMessage* m = gst_bus_pop(bus);
        if (!m) break;
        handleMessage(m);
        gst_message_unref(m);
    }
    gst_object_unref(bus);
}

void TAudioEngine::handleMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        // An end only counts while playing or paused; it also resets the channel volume to 100.
        if (state_ == asPlaying || state_ == asPaused) {
            stopPipeline();
            volume_ = 100.0f;
            state_ = asFinished;
        }
        break;
    case GST_MESSAGE_ERROR: {
        const QString text = takeError(message);
        lastError_ = text;
        writeLog(3, (fileName_ + ":" + text).toStdString());
        // The pipeline stays built in READY; the state drops to stopped only from playing or
        // paused.
        stopPipeline();
        if (state_ == asPlaying || state_ == asPaused) state_ = asStopped;
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED: {
        gint64 ns = 0;
        if (queryDuration(ns)) lengthMs_ = nsToMs(ns);
        break;
    }
    case GST_MESSAGE_BUFFERING: {
        // A stream waits while its buffer refills, then goes on.
        gint percent = 100;
        gst_message_parse_buffering(message, &percent);
        // Buffering is only acted on while playing, so a user's pause is not undone when the
        // buffer reaches 100%. For example, 40% pauses the pipeline and 100% resumes it.
        if (state_ != asPlaying) break;
        if (percent < 100 && !buffering_) {
            buffering_ = true;
            gst_element_set_state(pipeline_, GST_STATE_PAUSED);
        } else if (percent >= 100 && buffering_) {
            buffering_ = false;
            gst_element_set_state(pipeline_, GST_STATE_PLAYING);
        }
        break;
    }
    default:
        break;
    }
}

// Time queries go to the audio chain's own elements, not to playbin: playbin answers them under
// its lock, which a module decoder may wait for while it holds its own lock (a deadlock seen with
// music modules).
bool TAudioEngine::queryPosition(gint64& ns) const {
    // False when nothing is open.
    return sink_ && gst_element_query_position(sink_, GST_FORMAT_TIME, &ns);
}

// Asks the pad linked to the equalizer's sink (audioconvert's output), so the query never goes
// through playbin.
bool TAudioEngine::queryDuration(gint64& ns) const {
    if (!eq_) return false;
    GstPad* pad = gst_element_get_static_pad(eq_, "sink");
    const bool ok = gst_pad_peer_query_duration(pad, GST_FORMAT_TIME, &ns);
    gst_object_unref(pad);
    return ok;
}

// READY keeps the built pipeline, so Resume can set PLAYING again without rebuilding it, and Stop
// still reports an open channel.
void TAudioEngine::stopPipeline() {
    if (pipeline_) {
        gst_element_set_state(pipeline_, GST_STATE_READY);
        // What the stopped run still had to say (an end, a late error) must not reach a restart.
        GstBus* bus = gst_element_get_bus(pipeline_);
        while (GstMessage* m = gst_bus_pop(bus))
            gst_message_unref(m);
        gst_object_unref(bus);
    }
    buffering_ = false;
    timer_.stop();
}

// Guarded so that a running timer's interval is not restarted.
void TAudioEngine::startTimer() {
    if (!timer_.isActive()) timer_.start();
}

// A local file that fails leaves nothing open, lastError_ set and state_ unchanged.
void TAudioEngine::Open(const QString& name) {
    fileName_ = name;
    lastError_.clear();
    if (isInternetName(name)) {
        OpenURL(name);
        return;
    }
    freeChannel();
    if (!isRegularFile(name)) {
        lastError_ = QStringLiteral("no such file");
        return;
    }
    if (!buildPipeline(fileUri(name), false)) return;
    // Gains and volume go in before the first buffer, so nothing leaves unequalised.
    CreateEqualizer();
    ApplyEqualizer();
    applyVolume();
    // Prerolls in PAUSED and waits up to kOpenTimeout; a failure and a timeout are both treated as
    // a file that cannot be decoded.
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    if (gst_element_get_state(pipeline_, nullptr, nullptr, kOpenTimeout) !=
        GST_STATE_CHANGE_SUCCESS) {
        lastError_ = pendingError(pipeline_);
        writeLog(3, (name + ":" + lastError_).toStdString());
        freeChannel();
        return;
    }
    gint64 ns = 0;
    if (queryDuration(ns)) lengthMs_ = nsToMs(ns);
    // state_ becomes playing before PLAYING is requested, so bus messages handled afterwards see a
    // playing state.
    state_ = asPlaying;
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    startTimer();
}

// Streams get only the volume, not the stored equalizer gains, and no preroll wait. state_ becomes
// playing whatever the outcome, and the return value tells whether the stream started.
bool TAudioEngine::OpenURL(const QString& url) {
    fileName_ = url;
    lastError_.clear();
    freeChannel();
    // QUrl lower-cases the scheme ("HTTP://" -> "http://"), which GStreamer's sources need.
    const QUrl parsed(url, QUrl::TolerantMode);
    bool ok = parsed.isValid() && buildPipeline(parsed.toString(QUrl::FullyEncoded), true);
    if (ok) {
        applyVolume();
        ok = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
        // A state change reported as ASYNC counts as a start; only an outright failure reads the
        // bus error.
        if (!ok) lastError_ = pendingError(pipeline_);
        startTimer();
    } else if (lastError_.isEmpty()) {
        lastError_ = QStringLiteral("not a usable address");
    }
    lengthMs_ = 0;
    state_ = asPlaying;
    return ok;
}

// state_ changes even with nothing open. ASYNC counts as success, giving 1.
int TAudioEngine::Pause() {
    state_ = asPaused;
    if (!pipeline_) return 0;
    return gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE ? 1 : 0;
}

int TAudioEngine::Resume() {
    state_ = asPlaying;
    if (!pipeline_) {
        // Nothing to resume: the next check sees a finished channel.
        startTimer();
        return 0;
    }
    // Cleared because PLAYING is forced here, so a later 100% buffering message must not act
    // again.
    buffering_ = false;
    const bool ok = gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    startTimer();
    return ok ? 1 : 0;
}

int TAudioEngine::Stop() {
    state_ = asStopped;
    stopPipeline();
    // 1 while a pipeline is still built (left in READY), 0 when nothing is open.
    return pipeline_ ? 1 : 0;
}

bool TAudioEngine::IsSupported(const QString& name) {
    return engineAccepts(name);
}

std::int32_t TAudioEngine::GetPosition() {
    if (state_ == asStopped || state_ == asFinished || !pipeline_) return 0;
    gint64 ns = 0;
    return queryPosition(ns) ? nsToMs(ns) : 0;
}

std::int32_t TAudioEngine::GetLength() {
    // Queried lazily while the length is still unknown; a stream keeps 0 until a duration is
    // reported.
    if (pipeline_ && lengthMs_ <= 0 && state_ != asStopped && state_ != asFinished) {
        gint64 ns = 0;
        if (queryDuration(ns)) lengthMs_ = nsToMs(ns);
    }
    return lengthMs_;
}

QString TAudioEngine::GetFileName() {
    return fileName_;
}

int TAudioEngine::GetPan() {
    return eq_ ? equalizerPan(eq_) : 0;
}

void TAudioEngine::SetPan(int pan) {
    if (eq_) setEqualizerPan(eq_, pan);
}

// The whole block is zeroed first, so any early return leaves silence. Each float sample is
// clamped to ±1 and scaled by 32767, so 0.5 gives 16384 and -1.2 gives -32767. buffer must hold at
// least kWaveBlockBytes.
void TAudioEngine::GetWaveData(void* buffer) {
    std::memset(buffer, 0, kWaveBlockBytes);
    std::array<float, kTapFrames> mono;
    if (state_ != asPlaying || !eq_ || !recentSamples(eq_, mono)) return;
    auto* out = static_cast<std::int16_t*>(buffer);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        out[i] =
            static_cast<std::int16_t>(std::lround(std::clamp(mono[i], -1.0f, 1.0f) * 32767.0f));
    }
}

// Zeroed first, then filled with the raw bytes of the magnitude array, and only while playing.
void TAudioEngine::GetFFTData(void* buffer) {
    std::memset(buffer, 0, kSpectrumBlockBytes);
    std::array<float, kTapFrames> mono;
    if (state_ != asPlaying || !eq_ || !recentSamples(eq_, mono)) return;
    const auto spectrum = magnitudeSpectrum(mono);
    std::memcpy(buffer, spectrum.data(), sizeof spectrum);
}

QString TAudioEngine::GetFilter() {
    return engineFilter();
}

// Uses its own discoverer with a 5 s timeout, apart from the open pipeline. It returns -1 for
// internet names, non-files, a failed discovery or no audio stream, and 0 when the file decodes
// but has no known duration.
std::int32_t TAudioEngine::GetFileLength(const QString& name) {
    if (isInternetName(name) || !isRegularFile(name)) return -1;
    GstDiscoverer* discoverer = gst_discoverer_new(5 * GST_SECOND, nullptr);
    if (!discoverer) return -1;
    std::int32_t result = -1;
    if (GstDiscovererInfo* info =
            gst_discoverer_discover_uri(discoverer, fileUri(name).toUtf8().constData(), nullptr)) {
        GList* audio = gst_discoverer_info_get_audio_streams(info);
        if (gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK && audio) {
            const GstClockTime ns = gst_discoverer_info_get_duration(info);
            result = GST_CLOCK_TIME_IS_VALID(ns) ? nsToMs(static_cast<gint64>(ns)) : 0;
        }
        gst_discoverer_stream_info_list_free(audio);
        gst_discoverer_info_unref(info);
    }
    g_object_unref(discoverer);
    return result;
}

void TAudioEngine::SetPosition(std::int32_t ms) {
    // Ignored for streams, for a closed channel, and when not playing or paused. A negative time
    // seeks to 0, and 1500 ms becomes 1,500,000,000 ns.
    if (!pipeline_ || isStream_ || (state_ != asPlaying && state_ != asPaused)) return;
    const gint64 ns = static_cast<gint64>(std::max(ms, 0)) * static_cast<gint64>(GST_MSECOND);
    gst_element_seek_simple(sink_, GST_FORMAT_TIME, // not playbin: see queryPosition
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            ns);
}

// The device volume is clamped to 0..100 and always gives 1.
int TAudioEngine::SetVolume(int volume) {
    deviceVolume_ = std::clamp(volume, 0, 100);
    applyVolume();
    return 1;
}

int TAudioEngine::SetGlobalVolumes(int volume) {
    globalVolume_ = std::clamp(volume, 0, 100);
    applyVolume();
    return 1;
}

void TAudioEngine::applyVolume() {
    volume_ = std::clamp(volume_, 0.0f, 100.0f);
    if (!volumeElement_) return;
    // For example device 80, global 50 and volume_ 99.7 (truncated to 99) give 0.8 * 0.5 * 0.99 =
    // 0.396.
    const double gain = deviceVolume_ / 100.0 * globalVolume_ / 100.0 * std::trunc(volume_) / 100.0;
    g_object_set(volumeElement_, "volume", gain, nullptr);
}

int TAudioEngine::GetState() {
    return state_;
}

void TAudioEngine::CreateEqualizer() {
    // Writes all-zero gains to the element without touching eqGains_; Open then calls
    // ApplyEqualizer to load the stored gains.
    if (eq_) setEqualizerGains(eq_, EqGainArray{});
}

void TAudioEngine::SetEqualizer(const EqGainArray& gainsDb) {
    // Stored gains are clamped and kept even for a stream or a closed channel, so the next file
    // opened picks them up.
    for (int i = 0; i < kEqBands; ++i)
        eqGains_[i] = std::clamp(gainsDb[i], kEqMinGain, kEqMaxGain);
    // Internet streams play without the equalizer.
    if (eq_ && !isStream_) setEqualizerGains(eq_, eqGains_);
}

void TAudioEngine::ApplyEqualizer() {
    SetEqualizer(eqGains_);
}

// Unlike CreateEqualizer, this also zeroes the stored gains.
void TAudioEngine::ResetEqualizer() {
    SetEqualizer(EqGainArray{});
}

void TAudioEngine::Tick() {
    // The bus is drained first, so an end or error is already reflected in state_ before the
    // checks below.
    drainBus();
    applyVolume();
    if (state_ == asPlaying && !pipeline_) {
        // Nothing is open: a stream that could not start has stopped, a resume without a file
        // has nothing left to play.
        state_ = isInternetName(fileName_) ? asStopped : asFinished;
        timer_.stop();
        return;
    }
    const QString name = GetFileName();
    // Internet streams have no file to check.
    if (isInternetName(name)) return;
    const int state = GetState();
    if ((state == asPlaying || state == asPaused) && !pathExists(name)) {
        // The file went away under the player: stop rather than play on from the open handle.
        Stop();
        setEngineState(asStopped);
    }
}

} // namespace velmora::player
