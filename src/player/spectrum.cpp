/*
 * Computes the magnitude spectrum of one 1024-sample block: a Hann window, an in-place iterative
 * radix-2 FFT in float, then the magnitudes of the lower half of the bins.
 */
#include "spectrum.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

namespace velmora::player {

std::array<float, 512> magnitudeSpectrum(const std::array<float, 1024>& samples) {
    constexpr std::size_t n = 1024;
    std::array<std::complex<float>, n> a;
    for (std::size_t i = 0; i < n; ++i) {
        // The denominator n - 1 makes the first and last samples both weigh 0.
        const double w =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (n - 1));
        a[i] = static_cast<float>(samples[i] * w);
    }
    // Iterative radix-2 FFT.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        // j steps through bit-reversed indices by a reversed increment; swapping only when i < j
        // exchanges each pair once.
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<float> step(static_cast<float>(std::cos(angle)),
                                       static_cast<float>(std::sin(angle)));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<float> w(1.0f, 0.0f);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
    std::array<float, 512> out;
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::abs(a[i]) * 4.0f / static_cast<float>(n);
    return out;
}

} // namespace velmora::player
