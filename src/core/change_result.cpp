/*
 * Turns change reasons into message text, and maps a database failure to a result after logging
 * it.
 */
#include "change_result.h"

#include "database.h"

#include "shared/utils.h"

namespace velmora {

const char* describe(ChangeReason reason) {
    switch (reason) {
    case ChangeReason::Done:
        return "done";
    case ChangeReason::NothingToDo:
        return "nothing to change";
    case ChangeReason::NotFound:
        return "not found";
    case ChangeReason::Rejected:
        return "the value cannot be stored";
    case ChangeReason::Busy:
        return "the library is busy (another program is writing to it); try again";
    case ChangeReason::DatabaseError:
        return "the library could not be changed (see the log)";
    case ChangeReason::FileError:
        return "the file could not be changed (see the log)";
    }
    // Reached only for a value outside the named enumerators, since every one of them returns
    // above.
    return "unknown";
}

ChangeResult failedChange(const DbError& e, const std::string& context) {
    // Logged at level 3; only an error whose busy() is true becomes Busy, any other becomes
    // DatabaseError.
    writeLog(3, context + ":" + e.what());
    return e.busy() ? ChangeReason::Busy : ChangeReason::DatabaseError;
}

} // namespace velmora
