// A generated library for screenshots and benchmarks: songs with Chinese and Latin artists,
// albums in folders, a few favourites and categories. Records only; no music files.
#pragma once

#include "core/database.h"

namespace velmora::app {

// Stores `songs` songs (deterministic for a seed); returns how many were stored.
int generateSampleLibrary(Database& db, int songs, unsigned seed = 7);

} // namespace velmora::app
