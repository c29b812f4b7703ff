/*
 * Runs one library job on a thread of its own over a newly opened connection, then queues the
 * report to the owner's thread. That queued report joins the finished thread before calling done,
 * so start can later reuse thread_.
 */
#include "library_worker.h"

#include "core/schema.h"

#include <QMetaObject>

namespace velmora {

void LibraryWorker::start(std::string libraryPath, std::function<void(Database&)> work,
                          std::function<void(const std::string& error)> done) {
    // Joining any earlier run first is required: assigning a new std::thread over a joinable one
    // terminates the program.
    stop();
    stop_ = false;
    thread_ = std::thread(
        [this, path = std::move(libraryPath), work = std::move(work), done = std::move(done)] {
            std::string error;
            if (auto db = openMediaLibraryFile(path, &error))
                work(*db);
            else if (error.empty())
                error = "unknown error";
            QMetaObject::invokeMethod(
                owner_,
                [this, done, error] {
                    // The thread's last step was queuing this call, so the join returns almost at
                    // once; if stop() already joined it, joinable() is false and nothing waits.
                    if (thread_.joinable()) thread_.join();
                    done(error);
                },
                Qt::QueuedConnection);
        });
}

void LibraryWorker::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

} // namespace velmora
