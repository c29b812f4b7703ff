// Commands whose code lives in a library of their own, loaded only when they run: `play` needs
// GStreamer and the network, which every other command would otherwise load at start-up.
#include "cli.h"
#include "commands.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace velmora::cli {
namespace {

using ModuleRunFn = int (*)(const char* name, Context* ctx, const QStringList* args);

// The library beside the program (in the build tree and where it is installed).
void* openModule(const char* file, std::string& error) {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    path = path.substr(0, path.find_last_of('/') + 1) + file;
    if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
    if (const char* why = ::dlerror()) error = why;
    return nullptr;
}

int runInModule(const char* module, const char* name, Context& ctx, const QStringList& args) {
    std::string error = "not found";
    void* handle = openModule(module, error);
    auto run = handle ? reinterpret_cast<ModuleRunFn>(::dlsym(handle, "velmoraCliRun")) : nullptr;
    if (!run) {
        printError(QString("the %1 command is not installed: %2")
                       .arg(name, QString::fromStdString(error)));
        return kExitFailed;
    }
    return run(name, &ctx, &args); // the library stays loaded until the process ends
}

} // namespace

int cmdPlay(Context& ctx, const QStringList& args) {
    return runInModule("larvessa-cli-play.so", "play", ctx, args);
}

} // namespace velmora::cli
