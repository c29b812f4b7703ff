/*
 * Runs one file or library operation over the selected songs and reports how it went. A Runner
 * opens a journal run for the operations that change files, sends each song to the handler for its
 * operation, counts each result as Done, Skipped or Failed in the summary, and reports progress
 * and row changes through the optional callbacks in FileOperationEvents. runFileOperation runs a
 * Runner on the calling thread. FileOperationRun runs it on a std::thread with a database
 * connection it opens itself, and posts each event as a queued call, so the signals are emitted on
 * the thread that owns the object. running_ is cleared only by the last posted call, so start
 * refuses a second operation until that call has run.
 */
#include "file_operations.h"

#include "core/categories.h"
#include "core/journal_files.h"
#include "core/media_add_run.h"
#include "core/media_query.h"
#include "core/media_store.h"
#include "core/schema.h"
#include "fileops/safe_move.h"
#include "taglib/ferrolux.h"

#include "shared/codepage.h"
#include "shared/utils.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>

#include <unistd.h>

#include <charconv>
#include <set>

namespace velmora::app {
namespace {

using fileops::identityFollowing;
using fileops::identityOf;
using fileops::joinPath;
using fileops::MoveOutcome;
using fileops::MoveStatus;

// Operations that change files get a journal kind. Library-only operations get nullopt, so run
// opens no journal for them and journal_ stays null; their handlers never dereference it.
std::optional<JournalKind> journalKindOf(FileOperation op) {
    switch (op) {
    case FileOperation::CopyToFolder:
        return JournalKind::Copy;
    case FileOperation::MoveToFolder:
        return JournalKind::Move;
    case FileOperation::DeleteFromDisk:
        return JournalKind::Trash;
    case FileOperation::TransferToDrive:
        return JournalKind::Transfer;
    default:
        return std::nullopt;
    }
}

// Accepts only a string that is wholly a decimal integer in range: "42" gives 42, while "42a", ""
// or a value past int64 give nullopt, because the parse must reach the end with no error.
std::optional<std::int64_t> idNumber(const std::string& text) {
    std::int64_t id = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, id);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return id;
}

// True only when identityFollowing finds the path and reports it as regular; a missing path or a
// directory gives false.
bool regularFileExists(const std::string& path) {
    const auto id = identityFollowing(path);
    return id && id->regular;
}

// Holds references to the database, request, events and filters, so the caller must keep them
// alive while run() executes. The summary and written_ build up over one run, so each instance
// runs once.
class Runner {
  public:
    Runner(Database& db, const FileOperationRequest& request, const FileOperationEvents& events,
           const TFilterList& filters, int codePage, const std::atomic<bool>* cancel)
        : db_(db), request_(request), events_(events), filters_(filters), codePage_(codePage),
          cancel_(cancel) {}

    // When the journal cannot start, every selected song is counted as failed and nothing is
    // touched. Otherwise the songs are handled in list order until the selection ends or cancel is
    // seen.
    FileOperationSummary run() {
        // The changes of files are journalled, one operation per run, so "撤销上次操作" undoes
        // them; nothing is changed that could not be recorded.
        std::optional<JournalRun> journal;
        if (const auto kind = journalKindOf(request_.Operation)) {
            journal = JournalRun::start(db_, *kind);
            if (!journal) {
                for (const SelectedSong& song : request_.Songs)
                    fail(song.FullName, "the change could not be recorded for undo (see the log)");
                return summary_;
            }
        }
        // journal_ points into the local optional, so it is valid only during run(). Only the file
        // handlers use it, and those run only for operations that have a journal kind.
        journal_ = journal ? &*journal : nullptr;
        // Only a copy creates a MediaAddRun; adds_ is used only by addCopy, which only
        // copyToFolder calls.
        std::unique_ptr<MediaAddRun> adds;
        if (request_.Operation == FileOperation::CopyToFolder)
            adds = std::make_unique<MediaAddRun>(db_, filters_, codePage_);
        adds_ = adds.get();
        for (const SelectedSong& song : request_.Songs) {
            // Cancel is checked before each song. The songs left over are counted nowhere, and
            // Cancelled changes the closing text.
            if (cancelled()) {
                summary_.Cancelled = true;
                break;
            }
            step(song);
        }
        // A failed finish of the add run counts as a single failure, however many files it
        // covered.
        if (adds && !adds->finish()) ++summary_.Failed;
        if (journal) {
            journal->dropPlanned();
            journal->dropIfEmpty();
        }
        return summary_;
    }

