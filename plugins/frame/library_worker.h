#pragma once
// One run of a tool window's work on a thread of its own, over a library connection of its own:
// the window stays responsive and the program goes on using its connection meanwhile.
#include <QObject>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace velmora {

class Database;

class LibraryWorker {
  public:
    explicit LibraryWorker(QObject* owner) : owner_(owner) {}
    ~LibraryWorker() { stop(); }
    LibraryWorker(const LibraryWorker&) = delete;
    LibraryWorker& operator=(const LibraryWorker&) = delete;

    // Runs work(db) on the worker thread, then done(error) on the owner's thread once the worker
    // has ended; error is empty unless the library could not be opened (work did not run then).
    // A run still going is stopped first.
    void start(std::string libraryPath, std::function<void(Database&)> work,
               std::function<void(const std::string& error)> done);
    // Work checks stopRequested() between songs and ends after the one at hand.
    void requestStop() { stop_ = true; }
    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }
    const std::atomic<bool>& stopFlag() const { return stop_; }
    // Requests a stop and waits for the worker.
    void stop();
    bool running() const { return thread_.joinable(); }

  private:
    QObject* owner_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace velmora
