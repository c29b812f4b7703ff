#include "taglib/ferrolux.h"

namespace velmora {
Result saveWMATagToFile(const std::string&, const TWMATaglib&) { return Result::failure("not built yet"); }
} // namespace velmora
