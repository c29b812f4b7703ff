// GObject boilerplate expands to C casts; they are confined to this file.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"

#include "eq_element.h"

#include <gst/audio/gstaudiofilter.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

namespace velmora::player {
namespace {

// Everything the element keeps beyond its GObject parent. Settings arrive from the application
// thread and are taken over by the streaming thread at the start of the next buffer.
struct EqPrivate {
    // Guards gains, pan and the tap ring, which are shared between application threads and the
    // streaming thread.
    std::mutex mutex;
    std::array<double, kEqBands> gains{};
    int pan = 0;
    // Starts true, so the first buffer configures the cascade for the negotiated format.
    std::atomic<bool> dirty{true};

    // Streaming-thread state.
    EqCascade cascade;
    // Set by eqSetup from the negotiated caps; the cascade is configured with them.
    int rate = 0;
    int channels = 0;
    // The pan the streaming thread applies; copied from pan only in applyPending.
    int activePan = 0;

    // Ring of the most recent mono samples, guarded by `mutex`.
    std::array<float, kTapFrames> tap{};
    // The next slot to write; once the ring has wrapped, it is also the oldest sample.
    std::size_t tapPos = 0;
    bool tapFilled = false;
};

} // namespace
} // namespace velmora::player

using velmora::player::EqPrivate;

extern "C" {

// The instance layout that GObject allocates. parent comes first, so a GstElement pointer to this
// type can be cast to it. priv is created in velmora_eq_init and deleted in finalize.
struct VelmoraEq {
    GstAudioFilter parent;
    EqPrivate* priv;
};

struct VelmoraEqClass {
    GstAudioFilterClass parent_class;
};

// Generates velmora_eq_get_type and velmora_eq_parent_class, which the code below uses.
G_DEFINE_TYPE(VelmoraEq, velmora_eq, GST_TYPE_AUDIO_FILTER)

} // extern "C"

namespace velmora::player {
namespace {

// nullptr for any element of another type, so the public setters and getters silently ignore
// foreign elements.
VelmoraEq* asEq(GstElement* e) {
    return G_TYPE_CHECK_INSTANCE_TYPE(e, velmora_eq_get_type()) ? reinterpret_cast<VelmoraEq*>(e)
                                                                : nullptr;
}

// Identity only for exactly zero gains in every band and a centred pan.
bool isIdentity(const EqPrivate& p) {
    return p.pan == 0 &&
           std::all_of(p.gains.begin(), p.gains.end(), [](double g) { return g == 0.0; });
}

// The flag is read under the lock, but the lock is released before calling into GStreamer.
void updatePassthrough(VelmoraEq* self) {
    bool identity;
    {
        std::lock_guard lock(self->priv->mutex);
        identity = isIdentity(*self->priv);
    }
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), identity);
}

// Takes over new settings; runs on the streaming thread.
void applyPending(EqPrivate& p) {
    // Clearing the flag before copying means a setting that arrives during configure marks it
    // dirty again and is taken on the next buffer.
    if (!p.dirty.exchange(false)) return;
    std::array<double, kEqBands> gains;
    {
        std::lock_guard lock(p.mutex);
        gains = p.gains;
        p.activePan = p.pan;
    }
    // Configured outside the lock, so setters on other threads are not held up.
    p.cascade.configure(p.rate, p.channels, gains);
}

void applyPan(float* s, std::size_t frames, int pan) {
    // Balance: the side away from the pan direction is attenuated linearly to silence.
    const float left = pan > 0 ? static_cast<float>(100 - pan) / 100.0f : 1.0f;
    const float right = pan < 0 ? static_cast<float>(100 + pan) / 100.0f : 1.0f;
    for (std::size_t f = 0; f < frames; ++f) {
        // Assumes interleaved stereo; the caller applies this only when channels is 2.
        s[2 * f] *= left;
        s[2 * f + 1] *= right;
    }
}

void recordTap(EqPrivate& p, const float* s, std::size_t frames, int channels) {
    // A large buffer contributes only its last kTapFrames frames: from 4096 frames, frames
    // 3072..4095 are kept.
    const std::size_t take = std::min<std::size_t>(frames, kTapFrames);
    const auto ch = static_cast<std::size_t>(channels);
    std::lock_guard lock(p.mutex);
    for (std::size_t f = frames - take; f < frames; ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < ch; ++c)
            sum += s[f * ch + c];
        // Each frame is mixed to mono as the mean of its channels.
        p.tap[p.tapPos] = sum / static_cast<float>(ch);
        p.tapPos = (p.tapPos + 1) % kTapFrames;
    }
    // Set after any buffer, even a short one; slots not yet written stay at the zeros from
    // eqStart.
    p.tapFilled = true;
}

