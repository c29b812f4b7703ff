// organize: move songs into folders under a root, named from their tags, keeping their rows.
#include "commands.h"
#include "library_cli.h"
#include "media_json.h"
#include "song_selection.h"
#include "stop_signals.h"

#include "core/journaled_change.h"
#include "fileops/safe_move.h"
#include "organizer/organize_run.h"

#include <QFile>
#include <QJsonObject>

#include <filesystem>

#include <unistd.h>

namespace velmora::cli {
namespace {

using namespace velmora::organizer;

// The identifier arrives as a string. The reason key is added only when non-empty, so successful
// moves carry id, from, to and result alone.
void printSong(const std::string& id, const std::string& from, const std::string& to,
               const std::string& result, const std::string& reason) {
    QJsonObject o;
    o["id"] = q(id);
    o["from"] = q(from);
    o["to"] = q(to);
    o["result"] = q(result);
    if (!reason.empty()) o["reason"] = q(reason);
    printLine(compact(o));
}

} // namespace

int cmdOrganize(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption root("root", "The folder to organize into (must exist).", "R");
    const QCommandLineOption level("level",
                                   "One folder level below the root, with %1 artist, %2 title, %3 "
                                   "track, %4 album, %5 year, %6 comment (repeatable, in order).",
                                   "L");
    const QCommandLineOption name("name", "The file name pattern (default: keep the name).", "P");
    const QCommandLineOption dryRun("dry-run", "Show the plan; move nothing.");
    p.addOptions({root, level, name, dryRun});
    SongSelection songs;
    songs.addTo(p);
    if (int rc = parseCommand(p, args,
                              "Moves songs into a folder tree under the root named from their "
                              "tags; prints one JSON line per song. Nothing is overwritten.");
        rc >= 0)
        return rc;
    // Without --root there is nowhere to organize into, so the command refuses before any other
    // check.
    if (!p.isSet(root)) {
        printError("--root is needed");
        return kExitUsage;
    }
    OrganizeSettings s;
    // The root goes through QFile::encodeName so it matches the local file name bytes; the levels
    // and the name pattern are kept as UTF-8 text.
    s.root = QFile::encodeName(p.value(root)).toStdString();
    for (const QString& l : p.values(level))
        s.levels.push_back(l.toStdString());
    s.namePattern = p.value(name).toStdString();
    std::error_code ec;
    if (!std::filesystem::is_directory(s.root, ec)) {
        printError("the root folder does not exist: " + p.value(root));
        return kExitUsage;
    }
    // An empty pattern keeps each file's name and needs no check.
    if (!s.namePattern.empty() && !fileops::expressionValid(s.namePattern)) {
        printError("each placeholder may appear once in --name");
        return kExitUsage;
    }
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    std::vector<std::int64_t> ids;
    if (!songs.resolve(*db, p, ids)) return kExitUsage;
    // Songs an earlier run moved before it was killed are found where their files are.
    if (!p.isSet(dryRun)) reconcileInterruptedMoves(*db);

    std::vector<std::int64_t> unknown;
    const std::vector<OrganizeSong> records =
        loadSongs(*db, ids, ctx.codePage, needsFileTags(s), &unknown);
    const int missing = static_cast<int>(unknown.size());
    for (std::int64_t id : unknown)
        printSong(std::to_string(id), "", "", "skipped", "no such song");
    const std::vector<PlannedMove> plan = planOrganize(records, s);
    if (p.isSet(dryRun)) {
        // The dry-run tally starts from the unknown songs. For example, 3 ready, 1 unchanged and
        // one unknown identifier print "planned 3, unchanged 1, skipped 1" and exit with
        // kExitFailed.
        int skipped = missing, ready = 0, unchanged = 0;
        for (const PlannedMove& m : plan) {
            const bool skip = planSkips(m.status);
            skipped += skip;
            ready += m.status == PlanStatus::Ready;
            unchanged += m.status == PlanStatus::Unchanged;
            printSong(m.id, m.from, m.to,
                      skip                            ? "skipped"
                      : m.status == PlanStatus::Ready ? "planned"
                                                      : "unchanged",
                      skip ? (m.reason.empty() ? planStatusText(m.status) : m.reason) : m.reason);
        }
        printError(
            QString("planned %1, unchanged %2, skipped %3").arg(ready).arg(unchanged).arg(skipped));
        return skipped > 0 ? kExitFailed : kExitOk;
    }

    TZnCopy engine;
    Progress progress;
    OrganizeRun run(*db, engine);
    run.onInit = [&](const std::string& from) { progress.show("正在整理" + from); };
    run.onSong = [&](const SongReport& r) {
        progress.done();
        printSong(r.id, r.from, r.to, r.result, r.reason);
    };
    StopOnSignals stopper; // Ctrl-C stops between songs
    // If start returns false, no move runs, but the counts are still printed below.
    if (run.start(plan, s.root)) {
        // The run is polled every 20 ms (20000 µs) while the engine is busy. A stop signal ends
        // the polling and stops the engine, and Wait is reached either way before finishStopped
        // records the stop.
        while (engine.Busy() && !stopper.stopped())
            ::usleep(20000);
        if (stopper.stopped()) engine.Stop();
        engine.Wait();
        if (stopper.stopped()) run.finishStopped();
    }
    progress.done();
    const OrganizeCounts& n = run.counts();
    printError(QString("done %1, unchanged %2, skipped %3, failed %4")
                   .arg(n.done)
                   .arg(n.unchanged)
                   .arg(n.skipped + missing)
                   .arg(n.failed));
    if (stopper.stopped()) return kExitStopped;
    // A stop exits with kExitStopped; otherwise any skipped, missing or failed song gives
    // kExitFailed.
    return n.skipped + missing > 0 || n.failed > 0 ? kExitFailed : kExitOk;
}

} // namespace velmora::cli
