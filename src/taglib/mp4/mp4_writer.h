// Writing the record's fields into an MP4 file's `ilst` list.
#pragma once

#include "shared/media_types.h"
#include "shared/result.h"

#include <string>

namespace velmora {

// Replaces the record's items (Valid true) or removes them (Valid false); every other item and
// atom, and the media data, stay. Free space next to the list is used where there is enough;
// when the movie header grows, the chunk offsets behind it are moved along. Atomic.
Result saveMP4ToFile(const std::string& path, const TMP4Taglib& tag);

} // namespace velmora
