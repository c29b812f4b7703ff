// _INgst: a decoder plug-in that plays through GStreamer the formats the player's own engine
// leaves out (WMA, Monkey's Audio, FLAC, MP4/M4A/AAC, Opus and others). All calls come from the
// player's thread; the pipeline's messages are read whenever the player asks for the state.
#pragma GCC diagnostic ignored "-Wold-style-cast" // GStreamer's cast macros

#include "player/decoder_api.h"
#include "player/spectrum.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

// C linkage and default visibility keep the export names unmangled and visible, so the player can
// find them by name.
#define VELMORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The state codes EngineState returns; Pause, UnPause, GetSongPos, SetSongPos, GetWaveBuffer and
// GetFFTData act only in some of them.
constexpr int kStopped = 1001, kPlaying = 1002, kPaused = 1003, kFinished = 1004;
constexpr int kBands = 10;
// Size of the ring of mono frames behind the wave and spectrum views.
constexpr std::size_t kTap = 1024;
// How long Play waits for the pipeline to reach PAUSED before it gives the file up.
constexpr GstClockTime kOpenTimeout = 10 * GST_SECOND;

const char* const kExtensions[] = {"wma", "asf",  "wmv",  "ape",  "mac", "flac", "fla",  "m4a",
                                   "m4b", "mp4",  "aac",  "opus", "oga", "spx",  "wv",   "mpc",
                                   "aif", "aiff", "aifc", "au",   "snd", "ac3",  "mka",  "webm",
                                   "amr", "3gp",  "avi",  "mkv",  "mov", "mpg",  "mpeg", "flv"};

// Every pattern in this list also appears in kExtensions, so any file the dialog offers passes
// CheckPlayableFile.
const char* const kFilter =
    "WMA/APE/FLAC/M4A/Opus (GStreamer)|*.wma;*.ape;*.mac;*.flac;*.fla;*.m4a;*.m4b;"
    "*.mp4;*.aac;*.opus;*.oga;*.spx;*.wv;*.mpc;*.aif;*.aiff;*.ac3;*.mka";

// The one decoder every export works on. Volume, pan and gains live here rather than in the
// elements, so a pipeline built later gets the same values.
struct Decoder {
    GstElement* pipeline = nullptr;
    GstElement* eq = nullptr; // the player's equalizer element when the host registered it
    GstElement* volume = nullptr;
    int state = kStopped;
    std::string current;
    std::string sink = "autoaudiosink";
    std::array<int, kBands> gains{};
    int volumePercent = 100;
    int pan = 0;
    int32_t lengthMs = 0;

    std::mutex tapMutex; // the tap is written by the streaming thread
    std::array<float, kTap> tap{};
    std::size_t tapPos = 0;
};

// Never destroyed: streaming threads may outlive static destruction at exit.
Decoder& decoder() {
    static Decoder* d = new Decoder;
    return *d;
}

thread_local std::string returnedText; // returned strings live until the next call

const char* keep(std::string text) {
    // Being thread_local, each calling thread has its own copy, so a string returned on one thread
    // is not overwritten by a call on another.
    returnedText = std::move(text);
    return returnedText.c_str();
}

