// How the add and update runs read a file: the tag library's probe by default; a test can put
// a probe of its own in its place, to act between the read and the store.
#pragma once

#include "shared/media_types.h"

#include <functional>
#include <optional>
#include <string>

namespace velmora {

using MediaProbe = std::function<std::optional<TMediaInfo>(const std::string& path)>;

} // namespace velmora
