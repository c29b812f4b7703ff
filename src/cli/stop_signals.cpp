#include "stop_signals.h"

namespace velmora::cli {
namespace {

// A signal handler can reach nothing else; a lock-free atomic is safe to set from one.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void requestStop(int) {
    stopRequested.store(true, std::memory_order_relaxed);
}

} // namespace

StopOnSignals::StopOnSignals() {
    stopRequested = false;
    struct sigaction sa {};
    sa.sa_handler = requestStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
}

StopOnSignals::~StopOnSignals() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
}

const std::atomic<bool>* StopOnSignals::flag() const {
    return &stopRequested;
}

} // namespace velmora::cli
