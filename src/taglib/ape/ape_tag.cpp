#include "taglib/ferrolux.h"

namespace velmora {
Result saveAPETagToFile(const std::string&, const TAPETaglib&, int) { return Result::failure("not built yet"); }
} // namespace velmora