  private:
    QString shown(const std::string& path) const { return shownPath(path, codePage_); }
    // With no cancel flag given, the run never counts as cancelled.
    bool cancelled() const { return cancel_ && cancel_->load(); }
    void progress(const QString& text) {
        if (events_.Progress) events_.Progress(text);
    }
    // Both skip and fail log "path:reason" at level 3; they differ only in which count they raise.
    void skip(const std::string& path, const std::string& why) {
        writeLog(3, path + ":" + why);
        ++summary_.Skipped;
    }
    void fail(const std::string& path, const std::string& why) {
        writeLog(3, path + ":" + why);
        ++summary_.Failed;
    }
    // A refusal of the core (already in that state, not stored): skipped, not an error.
    void library(bool ok, const std::function<void()>& then) {
        if (!ok) {
            ++summary_.Skipped;
            return;
        }
        ++summary_.Done;
        if (then) then();
    }

    // An exception from any handler becomes a failure for that song alone, and the loop goes on to
    // the next one.
    void step(const SelectedSong& song) {
        const std::string& id = song.FileID;
        try {
            switch (request_.Operation) {
            case FileOperation::CopyToFolder:
                copyToFolder(song);
                break;
            case FileOperation::MoveToFolder:
                moveToFolder(song);
                break;
            case FileOperation::DeleteFromLibrary:
                progress(QStringLiteral("正在删除：") + shown(song.FullName));
                // Library-only operations pass FileID straight to the core with no path check, so
                // they act even on a song whose file is gone.
                library(DeleteMediaFromDB(db_, id), [&] { removeRow(id); });
                break;
            case FileOperation::DeleteFromDisk:
                progress(QStringLiteral("正在删除：") + shown(song.FullName));
                deleteFromDisk(song);
                break;
            case FileOperation::AddToFavourites:
                progress(QStringLiteral("正在处理：") + shown(song.FullName));
                library(AddMediaToFavor(db_, id), {});
                break;
            case FileOperation::RemoveFromFavourites:
                progress(QStringLiteral("正在处理：") + shown(song.FullName));
                library(DeleteMediaFromFavor(db_, id), [&] { removeRow(id); });
                break;
            case FileOperation::AddToCategory:
                progress(QStringLiteral("正在处理：") + shown(song.FullName));
                // After a song joins a category, its fresh record is offered to the list. A
                // non-numeric id or a failed lookup offers nothing, but the song still counts as
                // Done.
                library(AddMediaToCategory(db_, request_.CategoryID, id), [&] {
                    if (auto n = idNumber(id))
                        if (auto media = getMediaInfoFromDB(db_, *n)) offer(*media);
                });
                break;
            case FileOperation::RemoveFromCategory:
                progress(QStringLiteral("正在处理：") + shown(song.FullName));
                library(DeleteMediaFromCategory(db_, request_.CategoryID, id),
                        [&] { removeRow(id); });
                break;
            case FileOperation::TransferToDrive:
                transfer(song);
                break;
            }
        } catch (const std::exception& e) {
            fail(song.FullName, e.what());
        }
    }

    // The file goes to the trash and the row out of the library, in one transaction that
    // acts only while the row still names the file the user saw.
    void deleteFromDisk(const SelectedSong& song) {
        // An id that is not a number cannot name a row, so the song is treated as gone.
        const auto n = idNumber(song.FileID);
        if (!n) {
            skip(song.FullName, kSongGone);
            return;
        }
        // trashSong gets both the row id and the path the list showed, so it can refuse when the
        // row now names another file.
        const FileStep step = trashSong(db_, *journal_, *n, song.FullName, request_.DeleteForGood);
        if (step.done()) {
            ++summary_.Done;
            if (step.forGood) writeLog(2, song.FullName + ":deleted for good (no trash)");
            removeRow(song.FileID);
        } else if (step.status == FileStep::Status::Skipped) {
            // Files left because their file system has no trash are also counted in Skipped;
            // NoTrash says how many of those there are.
            if (step.noTrash) ++summary_.NoTrash;
            skip(song.FullName, step.message);
        } else {
            fail(song.FullName, step.message);
        }
    }

    // The path the song's row names now, when it is still the one the list showed; else the
    // song is skipped with the reason and the result is empty.
    std::string currentPath(const SelectedSong& song) {
        // Example: the list showed /m/a.mp3 but the row now names /m/b.mp3, so the song is skipped
        // with kSongChanged. A missing row or a non-numeric id gives kSongGone.
        const auto n = idNumber(song.FileID);
        const std::string now = n ? currentSongPath(db_, *n) : std::string();
        if (now.empty()) {
            skip(song.FullName, kSongGone);
            return {};
        }
        if (now != song.FullName) {
            skip(song.FullName, kSongChanged);
            return {};
        }
        return now;
    }