// Drops the folder part, then takes the text after the last dot in lower case:
// "/music/Song.Name.FLAC" gives "flac"; "/music/README" gives an empty string, which matches no
// known extension.
std::string extensionOf(const char* file) {
    std::string name = file ? file : "";
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string ext = name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string uriOf(const char* file) {
    gchar* uri = gst_filename_to_uri(file, nullptr);
    std::string result = uri ? uri : "";
    g_free(uri);
    return result;
}

void applySettings(Decoder& d) {
    // The volume element works on a factor, so a percent of 75 becomes 0.75.
    if (d.volume) g_object_set(d.volume, "volume", d.volumePercent / 100.0, nullptr);
    if (!d.eq) return;
    // Properties "band0" to "band9" get the stored gains; pan is set on the same element, so
    // without it the pan value is kept but not applied.
    for (int i = 0; i < kBands; ++i) {
        g_object_set(d.eq, ("band" + std::to_string(i)).c_str(), double(d.gains[std::size_t(i)]),
                     nullptr);
    }
    g_object_set(d.eq, "pan", d.pan, nullptr);
}

GstPadProbeReturn tapProbe(GstPad* pad, GstPadProbeInfo* info, gpointer) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    int channels = 0;
    if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "channels", &channels);
        gst_caps_unref(caps);
    }
    GstMapInfo map;
    if (!buffer || channels <= 0 || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return GST_PAD_PROBE_OK;
    // 32-bit float samples after the filter; the tap keeps a mono mix of the latest frames.
    Decoder& d = decoder();
    // The capsfilter in buildPipeline fixes the format to native-endian interleaved 32-bit float,
    // which is why the bytes can be read as floats.
    const auto* s = reinterpret_cast<const float*>(map.data);
    const auto ch = std::size_t(channels);
    const std::size_t frames = map.size / sizeof(float) / ch;
    std::lock_guard lock(d.tapMutex);
    // Only the newest kTap frames can survive in the ring, so earlier ones are skipped: with 4096
    // frames the loop runs from 3072 to 4095.
    for (std::size_t f = frames > kTap ? frames - kTap : 0; f < frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < ch; ++c)
            sum += s[f * ch + c];
        // The ring position advances per frame, so the oldest sample always sits at tapPos.
        d.tap[d.tapPos] = sum / float(ch);
        d.tapPos = (d.tapPos + 1) % kTap;
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

void freePipeline(Decoder& d) {
    if (!d.pipeline) return;
    gst_element_set_state(d.pipeline, GST_STATE_NULL);
    // These are the extra references buildPipeline took; the pipeline holds its own, which go with
    // its last unref.
    if (d.eq) gst_object_unref(d.eq);
    gst_object_unref(d.volume);
    gst_object_unref(d.pipeline);
    d.pipeline = d.eq = d.volume = nullptr;
}

bool buildPipeline(Decoder& d, const std::string& uri) {
    GstElement* sink = gst_parse_bin_from_description(d.sink.c_str(), TRUE, nullptr);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* filter = gst_bin_new(nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
    GstElement* eq = gst_element_factory_make("velmoraeq", nullptr);
    GstElement* volume = gst_element_factory_make("volume", nullptr);
    // The equalizer is optional and checked apart from the rest: without it the filter chain just
    // skips that stage.
    if (!sink || !playbin || !convert || !caps || !volume) {
        for (GstElement* e : {sink, playbin, filter, convert, caps, eq, volume}) {
            // Elements not yet inside a bin are floating; sinking the reference first makes the
            // unref actually free them.
            if (e) gst_object_unref(gst_object_ref_sink(e));
        }
        return false;
    }
    GstCaps* f32 =
        gst_caps_from_string("audio/x-raw,format=" GST_AUDIO_NE(F32) ",layout=interleaved");
    g_object_set(caps, "caps", f32, nullptr);
    gst_caps_unref(f32);
    // The chain is audioconvert, capsfilter, optional equalizer, then volume; the filter bin's
    // ghost pads expose the first element's sink and the last one's source to playbin.
    gst_bin_add_many(GST_BIN(filter), convert, caps, volume, nullptr);
    if (eq) {
        gst_bin_add(GST_BIN(filter), eq);
        gst_element_link_many(convert, caps, eq, volume, nullptr);
    } else {
        gst_element_link_many(convert, caps, volume, nullptr);
    }
    GstPad* in = gst_element_get_static_pad(convert, "sink");
    GstPad* out = gst_element_get_static_pad(volume, "src");
    // The probe sits after the volume element, so the wave and spectrum views see the samples
    // after equalizer and volume are applied.
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, tapProbe, nullptr, nullptr);
    gst_element_add_pad(filter, gst_ghost_pad_new("sink", in));
    gst_element_add_pad(filter, gst_ghost_pad_new("src", out));
    gst_object_unref(in);
    gst_object_unref(out);
    // playbin takes over the sink and filter bins; d.eq and d.volume then take references of their
    // own, so the elements can be reached and released directly.
    g_object_set(playbin, "uri", uri.c_str(), "flags", 1u << 1, "audio-sink", sink, "audio-filter",
                 filter, nullptr);
    d.pipeline = playbin;
    d.eq = eq ? GST_ELEMENT(gst_object_ref(eq)) : nullptr;
    d.volume = GST_ELEMENT(gst_object_ref(volume));
    applySettings(d);
    return true;
}

// Reads what the pipeline reported: the end of the file or a failure; the rest is dropped so the
// bus does not grow.
void poll(Decoder& d) {
    if (!d.pipeline) return;
    GstBus* bus = gst_element_get_bus(d.pipeline);
    // Each message's type is copied before it is released. Only end-of-stream and error change the
    // state, and only while playing or paused, so an earlier Stop is not overwritten.
    while (GstMessage* m = gst_bus_pop(bus)) {
        const GstMessageType type = GST_MESSAGE_TYPE(m);
        gst_message_unref(m);
        if ((type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) &&
            (d.state == kPlaying || d.state == kPaused)) {
            gst_element_set_state(d.pipeline, GST_STATE_READY);
            // End-of-stream reports kFinished; an error reports kStopped.
            d.state = type == GST_MESSAGE_EOS ? kFinished : kStopped;
        }
    }
    gst_object_unref(bus);
}

int32_t toMs(gint64 ns) {
    // Nanoseconds to milliseconds, capped to fit 32 bits: 2,500,000,000 ns gives 2500; zero or
    // negative gives 0.
    return ns <= 0 ? 0 : int32_t(std::min<gint64>(ns / GST_MSECOND, INT32_MAX));
}

// The length is kept from the last good answer: a stopped pipeline no longer knows its duration.
void refreshLength(Decoder& d) {
    gint64 ns = 0;
    // When the query fails, lengthMs keeps its last value, so GetSongLen still answers after Stop.
    if (d.pipeline && gst_element_query_duration(d.pipeline, GST_FORMAT_TIME, &ns))
        d.lengthMs = toMs(ns);
}

// Facts of a file that need not be open: length in ms (-1 when undecodable) and its title tag.
int32_t discover(const char* file, std::string* title) {
    if (!file) return -1;
    // The discoverer gets five seconds per file; a failed result leaves the length at -1.
    GstDiscoverer* discoverer = gst_discoverer_new(5 * GST_SECOND, nullptr);
    if (!discoverer) return -1;
    int32_t length = -1;
    if (GstDiscovererInfo* info =
            gst_discoverer_discover_uri(discoverer, uriOf(file).c_str(), nullptr)) {
        if (gst_discoverer_info_get_result(info) == GST_DISCOVERER_OK) {
            const GstClockTime ns = gst_discoverer_info_get_duration(info);
            // A file that decodes but reports no valid duration gets 0, not -1, so callers can
            // tell it from an undecodable one.
            length = GST_CLOCK_TIME_IS_VALID(ns) ? toMs(gint64(ns)) : 0;
            const GstTagList* tags = gst_discoverer_info_get_tags(info);
            gchar* text = nullptr;
            if (title && tags && gst_tag_list_get_string(tags, GST_TAG_TITLE, &text)) *title = text;
            g_free(text);
        }
        gst_discoverer_info_unref(info);
    }
    g_object_unref(discoverer);
    return length;
}

} // namespace

