/*
 * Keeps an undo journal of file operations in SQLite. Each run is one JournalOperation row, and
 * each file it touches is a JournalEntry row planned before the change (State 0) and marked done
 * (State 1) after it. For tag writes into a file, a TagBytesKeeper opened at planning keeps the
 * replaced bytes; done() stores them in JournalTagBytes. Tag snapshots are stored as compact JSON.
 * Most functions log a DbError and return a failure value, while the schema functions,
 * setEntryState and setOperationUndone let it reach the caller.
 */
#include "journal.h"

#include "fileops/safe_move.h"
#include "shared/utils.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <ctime>
#include <iterator>

#include <unistd.h>

namespace velmora {
namespace {

// Indexed by the JournalKind value in both directions, so this order must match the enumeration.
const char* const kKindNames[] = {"rename",  "move",  "organize", "tags",
                                  "convert", "trash", "copy",     "transfer"};

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::string s(const QJsonObject& o, const char* key) {
    return o.value(key).toString().toStdString();
}

// One field list per tag kind: name, member.
template <typename Tag, typename F> void forFields(Tag& t, F f) {
    f("Album", t.Album);
    f("Artist", t.Artist);
    f("Comment", t.Comment);
    f("Title", t.Title);
    f("Track", t.Track);
    f("Year", t.Year);
    // Each requires-check adds a field only for tag types that have that member, so one list
    // serves every tag struct; encode and decode share it, so the JSON keys match.
    if constexpr (requires { t.AlbumArtist; }) f("AlbumArtist", t.AlbumArtist);
    if constexpr (requires { t.Disc; }) f("Disc", t.Disc);
    if constexpr (requires { t.Genre; }) f("Genre", t.Genre);
    if constexpr (requires { t.Composer; }) f("Composer", t.Composer);
    if constexpr (requires { t.CopyRight; }) f("CopyRight", t.CopyRight);
    if constexpr (requires { t.Copyright; }) f("Copyright", t.Copyright);
    if constexpr (requires { t.Encoder; }) f("Encoder", t.Encoder);
    if constexpr (requires { t.EncodedBy; }) f("EncodedBy", t.EncodedBy);
    if constexpr (requires { t.URL; }) f("URL", t.URL);
    if constexpr (requires { t.Lyrics; }) f("Lyrics", t.Lyrics);
    if constexpr (requires { t.Language; }) f("Language", t.Language);
    if constexpr (requires { t.Link; }) f("Link", t.Link);
    if constexpr (requires { t.AlbumArtist; }) f("AlbumArtist", t.AlbumArtist);
    if constexpr (requires { t.Disc; }) f("Disc", t.Disc);
}

template <typename Tag> QJsonObject encodeTag(const Tag& tag) {
    QJsonObject o;
    // forFields hands out non-const references, so a copy is walked; the lambda only reads.
    Tag copy = tag;
    forFields(copy, [&](const char* name, std::string& v) { o[name] = q(v); });
    o["Valid"] = tag.Valid;
    if constexpr (requires { tag.GenreID; }) o["GenreID"] = tag.GenreID;
    return o;
}

template <typename Tag> void decodeTag(const QJsonValue& v, std::optional<Tag>& out) {
    // A missing or non-object key leaves out empty, recording that tag kind as absent.
    if (!v.isObject()) return;
    const QJsonObject o = v.toObject();
    Tag tag;
    forFields(tag, [&](const char* name, std::string& field) { field = s(o, name); });
    tag.Valid = o.value("Valid").toBool();
    if constexpr (requires { tag.GenreID; })
        tag.GenreID = static_cast<std::uint8_t>(o.value("GenreID").toInt());
    out = tag;
}

std::string nowUtc() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    // UTC in the form YYYY-MM-DDTHH:MM:SSZ, with whole seconds.
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

void logError(const DbError& e) {
    writeLog(3, "journal - sql:" + e.sql() + " :" + e.what());
}

JournalOperation readOperation(Query& q) {
    JournalOperation op;
    op.id = q.integer(0);
    op.time = q.text(1);
    // An unknown kind name reads as Rename rather than failing.
    op.kind = journalKindFromName(q.text(2)).value_or(JournalKind::Rename);
    op.songs = static_cast<int>(q.integer(3));
    op.undone = q.integer(4) != 0;
    return op;
}

// The song count leaves out planned entries (State 0); the trailing space lets callers append
// WHERE or ORDER BY.
const char* const kOperationColumns =
    "SELECT o.ID, o.Time, o.Kind, (SELECT COUNT(*) FROM JournalEntry e WHERE e.OperationID = "
    "o.ID AND e.State <> 0), o.Undone FROM JournalOperation o ";

} // namespace

const char* journalKindName(JournalKind kind) {
    // No range check: kind must be one of the listed enumerators.
    return kKindNames[static_cast<int>(kind)];
}

std::optional<JournalKind> journalKindFromName(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kKindNames); ++i)
        if (name == kKindNames[i]) return static_cast<JournalKind>(i);
    return std::nullopt;
}