    // The checks a copy or move makes before touching anything; the target path, or empty when
    // the song is skipped.
    std::string targetFor(const std::string& source) {
        // The source must resolve to a regular file. The target is the destination folder joined
        // with the source's name. Two selected songs that share a name in different folders would
        // reach the same target, so written_ makes the second one skip rather than overwrite the
        // first.
        const auto src = identityFollowing(source);
        if (!src || !src->regular) {
            skip(source, "the file does not exist");
            return {};
        }
        const std::string target = joinPath(request_.Folder, fileops::nameOf(source));
        if (const auto dst = identityFollowing(target); dst && fileops::sameFile(*src, *dst)) {
            skip(source, "source and target are the same file: " + target);
            return {};
        }
        if (written_.count(target)) {
            skip(source, "a file of the same name was written earlier in this run: " + target);
            return {};
        }
        return target;
    }

    // The cancel flag goes into the move options, so a long copy can stop part way; root is the
    // destination folder.
    fileops::MoveOptions moveOptions() const {
        fileops::MoveOptions options;
        options.root = request_.Folder;
        options.cancel = cancel_;
        return options;
    }

    void copyToFolder(const SelectedSong& song) {
        progress(QStringLiteral("正在复制：") + shown(song.FullName));
        if (currentPath(song).empty()) return;
        const std::string target = targetFor(song.FullName);
        if (target.empty()) return;
        // The target is probed with identityOf here, while the source is probed with
        // identityFollowing. A target that exists but is not regular is never replaced.
        const auto existing = identityOf(target);
        if (existing && !existing->regular) {
            skip(song.FullName, "the target exists and is not a regular file: " + target);
            return;
        }
        // Replacing an existing file: the copy is made under a hidden name first; only then does
        // the old file go to the trash (restorable) and the copy take its name, still without
        // replacing anything.
        const std::string writeTo =
            existing ? fileops::joinPath(request_.Folder, ".velmora-new-" + fileops::nameOf(target))
                     : target;
        // The journal entry is planned before writing only for a new target. For a replacement it
        // is planned after the old file is trashed, with the extra true argument.
        std::int64_t entry = 0;
        if (!existing) {
            entry = planCopy(db_, *journal_, song.FullName, target);
            if (entry == 0) {
                fail(song.FullName, "the change could not be recorded for undo (see the log)");
                return;
            }
        }
        const MoveOutcome out = fileops::copyFileSafely(song.FullName, writeTo, moveOptions());
        // A failed copy drops its planned entry. A cancelled copy is counted as neither skipped
        // nor failed.
        if (!out.ok()) {
            if (entry) journal_->drop(entry);
            if (out.status != MoveStatus::Cancelled)
                fail(song.FullName,
                     out.message.empty() ? fileops::describe(out.status) : out.message);
            return;
        }
        if (existing) {
            // Both steps are journalled: undo takes the copy away and brings the old file back.
            const FileStep trashed = trashReplacedFile(db_, *journal_, target);
            if (!trashed.done()) {
                ::unlink(writeTo.c_str());
                skip(song.FullName, trashed.message + ": " + target);
                return;
            }
            // When planCopy returns 0 the rename is never attempted, so placed stays failed and
            // the hidden copy is removed.
            entry = planCopy(db_, *journal_, song.FullName, target, true);
            MoveOutcome placed; // Failed unless the rename is made
            if (entry) placed = fileops::renameNoReplace(writeTo, target);
            if (!placed.ok()) {
                ::unlink(writeTo.c_str());
                if (entry) journal_->drop(entry);
                fail(song.FullName, "the copy could not take the target's name (the old file is in "
                                    "the trash): " +
                                        target);
                return;
            }
        }
        // The target is recorded only after the copy holds its name, so targetFor refuses a later
        // song of the same name.
        written_.insert(target);
        ++summary_.Done;
        // copyDone gets the new row only when the copy made a new file; a replacement passes 0
        // even when its record was updated.
        const std::int64_t row = addCopy(target);
        copyDone(db_, *journal_, entry, existing ? 0 : row, target);
    }

