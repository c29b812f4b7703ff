#include "update_run.h"

#include "drives.h"
#include "file_systems.h"
#include "journaled_change.h"
#include "media_query.h"
#include "media_store.h"
#include "schema.h"

#include "shared/utils.h"
#include "taglib/ferrolux.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace velmora {
namespace {

// Forgets the song while its row still names the file found gone.
int forget(Database& db, WriteBatch& batch, const std::string& fileID, const std::string& folder,
           const std::string& name) {
    batch.open();
    const ChangeResult r = DeleteMediaAtPathFromDB(db, fileID, folder, name);
    if (r) batch.changed();
    if (r.reason() == ChangeReason::NotFound) return TThreadUpdateMediaDB::kSkipped;
    return r ? TThreadUpdateMediaDB::kDeleted : TThreadUpdateMediaDB::kFailed;
}

} // namespace

int TThreadUpdateMediaDB::updateOne(Database& db, WriteBatch& batch,
                                    FileSystemRecorder& fileSystems, const StoredSong& song,
                                    Progress& p) const {
    const std::string path = song.FilePath + "/" + song.FileName;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR) {
            // Present but out of reach (permissions): not a reason to forget the song.
            writeLog(3, path + ":" + std::strerror(error));
            return kFailed;
        }
        bool unreachable = false;
        try {
            // Read now: a share unmounted since the run began must not pass for mounted.
            unreachable = isUnreachable(db, path, MountTable::read(mountInfoPath_));
        } catch (const DbError& e) {
            writeLog(3, e.sql() + ":" + e.what());
            return kFailed;
        }
        if (unreachable) {
            // An unplugged disk or an unmounted share: the song comes back with it.
            writeLog(3, path + ":unreachable, its file system is not mounted");
            p.unreachable = true;
            return kFailed;
        }
        const int code = forget(db, batch, song.FileID, song.FilePath, song.FileName);
        if (code == kSkipped) writeLog(3, path + ":moved or removed meanwhile, left as it is");
        return code;
    }
    if (!S_ISREG(st.st_mode)) {
        writeLog(3, path + ":not a regular file");
        return kFailed;
    }
    // The file is read with no transaction open for it.
    std::optional<TMediaInfo> info = probe_ ? probe_(path) : getMediaInfo(path, codePage_);
    if (!info || !info->Valid) {
        writeLog(3, path + ":the file could not be read as media");
        return kFailed;
    }
    if (info->FileType.empty()) {
        // A name without an extension tells no reader: its tags would read as empty, so the row
        // keeps what it has.
        writeLog(3, path + ":the file's type cannot be told from its name; its row is kept");
        return kFailed;
    }
    info->FileID = song.FileID;
    info->FilePath = song.FilePath;
    info->FileName = song.FileName;
    info->LyricFile = song.LyricFile;
    batch.open();
    const ChangeResult r = updateMediaAtPathInDB(db, *info);
    if (r.reason() == ChangeReason::NotFound) {
        writeLog(3, path + ":moved or removed meanwhile, left as it is");
        return kSkipped;
    }
    if (!r) return kFailed;
    try {
        // Kept current, so that a file system mounted elsewhere since is known by its new place.
        fileSystems.record(db, song.FilePath);
    } catch (const DbError& e) {
        writeLog(3, e.sql() + ":" + e.what());
    }
    batch.changed();
    p.Title = info->Title;
    return kUpdated;
}

TThreadUpdateMediaDB::TThreadUpdateMediaDB(std::string databasePath, int codePage)
    : databasePath_(std::move(databasePath)), codePage_(codePage) {}

TThreadUpdateMediaDB::~TThreadUpdateMediaDB() {
    terminate();
    wait();
}

void TThreadUpdateMediaDB::start() {
    wait();
    stop_ = false;
    thread_ = std::thread([this] { run(); });
}

void TThreadUpdateMediaDB::wait() {
    if (thread_.joinable()) thread_.join();
}

void TThreadUpdateMediaDB::run() {
    std::string error;
    std::unique_ptr<Database> db = openMediaLibraryFile(databasePath_, &error);
    if (!db) {
        writeLog(3, databasePath_ + ":" + error);
        if (onFinish_) onFinish_();
        return;
    }
    // A tool killed between moving files and storing their rows: the rows follow the files
    // first, so those songs are not taken for gone.
    reconcileInterruptedMoves(*db);
    std::vector<StoredSong> songs;
    forEachMediaByConditon(*db, createCondition(), [&](TMediaInfo& m) {
        songs.push_back({m.FileID, m.FilePath, m.FileName, m.Title, m.LyricFile});
        return true;
    });
    {
        FileSystemRecorder fileSystems(mountInfoPath_);
        WriteBatch batch(*db);
        for (const StoredSong& song : songs) {
            if (stop_) break;
            // A batch that is due is committed before the next file is read, and an empty one
            // after the song, so another writer waits at most one batch's age and one song.
            if (batch.due()) batch.commit();
            Progress p{song.FileID, song.FilePath, song.FileName, song.Title, kProcessing};
            report(p);
            p.code = updateOne(*db, batch, fileSystems, song, p);
            if (batch.due() || batch.pending() == 0) batch.commit();
            report(p);
        }
    }
    if (onFinish_) onFinish_();
}

} // namespace velmora
