/*
 * Resolves the program's and the user's file locations from the two folders held in AppPaths;
 * shipped files go under programDir, while the library and options files are named by helpers from
 * dataDir.
 */
#include "app_paths.h"

#include "core/schema.h"

#include "shared/utils.h"

#include "options.h"

#include <unistd.h>

#include <climits>

namespace velmora::app {

std::string AppPaths::databaseFile() const {
    return databasePath(dataDir);
}
std::string AppPaths::optionsFile() const {
    return optionsPath(dataDir);
}
std::string AppPaths::logFile() const {
    return logFilePath();
}
std::string AppPaths::helpFile() const {
    return programDir + "/help/Larvessa.html";
}
std::string AppPaths::skinDir() const {
    return programDir + "/skins";
}
std::string AppPaths::pluginDir() const {
    return programDir + "/plugin";
}
std::string AppPaths::decodeDir() const {
    return programDir + "/decode";
}

std::string AppPaths::currentProgramDir() {
    char buffer[PATH_MAX];
    // readlink does not add a terminating zero, so one byte is kept spare and the string is built
    // from the returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return ".";
    std::string path(buffer, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    // "/usr/bin/player" gives "/usr/bin", an executable at the root such as "/player" gives "/",
    // and a path without a slash gives ".".
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

} // namespace velmora::app
