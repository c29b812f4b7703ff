// The data folder: where the database, the options file and the error log live.
#pragma once

#include <string>

namespace velmora {

// Resolves the data folder: `explicitDir` when not empty, else $VELMORA_HOME, else
// $XDG_DATA_HOME/velmora (default ~/.local/share/velmora). Creates it when missing.
std::string resolveDataDir(const std::string& explicitDir = {});

// The process's data folder, as set once at start-up by the program (resolved lazily otherwise).
const std::string& dataDir();
void setDataDir(const std::string& dir);

} // namespace velmora
