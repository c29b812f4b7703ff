#include "directory_scanner.h"

#include "shared/file_io.h"
#include "shared/scratch_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

namespace velmora {
namespace {

std::string normalized(std::string p) {
    if (p.size() >= 4 && p.compare(p.size() - 4, 4, "/*.*") == 0) p.resize(p.size() - 3);
    std::string n = std::filesystem::path(p).lexically_normal().string();
    while (n.size() > 1 && n.back() == '/')
        n.pop_back();
    return n.empty() ? "." : n;
}

} // namespace

DirectoryScanner::~DirectoryScanner() {
    abort();
    wait();
}

bool DirectoryScanner::addInclude(const std::string& mask, bool subfolders) {
    const bool folderMask = mask.size() >= 4 && mask.compare(mask.size() - 4, 4, "/*.*") == 0;
    Include inc;
    inc.path = normalized(mask);
    std::error_code ec;
    inc.folder = folderMask || std::filesystem::is_directory(inc.path, ec);
    inc.subfolders = subfolders;
    // File names are case-sensitive here, so masks are equal only when spelt alike.
    if (std::any_of(includes_.begin(), includes_.end(),
                    [&](const Include& i) { return i.path == inc.path && i.folder == inc.folder; }))
        return false;
    includes_.push_back(std::move(inc));
    return true;
}

void DirectoryScanner::start() {
    wait();
    aborted_ = false;
    thread_ = std::thread([this] { run(); });
}

void DirectoryScanner::wait() {
    if (thread_.joinable()) thread_.join();
}

void DirectoryScanner::run() {
    // Each folder is walked once per run, however many links lead to it.
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const Include& inc : includes_) {
        if (aborted_) break;
        if (inc.folder) {
            walk(inc.path, inc.subfolders, seen);
        } else {
            struct stat st {};
            if (::stat(inc.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && events_.onFileFound)
                events_.onFileFound(inc.path);
        }
    }
    if (events_.onScanDone) events_.onScanDone(aborted_);
}

void DirectoryScanner::walk(const std::string& folder, bool subfolders,
                            std::set<std::pair<dev_t, ino_t>>& seen) {
    struct stat self {};
    if (::stat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return;
    // A folder seen before (reached again through a link) would loop or be walked twice.
    if (!seen.insert({self.st_dev, self.st_ino}).second) return;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return;
    if (events_.onScanFolder) events_.onScanFolder(folder);
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string name = e->d_name;
        // The program's own files in the making (a save's temporary, a partial copy, a file
        // parked during a swap) are never songs.
        if (name != "." && name != ".." && !isOwnTemporaryName(name)) names.push_back(name);
    }
    dir.reset();
    std::sort(names.begin(), names.end());
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    std::vector<std::string> folders;
    for (const std::string& name : names) {
        if (aborted_) return;
        const std::string path = prefix + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) continue; // dangling link, vanished entry
        if (S_ISREG(st.st_mode)) {
            if (events_.onFileFound) events_.onFileFound(path);
        } else if (S_ISDIR(st.st_mode) && subfolders) {
            if (!skipFolder_ || !skipFolder_(path)) folders.push_back(path);
        }
    }
    for (const std::string& sub : folders) {
        if (aborted_) return;
        walk(sub, true, seen);
    }
}

} // namespace velmora
