// Walks an include list of files and folders and reports what it finds, on a thread of its own
// or on the caller's. Only regular files are reported; folders that cannot be read are skipped
// without stopping the walk, and each folder is walked once however many links lead to it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace velmora {

class DirectoryScanner {
  public:
    struct Events {
        std::function<void(const std::string& folder)> onScanFolder;
        std::function<void(const std::string& path)> onFileFound;
        std::function<void(bool aborted)> onScanDone;
    };

    DirectoryScanner() = default;
    ~DirectoryScanner(); // aborts a walk in progress and waits for it
    DirectoryScanner(const DirectoryScanner&) = delete;
    DirectoryScanner& operator=(const DirectoryScanner&) = delete;

    // Adds an exact file, or a folder (a directory path, or one ending in "/*.*") walked with or
    // without its subfolders. False when an equal mask is already listed (it adds nothing).
    bool addInclude(const std::string& mask, bool subfolders);
    void clearIncludes() { includes_.clear(); }
    size_t includeCount() const { return includes_.size(); }

    void setEvents(Events events) { events_ = std::move(events); }
    // A subfolder for which this returns true is not walked (the included folders are).
    void setSkipFolder(std::function<bool(const std::string& folder)> skip) {
        skipFolder_ = std::move(skip);
    }

    // Walks on a new thread; the events are raised on that thread.
    void start();
    // Walks on the calling thread.
    void run();
    // Asks the walk to stop after the current entry; safe from any thread.
    void abort() { aborted_ = true; }
    bool aborted() const { return aborted_; }
    // Waits for a walk started with start().
    void wait();

  private:
    struct Include {
        std::string path;
        bool folder = false;
        bool subfolders = false;
    };
    void walk(const std::string& folder, bool subfolders, std::set<std::pair<dev_t, ino_t>>& seen);
    std::vector<Include> includes_;
    Events events_;
    std::function<bool(const std::string& folder)> skipFolder_;
    std::atomic<bool> aborted_{false};
    std::thread thread_;
};

} // namespace velmora