std::string encodeTagSnapshot(const TagSnapshot& tags) {
    QJsonObject o;
    if (tags.id3v1) o["id3v1"] = encodeTag(*tags.id3v1);
    if (tags.id3v2) o["id3v2"] = encodeTag(*tags.id3v2);
    if (tags.ape) o["ape"] = encodeTag(*tags.ape);
    if (tags.wma) o["wma"] = encodeTag(*tags.wma);
    if (tags.vorbis) o["vorbis"] = encodeTag(*tags.vorbis);
    if (tags.mp4) o["mp4"] = encodeTag(*tags.mp4);
    if (tags.custom) o["custom"] = encodeTag(*tags.custom);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

bool decodeTagSnapshot(const std::string& text, TagSnapshot& tags) {
    // Reset first, so every path leaves no stale kinds. Empty text counts as success with nothing
    // recorded; text that is not a JSON object gives false.
    tags = {};
    if (text.empty()) return true;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!doc.isObject()) return false;
    const QJsonObject o = doc.object();
    decodeTag(o.value("id3v1"), tags.id3v1);
    decodeTag(o.value("id3v2"), tags.id3v2);
    decodeTag(o.value("ape"), tags.ape);
    decodeTag(o.value("wma"), tags.wma);
    decodeTag(o.value("vorbis"), tags.vorbis);
    decodeTag(o.value("mp4"), tags.mp4);
    decodeTag(o.value("custom"), tags.custom);
    return true;
}

namespace {

// The columns and table added in schema 3: the file's inode and status change time, whether the
// replaced tag bytes are kept (and the bytes, apart so that listing entries stays light), and
// where a swap parked a file.
const char* const kVersion3Columns[] = {
    "ALTER TABLE JournalEntry ADD COLUMN FileInode INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE JournalEntry ADD COLUMN FileCtime INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE JournalEntry ADD COLUMN TagBytes INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE JournalEntry ADD COLUMN ParkedPath TEXT",
    "ALTER TABLE JournalOperation ADD COLUMN Process INTEGER NOT NULL DEFAULT 0",
};

// Shared by fresh creation and the upgrade from schema 2; IF NOT EXISTS makes a repeat harmless.
void createVersion3Tables(Database& db) {
    db.execute("CREATE TABLE IF NOT EXISTS JournalTagBytes(EntryID INTEGER PRIMARY KEY, "
               "Bytes BLOB NOT NULL)");
    db.execute("CREATE INDEX IF NOT EXISTS indexJournalEntryState ON JournalEntry(State)");
}

} // namespace

void createJournalTables(Database& db) {
    db.execute("CREATE TABLE IF NOT EXISTS JournalOperation(ID INTEGER PRIMARY KEY AUTOINCREMENT, "
               "Time TEXT NOT NULL, Kind TEXT NOT NULL, Undone INTEGER NOT NULL DEFAULT 0, "
               "Process INTEGER NOT NULL DEFAULT 0)");
    // A fresh table already has the schema-3 columns, so only schema 2 goes through the ALTER
    // list.
    db.execute("CREATE TABLE IF NOT EXISTS JournalEntry(ID INTEGER PRIMARY KEY AUTOINCREMENT, "
               "OperationID INTEGER NOT NULL, MediaID INTEGER NOT NULL DEFAULT 0, OldPath TEXT, "
               "NewPath TEXT, OldTags TEXT, NewTags TEXT, FileSize INTEGER NOT NULL DEFAULT -1, "
               "FileTime INTEGER NOT NULL DEFAULT 0, State INTEGER NOT NULL DEFAULT 0, "
               "FileInode INTEGER NOT NULL DEFAULT 0, FileCtime INTEGER NOT NULL DEFAULT 0, "
               "TagBytes INTEGER NOT NULL DEFAULT 0, ParkedPath TEXT)");
    db.execute("CREATE INDEX IF NOT EXISTS indexJournalEntryOperation ON "
               "JournalEntry(OperationID)");
    createVersion3Tables(db);
}