    // The copy joins the library; a copy that replaced a stored song's file updates its record.
    // The identifier of a row the copy got for itself (0 for none, or an updated one).
    std::int64_t addCopy(const std::string& target) {
        // When the folder and name are already stored, the stored record's FileID and LyricFile
        // are kept, the tags are read fresh from the copy, and the list row is updated. Otherwise
        // the file is added through the add run and offered to the list.
        const std::string folder = fileops::folderOf(target);
        const std::string name = fileops::nameOf(target);
        if (isMediaStored(db_, folder, name)) {
            progress(QStringLiteral("正在更新：") + shown(name));
            TSearchConditon c = createCondition();
            c.FilePath = {folder, true, true};
            c.FileName = {name, true, true};
            const auto stored = getMediaInfoFromDBByConditon(db_, c);
            const auto info = getMediaInfo(target, codePage_);
            if (stored.empty() || !info || !info->Valid) {
                fail(name, "the replaced song's record could not be updated");
                return 0;
            }
            TMediaInfo media = *info;
            media.FileID = stored[0].FileID;
            media.FilePath = folder;
            media.FileName = name;
            media.LyricFile = stored[0].LyricFile;
            if (!updateMediaInDB(db_, media)) {
                fail(name, "the replaced song's record could not be updated");
                return 0;
            }
            if (auto n = idNumber(media.FileID))
                if (auto fresh = getMediaInfoFromDB(db_, *n)) update(*fresh);
            return 0;
        }
        TMediaInfo stored;
        // Any outcome other than Added, such as a file the filters leave out, adds no row and
        // returns 0.
        if (adds_->addFile(target, &stored) != AddOutcome::Added) return 0;
        offer(stored);
        return idNumber(stored.FileID).value_or(0);
    }

    // Checked against the row, recorded, moved and the row updated: see moveShownSong.
    void moveToFolder(const SelectedSong& song) {
        progress(QStringLiteral("正在移动：") + shown(song.FullName));
        // The id is checked here as well as in currentPath, because *n is passed to moveShownSong.
        const auto n = idNumber(song.FileID);
        if (!n || currentPath(song).empty()) return;
        const std::string target = targetFor(song.FullName);
        if (target.empty()) return;
        // Any existing target is a skip, so a move never replaces a file.
        if (identityOf(target)) {
            skip(song.FullName, "the target exists and is never replaced by a move: " + target);
            return;
        }
        const FileStep step =
            moveShownSong(db_, *journal_, *n, song.FullName, target, moveOptions());
        if (!step.done()) {
            // A move stopped by cancel is counted nowhere, as with a cancelled copy.
            if (cancelled()) return;
            if (step.status == FileStep::Status::Skipped)
                skip(song.FullName, step.message);
            else
                fail(song.FullName, step.message);
            return;
        }
        written_.insert(target);
        ++summary_.Done;
        if (auto media = getMediaInfoFromDB(db_, *n)) update(*media);
    }

    // The song's file and lyric file as its row names them now.
    void transfer(const SelectedSong& song) {
        if (currentPath(song).empty()) return;
        // Dereferencing idNumber is sound here: currentPath returns a non-empty path only when the
        // id parsed.
        const auto media = getMediaInfoFromDB(db_, *idNumber(song.FileID));
        const std::string lyric = media ? media->LyricFile : std::string();
        bool any = false;
        // The song's file and then the lyric file its row names now; the LyricFile in SelectedSong
        // is not read. Each file counts on its own, so one song can add 2 to Done.
        for (const std::string& file : {song.FullName, lyric}) {
            // A missing file is passed over quietly; only when neither file exists is the song
            // skipped once.
            if (file.empty() || !regularFileExists(file)) continue;
            any = true;
            progress(QStringLiteral("正在复制：") + shown(file));
            const std::string target = targetFor(file);
            if (target.empty()) continue;
            if (identityOf(target)) {
                skip(file, "the target exists and is not replaced: " + target);
                continue;
            }
            const std::int64_t entry = planCopy(db_, *journal_, file, target);
            if (entry == 0) {
                fail(file, "the change could not be recorded for undo (see the log)");
                continue;
            }
            const MoveOutcome out = fileops::copyFileSafely(file, target, moveOptions());
            if (out.ok()) {
                copyDone(db_, *journal_, entry, 0, target);
                written_.insert(target);
                ++summary_.Done;
                continue;
            }
            journal_->drop(entry);
            // Collision means the target appeared after the check above, so it counts as a skip
            // and the file is not replaced.
            if (out.status == MoveStatus::Collision) {
                skip(file, "the target exists and is not replaced: " + target);
            } else if (out.status != MoveStatus::Cancelled) {
                fail(file, out.message.empty() ? fileops::describe(out.status) : out.message);
            }
        }
        if (!any) skip(song.FullName, "the file does not exist");
    }

    // Each callback is optional; an unset one is simply not called.
    void removeRow(const std::string& id) {
        if (events_.RemoveRow) events_.RemoveRow(id);
    }
    void update(const TMediaInfo& m) {
        if (events_.UpdateRow) events_.UpdateRow(m);
    }
    void offer(const TMediaInfo& m) {
        if (events_.OfferRecord) events_.OfferRecord(m);
    }

