#include "update_run.h"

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

// What the run needs of each song; kept small so that a large library fits in memory.
struct StoredSong {
    std::string FileID, FilePath, FileName, Title, LyricFile;
};

} // namespace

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
    std::vector<StoredSong> songs;
    forEachMediaByConditon(*db, createCondition(), [&](TMediaInfo& m) {
        songs.push_back({m.FileID, m.FilePath, m.FileName, m.Title, m.LyricFile});
        return true;
    });
    {
        WriteBatch batch(*db);
        for (const StoredSong& song : songs) {
            if (stop_) break;
            Progress p{song.FileID, song.FilePath, song.FileName, song.Title, kProcessing};
            report(p);
            const std::string path = song.FilePath + "/" + song.FileName;
            struct stat st {};
            batch.open();
            if (::stat(path.c_str(), &st) == 0) {
                std::optional<TMediaInfo> info = getMediaInfo(path, codePage_);
                bool ok = false;
                if (info && info->Valid) {
                    info->FileID = song.FileID;
                    info->FilePath = song.FilePath;
                    info->FileName = song.FileName;
                    info->LyricFile = song.LyricFile;
                    ok = updateMediaInDB(*db, *info);
                } else {
                    writeLog(3, path + ":the file could not be read as media");
                }
                p.code = ok ? kUpdated : kFailed;
                if (ok) p.Title = info->Title;
            } else if (errno == ENOENT || errno == ENOTDIR) {
                p.code = DeleteMediaFromDB(*db, song.FileID) ? kDeleted : kFailed;
            } else {
                // Present but out of reach (permissions): not a reason to forget the song.
                writeLog(3, path + ":" + std::strerror(errno));
                p.code = kFailed;
            }
            batch.changed();
            report(p);
        }
    }
    if (onFinish_) onFinish_();
}

} // namespace velmora
