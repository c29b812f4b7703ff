// The entry of the play command's library (see lazy_commands.cpp).
#include "cli.h"
#include "commands.h"

#include <cstring>

extern "C" __attribute__((visibility("default"))) int
velmoraCliRun(const char* name, velmora::cli::Context* ctx, const QStringList* args) {
    if (std::strcmp(name, "play") == 0) return velmora::cli::cmdPlay(*ctx, *args);
    return velmora::cli::kExitUsage;
}