    Database& db_;
    const FileOperationRequest& request_;
    const FileOperationEvents& events_;
    const TFilterList& filters_;
    int codePage_;
    const std::atomic<bool>* cancel_;
    MediaAddRun* adds_ = nullptr;
    JournalRun* journal_ = nullptr;
    std::set<std::string> written_; // targets written in this run
    FileOperationSummary summary_;
};

} // namespace

// Example: valid UTF-8 bytes are shown as they are, while bytes that are not valid UTF-8 are
// decoded through the given legacy code page. The result is for display only.
QString shownPath(const std::string& path, int codePage) {
    const std::string text = isValidUtf8(path) ? path : decodeLegacy(path, codePage);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Example: Skipped 2 and Failed 1 give "完成，跳过 2 个文件，1 个文件失败（详见错误日志）". When Cancelled is set, "已取消"
// replaces "完成" and the counts follow it.
QString closingText(const FileOperationSummary& s) {
    QString text = QStringLiteral("完成");
    if (s.Cancelled) text = QStringLiteral("已取消");
    if (s.Skipped > 0) text += QStringLiteral("，跳过 %1 个文件").arg(s.Skipped);
    if (s.NoTrash > 0)
        text += QStringLiteral("（其中 %1 个文件所在的磁盘没有回收站，未删除）").arg(s.NoTrash);
    if (s.Failed > 0) text += QStringLiteral("，%1 个文件失败（详见错误日志）").arg(s.Failed);
    return text;
}

FileOperationSummary runFileOperation(Database& db, const FileOperationRequest& request,
                                      const FileOperationEvents& events, const TFilterList& filters,
                                      int codePage, const std::atomic<bool>* cancel) {
    return Runner(db, request, events, filters, codePage, cancel).run();
}

FileOperationRun::FileOperationRun(std::string databasePath, TFilterList filters, int codePage,
                                   QObject* parent)
    : QObject(parent), databasePath_(std::move(databasePath)), filters_(std::move(filters)),
      codePage_(codePage) {}

// Sets cancel before joining, so a running copy stops at its next check rather than going on to
// the end.
FileOperationRun::~FileOperationRun() {
    cancel_ = true;
    wait();
}

void FileOperationRun::wait() {
    if (thread_.joinable()) thread_.join();
}

// A queued call on this object: the functor runs on the thread that owns the object, once its
// event loop reaches it.
template <typename F> void FileOperationRun::post(F&& f) {
    QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::QueuedConnection);
}

// running_ is set here on the owner's thread and cleared only by the last queued call. A false
// return therefore covers the whole time until finished has been emitted.
bool FileOperationRun::start(FileOperationRequest request) {
    if (running_) return false;
    // Joins the previous thread, which has already posted its last call and ended.
    wait(); // the previous thread has ended; join it
    running_ = true;
    cancel_ = false;
    lastProgressMs_ = 0;
    // The request is moved into the thread, so the caller's selection can change freely while the
    // operation runs.
    thread_ = std::thread([this, request = std::move(request)] {
        FileOperationEvents events;
        events.Progress = [this](const QString& text) {
            // The status bar need not repaint more than about ten times a second.
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // Example: events at 0, 50 and 120 ms after the first shown one post the first and the
            // one at 120, and drop the one at 50. The first event always passes, since
            // lastProgressMs_ starts at 0.
            if (now - lastProgressMs_ < 100) return;
            lastProgressMs_ = now;
            post([this, text] { emit progress(text); });
        };
        events.RemoveRow = [this](const std::string& id) {
            post([this, id] { emit removeRow(id); });
        };
        events.UpdateRow = [this](const TMediaInfo& m) { post([this, m] { emit updateRow(m); }); };
        events.OfferRecord = [this](const TMediaInfo& m) {
            post([this, m] { emit offerRecord(m); });
        };
        FileOperationSummary summary;
        std::string error;
        // Each run opens its own connection from the path, so the worker thread never uses the
        // window's connection.
        if (auto db = openMediaLibraryFile(databasePath_, &error)) {
            summary = runFileOperation(*db, request, events, filters_, codePage_, &cancel_);
        } else {
            writeLog(3, databasePath_ + ":" + error);
            // When the library cannot be opened, every selected song is counted as failed and
            // nothing is touched.
            summary.Failed = static_cast<int>(request.Songs.size());
        }
        // Posted after every other event of the run, so isRunning turns false only after the
        // earlier rows and progress calls have been queued.
        post([this, summary] {
            running_ = false;
            emit finished(summary);
        });
    });
    return true;
}

} // namespace velmora::app