VELMORA_EXPORT void Init(void*) {
    gst_init(nullptr, nullptr);
}

VELMORA_EXPORT int CheckPlayableFile(const char* file) {
    const std::string ext = extensionOf(file);
    for (const char* known : kExtensions) {
        // The comparison is exact on the lowercased extension, so "FLAC" and "flac" are treated
        // the same.
        if (ext == known) return 1;
    }
    return 0;
}

VELMORA_EXPORT void Play(const char* file) {
    Decoder& d = decoder();
    // The old pipeline is freed and the state, length and tap reset before any check, so a failed
    // Play leaves the decoder stopped with no stale length or wave.
    freePipeline(d);
    d.state = kStopped;
    d.lengthMs = 0;
    d.current = file ? file : "";
    {
        std::lock_guard lock(d.tapMutex);
        d.tap.fill(0.0f);
    }
    if (!file || !g_file_test(file, G_FILE_TEST_IS_REGULAR) || !buildPipeline(d, uriOf(file)))
        return;
    // Going to PAUSED first makes the pipeline preroll, so an unreadable file fails within
    // kOpenTimeout, and the duration can be queried before playback starts.
    gst_element_set_state(d.pipeline, GST_STATE_PAUSED);
    if (gst_element_get_state(d.pipeline, nullptr, nullptr, kOpenTimeout) !=
        GST_STATE_CHANGE_SUCCESS) {
        freePipeline(d);
        return;
    }
    refreshLength(d);
    // The state becomes kPlaying before the switch to PLAYING is requested, because that change
    // completes asynchronously.
    d.state = kPlaying;
    gst_element_set_state(d.pipeline, GST_STATE_PLAYING);
}

VELMORA_EXPORT int Pause() {
    Decoder& d = decoder();
    // Polling first catches a song that has just ended, so a finished song is not reported as
    // paused.
    poll(d);
    if (d.state != kPlaying) return 0;
    gst_element_set_state(d.pipeline, GST_STATE_PAUSED);
    d.state = kPaused;
    return 1;
}

VELMORA_EXPORT int UnPause() {
    Decoder& d = decoder();
    poll(d);
    if (d.state != kPaused) return 0;
    gst_element_set_state(d.pipeline, GST_STATE_PLAYING);
    d.state = kPlaying;
    return 1;
}

VELMORA_EXPORT int Stop() {
    Decoder& d = decoder();
    // READY keeps the pipeline built, so Pause and SetSongPos, which check the state, do nothing
    // until the next Play.
    if (d.pipeline) gst_element_set_state(d.pipeline, GST_STATE_READY);
    d.state = kStopped;
    return 1;
}

