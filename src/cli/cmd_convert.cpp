// convert: re-encode the tag texts of stored songs between GB, BIG5 and Shift_JIS, or list the
// fields that look garbled (--detect).
#include "commands.h"
#include "library_cli.h"
#include "media_json.h"
#include "song_selection.h"

#include "transcode/convert_run.h"

#include <QJsonArray>
#include <QJsonObject>

namespace velmora::cli {
namespace {

using namespace velmora::transcode;

// On failure the message names the option by its first name, e.g. "--from must be gb, big5 or
// sjis".
bool codePageOption(const QCommandLineParser& p, const QCommandLineOption& o, int& codePage) {
    const auto cp = cjkCodePageFromKey(p.value(o).toStdString());
    if (!cp) {
        printError("--" + o.names().first() + " must be gb, big5 or sjis");
        return false;
    }
    codePage = *cp;
    return true;
}

// Totals go to stderr, so stdout holds only the JSON lines.
void printCounts(int done, int unchanged, int skipped, int failed) {
    printError(QString("done %1, unchanged %2, skipped %3, failed %4")
                   .arg(done)
                   .arg(unchanged)
                   .arg(skipped)
                   .arg(failed));
}

// Prints one JSON line per garbled field, not per song; a song with none prints nothing. It always
// exits OK, because finding garbled text is not a failure.
int detect(Database& db, const Context& ctx, const std::vector<std::int64_t>& ids, unsigned kinds) {
    GarbleDetector detector(ctx.codePage);
    for (std::int64_t id : ids) {
        for (const GarbledField& f : findGarbledFields(db, detector, id, kinds, ctx.codePage)) {
            QJsonObject o;
            o["id"] = q(f.id);
            o["kind"] = q(f.kind);
            o["field"] = q(f.field);
            o["current"] = q(f.current);
            o["repaired"] = q(f.repaired);
            // The code page the detector judged the text to be in.
            o["from"] = q(cjkCodePageKey(f.codePage));
            printLine(compact(o));
        }
    }
    return kExitOk;
}

} // namespace

int cmdConvert(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption from("from", "Code page the texts really are in: gb, big5 or sjis.",
                                  "CP");
    const QCommandLineOption to("to", "Code page whose script forms they get: gb, big5 or sjis.",
                                "CP");
    const QCommandLineOption kinds(
        "kinds", "Tag kinds: a comma list of id3v1, id3v2, ape, wma, vorbis, mp4, custom.", "K");
    const QCommandLineOption dryRun("dry-run", "Show what would change; write nothing.");
    const QCommandLineOption detectOpt("detect", "List fields that look garbled; write nothing.");
    p.addOptions({from, to, kinds, dryRun, detectOpt});
    SongSelection songs;
    songs.addTo(p);
    if (int rc =
            parseCommand(p, args,
                         "Re-encodes tag texts read with the legacy code page (--code-page) as "
                         "another CJK code page and maps their script forms; prints one JSON "
                         "line per song.");
        rc >= 0)
        return rc;
    std::string why;
    const bool detecting = p.isSet(detectOpt);
    // Converting needs all three options. With --detect only --kinds is used, and it defaults to
    // every kind (kKindAll).
    if (!detecting && (!p.isSet(from) || !p.isSet(to) || !p.isSet(kinds))) {
        printError("--from, --to and --kinds are needed (or --detect)");
        return kExitUsage;
    }
    const auto mask = p.isSet(kinds) ? parseKinds(p.value(kinds).toStdString(), &why)
                                     : std::optional<unsigned>(kKindAll);
    if (!mask) {
        printError(q(why));
        return kExitUsage;
    }
    ConvertSettings s;
    s.legacyCodePage = ctx.codePage;
    s.kinds = *mask;
    s.dryRun = p.isSet(dryRun);
    // Code pages are checked only when converting, and before the library is opened, so usage
    // errors exit 2 without touching it.
    if (!detecting && (!codePageOption(p, from, s.source) || !codePageOption(p, to, s.target)))
        return kExitUsage;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    std::vector<std::int64_t> ids;
    // A selection that cannot be resolved is a usage error.
    if (!songs.resolve(*db, p, ids)) return kExitUsage;
    if (detecting) return detect(*db, ctx, ids, s.kinds);

    ConvertRun run(*db, s);
    // A run that could not be set up fails with exit 1 before any song is handled.
    if (!run.error().empty()) {
        printError(q(run.error()));
        return kExitFailed;
    }
    bool anyLeft = false;
    Progress progress;
    // For each song, in selection order: convert it, show progress, end the progress, then print
    // its JSON line.
    for (std::int64_t id : ids) {
        const SongConversion c = run.convert(id);
        progress.show("正在转换：" + c.path);
        QJsonObject o;
        o["id"] = q(c.id);
        o["from"] = q(cjkCodePageKey(s.source));
        o["to"] = q(cjkCodePageKey(s.target));
        // changes and left are added only when non-empty, and reason and path only when set, so a
        // plain unchanged song prints a short object.
        o["result"] = songOutcomeText(c.outcome);
        if (!c.reason.empty()) o["reason"] = q(c.reason);
        if (!c.path.empty()) o["path"] = q(c.path);
        QJsonArray changes, left;
        for (const FieldChange& f : c.changes)
            changes.append(QJsonObject{{"kind", q(f.kind)},
                                       {"field", q(f.field)},
                                       {"before", q(f.before)},
                                       {"after", q(f.after)}});
        for (const FieldLeft& f : c.left)
            left.append(QJsonObject{{"kind", q(f.kind)},
                                    {"field", q(f.field)},
                                    {"text", q(f.text)},
                                    {"reason", q(f.reason)}});
        if (!changes.isEmpty()) o["changes"] = changes;
        if (!left.isEmpty()) o["left"] = left;
        // Any field left unconverted makes the exit code 1, even when nothing was skipped or
        // failed.
        anyLeft = anyLeft || !c.left.empty();
        progress.done();
        printLine(compact(o));
    }
    // The totals come from the run's own counts, not from tallying here.
    const RunCounts& n = run.counts();
    printCounts(n.done, n.unchanged, n.skipped, n.failed);
    // Exit 1 when anything was skipped, failed or left; otherwise 0.
    return n.skipped > 0 || n.failed > 0 || anyLeft ? kExitFailed : kExitOk;
}

} // namespace velmora::cli
