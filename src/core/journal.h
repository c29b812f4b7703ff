// The undo journal: every rename, move, organize run, tag write and conversion is written into
// the library before the files change, one operation per run with one entry per song (old and
// new path, old and new tag copies, the bytes a tag write replaced, and the file's identity, size,
// times and written tag bytes to tell a later change).
#pragma once

#include "database.h"
#include "tag_bytes.h"

#include "shared/media_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

// Trash, Copy and Transfer are the window's "从硬盘中删除", "复制到目录" and the transfer to a
// removable drive (see journal_files.h); the window's "移动到目录" is a Move.
enum class JournalKind { Rename, Move, Organize, Tags, Convert, Trash, Copy, Transfer };

// "rename", "move", "organize", "tags", "convert", "trash", "copy", "transfer"
const char* journalKindName(JournalKind kind);
std::optional<JournalKind> journalKindFromName(std::string_view name);

// The tag copies of one file that a change writes: only the kinds present are written (and,
// on undo, written back); the others are never touched.
struct TagSnapshot {
    std::optional<TID3V1Taglib> id3v1;
    std::optional<TID3V2Taglib> id3v2;
    std::optional<TAPETaglib> ape;
    std::optional<TWMATaglib> wma;
    std::optional<TVorbisTaglib> vorbis;
    std::optional<TMP4Taglib> mp4;
    std::optional<TCustomTaglib> custom;
    bool empty() const { return !id3v1 && !id3v2 && !ape && !wma && !vorbis && !mp4 && !custom; }
    bool operator==(const TagSnapshot&) const = default;
};

// The snapshot as stored (JSON text) and read back; false for text that is not one.
std::string encodeTagSnapshot(const TagSnapshot& tags);
bool decodeTagSnapshot(const std::string& text, TagSnapshot& tags);

// Creates the journal's tables (nothing when they exist), inside the caller's transaction.
void createJournalTables(Database& db);
// Brings the journal of a library written at schema `version` up to the current layout, keeping
// every operation recorded; inside the caller's transaction.
void migrateJournalTables(Database& db, int version);

struct JournalOperation {
    std::int64_t id = 0;
    std::string time; // UTC, "2026-01-31T12:00:00Z"
    JournalKind kind = JournalKind::Rename;
    int songs = 0; // entries that were done
    bool undone = false;
};

// Undoing: an undo is about to move the entry's file back (committed before the move, so the
// repair of interrupted runs can finish what a killed undo began).
enum class JournalState { Planned = 0, Done = 1, Undone = 2, Undoing = 3 };

// Whether a tag entry holds the bytes its write replaced: None for a move or an entry of an older
// release, TooLarge when they could not be kept (undone field by field: "partly restored").
enum class TagBytesState { None = 0, Kept = 1, TooLarge = 2 };

struct JournalEntry {
    std::int64_t id = 0;
    std::int64_t operation = 0;
    std::int64_t mediaId = 0;
    std::string oldPath, newPath; // equal for a tag change
    TagSnapshot oldTags, newTags;
    std::int64_t fileSize = -1; // the file as the change left it (-1: unknown)
    std::int64_t fileTimeNs = 0;
    std::int64_t fileInode = 0;   // 0: not recorded (an older release)
    std::int64_t fileCtimeNs = 0; // the status change time; 0: not recorded
    JournalState state = JournalState::Planned;
    TagBytesState tagBytes = TagBytesState::None;
    std::string parkedPath; // where a swap parked the file on its way (empty: nowhere)
};

// One run of a tool: an operation row, committed when it starts, and one entry per song.
class JournalRun {
  public:
    // Starts an operation; nothing (logged) when the library cannot be written.
    static std::optional<JournalRun> start(Database& db, JournalKind kind);

    std::int64_t id() const { return id_; }

    // Records a file move before it is made (with the file's size and time now). 0 when it
    // could not be recorded: the change must then not be made.
    std::int64_t planMove(std::int64_t mediaId, const std::string& oldPath,
                          const std::string& newPath);
    // Records a tag change before it is written, holding the file as it is so that done() can
    // keep the bytes the write replaces. Tags too large to keep are logged and the entry is
    // marked so (see tagBytesKept).
    std::int64_t planTags(std::int64_t mediaId, const std::string& path, const TagSnapshot& before,
                          const TagSnapshot& after);
    // False when the entry's replaced tag bytes will not be kept (too large): its undo restores
    // the fields only.
    bool tagBytesKept(std::int64_t entry) const;
    // Takes, right after the write and before the transaction that stores its row, the bytes the
    // write replaced (done() takes them itself when this was not called): comparing the file
    // before and after reads it, which should not hold the library's write lock.
    void written(std::int64_t entry, const std::string& pathNow);
    // Marks an entry done, with the identity, size and times of the file at `pathNow` (and, for
    // a tag entry, the bytes the write replaced). Inside the caller's transaction when one is
    // open, so a row update and its entry commit together.
    bool done(std::int64_t entry, const std::string& pathNow);
    // Records where a swap parks an entry's file on its way to its target (inside the caller's
    // transaction, with the row that follows it), so the repair can finish or revert it.
    bool parked(std::int64_t entry, const std::string& parkedPath);
    // Forgets an entry whose change was not made.
    bool drop(std::int64_t entry);
    // Forgets every entry of the run still planned (after a stop: the changes not made).
    bool dropPlanned();
    // Forgets the whole operation when it has no entry left (nothing of it was done), so a run
    // that changed nothing leaves no empty line in the history. True when it was forgotten.
    bool dropIfEmpty();

  private:
    JournalRun(Database& db, std::int64_t id) : db_(&db), id_(id) {}
    Database* db_;
    std::int64_t id_;
    // The files of planned tag entries as they were before their writes.
    std::unordered_map<std::int64_t, TagBytesKeeper> keepers_;
    std::unordered_map<std::int64_t, bool> tooLarge_;
    // The bytes kept by the last done(), so a call again after a rolled-back transaction
    // stores them again.
    std::int64_t lastEntry_ = 0;
    std::optional<KeptTagBytes> lastKept_;
};

// The operations, oldest first; nothing on failure (logged).
std::optional<std::vector<JournalOperation>> listJournal(Database& db);
std::optional<JournalOperation> journalOperation(Database& db, std::int64_t id);
// The newest operation not undone that has done entries.
std::optional<std::int64_t> lastUndoableOperation(Database& db);
// The entries of an operation, newest first.
std::vector<JournalEntry> journalEntries(Database& db, std::int64_t operation);
void setEntryState(Database& db, std::int64_t entry, JournalState state);
// The bytes a tag entry's write replaced; nothing when none are kept.
std::optional<KeptTagBytes> journalTagBytes(Database& db, std::int64_t entry);
void setOperationUndone(Database& db, std::int64_t operation);

} // namespace velmora
