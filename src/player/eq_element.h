// "velmoraeq": the ten-band peaking equalizer as a GStreamer element, registered in-process.
// It also balances a stereo signal (pan) and keeps the most recent samples for wave and spectrum
// displays.
#pragma once

#include "peaking_filter.h"

#include <gst/gst.h>

#include <array>

namespace velmora::player {

inline constexpr const char* kEqElementName = "velmoraeq";
inline constexpr int kTapFrames = 1024;

// gst_init (once) and registration of the equalizer element. Safe to call from anywhere, any
// number of times.
void ensureGStreamer();

// A new equalizer element (flat, centred), or nullptr when GStreamer cannot make one.
GstElement* makeEqualizerElement();

// Gains in dB per band (clamped to -15..15); may be called while the element runs.
void setEqualizerGains(GstElement* eq, const std::array<int, kEqBands>& gainsDb);
// Stereo balance -100 (left only) .. 0 .. 100 (right only).
void setEqualizerPan(GstElement* eq, int pan);
int equalizerPan(GstElement* eq);

// The last kTapFrames frames that passed, mixed to mono, oldest first; false when nothing passed
// since the element started.
bool recentSamples(GstElement* eq, std::array<float, kTapFrames>& mono);

} // namespace velmora::player