// Runs when caps are negotiated. It clears the filter memory and marks the settings dirty so the
// cascade is rebuilt for the new rate. It rejects a format with zero rate or zero channels.
gboolean eqSetup(GstAudioFilter* filter, const GstAudioInfo* info) {
    auto* self = reinterpret_cast<VelmoraEq*>(filter);
    EqPrivate& p = *self->priv;
    p.rate = GST_AUDIO_INFO_RATE(info);
    p.channels = GST_AUDIO_INFO_CHANNELS(info);
    p.cascade.resetState();
    p.dirty = true;
    return p.rate > 0 && p.channels > 0;
}

GstFlowReturn eqTransformIp(GstBaseTransform* base, GstBuffer* buffer) {
    auto* self = reinterpret_cast<VelmoraEq*>(base);
    EqPrivate& p = *self->priv;
    applyPending(p);
    // Passthrough buffers are mapped read-only and left unchanged, but they are still recorded in
    // the tap.
    const bool passthrough = gst_base_transform_is_passthrough(base);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, passthrough ? GST_MAP_READ : GST_MAP_READWRITE))
        return GST_FLOW_ERROR;
    auto* samples = reinterpret_cast<float*>(map.data);
    // Byte size divided by 4 times channels: 8192 bytes of stereo give 1024 frames. eqSetup has
    // already rejected zero channels.
    const std::size_t frames = map.size / (sizeof(float) * static_cast<std::size_t>(p.channels));
    if (!passthrough) {
        p.cascade.process(samples, frames);
        // Balance is applied after the equalizer, and only to stereo.
        if (p.activePan != 0 && p.channels == 2) applyPan(samples, frames, p.activePan);
    }
    recordTap(p, samples, frames, p.channels);
    gst_buffer_unmap(buffer, &map);
    return GST_FLOW_OK;
}

// Empties the tap, so recentSamples reports false until audio passes again after a restart.
gboolean eqStart(GstBaseTransform* base) {
    EqPrivate& p = *reinterpret_cast<VelmoraEq*>(base)->priv;
    std::lock_guard lock(p.mutex);
    p.tapFilled = false;
    p.tapPos = 0;
    p.tap.fill(0.0f);
    return TRUE;
}

} // namespace
} // namespace velmora::player