VELMORA_EXPORT int EngineState() {
    Decoder& d = decoder();
    poll(d);
    return d.state;
}

VELMORA_EXPORT int GetSongPos() {
    Decoder& d = decoder();
    poll(d);
    gint64 ns = 0;
    // Outside playing or paused, or when the position query fails, the answer is 0.
    if ((d.state != kPlaying && d.state != kPaused) ||
        !gst_element_query_position(d.pipeline, GST_FORMAT_TIME, &ns)) {
        return 0;
    }
    return toMs(ns);
}

VELMORA_EXPORT int GetSongLen() {
    Decoder& d = decoder();
    refreshLength(d);
    return d.lengthMs;
}

VELMORA_EXPORT const char* GetCurSong() {
    return keep(decoder().current);
}

VELMORA_EXPORT const char* GetDialogFilter() {
    return kFilter;
}

VELMORA_EXPORT const char* GetSongTitle(const char* file) {
    std::string title;
    discover(file, &title);
    // Without a title tag, the file name without folder and last extension is used: "/a/b/Track
    // 01.ape" gives "Track 01". With no slash, npos + 1 wraps to 0 and nothing is erased; the dot
    // > 0 check keeps a name such as ".hidden" whole.
    if (title.empty() && file) {
        title = file;
        title.erase(0, title.find_last_of('/') + 1);
        const auto dot = title.find_last_of('.');
        if (dot != std::string::npos && dot > 0) title.erase(dot);
    }
    return keep(title);
}

VELMORA_EXPORT int GetSongLength(const char* file) {
    return discover(file, nullptr);
}

VELMORA_EXPORT void GetWaveBuffer(void* buffer) {
    Decoder& d = decoder();
    std::memset(buffer, 0, 8196);
    if (d.state != kPlaying) return;
    auto* out = static_cast<int16_t*>(buffer);
    std::lock_guard lock(d.tapMutex);
    for (std::size_t i = 0; i < kTap; ++i) {
        // The ring is read oldest first from tapPos; samples are clamped to ±1 and scaled, so 0.5
        // becomes 16384 and -1.0 becomes -32767.
        const float s = std::clamp(d.tap[(d.tapPos + i) % kTap], -1.0f, 1.0f);
        out[i] = int16_t(std::lround(s * 32767.0f));
    }
}

VELMORA_EXPORT void GetFFTData(void* buffer) {
    Decoder& d = decoder();
    std::memset(buffer, 0, 2052);
    if (d.state != kPlaying) return;
    std::array<float, kTap> block;
    {
        std::lock_guard lock(d.tapMutex);
        for (std::size_t i = 0; i < kTap; ++i)
            block[i] = d.tap[(d.tapPos + i) % kTap];
    }
    const auto spectrum = velmora::player::magnitudeSpectrum(block);
    std::memcpy(buffer, spectrum.data(), sizeof spectrum);
}

VELMORA_EXPORT int GetPanning() {
    return decoder().pan;
}

VELMORA_EXPORT void SetPanning(int pan) {
    Decoder& d = decoder();
    d.pan = std::clamp(pan, -100, 100);
    applySettings(d);
}

VELMORA_EXPORT void SetSongPos(int ms) {
    Decoder& d = decoder();
    poll(d);
    if (d.state != kPlaying && d.state != kPaused) return;
    // A flushing, accurate seek. A negative position is taken as 0, and the product is formed in
    // 64 bits, so large millisecond values do not overflow.
    gst_element_seek_simple(d.pipeline, GST_FORMAT_TIME,
                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            gint64(std::max(ms, 0)) * gint64(GST_MSECOND));
}

VELMORA_EXPORT void SetVolume(int volume) {
    Decoder& d = decoder();
    d.volumePercent = std::clamp(volume, 0, 100);
    applySettings(d);
}

// No settings and no window of its own: the about and settings requests have nothing to show.
VELMORA_EXPORT void About(void*) {}
VELMORA_EXPORT void Config(void*) {}
VELMORA_EXPORT void Info(const char*, int) {}

VELMORA_EXPORT void SetOutputSink(const char* description) {
    Decoder& d = decoder();
    // A null or empty description falls back to autoaudiosink. The sink is built in buildPipeline,
    // so a change takes effect at the next Play.
    d.sink = description && *description ? description : "autoaudiosink";
}

VELMORA_EXPORT void SetEqualizer(const int* gainsDb10) {
    if (!gainsDb10) return;
    Decoder& d = decoder();
    // Exactly kBands values are read from the array, each clamped to -15..15 before being stored
    // and applied.
    for (int i = 0; i < kBands; ++i)
        d.gains[std::size_t(i)] = std::clamp(gainsDb10[i], -15, 15);
    applySettings(d);
}
