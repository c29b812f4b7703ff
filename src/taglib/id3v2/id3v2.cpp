#include "taglib/ferrolux.h"

namespace velmora {
Result saveID3V2ToFile(const std::string&, const TID3V2Taglib&, int) { return Result::failure("not built yet"); }
} // namespace velmora
