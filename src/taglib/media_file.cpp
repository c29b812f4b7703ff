#include "ferrolux.h"

namespace velmora {

// Filled in when the format readers land.
std::optional<TMediaInfo> getMediaInfo(const std::string&, int) { return std::nullopt; }

} // namespace velmora
