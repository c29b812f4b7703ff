// Magnitude spectrum of a block of samples, for spectrum displays.
#pragma once

#include <array>

namespace velmora::player {

// 512 magnitudes (bin i is i * rate / 1024 Hz) of a Hann-windowed 1024-sample block, scaled so a
// full-scale sine peaks near 1.
std::array<float, 512> magnitudeSpectrum(const std::array<float, 1024>& samples);

} // namespace velmora::player
