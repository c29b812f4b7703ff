// What the user does to the selected songs from the "操作(&R)" menu: copy or move their files to
// a folder, delete them from the library or from the disk, add them to or take them out of the
// favourites or a category, and send their files to a removable drive.
//
// Files are never lost: a file is never copied onto itself (same device and inode), a file
// written earlier in the same run is never replaced by a second selected file of the same name,
// a move never replaces an existing file (within one file system a no-replace rename, across
// file systems a copy that is flushed and renamed into place, then the source is removed), and a
// copy that replaces an existing file first moves that file to the desktop trash, so it can be
// restored. "从硬盘中删除" moves files to the desktop trash. Operations on files act on the
// song's row as it is now, read by its identifier: a song whose row names another file than the
// list showed is skipped with the reason. Moves, copies, transfers and deletions are journalled
// (one operation per run), so "撤销上次操作" undoes them. Library-only operations act on every
// selected song, even one whose file is gone. Paths are bytes throughout.
#pragma once

#include "core/database.h"
#include "core/file_types.h"

#include "shared/codepage.h"
#include "shared/media_types.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velmora::app {

enum class FileOperation {
    CopyToFolder = 1,
    MoveToFolder = 2,
    DeleteFromLibrary = 3,
    DeleteFromDisk = 4,
    AddToFavourites = 5,
    RemoveFromFavourites = 6,
    AddToCategory = 7,
    RemoveFromCategory = 8,
    TransferToDrive = 9, // copies the files and their lyric files; the library is not changed
};

// One selected song: what the operations need of its row.
struct SelectedSong {
    std::string FileID;
    std::string FullName;  // folder + "/" + name
    std::string LyricFile; // may be empty
};

struct FileOperationRequest {
    FileOperation Operation = FileOperation::DeleteFromLibrary;
    std::vector<SelectedSong> Songs; // the selection, in list order, taken when the user chose
    std::string Folder;              // copy, move and transfer: the destination folder
    std::string CategoryID;          // add to and remove from a category
    // Delete from disk: a file whose file system has no trash is deleted for good (the user
    // was asked); otherwise it is skipped.
    bool DeleteForGood = false;
};

struct FileOperationSummary {
    int Done = 0;
    int Skipped = 0; // not acted on: file gone, same file, target taken, already in that state
    int Failed = 0;  // an error (logged)
    int NoTrash = 0; // of the skipped: not deleted, as the file system has no trash
    bool Cancelled = false;
};

// A path as the status bar and messages show it: UTF-8 as it is, other bytes read in the legacy
// code page (the operations themselves keep the bytes).
QString shownPath(const std::string& path, int codePage);

// "完成", with how many were skipped or failed when any were.
QString closingText(const FileOperationSummary& summary);

// What an operation tells the song list and the status bar as it goes.
struct FileOperationEvents {
    std::function<void(const QString& text)> Progress;
    std::function<void(const std::string& fileID)> RemoveRow;
    std::function<void(const TMediaInfo& media)> UpdateRow;
    std::function<void(const TMediaInfo& media)> OfferRecord;
};

// Runs one operation on the calling thread over the connection `db`. Every refusal and error is
// logged with the file's path and the run goes on; `cancel` is checked between files and inside
// long copies.
FileOperationSummary runFileOperation(Database& db, const FileOperationRequest& request,
                                      const FileOperationEvents& events, const TFilterList& filters,
                                      int codePage = kDefaultCodePage,
                                      const std::atomic<bool>* cancel = nullptr);

// One operation at a time on a thread of its own, with a connection of its own to the library;
// the signals arrive on the thread that owns this object.
class FileOperationRun : public QObject {
    Q_OBJECT
  public:
    FileOperationRun(std::string databasePath, TFilterList filters, int codePage = kDefaultCodePage,
                     QObject* parent = nullptr);
    ~FileOperationRun() override; // cancels a running operation and waits for it

    // False (nothing started) while an operation runs.
    bool start(FileOperationRequest request);
    bool isRunning() const { return running_; }
    void cancel() { cancel_ = true; }
    // Blocks until the running operation is over (its last signals are then still queued).
    void wait();
    void setCodePage(int codePage) { codePage_ = codePage; }

  signals:
    void progress(const QString& text); // at most about ten times a second
    void removeRow(const std::string& fileID);
    void updateRow(const TMediaInfo& media);
    void offerRecord(const TMediaInfo& media);
    void finished(const velmora::app::FileOperationSummary& summary);

  private:
    template <typename F> void post(F&& f);
    std::string databasePath_;
    TFilterList filters_;
    int codePage_;
    std::thread thread_;
    std::atomic<bool> cancel_{false};
    bool running_ = false;
    qint64 lastProgressMs_ = 0;
};

} // namespace velmora::app
