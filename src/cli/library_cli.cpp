/*
 * Helpers shared by the library commands. They open the library and put right moves left
 * unfinished, check song identifiers, turn the list filter options into a search condition, draw a
 * progress line on stderr that rewrites itself, and run an add that ends with a JSON summary.
 * Failures are printed here, so callers only test the returned boolean or null pointer and then
 * exit.
 */
#include "library_cli.h"

#include "core/journaled_change.h"

#include "media_json.h"
#include "read_commands.h"

#include <QJsonObject>

#include <cstdio>

namespace velmora::cli {

std::unique_ptr<Database> openLibrary(const Context& ctx) {
    std::string error;
    auto db = openMediaLibrary(ctx.dataDir, &error);
    // A failed open prints the reason and returns the null pointer, which every caller has to
    // check.
    if (!db) {
        printError(q(error));
        return db;
    }
    // Rows left stale by a killed run are put right before any command reads them (one indexed
    // look-up when nothing is pending).
    reconcileInterruptedMoves(*db);
    return db;
}

bool parseSongId(const QString& text, std::int64_t& id, const char* what) {
    bool ok = false;
    // The text is trimmed before parsing. " 12 " gives 12, while "0", "-3" and "12a" are all
    // rejected.
    id = text.trimmed().toLongLong(&ok);
    if (!ok || id <= 0) {
        printError(QString("not a %1 identifier: %2").arg(what, text));
        return false;
    }
    return true;
}

bool songExists(Database& db, std::int64_t id) {
    TSearchConditon c = createCondition();
    c.ID = {std::to_string(id), true, true};
    // The song exists only when exactly one row matches the identifier.
    return getMediaNumFromDBByConditon(db, c) == 1;
}

bool requireSong(Database& db, std::int64_t id) {
    if (songExists(db, id)) return true;
    printError(QString("no song with identifier %1").arg(id));
    return false;
}

void ListFilter::addTo(QCommandLineParser& p) const {
    p.addOptions({title_, artist_, album_, file_, path_, fileHex_, pathHex_, type_, id_, category_,
                  favor_, exact_});
}

bool ListFilter::build(const QCommandLineParser& p, TSearchConditon& c) const {
    ListOptions options;
    auto value = [&](const QCommandLineOption& o) {
        // An unset option stays nullopt, so buildListCondition can tell an absent option apart
        // from an empty value. A set option keeps the exact bytes of its argument.
        return p.isSet(o) ? std::optional(argBytes(p.value(o))) : std::nullopt;
    };
    options.title = value(title_);
    options.artist = value(artist_);
    options.album = value(album_);
    options.file = value(file_);
    options.path = value(path_);
    options.fileBytes = value(fileHex_);
    options.pathBytes = value(pathHex_);
    options.type = value(type_);
    options.id = value(id_);
    options.category = value(category_);
    options.favor = p.isSet(favor_);
    options.exact = p.isSet(exact_);
    std::string badHex;
    if (!buildListCondition(options, c, &badHex)) {
        printError("not hexadecimal bytes: " + argText(badHex));
        return false;
    }
    // The identifiers are parsed only to check them, and n is thrown away. By this point the
    // condition has already been built from the text, and a hex error is reported before an
    // identifier error.
    for (const auto* o : {&id_, &category_}) {
        std::int64_t n;
        if (p.isSet(*o) && !parseSongId(p.value(*o), n, o == &id_ ? "song" : "category"))
            return false;
    }
    return true;
}

void Progress::show(const std::string& text) {
    if (!on_) return;
    // "\r" returns to the start of the line and "\033[K" clears to its end, so shorter text leaves
    // nothing of the longer text before it.
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::done() {
    // The line is cleared only if something was drawn, so calling done twice, or again from the
    // destructor, prints nothing more.
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
}

int runAdd(const Context& ctx, Database& db, DirectoryScanner& scanner, const QJsonObject& extra) {
    MediaAddRun run(db, getFilterList(), ctx.codePage);
    Progress progress;
    // The scanner and the probes run on the add run's reader thread; the store and the printing
    // here.
    run.addFound(
        [&](const MediaAddRun::Feed& feed) {
            // The scanner's found-file events go into the add run's feed. Its other two events are
            // left empty.
            scanner.setEvents({nullptr, feed, nullptr});
            scanner.run();
        },
        [&](const std::string& file, AddOutcome outcome, const TMediaInfo*) {
            if (outcome == AddOutcome::Failed) {
                // The progress line is cleared first so that the error starts on a clean line.
                progress.done();
                printError(q("cannot add " + file + " (see the log)"));
            } else {
                progress.show("正在添加：" + file);
            }
        });
    // If the final commit fails, that is reported, but the counts are still printed.
    if (!run.finish()) printError("the last songs could not be committed (see the log)");
    progress.done();
    const AddCounts& n = run.counts();
    QJsonObject o;
    o["added"] = n.added;
    o["alreadyStored"] = n.alreadyStored;
    o["unsupported"] = n.unsupported;
    o["failed"] = n.failed;
    // A key in extra replaces a count of the same name.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        o[it.key()] = it.value();
    printLine(compact(o));
    return n.failed > 0 ? kExitFailed : kExitOk;
}

} // namespace velmora::cli
