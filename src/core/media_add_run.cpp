#include "media_add_run.h"

#include "media_store.h"

#include "shared/utils.h"
#include "taglib/ferrolux.h"

#include <filesystem>

namespace velmora {

MediaAddRun::MediaAddRun(Database& db, TFilterList filters, int codePage)
    : db_(db), filters_(std::move(filters)), codePage_(codePage), batch_(db) {}

MediaAddRun::~MediaAddRun() {
    finish();
}

AddOutcome MediaAddRun::addFile(const std::string& rawPath, TMediaInfo* stored) {
    if (!checkFileSupported(rawPath, filters_)) {
        ++counts_.unsupported;
        return AddOutcome::Unsupported;
    }
    // Songs are stored under their absolute folder, so the same file is found however it was
    // named on the way in.
    std::error_code ec;
    const std::filesystem::path absolute =
        std::filesystem::absolute(rawPath, ec).lexically_normal();
    const std::string path = ec ? rawPath : absolute.string();
    const std::string folder = absolute.parent_path().string();
    const std::string name = absolute.filename().string();
    batch_.open();
    if (isMediaStored(db_, folder, name)) {
        ++counts_.alreadyStored;
        return AddOutcome::AlreadyStored;
    }
    std::optional<TMediaInfo> info = getMediaInfo(path, codePage_);
    if (!info || !info->Valid) {
        writeLog(3, path + ":the file could not be read as media");
        ++counts_.failed;
        return AddOutcome::Failed;
    }
    info->FilePath = folder;
    info->FileName = name;
    if (!saveMediaToDB(db_, *info)) {
        // A concurrent writer may have stored it meanwhile; otherwise the store failed (logged).
        if (isMediaStored(db_, folder, name)) {
            ++counts_.alreadyStored;
            return AddOutcome::AlreadyStored;
        }
        writeLog(3, path + ":the song could not be stored");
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

bool MediaAddRun::finish() {
    const bool ok = batch_.commit();
    if (!ok) {
        counts_.added -= pendingAdded_;
        counts_.failed += pendingAdded_;
    }
    pendingAdded_ = 0;
    return ok;
}

} // namespace velmora
