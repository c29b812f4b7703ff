// The channel texts the stream readers report.
#pragma once

#include <string>

namespace velmora {

// "Unknown", "Mono", "Stereo"; more channels give "Multichannel" where the format can carry them
// and "Unknown" where it cannot.
inline std::string channelText(unsigned channels, bool multichannel) {
    switch (channels) {
    case 1:
        return "Mono";
    case 2:
        return "Stereo";
    case 0:
        return "Unknown";
    default:
        return multichannel ? "Multichannel" : "Unknown";
    }
}

} // namespace velmora

namespace velmora {

// The channel text of the newer formats: "Mono", "Stereo", "N channels" ("Unknown" for none).
inline std::string channelCountText(unsigned channels) {
    if (channels <= 2) return channelText(channels, false);
    return std::to_string(channels) + " channels";
}

} // namespace velmora
