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
    sections_ = std::move(sections);
    channels_ = channels;
}

void EqCascade::resetState() {
    std::fill(state_.begin(), state_.end(), 0.0);
}

void EqCascade::process(float* samples, std::size_t frames) {
    const std::size_t n = sections_.size();
    if (n == 0 || channels_ <= 0) return;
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
