/*
 * Loads a library from the running program's own folder, found through /proc/self/exe, and hands
 * dlopen's failure text back through `error`.
 */
#include "program_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace velmora::cli {

void* openProgramModule(const char* file, std::string& error) {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    // With no '/' found, npos plus one wraps to zero, so only `file` is tried.
    path = path.substr(0, path.find_last_of('/') + 1) + file;
    if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    const char* why = ::dlerror();
    error = why ? why : "not found";
    return nullptr;
}

} // namespace velmora::cli