extern "C" {

// Properties, so that code which only knows the element by name (a decoder plug-in) can set it:
// "band0".."band9" gains in dB, "pan" -100..100.
enum { PROP_0, PROP_BAND0, PROP_PAN = PROP_BAND0 + velmora::player::kEqBands };

// Property ids run from PROP_BAND0 for band 0 up to PROP_PAN, which follows the last band. Gains
// are clamped to the range of their spec. Any accepted change marks the settings dirty and
// re-evaluates passthrough.
static void velmora_eq_set_property(GObject* object, guint id, const GValue* value,
                                    GParamSpec* pspec) {
    auto* self = reinterpret_cast<VelmoraEq*>(object);
    EqPrivate& p = *self->priv;
    if (id >= PROP_BAND0 && id < PROP_PAN) {
        std::lock_guard lock(p.mutex);
        p.gains[id - PROP_BAND0] = std::clamp(g_value_get_double(value), -15.0, 15.0);
    } else if (id == PROP_PAN) {
        std::lock_guard lock(p.mutex);
        p.pan = g_value_get_int(value);
    } else {
        // Unknown ids return early, so nothing is marked dirty.
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    p.dirty = true;
    velmora::player::updatePassthrough(self);
}

static void velmora_eq_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    EqPrivate& p = *reinterpret_cast<VelmoraEq*>(object)->priv;
    std::lock_guard lock(p.mutex);
    if (id >= PROP_BAND0 && id < PROP_PAN) {
        g_value_set_double(value, p.gains[id - PROP_BAND0]);
    } else if (id == PROP_PAN) {
        g_value_set_int(value, p.pan);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

static void velmora_eq_finalize(GObject* object) {
    // The private state is freed before chaining up to the parent's finalize.
    delete reinterpret_cast<VelmoraEq*>(object)->priv;
    G_OBJECT_CLASS(velmora_eq_parent_class)->finalize(object);
}

static void velmora_eq_class_init(VelmoraEqClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->finalize = velmora_eq_finalize;
    object->set_property = velmora_eq_set_property;
    object->get_property = velmora_eq_get_property;
    // Installs one double property per band, named "band0", "band1" and so on.
    for (int i = 0; i < velmora::player::kEqBands; ++i) {
        const std::string name = "band" + std::to_string(i);
        g_object_class_install_property(
            object, static_cast<guint>(PROP_BAND0 + i),
            g_param_spec_double(
                name.c_str(), name.c_str(), "Gain in dB at the band's centre", -15.0, 15.0, 0.0,
                static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_BLURB)));
    }
    g_object_class_install_property(
        object, PROP_PAN,
        g_param_spec_int("pan", "pan", "Stereo balance, -100 left .. 100 right", -100, 100, 0,
                         static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    auto* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Velmora equalizer", "Filter/Effect/Audio",
                                          "Ten peaking bands of -15..+15 dB, stereo balance",
                                          "Velmora");
    // Native-endian 32-bit float, interleaved, any rate and channel count; this matches the float
    // reads in eqTransformIp.
    GstCaps* caps = gst_caps_from_string("audio/x-raw, format=(string)" GST_AUDIO_NE(
        F32) ", rate=(int)[1,MAX], channels=(int)[1,MAX], "
             "layout=(string)interleaved");
    gst_audio_filter_class_add_pad_templates(GST_AUDIO_FILTER_CLASS(klass), caps);
    gst_caps_unref(caps);
    auto* transform = GST_BASE_TRANSFORM_CLASS(klass);
    transform->transform_ip = velmora::player::eqTransformIp;
    // Makes eqTransformIp run even in passthrough, so the tap keeps filling while the equalizer is
    // flat.
    transform->transform_ip_on_passthrough = TRUE;
    transform->start = velmora::player::eqStart;
    GST_AUDIO_FILTER_CLASS(klass)->setup = velmora::player::eqSetup;
}

static void velmora_eq_init(VelmoraEq* self) {
    self->priv = new EqPrivate;
    // A new element is flat and centred, so it starts in passthrough. The transform works in place
    // on each buffer.
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}

} // extern "C"

namespace velmora::player {

void ensureGStreamer() {
    static std::once_flag once;
    // call_once makes sure gst_init and registration happen exactly once, even with concurrent
    // first callers.
    std::call_once(once, [] {
        gst_init(nullptr, nullptr);
        // Registered with no plugin and GST_RANK_NONE, so it is made only when asked for by name.
        gst_element_register(nullptr, kEqElementName, GST_RANK_NONE, velmora_eq_get_type());
    });
}

GstElement* makeEqualizerElement() {
    ensureGStreamer();
    // nullptr when the factory cannot make the element.
    return gst_element_factory_make(kEqElementName, nullptr);
}

void setEqualizerGains(GstElement* e, const std::array<int, kEqBands>& gainsDb) {
    VelmoraEq* self = asEq(e);
    if (!self) return;
    {
        std::lock_guard lock(self->priv->mutex);
        for (int i = 0; i < kEqBands; ++i) {
            // Integer dB are clamped to kEqMinGain..kEqMaxGain and then stored as doubles.
            self->priv->gains[i] = std::clamp(gainsDb[i], kEqMinGain, kEqMaxGain);
        }
    }
    // Marked dirty after the lock is released; the streaming thread takes over the new gains at
    // its next buffer.
    self->priv->dirty = true;
    updatePassthrough(self);
}

void setEqualizerPan(GstElement* e, int pan) {
    VelmoraEq* self = asEq(e);
    if (!self) return;
    {
        std::lock_guard lock(self->priv->mutex);
        self->priv->pan = std::clamp(pan, -100, 100);
    }
    self->priv->dirty = true;
    updatePassthrough(self);
}

int equalizerPan(GstElement* e) {
    VelmoraEq* self = asEq(e);
    // Reports 0 for an element of another type.
    if (!self) return 0;
    std::lock_guard lock(self->priv->mutex);
    return self->priv->pan;
}

bool recentSamples(GstElement* e, std::array<float, kTapFrames>& mono) {
    VelmoraEq* self = asEq(e);
    if (!self) return false;
    std::lock_guard lock(self->priv->mutex);
    // False until a buffer has passed since the last start.
    if (!self->priv->tapFilled) return false;
    for (std::size_t i = 0; i < kTapFrames; ++i)
        mono[i] = self->priv->tap[(self->priv->tapPos + i) % kTapFrames];
    return true;
}

} // namespace velmora::player
