// Ctrl-C (SIGINT) and SIGTERM during a command that changes files: the run stops between songs,
// so what it did stays recorded and undoable and no song is left half changed.
#pragma once

#include <atomic>
#include <csignal>

namespace velmora::cli {

// While it lives, SIGINT and SIGTERM set its flag instead of ending the process; the previous
// handlers come back when it goes.
class StopOnSignals {
  public:
    StopOnSignals();
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

    const std::atomic<bool>* flag() const;
    bool stopped() const { return flag()->load(std::memory_order_relaxed); }

  private:
    struct sigaction oldInt_ {
    }, oldTerm_{};
};

// The exit code of a command stopped by a signal (as a shell reports SIGINT).
inline constexpr int kExitStopped = 130;

} // namespace velmora::cli
