// The undo journal: every rename, move, organize run, tag write and conversion is written into
// the library before the files change, one operation per run with one entry per song (old and
// new path, old and new tag copies, and the file's size and time to tell a later change).
#pragma once

#include "database.h"

#include "shared/media_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class JournalKind { Rename, Move, Organize, Tags, Convert };

const char* journalKindName(JournalKind kind); // "rename", "move", "organize", "tags", "convert"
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

struct JournalOperation {
    std::int64_t id = 0;
    std::string time; // UTC, "2026-01-31T12:00:00Z"
    JournalKind kind = JournalKind::Rename;
    int songs = 0; // entries that were done
    bool undone = false;
};

enum class JournalState { Planned = 0, Done = 1, Undone = 2 };

struct JournalEntry {
    std::int64_t id = 0;
    std::int64_t operation = 0;
    std::int64_t mediaId = 0;
    std::string oldPath, newPath; // equal for a tag change
    TagSnapshot oldTags, newTags;
    std::int64_t fileSize = -1; // the file as the change left it (-1: unknown)
    std::int64_t fileTimeNs = 0;
    JournalState state = JournalState::Planned;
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
    // Records a tag change before it is written.
    std::int64_t planTags(std::int64_t mediaId, const std::string& path, const TagSnapshot& before,
                          const TagSnapshot& after);
    // Marks an entry done, with the size and time of the file at `pathNow`. Inside the caller's
    // transaction when one is open, so a row update and its entry commit together.
    bool done(std::int64_t entry, const std::string& pathNow);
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
};

// The operations, oldest first; nothing on failure (logged).
std::optional<std::vector<JournalOperation>> listJournal(Database& db);
std::optional<JournalOperation> journalOperation(Database& db, std::int64_t id);
// The newest operation not undone that has done entries.
std::optional<std::int64_t> lastUndoableOperation(Database& db);
// The entries of an operation, newest first.
std::vector<JournalEntry> journalEntries(Database& db, std::int64_t operation);
void setEntryState(Database& db, std::int64_t entry, JournalState state);
void setOperationUndone(Database& db, std::int64_t operation);

} // namespace velmora
