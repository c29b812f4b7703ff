// The undo journal on the command line: the operations made by the renaming, organizing, tag
// and conversion tools, and reverting one.
#include "cli.h"
#include "commands.h"
#include "library_cli.h"
#include "media_json.h"
#include "stop_signals.h"

#include "core/halvorn.h"

#include <QJsonObject>

namespace velmora::cli {

// Each journal operation becomes one compact JSON line; an empty journal prints nothing and still
// exits with kExitOk, while an unreadable journal or library exits with kExitFailed.
int cmdHistory(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    if (int rc = parseCommand(p, args, "Lists the recorded operations as JSON lines, oldest first.",
                              0, 0);
        rc >= 0)
        return rc;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    reconcileInterruptedMoves(*db); // moves of a killed run count as made
    // An empty result here means the read failed, which is different from a journal with no
    // operations.
    const auto ops = listJournal(*db);
    if (!ops) {
        printError("the journal could not be read (see the log)");
        return kExitFailed;
    }
    for (const JournalOperation& op : *ops) {
        QJsonObject o;
        // The cast selects QJsonValue's qint64 constructor, so the identifier is stored as a JSON
        // integer.
        o["id"] = static_cast<qint64>(op.id);
        o["time"] = q(op.time);
        o["kind"] = journalKindName(op.kind);
        o["songs"] = op.songs;
        o["undone"] = op.undone;
        printLine(compact(o));
    }
    return kExitOk;
}

// With no ID, id stays 0 and is replaced by the last operation not yet undone; with none of those,
// nothing runs and the command fails.
int cmdUndo(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    p.addPositionalArgument("ID", "The operation to revert (default: the last not undone).",
                            "[ID]");
    if (int rc = parseCommand(p, args,
                              "Reverts a recorded operation: one JSON line per song, then the "
                              "counts. Files changed since are left alone.",
                              0, 1);
        rc >= 0)
        return rc;
    std::int64_t id = 0;
    if (!p.positionalArguments().isEmpty() &&
        !parseSongId(p.positionalArguments().first(), id, "operation"))
        return kExitUsage;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    reconcileInterruptedMoves(*db); // moves of a killed run are undone too
    if (id == 0) {
        const auto last = lastUndoableOperation(*db);
        if (!last) {
            printError("nothing to undo");
            return kExitFailed;
        }
        id = *last;
    }
    // Ctrl-C stops between songs; the rest stays undoable by a later undo.
    StopOnSignals stopper;
    UndoControl control;
    control.stop = stopper.flag();
    const UndoReport r = undoOperation(*db, id, ctx.codePage, control);
    // A non-empty error means the operation was not undone at all, so no per-song lines or totals
    // are printed.
    if (!r.error.empty()) {
        printError(q(r.error));
        return kExitFailed;
    }
    for (const UndoSong& s : r.songs) {
        QJsonObject o;
        o["id"] = static_cast<qint64>(s.mediaId);
        o["from"] = q(s.from);
        o["to"] = q(s.to);
        o["result"] = q(s.result);
        if (!s.reason.empty()) o["reason"] = q(s.reason);
        printLine(compact(o));
    }
    // The totals line follows the song lines even after a Ctrl-C stop, so a partial undo still
    // reports its counts.
    QJsonObject total;
    total["operation"] = static_cast<qint64>(id);
    total["undone"] = r.undone;
    total["skipped"] = r.skipped;
    total["failed"] = r.failed;
    total["partly"] = r.partly;
    printLine(compact(total));
    // A stop takes precedence over the counts. Otherwise any skipped, failed or partly undone song
    // gives kExitFailed: undone 5 with skipped 1 exits failed.
    if (stopper.stopped()) return kExitStopped;
    return r.skipped + r.failed + r.partly > 0 ? kExitFailed : kExitOk;
}

} // namespace velmora::cli
