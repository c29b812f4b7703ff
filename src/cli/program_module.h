// Libraries of larvessa-cli's own that it loads only when a command needs them; they sit in the
// program's folder (in the build tree and where it is installed).
#pragma once

#include <string>

namespace velmora::cli {

// dlopen of `file` beside the running program; nothing, with the reason in `error`, when it
// cannot be loaded.
void* openProgramModule(const char* file, std::string& error);

} // namespace velmora::cli
