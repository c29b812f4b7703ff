/*
 * Picks the process-wide data folder and keeps it in g_dataDir, which g_mutex guards. dataDir
 * fills it on first use, and setDataDir replaces it with a folder resolved from an explicit path.
 */
#include "data_dir.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace velmora {
namespace {
std::mutex g_mutex;
std::string g_dataDir;
} // namespace

std::string resolveDataDir(const std::string& explicitDir) {
    namespace fs = std::filesystem;
    fs::path dir;
    if (!explicitDir.empty()) {
        dir = explicitDir;
    } else if (const char* home = std::getenv("VELMORA_HOME"); home && *home) {
        dir = home;
    } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        dir = fs::path(xdg) / "velmora";
    } else {
        const char* userHome = std::getenv("HOME");
        // When HOME is unset or empty, the folder falls under the current directory, as
        // ./.local/share/velmora.
        dir = fs::path(userHome && *userHome ? userHome : ".") / ".local/share/velmora";
    }
    std::error_code ec;
    // Creation errors are dropped into `ec`, so the path is returned whether or not the folder
    // could be made.
    fs::create_directories(dir, ec);
    return dir.string();
}

const std::string& dataDir() {
    std::lock_guard lock(g_mutex);
    if (g_dataDir.empty()) g_dataDir = resolveDataDir();
    // The reference points at the shared string, which a later setDataDir overwrites in place.
    return g_dataDir;
}

void setDataDir(const std::string& dir) {
    std::lock_guard lock(g_mutex);
    g_dataDir = resolveDataDir(dir);
}

} // namespace velmora
