/*
 * Wraps one SQLite connection for the core. Database::open sets up the connection, and prepare
 * hands out Query objects that borrow a cached statement or own a fresh one. A Query gives its
 * cached statement back when it is destroyed. Transaction begins a write transaction, or a
 * numbered savepoint when one is already open. ReadSnapshot keeps several reads on one state of
 * the file, and WriteBatch groups a long run's changes into few commits. Every failure is thrown
 * as a DbError that carries the statement's text and the extended result code.
 */
#include "database.h"

#include "shared/legacy_code_page.h"
#include "shared/shown_name.h"
#include "shared/utils.h"

#include <utility>

namespace velmora {
namespace {

// 10000 ms, so a statement waits up to 10 s for another connection's lock before it fails as busy.
constexpr int kBusyTimeoutMs = 10000;

// A failed open can leave no handle at all; in that case there is no message to read, so out of
// memory is reported.
std::string errorText(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

// shown_name(name): a stored file or folder name as the window shows it (see shownNameText), so
// a search for a name matches what the user reads, whatever bytes the name has.
void shownNameFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // A NULL name stays NULL. The value is read as blob bytes so any byte sequence reaches
    // shownNameText unchanged, and an empty value gives a null pointer that is read as "".
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_blob(argv[0]));
    const std::string text = shownNameText(
        std::string_view(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(argv[0]))),
        legacyCodePage());
    // SQLITE_TRANSIENT makes SQLite copy the result, because `text` is destroyed when the function
    // returns.
    sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace

// ---- Query ---------------------------------------------------------------------------------

Query::Query(Database& db, sqlite3_stmt* stmt, std::string sql, bool cached)
    : db_(&db), stmt_(stmt), sql_(std::move(sql)), cached_(cached) {}

// The moved-from Query keeps a null statement, so its destructor neither resets nor finalizes
// anything.
Query::Query(Query&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), sql_(std::move(other.sql_)),
      cached_(other.cached_) {}

Query::~Query() {
    if (!stmt_) return;
    // A cached statement is reset and has its bindings cleared before it is handed back, so the
    // next prepare of the same SQL starts clean. A statement that is not cached belongs to this
    // Query alone.
    if (cached_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        db_->release(sql_, stmt_);
    } else {
        sqlite3_finalize(stmt_);
    }
}

void Query::fail() const {
    throw DbError(errorText(db_->handle()), sql_, sqlite3_extended_errcode(db_->handle()));
}

Query& Query::bind(int index, std::nullptr_t) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail();
    return *this;
}

Query& Query::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) fail();
    return *this;
}

Query& Query::bind(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) fail();
    return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the view only has to live for the call.
Query& Query::bind(int index, std::string_view text) {
    if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        fail();
    return *this;
}

Query& Query::bindBlob(int index, std::string_view bytes) {
    if (sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        fail();
    return *this;
}

Query& Query::bind(int index, const SqlValue& value) {
    // Each alternative goes to its own overload; a std::string alternative goes through the const
    // std::string& overload and is bound as text.
    std::visit([&](const auto& v) { bind(index, v); }, value);
    return *this;
}

bool Query::next() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // fail() never returns, so no value is needed after it.
    fail();
}

void Query::run() {
    while (next()) {
    }
}

bool Query::isNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Query::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Query::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

