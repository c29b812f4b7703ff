#include "peaking_filter.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace velmora::player {

namespace {

// A constant far below audibility fed into the cascade: it keeps the filter memory away from
// subnormal numbers during long silences, which would otherwise slow the filter down a hundredfold.
constexpr double kAntiDenormal = 1e-20;

// Bands this close to Nyquist cannot be shaped as peaks; they are left out.
constexpr double kMaxCentreOfNyquist = 0.9;

using v2d = double __attribute__((vector_size(16)));

// The wavefront layout: ten sections, two channels, eight lanes a vector.
constexpr std::size_t kWaveVectors = 3;
constexpr std::size_t kWaveLanes = kWaveVectors * 8;
// Section 9's lanes in the last vector (lanes 18 and 19 of 24).
constexpr std::size_t kWaveOutLane = 2 * 9 - 8 * (kWaveVectors - 1);

// Both channels of a frame travel together through the cascade in one vector register. The
// section count is a compile-time constant so the filter memory stays in registers.
template <std::size_t N>
__attribute__((always_inline)) inline void stereoCascade(const Biquad* sections, double* state,
                                                         float* samples, std::size_t frames) {
    v2d b0[N], b2[N], a1[N], a2[N], z1[N], z2[N];
    for (std::size_t k = 0; k < N; ++k) {
        const Biquad& q = sections[k];
        b0[k] = v2d{q.b0, q.b0};
        b2[k] = v2d{q.b2, q.b2};
        a1[k] = v2d{q.a1, q.a1};
        a2[k] = v2d{q.a2, q.a2};
        z1[k] = v2d{state[4 * k], state[4 * k + 1]};
        z2[k] = v2d{state[4 * k + 2], state[4 * k + 3]};
    }
    const v2d bias = {kAntiDenormal, kAntiDenormal};
    for (std::size_t f = 0; f < frames; ++f) {
        float* s = samples + 2 * f;
        v2d x = v2d{s[0], s[1]} + bias;
#pragma GCC unroll 10
        for (std::size_t k = 0; k < N; ++k) {
            const v2d y = b0[k] * x + z1[k];
            z1[k] = a1[k] * (x - y) + z2[k]; // a peaking section has b1 == a1
            z2[k] = b2[k] * x - a2[k] * y;
            x = y;
        }
        s[0] = static_cast<float>(x[0]);
        s[1] = static_cast<float>(x[1]);
    }
    for (std::size_t k = 0; k < N; ++k) {
        state[4 * k] = z1[k][0];
        state[4 * k + 1] = z1[k][1];
        state[4 * k + 2] = z2[k][0];
        state[4 * k + 3] = z2[k][1];
    }
}

// Built for any x86-64 and again with FMA and more registers, picked at load time.
__attribute__((target_clones("default", "arch=haswell", "arch=skylake-avx512"),
               optimize("fp-contract=fast"))) void
processStereo(const Biquad* sections, std::size_t n, double* state, float* samples,
              std::size_t frames) {
    switch (n) {
    case 1:
        return stereoCascade<1>(sections, state, samples, frames);
    case 2:
        return stereoCascade<2>(sections, state, samples, frames);
    case 3:
        return stereoCascade<3>(sections, state, samples, frames);
    case 4:
        return stereoCascade<4>(sections, state, samples, frames);
    case 5:
        return stereoCascade<5>(sections, state, samples, frames);
    case 6:
        return stereoCascade<6>(sections, state, samples, frames);
    case 7:
        return stereoCascade<7>(sections, state, samples, frames);
    case 8:
        return stereoCascade<8>(sections, state, samples, frames);
    case 9:
        return stereoCascade<9>(sections, state, samples, frames);
    default:
        return stereoCascade<10>(sections, state, samples, frames);
    }
}

// With 512-bit vectors the whole stereo cascade fits in three registers: lanes 2k and 2k+1 hold
// section k for the left and right channel. Each step feeds every section the previous step's
// output of the section before it (a wavefront), so all sections work at once instead of one
// after the other; the price is a delay of kWaveDelay frames, kept across calls.
using v8d = double __attribute__((vector_size(64)));
using v8i = long long __attribute__((vector_size(64)));

// One section group of eight lanes; kept as named values (not arrays) so that everything stays
// in registers.
struct WaveGroup {
    v8d b0, b2, a1, a2, z1, z2, y;
};

__attribute__((target("avx512f,avx512vl,avx512dq,fma"), optimize("fp-contract=fast"),
               always_inline)) inline void
waveStep(WaveGroup& g, v8d x) {
    // A peaking section has b1 == a1.
    const v8d y = g.b0 * x + g.z1;
    g.z1 = g.a1 * (x - y) + g.z2;
    g.z2 = g.b2 * x - g.a2 * y;
    g.y = y;
}

__attribute__((target("avx512f,avx512vl,avx512dq,fma"), optimize("fp-contract=fast"))) void
wavefrontStereo(const double* coef, double* state, float* samples, std::size_t frames) {
    static_assert(kWaveVectors == 3);
    WaveGroup g0, g1, g2;
    WaveGroup* groups[3] = {&g0, &g1, &g2};
    for (std::size_t v = 0; v < 3; ++v) {
        v8d* fields[7] = {&groups[v]->b0, &groups[v]->b2, &groups[v]->a1, &groups[v]->a2,
                          &groups[v]->z1, &groups[v]->z2, &groups[v]->y};
        for (std::size_t i = 0; i < 4; ++i)
            __builtin_memcpy(fields[i], coef + (i * 3 + v) * 8, sizeof(v8d));
        for (std::size_t i = 0; i < 3; ++i)
            __builtin_memcpy(fields[4 + i], state + (i * 3 + v) * 8, sizeof(v8d));
    }
    const v8i feed = {0, 1, 8, 9, 10, 11, 12, 13};  // two new lanes, then the first six of y
    const v8i carry = {6, 7, 8, 9, 10, 11, 12, 13}; // last two of the group before, six of this
    for (std::size_t f = 0; f < frames; ++f) {
        float* s = samples + 2 * f;
        const v8d in = {s[0] + kAntiDenormal, s[1] + kAntiDenormal, 0, 0, 0, 0, 0, 0};
        const v8d x0 = __builtin_shuffle(in, g0.y, feed);
        const v8d x1 = __builtin_shuffle(g0.y, g1.y, carry);
        const v8d x2 = __builtin_shuffle(g1.y, g2.y, carry);
        waveStep(g0, x0);
        waveStep(g1, x1);
        waveStep(g2, x2);
        s[0] = static_cast<float>(g2.y[kWaveOutLane]);
        s[1] = static_cast<float>(g2.y[kWaveOutLane + 1]);
    }
    for (std::size_t v = 0; v < 3; ++v) {
        __builtin_memcpy(state + (0 * 3 + v) * 8, &groups[v]->z1, sizeof(v8d));
        __builtin_memcpy(state + (1 * 3 + v) * 8, &groups[v]->z2, sizeof(v8d));
        __builtin_memcpy(state + (2 * 3 + v) * 8, &groups[v]->y, sizeof(v8d));
    }
}

bool wideVectors() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma");
    return has;
}

} // namespace