// Below 2 the tables are created whole; at 2 the schema-3 columns and tables are added; at 3 or
// above nothing runs.
void migrateJournalTables(Database& db, int version) {
    if (version < 2) {
        createJournalTables(db);
        return;
    }
    if (version == 2) {
        for (const char* sql : kVersion3Columns)
            db.execute(sql);
        createVersion3Tables(db);
    }
}

std::optional<JournalRun> JournalRun::start(Database& db, JournalKind kind) {
    try {
        // Committed before returning, so the operation row exists before any entry is planned.
        Transaction tx(db);
        // The process of the run, so the repair can tell a run still going from a killed one.
        db.prepare("INSERT INTO JournalOperation(Time, Kind, Process) VALUES(?, ?, ?)")
            .bindAll(nowUtc(), journalKindName(kind), static_cast<std::int64_t>(::getpid()))
            .run();
        const std::int64_t id = db.lastInsertId();
        tx.commit();
        return JournalRun(db, id);
    } catch (const DbError& e) {
        logError(e);
        return std::nullopt;
    }
}

std::int64_t JournalRun::planMove(std::int64_t mediaId, const std::string& oldPath,
                                  const std::string& newPath) {
    // Taken before the move. Size -1 and time 0 stand for a file whose identity could not be read;
    // done() later replaces them with the identity after the change.
    const auto now = fileops::identityOf(oldPath);
    try {
        db_->prepare("INSERT INTO JournalEntry(OperationID, MediaID, OldPath, NewPath, FileSize, "
                     "FileTime) VALUES(?, ?, ?, ?, ?, ?)")
            .bindAll(id_, mediaId, oldPath, newPath, now ? now->size : std::int64_t{-1},
                     now ? now->mtimeNs : std::int64_t{0})
            .run();
        // The new entry's ID; 0 means the insert failed.
        return db_->lastInsertId();
    } catch (const DbError& e) {
        logError(e);
        return 0;
    }
}

std::int64_t JournalRun::planTags(std::int64_t mediaId, const std::string& path,
                                  const TagSnapshot& before, const TagSnapshot& after) {
    // The file kinds are written into the file: what they replace is kept byte for byte.
    const bool touchesFile = after.id3v1 || after.id3v2 || after.ape || after.wma;
    std::optional<TagBytesKeeper> keeper;
    if (touchesFile) keeper = TagBytesKeeper::open(path);
    // No keeper when only non-file kinds change or the file could not be opened. Above
    // kMaxKeptTagBytes the entry starts as TooLarge and its keeper is dropped.
    const bool tooLarge = keeper && keeper->tagBytes() > kMaxKeptTagBytes;
    std::int64_t entry = 0;
    try {
        db_->prepare("INSERT INTO JournalEntry(OperationID, MediaID, OldPath, NewPath, OldTags, "
                     "NewTags, TagBytes) VALUES(?, ?, ?, ?, ?, ?, ?)")
            .bindAll(id_, mediaId, path, path, encodeTagSnapshot(before), encodeTagSnapshot(after),
                     static_cast<int>(tooLarge ? TagBytesState::TooLarge : TagBytesState::None))
            .run();
        entry = db_->lastInsertId();
    } catch (const DbError& e) {
        logError(e);
        // On failure the keeper is dropped with the rest, and 0 is returned.
        return 0;
    }
    if (tooLarge) {
        writeLog(2, path + ":the tags are too large to keep for undo (" +
                        std::to_string(keeper->tagBytes()) +
                        " bytes); an undo restores their fields only");
        tooLarge_[entry] = true;
    } else if (keeper) {
        keepers_.emplace(entry, std::move(*keeper));
    }
    return entry;
}

bool JournalRun::tagBytesKept(std::int64_t entry) const {
    // Also true for entries that never had a keeper; false only for those marked too large or
    // whose bytes could not be finished.
    return !tooLarge_.count(entry);
}