// The text pointer is taken before the byte count, and the length comes from the count, so
// embedded NUL bytes are kept. NULL gives an empty string.
std::string Query::text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    if (!p) return {};
    return {reinterpret_cast<const char*>(p),
            static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

// ---- Database ------------------------------------------------------------------------------

std::unique_ptr<Database> Database::open(const std::string& path, std::string* error, Mode mode) {
    sqlite3* db = nullptr;
    // ReadExisting leaves out SQLITE_OPEN_CREATE, so a missing file fails the open instead of
    // creating an empty library.
    const int rc = sqlite3_open_v2(
        path.c_str(), &db, SQLITE_OPEN_READWRITE | (mode == Mode::Write ? SQLITE_OPEN_CREATE : 0),
        nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = errorText(db);
        // sqlite3_open_v2 can hand back a handle even when it fails, so the handle is closed
        // before returning.
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Every connection, a reader included, registers shown_name, so SQL can use it.
    sqlite3_create_function(db, "shown_name", 1, SQLITE_UTF8 | SQLITE_INNOCUOUS, nullptr,
                            shownNameFunction, nullptr, nullptr);
    std::unique_ptr<Database> result(new Database(db, path));
    // The journal mode is kept in the file; a reader sets nothing.
    if (mode == Mode::ReadExisting) return result;
    try {
        // WAL lets readers go on while one writer works; NORMAL sync keeps the file consistent
        // across a crash of the process (only the last commits can be lost on power failure).
        Query q = result->prepare("PRAGMA journal_mode=WAL");
        while (q.next()) {
        }
        result->execute("PRAGMA synchronous=NORMAL");
    } catch (const DbError& e) {
        if (error) *error = e.what();
        // Returning here destroys `result`, which closes the connection.
        return nullptr;
    }
    return result;
}

Database::~Database() {
    // Cached statements are finalized before the close, because sqlite3_close fails with
    // SQLITE_BUSY while statements remain unfinalized.
    for (auto& [sql, entry] : cache_)
        sqlite3_finalize(entry.stmt);
    cache_.clear();
    if (sqlite3_close(db_) != SQLITE_OK) writeLog(3, "Close Err:" + errorText(db_));
}

Query Database::prepare(const std::string& sql) {
    auto it = cache_.find(sql);
    // A free cached statement is lent out. A cached one already in use, for example by an outer
    // loop over the same SQL, leads to a fresh prepare that is finalized rather than cached.
    if (it != cache_.end() && !it->second.inUse) {
        it->second.inUse = true;
        return Query(*this, it->second.stmt, sql, true);
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        const int rc = sqlite3_extended_errcode(db_);
        sqlite3_finalize(stmt);
        throw DbError(errorText(db_), sql, rc);
    }
    if (it == cache_.end()) {
        cache_.emplace(sql, CacheEntry{stmt, true});
        return Query(*this, stmt, sql, true);
    }
    return Query(*this, stmt, sql, false);
}

void Database::release(const std::string& sql, sqlite3_stmt* stmt) {
    const auto it = cache_.find(sql);
    // Only the statement stored in the cache clears the in-use mark.
    if (it != cache_.end() && it->second.stmt == stmt) it->second.inUse = false;
}

void Database::execute(const std::string& sql) {
    char* message = nullptr;
    if (const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        rc != SQLITE_OK) {
        // Prefers the message sqlite3_exec allocated, and frees it before throwing.
        std::string text = message ? message : errorText(db_);
        sqlite3_free(message);
        throw DbError(text, sql, rc);
    }
}

void Database::setBusyTimeout(std::chrono::milliseconds timeout) {
    sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

std::int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

int Database::changes() const {
    return sqlite3_changes(db_);
}

bool Database::inTransaction() const {
    // A connection in autocommit mode has no open transaction.
    return sqlite3_get_autocommit(db_) == 0;
}

// ---- Transaction ---------------------------------------------------------------------------

Transaction::Transaction(Database& db) : db_(db) {
    if (db_.inTransaction()) {
        // The depth gives each savepoint a distinct name. The first nested one is sp1, and one
        // opened inside it is sp2.
        savepoint_ = "sp" + std::to_string(++db_.savepointDepth_);
        try {
            // Through the statement cache: a run opens and releases one per song.
            db_.prepare("SAVEPOINT " + savepoint_).run();
        } catch (...) {
            // A savepoint that failed to open gives its number back.
            --db_.savepointDepth_;
            throw;
        }
    } else {
        // IMMEDIATE takes the write lock at once, so waiting for another writer happens here
        // rather than partway through the changes.
        db_.prepare("BEGIN IMMEDIATE").run();
    }
}

Transaction::~Transaction() {
    if (!open_) return;
    try {
        // The destructor must not throw, so a failed rollback is only logged.
        rollback();
    } catch (const DbError& e) {
        writeLog(3, "sql:" + e.sql() + " :" + e.what());
    }
}

void Transaction::commit() {
    // open_ is cleared only after the statement succeeds. If COMMIT or RELEASE throws, the
    // destructor still rolls back, and for a savepoint it also decrements the depth.
    if (!open_) return;
    if (savepoint_.empty()) {
        db_.prepare("COMMIT").run();
    } else {
        db_.prepare("RELEASE " + savepoint_).run();
        --db_.savepointDepth_;
    }
    open_ = false;
}

void Transaction::rollback() {
    if (!open_) return;
    // Cleared first, so a rollback that throws is not tried again by the destructor.
    open_ = false;
    if (savepoint_.empty()) {
        // A failed COMMIT or an I/O error may already have ended the transaction.
        if (db_.inTransaction()) db_.execute("ROLLBACK");
    } else {
        --db_.savepointDepth_;
        // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE follows.
        // execute is used because the text holds two statements.
        db_.execute("ROLLBACK TO " + savepoint_ + "; RELEASE " + savepoint_);
    }
}

// ---- ReadSnapshot --------------------------------------------------------------------------

ReadSnapshot::ReadSnapshot(Database& db) : db_(db), began_(!db.inTransaction()) {
    // A plain BEGIN is deferred; the snapshot is fixed by the first read inside it.
    if (began_) db_.execute("BEGIN");
}

ReadSnapshot::~ReadSnapshot() {
    if (began_ && db_.inTransaction())
        sqlite3_exec(db_.handle(), "COMMIT", nullptr, nullptr, nullptr);
}

// ---- WriteBatch ----------------------------------------------------------------------------

WriteBatch::WriteBatch(Database& db, int maxChanges, std::chrono::milliseconds maxAge)
    : db_(db), maxChanges_(maxChanges), maxAge_(maxAge) {}

WriteBatch::~WriteBatch() {
    commit();
}

void WriteBatch::open() {
    // When an outer transaction is already open, tx_ stays null and changed() counts nothing.
    if (tx_ || db_.inTransaction()) return; // an outer transaction already groups the changes
    try {
        tx_ = std::make_unique<Transaction>(db_);
        started_ = std::chrono::steady_clock::now();
        count_ = 0;
    } catch (const DbError& e) {
        // A batch that cannot begin is logged. tx_ stays null, so each change then commits on its
        // own.
        writeLog(3, "sql:" + e.sql() + " :" + e.what());
    }
}

bool WriteBatch::changed() {
    if (!tx_) return true; // nothing grouped: the change committed on its own
    ++count_;
    return due() ? commit() : true;
}

bool WriteBatch::due() const {
    // With the defaults, a batch is due at its 500th change or 250 ms after it opened, whichever
    // comes first.
    return tx_ && (count_ >= maxChanges_ || std::chrono::steady_clock::now() - started_ >= maxAge_);
}

bool WriteBatch::commit() {
    if (!tx_) return true;
    // tx_ is moved out first, so the batch is closed even when the commit fails. The local
    // Transaction then rolls back in its destructor.
    std::unique_ptr<Transaction> tx = std::move(tx_);
    count_ = 0;
    try {
        tx->commit();
        return true;
    } catch (const DbError& e) {
        writeLog(3, "sql:" + e.sql() + " :" + e.what());
        return false;
    }
}

} // namespace velmora