Biquad designPeaking(double sampleRate, double centreHz, double bandwidthOctaves, double gainDb) {
    const double a = std::pow(10.0, gainDb / 40.0);
    const double w0 = 2.0 * std::numbers::pi * centreHz / sampleRate;
    const double sinW0 = std::sin(w0);
    const double cosW0 = std::cos(w0);
    const double alpha = sinW0 * std::sinh(std::numbers::ln2 / 2.0 * bandwidthOctaves * w0 / sinW0);
    const double a0 = 1.0 + alpha / a;
    Biquad q;
    q.b0 = (1.0 + alpha * a) / a0;
    q.b1 = -2.0 * cosW0 / a0;
    q.b2 = (1.0 - alpha * a) / a0;
    q.a1 = -2.0 * cosW0 / a0;
    q.a2 = (1.0 - alpha / a) / a0;
    return q;
}

double biquadGainDb(const Biquad& q, double sampleRate, double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / sampleRate);
    const std::complex<double> z2 = z1 * z1;
    const auto h = (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
    return 20.0 * std::log10(std::abs(h));
}

void EqCascade::configure(int sampleRate, int channels,
                          const std::array<double, kEqBands>& gainsDb) {
    std::vector<Biquad> sections;
    for (int i = 0; i < kEqBands; ++i) {
        if (gainsDb[i] == 0.0 || sampleRate <= 0) continue;
        if (kEqCentres[i] >= kMaxCentreOfNyquist * sampleRate / 2.0) continue;
        sections.push_back(
            designPeaking(sampleRate, kEqCentres[i], kEqBandwidthSemitones / 12.0, gainsDb[i]));
    }
    // Keep the filter memory when only the gains move, so a slider drag does not click.
    if (channels != channels_ || sections.size() != sections_.size()) {
        state_.assign(sections.size() * static_cast<std::size_t>(channels) * 2, 0.0);
    }
    const bool wave = channels == 2 && sections.size() >= 3 && wideVectors();
    if (wave) {
        // Active sections first, identity sections (y = x) after them up to the tenth.
        waveCoef_.assign(4 * kWaveLanes, 0.0);
        for (std::size_t k = 0; k < kWaveLanes / 2; ++k) {
            const Biquad q = k < sections.size() ? sections[k] : Biquad{1, 0, 0, 0, 0};
            for (std::size_t c = 0; c < 2; ++c) {
                waveCoef_[0 * kWaveLanes + 2 * k + c] = q.b0;
                waveCoef_[1 * kWaveLanes + 2 * k + c] = q.b2;
                waveCoef_[2 * kWaveLanes + 2 * k + c] = q.a1;
                waveCoef_[3 * kWaveLanes + 2 * k + c] = q.a2;
            }
        }
        if (!wavefront_ || sections.size() != sections_.size())
            waveState_.assign(3 * kWaveLanes, 0.0);
    }
    wavefront_ = wave;
    sections_ = std::move(sections);
    channels_ = channels;
}

void EqCascade::resetState() {
    std::fill(state_.begin(), state_.end(), 0.0);
    std::fill(waveState_.begin(), waveState_.end(), 0.0);
}

void EqCascade::process(float* samples, std::size_t frames) {
    const std::size_t n = sections_.size();
    if (n == 0 || channels_ <= 0) return;
    if (wavefront_) {
        wavefrontStereo(waveCoef_.data(), waveState_.data(), samples, frames);
        return;
    }
    if (channels_ == 2) {
        processStereo(sections_.data(), n, state_.data(), samples, frames);
        return;
    }
    const auto channels = static_cast<std::size_t>(channels_);
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t k = 0; k < n; ++k) {
            const Biquad q = sections_[k];
            double& z1 = state_[(k * channels + c) * 2];
            double& z2 = state_[(k * channels + c) * 2 + 1];
            double s1 = z1, s2 = z2;
            const double bias = k == 0 ? kAntiDenormal : 0.0;
            for (std::size_t f = 0; f < frames; ++f) {
                float& s = samples[f * channels + c];
                const double x = s + bias;
                const double y = q.b0 * x + s1;
                s1 = q.b1 * x - q.a1 * y + s2;
                s2 = q.b2 * x - q.a2 * y;
                s = static_cast<float>(y);
            }
            z1 = s1;
            z2 = s2;
        }
    }
}

} // namespace velmora::player
