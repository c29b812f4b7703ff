// The database access component: one SQLite connection with a statement cache, WAL journaling
// and a busy timeout (so the program, larvessa-cli and a background run can share one library),
// and transactions that nest as savepoints.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace velmora {

// An SQL failure inside the core; `sql()` is the statement that failed. Exports catch it at
// their edge and turn it into their failure result.
class DbError : public std::runtime_error {
  public:
    DbError(const std::string& message, std::string sql, int code = SQLITE_ERROR)
        : std::runtime_error(message), sql_(std::move(sql)), code_(code) {}
    const std::string& sql() const { return sql_; }
    // SQLite's (extended) result code.
    int code() const { return code_; }
    // Another connection held the lock past the busy timeout.
    bool busy() const { return (code_ & 0xff) == SQLITE_BUSY || (code_ & 0xff) == SQLITE_LOCKED; }

  private:
    std::string sql_;
    int code_;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

class Database;

// A prepared statement borrowed from the connection's cache; reset when it goes away.
class Query {
  public:
    Query(Query&& other) noexcept;
    Query& operator=(Query&&) = delete;
    Query(const Query&) = delete;
    ~Query();

    Query& bind(int index, std::nullptr_t);
    Query& bind(int index, std::int64_t value);
    Query& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Query& bind(int index, double value);
    Query& bind(int index, std::string_view text);
    Query& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Query& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Query& bind(int index, const SqlValue& value);
    // Binds bytes as a BLOB (text() reads them back).
    Query& bindBlob(int index, std::string_view bytes);
    // Binds the values to the parameters 1, 2, ... in order.
    template <typename... Args> Query& bindAll(const Args&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Steps to the next row: true when there is one.
    bool next();
    // Steps a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const; // empty for NULL

    const std::string& sql() const { return sql_; }

  private:
    friend class Database;
    Query(Database& db, sqlite3_stmt* stmt, std::string sql, bool cached);
    [[noreturn]] void fail() const;
    Database* db_;
    sqlite3_stmt* stmt_;
    std::string sql_;
    bool cached_;
};

class Database {
  public:
    enum class Mode {
        Write,        // creates the file when missing; WAL journal, NORMAL sync
        ReadExisting, // a file that exists, to be read: nothing set, nothing created
    };
    // Opens the SQLite file at `path`; nothing on failure, with the reason in `error`.
    static std::unique_ptr<Database> open(const std::string& path, std::string* error = nullptr,
                                          Mode mode = Mode::Write);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return path_; }
    sqlite3* handle() const { return db_; }

    // A statement from the cache (prepared once per connection), or a fresh one while the cached
    // one is in use by an outer loop.
    Query prepare(const std::string& sql);
    // Runs one or more statements without parameters or results.
    void execute(const std::string& sql);
    std::int64_t lastInsertId() const;
    // How long a change waits for another writer before it fails as busy (10 s by default).
    void setBusyTimeout(std::chrono::milliseconds timeout);
    int changes() const;
    bool inTransaction() const;

  private:
    friend class Query;
    friend class Transaction;
    explicit Database(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    void release(const std::string& sql, sqlite3_stmt* stmt);
    struct CacheEntry {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    sqlite3* db_;
    std::string path_;
    std::unordered_map<std::string, CacheEntry> cache_;
    int savepointDepth_ = 0;
};

// One unit of change: BEGIN IMMEDIATE on an idle connection, a savepoint inside an open
// transaction (so a song stored inside a run's batch is still stored whole or not at all).
// Rolled back unless committed.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();
    void rollback();

  private:
    Database& db_;
    std::string savepoint_; // empty for a top-level transaction
    bool open_ = true;
};

// A read transaction over several statements, so they see one state of the library while
// other connections write; nothing when a transaction is already open.
class ReadSnapshot {
  public:
    explicit ReadSnapshot(Database& db);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  private:
    Database& db_;
    bool began_;
};

// Groups many small changes of a long run into few commits: each change keeps its own
// transaction (a savepoint), and the batch commits after `maxChanges` changes or `maxAge`,
// so other processes wait at most that long for the write lock.
class WriteBatch {
  public:
    explicit WriteBatch(Database& db, int maxChanges = 500,
                        std::chrono::milliseconds maxAge = std::chrono::milliseconds(250));
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    // Call before each change: opens the batch's transaction when none is open.
    void open();
    // Call after each change; commits when the batch is due. False when a commit failed (the
    // batch's changes are then lost and logged).
    bool changed();
    // Commits what is open; false when the commit failed.
    bool commit();
    // How many changes the open batch holds.
    int pending() const { return count_; }
    // Whether a batch is open and old or full enough to commit.
    bool due() const;

  private:
    Database& db_;
    std::unique_ptr<Transaction> tx_;
    int maxChanges_;
    std::chrono::milliseconds maxAge_;
    std::chrono::steady_clock::time_point started_;
    int count_ = 0;
};

} // namespace velmora
