// The channel text of the newer formats: "Mono", "Stereo", "N channels" ("Unknown" for none).
#pragma once

#include <string>

namespace velmora {

inline std::string channelCountText(unsigned channels) {
    switch (channels) {
    case 0:
        return "Unknown";
    case 1:
        return "Mono";
    case 2:
        return "Stereo";
    default:
        return std::to_string(channels) + " channels";
    }
}

} // namespace velmora
