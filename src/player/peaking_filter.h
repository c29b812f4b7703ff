// Peaking-filter math of the ten-band equalizer: coefficients and a cascade that runs over
// interleaved float samples. Free of GStreamer so the benchmark and tests can use it alone.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace velmora::player {

inline constexpr int kEqBands = 10;
inline constexpr std::array<int, kEqBands> kEqCentres = {80,   170,  310,   600,   1000,
                                                         3000, 6000, 10000, 12000, 14000};
inline constexpr double kEqBandwidthSemitones = 3.0;
inline constexpr int kEqMinGain = -15;
inline constexpr int kEqMaxGain = 15;

// Normalised biquad (a0 = 1).
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// A peaking filter whose gain at `centreHz` is exactly `gainDb`; `bandwidthOctaves` is the
// distance between the points of half that gain in dB, pre-warped so it holds near Nyquist too.
Biquad designPeaking(double sampleRate, double centreHz, double bandwidthOctaves, double gainDb);

// Magnitude response in dB of one section at `hz` (used by tests and diagnostics).
double biquadGainDb(const Biquad& q, double sampleRate, double hz);

// The cascade of active bands for one stream format. Bands with 0 dB (or a centre too close to
// Nyquist to shape) are left out, so a flat setting costs nothing.
class EqCascade {
  public:
    void configure(int sampleRate, int channels, const std::array<double, kEqBands>& gainsDb);
    bool isFlat() const { return sections_.empty(); }
    // Filters `frames` interleaved frames in place.
    void process(float* samples, std::size_t frames);
    void resetState();
    // Frames by which the output trails the input (the wide-vector stereo path's wavefront).
    std::size_t latencyFrames() const { return wavefront_ ? 9 : 0; }

  private:
    std::vector<Biquad> sections_;
    std::vector<double> state_; // two words per section per channel (transposed direct form II)
    int channels_ = 0;
    // The stereo wavefront on 512-bit vectors (see peaking_filter.cpp): coefficients b0, b2, a1,
    // a2 and the memories z1, z2, y, each one word a lane.
    bool wavefront_ = false;
    std::vector<double> waveCoef_;
    std::vector<double> waveState_;
};

} // namespace velmora::player
