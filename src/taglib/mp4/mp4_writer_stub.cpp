// Stand-in for the MP4 writer until it exists: every save is refused, the file is not touched.
#include "taglib/ferrolux.h"

namespace velmora {

Result saveMP4ToFile(const std::string& path, const TMP4Taglib&) {
    return Result::failure(path + ": MP4 tags are not yet supported");
}

} // namespace velmora
