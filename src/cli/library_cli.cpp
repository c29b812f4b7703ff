#include "library_cli.h"

#include "media_json.h"

#include "shared/path_text.h"

#include <QJsonObject>

#include <cstdio>

namespace velmora::cli {

std::unique_ptr<Database> openLibrary(const Context& ctx) {
    std::string error;
    auto db = openMediaLibrary(ctx.dataDir, &error);
    if (!db) printError(q(error));
    return db;
}

bool parseSongId(const QString& text, std::int64_t& id, const char* what) {
    bool ok = false;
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
    c = createCondition();
    const bool whole = p.isSet(exact_);
    auto set = [&](const QCommandLineOption& o, TSingleConditon& entry, bool exactEntry) {
        if (p.isSet(o)) entry = {argBytes(p.value(o)), exactEntry, true};
    };
    // A name that is not UTF-8, as the JSON gives it back.
    auto setHex = [&](const QCommandLineOption& o, TSingleConditon& entry) {
        if (!p.isSet(o)) return true;
        const auto bytes = fromHex(argBytes(p.value(o)));
        if (!bytes) {
            printError("not hexadecimal bytes: " + p.value(o));
            return false;
        }
        entry = {*bytes, whole, true};
        return true;
    };
    set(title_, c.SongName, whole);
    set(artist_, c.ArtistName, whole);
    set(album_, c.AlbumName, whole);
    set(file_, c.FileName, whole);
    set(path_, c.FilePath, whole);
    if (!setHex(fileHex_, c.FileName) || !setHex(pathHex_, c.FilePath)) return false;
    set(type_, c.MusicType, true);
    set(id_, c.ID, true);
    set(category_, c.CategoryID, true);
    for (const auto* o : {&id_, &category_}) {
        std::int64_t n;
        if (p.isSet(*o) && !parseSongId(p.value(*o), n, o == &id_ ? "song" : "category"))
            return false;
    }
    if (p.isSet(favor_)) c.IsFavor = {"1", true, true};
    return true;
}

void Progress::show(const std::string& text) {
    if (!on_) return;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void Progress::done() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
}

int runAdd(const Context& ctx, Database& db, DirectoryScanner& scanner) {
    MediaAddRun run(db, getFilterList(), ctx.codePage);
    Progress progress;
    scanner.setEvents({[&](const std::string&) { run.tick(); },
                       [&](const std::string& file) {
                           if (run.addFile(file) == AddOutcome::Failed) {
                               progress.done();
                               printError(q("cannot add " + file + " (see the log)"));
                           } else {
                               progress.show("正在添加：" + file);
                           }
                       },
                       nullptr});
    scanner.run();
    if (!run.finish()) printError("the last songs could not be committed (see the log)");
    progress.done();
    const AddCounts& n = run.counts();
    QJsonObject o;
    o["added"] = n.added;
    o["alreadyStored"] = n.alreadyStored;
    o["unsupported"] = n.unsupported;
    o["failed"] = n.failed;
    printLine(compact(o));
    return n.failed > 0 ? kExitFailed : kExitOk;
}

} // namespace velmora::cli