void JournalRun::written(std::int64_t entry, const std::string& pathNow) {
    // Once per entry: a done() again after a rolled-back transaction stores the same bytes.
    auto k = keepers_.find(entry);
    if (k == keepers_.end()) return;
    lastEntry_ = entry;
    // lastEntry_ and lastKept_ carry the result to the done() that called this. An empty result
    // marks the entry too large, so done() stores 2 and tagBytesKept reports false.
    lastKept_ = k->second.finish(pathNow);
    keepers_.erase(k);
    if (!lastKept_) {
        writeLog(2, pathNow + ":the replaced tags could not be kept for undo; an undo restores "
                              "their fields only");
        tooLarge_[entry] = true;
    }
}

bool JournalRun::done(std::int64_t entry, const std::string& pathNow) {
    written(entry, pathNow);
    const auto now = fileops::identityOf(pathNow);
    // After a retried done(), lastEntry_ still names this entry, so the same bytes are stored
    // again.
    const bool kept = entry == lastEntry_ && lastKept_;
    try {
        // ParkedPath is cleared because the file is in place. The identity is the one after the
        // change. TagBytes becomes 1 when bytes were kept, 2 when they could not be, and otherwise
        // stays as planned.
        db_->prepare("UPDATE JournalEntry SET State = 1, ParkedPath = NULL, FileSize = ?, FileTime "
                     "= ?, FileInode = ?, FileCtime = ?, TagBytes = CASE WHEN ? THEN 1 WHEN ? THEN "
                     "2 ELSE TagBytes "
                     "END WHERE ID = ?")
            .bindAll(now ? now->size : std::int64_t{-1}, now ? now->mtimeNs : std::int64_t{0},
                     now ? static_cast<std::int64_t>(now->inode) : std::int64_t{0},
                     now ? now->ctimeNs : std::int64_t{0}, kept ? 1 : 0,
                     tooLarge_.count(entry) ? 1 : 0, entry)
            .run();
        // No row changed means the entry no longer exists; no bytes are stored and false is
        // returned.
        if (db_->changes() != 1) return false;
        // INSERT OR REPLACE lets a repeated done() overwrite the row instead of failing on the
        // EntryID key.
        if (kept)
            db_->prepare("INSERT OR REPLACE INTO JournalTagBytes(EntryID, Bytes) VALUES(?, ?)")
                .bind(1, entry)
                .bindBlob(2, encodeKeptTagBytes(*lastKept_))
                .run();
        return true;
    } catch (const DbError& e) {
        logError(e);
        return false;
    }
}

bool JournalRun::parked(std::int64_t entry, const std::string& parkedPath) {
    try {
        Query q = db_->prepare("UPDATE JournalEntry SET ParkedPath = ? WHERE ID = ?");
        // An empty path stores NULL, clearing a parked location.
        if (parkedPath.empty())
            q.bind(1, nullptr);
        else
            q.bind(1, parkedPath);
        q.bind(2, entry).run();
        return db_->changes() == 1;
    } catch (const DbError& e) {
        logError(e);
        return false;
    }
}

bool JournalRun::drop(std::int64_t entry) {
    // Removes any pending keeper, so a later written() for this entry does nothing.
    keepers_.erase(entry);
    try {
        db_->prepare("DELETE FROM JournalEntry WHERE ID = ?").bind(1, entry).run();
        db_->prepare("DELETE FROM JournalTagBytes WHERE EntryID = ?").bind(1, entry).run();
        return true;
    } catch (const DbError& e) {
        logError(e);
        return false;
    }
}

bool JournalRun::dropPlanned() {
    try {
        // Bytes are deleted first, because their subquery selects the entries the next statement
        // removes.
        db_->prepare("DELETE FROM JournalTagBytes WHERE EntryID IN (SELECT ID FROM JournalEntry "
                     "WHERE OperationID = ? AND State = 0)")
            .bind(1, id_)
            .run();
        db_->prepare("DELETE FROM JournalEntry WHERE OperationID = ? AND State = 0")
            .bind(1, id_)
            .run();
        keepers_.clear();
        return true;
    } catch (const DbError& e) {
        logError(e);
        return false;
    }
}

