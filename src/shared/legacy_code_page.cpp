#include "legacy_code_page.h"

#include "codepage.h"

#include <atomic>

namespace velmora {
namespace {
std::atomic<int> g_codePage{kDefaultCodePage};
} // namespace

int legacyCodePage() {
    return g_codePage.load(std::memory_order_relaxed);
}

void setLegacyCodePage(int codePage) {
    if (isKnownCodePage(codePage)) g_codePage.store(codePage, std::memory_order_relaxed);
}

} // namespace velmora
