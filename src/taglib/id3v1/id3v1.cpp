#include "taglib/ferrolux.h"

namespace velmora {
Result saveID3V1ToFile(const std::string&, const TID3V1Taglib&, int) { return Result::failure("not built yet"); }
} // namespace velmora