bool JournalRun::dropIfEmpty() {
    try {
        // Deleted only when the operation has no entries at all, done or planned; true only when a
        // row was removed.
        db_->prepare("DELETE FROM JournalOperation WHERE ID = ? AND NOT EXISTS (SELECT 1 FROM "
                     "JournalEntry WHERE OperationID = ?)")
            .bindAll(id_, id_)
            .run();
        return db_->changes() == 1;
    } catch (const DbError& e) {
        logError(e);
        return false;
    }
}

std::optional<std::vector<JournalOperation>> listJournal(Database& db) {
    try {
        std::vector<JournalOperation> ops;
        // Oldest operation first.
        Query q = db.prepare(std::string(kOperationColumns) + "ORDER BY o.ID");
        while (q.next())
            ops.push_back(readOperation(q));
        return ops;
    } catch (const DbError& e) {
        logError(e);
        return std::nullopt;
    }
}

std::optional<JournalOperation> journalOperation(Database& db, std::int64_t id) {
    try {
        Query q = db.prepare(std::string(kOperationColumns) + "WHERE o.ID = ?");
        q.bind(1, id);
        if (q.next()) return readOperation(q);
    } catch (const DbError& e) {
        logError(e);
    }
    // Reached both when no operation has that ID and when the query failed.
    return std::nullopt;
}

std::optional<std::int64_t> lastUndoableOperation(Database& db) {
    try {
        // The newest operation not yet undone with at least one done entry; operations with only
        // planned entries are skipped.
        Query q = db.prepare("SELECT o.ID FROM JournalOperation o WHERE o.Undone = 0 AND EXISTS "
                             "(SELECT 1 FROM JournalEntry e WHERE e.OperationID = o.ID AND "
                             "e.State = 1) ORDER BY o.ID DESC LIMIT 1");
        if (q.next()) return q.integer(0);
    } catch (const DbError& e) {
        logError(e);
    }
    return std::nullopt;
}

std::vector<JournalEntry> journalEntries(Database& db, std::int64_t operation) {
    std::vector<JournalEntry> entries;
    try {
        Query q = db.prepare("SELECT ID, MediaID, OldPath, NewPath, OldTags, NewTags, FileSize, "
                             "FileTime, State, FileInode, FileCtime, TagBytes, ParkedPath FROM "
                             "JournalEntry WHERE OperationID = ? ORDER BY ID DESC");
        q.bind(1, operation);
        while (q.next()) {
            JournalEntry e;
            e.id = q.integer(0);
            e.operation = operation;
            e.mediaId = q.integer(1);
            e.oldPath = q.text(2);
            e.newPath = q.text(3);
            // A snapshot that fails to decode is left empty; the result is not checked.
            decodeTagSnapshot(q.text(4), e.oldTags);
            decodeTagSnapshot(q.text(5), e.newTags);
            e.fileSize = q.integer(6);
            e.fileTimeNs = q.integer(7);
            e.state = static_cast<JournalState>(q.integer(8));
            e.fileInode = q.integer(9);
            e.fileCtimeNs = q.integer(10);
            e.tagBytes = static_cast<TagBytesState>(q.integer(11));
            e.parkedPath = q.text(12);
            entries.push_back(std::move(e));
        }
    } catch (const DbError& e) {
        logError(e);
    }
    // A failure partway returns the entries read so far.
    return entries;
}

void setEntryState(Database& db, std::int64_t entry, JournalState state) {
    db.prepare("UPDATE JournalEntry SET State = ? WHERE ID = ?")
        .bindAll(static_cast<int>(state), entry)
        .run();
}

std::optional<KeptTagBytes> journalTagBytes(Database& db, std::int64_t entry) {
    try {
        Query q = db.prepare("SELECT Bytes FROM JournalTagBytes WHERE EntryID = ?");
        q.bind(1, entry);
        if (q.next()) return decodeKeptTagBytes(q.text(0));
    } catch (const DbError& e) {
        logError(e);
    }
    // Also reached when the entry has no stored bytes.
    return std::nullopt;
}

void setOperationUndone(Database& db, std::int64_t operation) {
    // A DbError reaches the caller, as in setEntryState.
    db.prepare("UPDATE JournalOperation SET Undone = 1 WHERE ID = ?").bind(1, operation).run();
}

} // namespace velmora
