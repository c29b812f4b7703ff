// Audio fixtures for player tests: tone files written inline, a WAV reader to measure what came
// out of the pipeline, GStreamer renders for encoded formats, and waiting on the event loop.
#pragma once

#include "shared/data_dir.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// The application object, and a scratch data folder so error logs stay out of the user's.
inline void ensureApp() {
    static TempDir dataDir;
    setDataDir(dataDir.path().string());
    static int argc = 1;
    static char name[] = "player_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the event loop until `done` holds or `timeoutMs` passed; the final value of `done`.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void putLe(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 16-bit PCM WAV of consecutive sine tones, `seconds` each, at `amplitude` (full scale 1).
inline void writeToneWav(const std::string& path, const std::vector<double>& freqs, double seconds,
                         double amplitude = 0.1, int rate = 44100, int channels = 2) {
    const auto framesEach = static_cast<std::size_t>(seconds * rate);
    std::string data;
    for (double f : freqs) {
        for (std::size_t i = 0; i < framesEach; ++i) {
            const double s =
                amplitude * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / rate);
            const auto v = static_cast<std::int16_t>(std::lround(s * 32767.0));
            for (int c = 0; c < channels; ++c)
                putLe(data, static_cast<std::uint16_t>(v), 2);
        }
    }
    std::string out = "RIFF";
    putLe(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    out += "WAVEfmt ";
    putLe(out, 16, 4);
    putLe(out, 1, 2);
    putLe(out, static_cast<std::uint32_t>(channels), 2);
    putLe(out, static_cast<std::uint32_t>(rate), 4);
    putLe(out, static_cast<std::uint32_t>(rate * channels * 2), 4);
    putLe(out, static_cast<std::uint32_t>(channels * 2), 2);
    putLe(out, 16, 2);
    out += "data";
    putLe(out, static_cast<std::uint32_t>(data.size()), 4);
    out += data;
    std::ofstream(path, std::ios::binary)
        .write(out.data(), static_cast<std::streamsize>(out.size()));
}

struct WavData {
    int rate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved, full scale 1
    std::size_t frames() const {
        return channels ? samples.size() / static_cast<std::size_t>(channels) : 0;
    }
};

// Reads 16-bit PCM or 32-bit float WAV (plain or extensible format chunk).
inline std::optional<WavData> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u = [&](std::size_t at, int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
        return v;
    };
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0)
        return std::nullopt;
    WavData w;
    int format = 0, bits = 0;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id = b.substr(at, 4);
        const std::size_t size = u(at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= b.size()) {
            format = static_cast<int>(u(body, 2));
            w.channels = static_cast<int>(u(body + 2, 2));
            w.rate = static_cast<int>(u(body + 4, 4));
            bits = static_cast<int>(u(body + 14, 2));
            if (format == 0xFFFE && body + 26 <= b.size())
                format = static_cast<int>(u(body + 24, 2));
        } else if (id == "data") {
            const std::size_t end = std::min(b.size(), body + size);
            if (format == 1 && bits == 16) {
                for (std::size_t i = body; i + 2 <= end; i += 2) {
                    w.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u(i, 2))) /
                                        32768.0f);
                }
            } else if (format == 3 && bits == 32) {
                for (std::size_t i = body; i + 4 <= end; i += 4) {
                    float f;
                    std::memcpy(&f, b.data() + i, 4);
                    w.samples.push_back(f);
                }
            } else {
                return std::nullopt;
            }
            return w;
        }
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

// RMS of channel `channel` over frames [from, to).
inline double rms(const WavData& w, std::size_t from, std::size_t to, int channel = 0) {
    double sum = 0;
    const auto ch = static_cast<std::size_t>(w.channels);
    to = std::min(to, w.frames());
    for (std::size_t f = from; f < to; ++f) {
        const double s = w.samples[f * ch + static_cast<std::size_t>(channel)];
        sum += s * s;
    }
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Runs a pipeline description to its end; false on an error or after `timeout`.
inline bool runGstPipeline(const std::string& description, GstClockTime timeout = 60 * GST_SECOND) {
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        g_clear_error(&error);
        return false;
    }
    g_clear_error(&error);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m = gst_bus_timed_pop_filtered(
        bus, timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// An encoded file of `seconds` of a 440 Hz tone: `encoder` is the part of the pipeline between
// the raw audio and the file, e.g. "flacenc" or "avenc_wmav2 ! asfmux".
inline bool writeEncodedTone(const std::string& path, const std::string& encoder, double seconds,
                             int rate = 44100) {
    const int buffers = static_cast<int>(seconds * rate / 1024);
    return runGstPipeline("audiotestsrc num-buffers=" + std::to_string(buffers) +
                          " samplesperbuffer=1024 freq=440 volume=0.3 ! audio/x-raw,rate=" +
                          std::to_string(rate) + ",channels=2 ! audioconvert ! audioresample ! " +
                          encoder + " ! filesink location=\"" + path + "\"");
}

} // namespace velmora::test
