#include "media_add_run.h"

#include "media_store.h"

#include "shared/utils.h"
#include "taglib/ferrolux.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>

namespace velmora {
namespace {

// The file's real path: absolute, every link and "." or ".." resolved; empty when it is gone.
std::string realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> p(::realpath(path.c_str(), nullptr), &std::free);
    return p ? std::string(p.get()) : std::string();
}

} // namespace

MediaAddRun::MediaAddRun(Database& db, TFilterList filters, int codePage)
    : db_(db), filters_(std::move(filters)), codePage_(codePage), batch_(db) {}

MediaAddRun::~MediaAddRun() {
    finish();
}

AddOutcome MediaAddRun::addFile(const std::string& rawPath, TMediaInfo* stored) {
    tick(); // time may have passed in the scan since the last file
    const AddOutcome outcome = addOne(rawPath, stored);
    tick();
    return outcome;
}

void MediaAddRun::tick() {
    if (batch_.due()) settle();
}

AddOutcome MediaAddRun::addOne(const std::string& rawPath, TMediaInfo* stored) {
    if (!checkFileSupported(rawPath, filters_)) {
        ++counts_.unsupported;
        return AddOutcome::Unsupported;
    }
    const std::filesystem::path real = realPath(rawPath);
    if (real.empty()) {
        writeLog(3, rawPath + ":the file is gone");
        ++counts_.failed;
        return AddOutcome::Failed;
    }
    const std::string folder = real.parent_path().string();
    const std::string name = real.filename().string();
    if (isMediaStored(db_, folder, name)) {
        ++counts_.alreadyStored;
        return AddOutcome::AlreadyStored;
    }
    // The probe reads the file; the batch (and with it the write lock) is not opened for it.
    std::optional<TMediaInfo> info = getMediaInfo(real.string(), codePage_);
    if (!info || !info->Valid) {
        writeLog(3, rawPath + ":the file could not be read as media");
        ++counts_.failed;
        return AddOutcome::Failed;
    }
    info->FilePath = folder;
    info->FileName = name;
    batch_.open();
    const ChangeResult saved = saveMediaToDB(db_, *info);
    if (!saved && batch_.pending() == 0) settle(); // an empty batch still holds the lock
    if (saved.reason() == ChangeReason::NothingToDo) {
        // Stored meanwhile by another writer.
        ++counts_.alreadyStored;
        return AddOutcome::AlreadyStored;
    }
    if (!saved) {
        writeLog(3, rawPath + ":the song could not be stored: " + describe(saved.reason()));
        ++counts_.failed;
        return AddOutcome::Failed;
    }
    ++counts_.added;
    ++pendingAdded_;
    if (stored) *stored = *info;
    if (!batch_.changed()) {
        counts_.added -= pendingAdded_;
        counts_.failed += pendingAdded_;
        pendingAdded_ = 0;
    } else if (batch_.pending() == 0) {
        pendingAdded_ = 0;
    }
    return AddOutcome::Added;
}

bool MediaAddRun::settle() {
    const bool ok = batch_.commit();
    if (!ok) {
        counts_.added -= pendingAdded_;
        counts_.failed += pendingAdded_;
    }
    pendingAdded_ = 0;
    return ok;
}

bool MediaAddRun::finish() {
    return settle();
}

} // namespace velmora
