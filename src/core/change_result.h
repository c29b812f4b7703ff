// What became of a change the core was asked to make. Tests as true only when the change was
// made, so `if (AddCategory(...))` and `!DeleteMediaFromDB(...)` read as "done" and "not done";
// `reason()` tells a caller why not (a busy library is worth a retry, a blank name is not).
#pragma once

#include <string>

namespace velmora {

enum class ChangeReason {
    Done,          // the change was made and committed
    NothingToDo,   // the library already was that way (a member already, not a favourite, ...)
    NotFound,      // no such song, category or row
    Rejected,      // the input cannot be stored (blank name, name in use, bad identifier)
    Busy,          // another writer held the library past the busy timeout
    DatabaseError, // any other failure of the database (logged)
    FileError,     // the row changed but the file could not be (logged)
};

class ChangeResult {
  public:
    constexpr ChangeResult(ChangeReason reason = ChangeReason::Done) : reason_(reason) {}
    // Implicit, so that callers that keep a plain bool (`bool ok = ...`, `return ...;`) still
    // mean "done".
    constexpr operator bool() const { return reason_ == ChangeReason::Done; }
    constexpr ChangeReason reason() const { return reason_; }
    constexpr bool done() const { return reason_ == ChangeReason::Done; }
    friend constexpr bool operator==(ChangeResult r, ChangeReason reason) {
        return r.reason_ == reason;
    }

  private:
    ChangeReason reason_;
};

// A short English text for messages: "done", "the library is busy", ...
const char* describe(ChangeReason reason);

class DbError;
// Logs a failed change as `context`, ":" and the error, and tells a busy library from other
// failures.
ChangeResult failedChange(const DbError& e, const std::string& context);

} // namespace velmora
