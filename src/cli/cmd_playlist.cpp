// playlist export / import: M3U files of library songs.
#include "cli.h"
#include "commands.h"
#include "library_cli.h"

#include "playlist/playlist.h"
#include "shared/qt_path.h"

#include <QDir>

namespace velmora::cli {
namespace {

// Builds a search condition from the list filters, collects each matching song as its folder and
// file name joined by "/", and writes them to FILE. A filter error returns kExitUsage; a failed
// search or write returns kExitFailed.
int exportPlaylist(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    ListFilter filter;
    filter.addTo(p);
    p.addPositionalArgument("FILE", "The playlist to write (M3U, UTF-8).");
    // The FILE argument is required exactly once (minimum 1, maximum 1). A non-negative code from
    // parseCommand ends the command with that code, and a negative one lets it go on.
    if (int rc = parseCommand(p, args, "Writes the songs that the filters pick as an M3U playlist.",
                              1, 1);
        rc >= 0)
        return rc;
    TSearchConditon c;
    if (!filter.build(p, c)) return kExitUsage;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    std::vector<std::string> files;
    // The callback returns true for every song so the search runs to the end. Nothing here stops
    // on zero matches, so writePlaylist is called even with an empty list.
    const bool ok = forEachMediaByConditon(*db, c, [&](TMediaInfo& m) {
        files.push_back(m.FilePath + "/" + m.FileName);
        return true;
    });
    if (!ok) {
        printError("the library could not be searched (see the log)");
        return kExitFailed;
    }
    // The path is made absolute first, then argBytes turns it into the byte string that
    // writePlaylist gets.
    const std::string target = argBytes(absolutePath(p.positionalArguments()[0]));
    const Result r = writePlaylist(target, files);
    if (!r) {
        printError(q(r.error));
        return kExitFailed;
    }
    return kExitOk;
}

// Reads the playlist with the context's code page and fails when no listed file exists. Otherwise
// each existing file becomes one include of a scanner, which runAdd adds to the library.
int importPlaylist(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    p.addPositionalArgument("FILE", "The playlist to read (M3U).");
    if (int rc = parseCommand(p, args, "Adds the songs of an M3U playlist to the library.", 1, 1);
        rc >= 0)
        return rc;
    const std::string source = argBytes(absolutePath(p.positionalArguments()[0]));
    PlaylistEntries entries;
    if (const Result r = readPlaylist(source, entries, ctx.codePage); !r) {
        printError(q(r.error));
        return kExitFailed;
    }
    // Tells an empty playlist apart from one whose entries were all missing. For example, NotFound
    // 3 prints "(3 entries not found)".
    if (entries.Files.empty()) {
        printError(entries.NotFound > 0
                       ? QString("the playlist names no file that exists (%1 entries not found)")
                             .arg(entries.NotFound)
                       : QString("the playlist names no file"));
        return kExitFailed;
    }
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    DirectoryScanner scanner;
    for (const std::string& file : entries.Files)
        scanner.addInclude(file, false);
    QJsonObject extra;
    // The count of missing entries reaches runAdd through extra. It is cast to qint64 so
    // QJsonValue can hold it.
    extra["notFound"] = static_cast<qint64>(entries.NotFound);
    return runAdd(ctx, *db, scanner, extra);
}

} // namespace

// args[1] is the verb and the rest are its own arguments. "name verb" is put first so each parser
// sees a full program name. For example, ["larvessa-cli playlist", "export", "--artist", "X",
// "a.m3u"] becomes ["larvessa-cli playlist export", "--artist", "X", "a.m3u"].
int cmdPlaylist(Context& ctx, const QStringList& args) {
    const QString verb = args.size() > 1 ? args[1] : QString();
    QStringList rest = args.mid(2);
    rest.prepend(args.value(0) + " " + verb);
    if (verb == "export") return exportPlaylist(ctx, rest);
    if (verb == "import") return importPlaylist(ctx, rest);
    if (verb == "-h" || verb == "--help") {
        printLine("Usage: larvessa-cli playlist export [filters] FILE | playlist import FILE\n"
                  "  export  write the songs the list filters pick (see 'list --help') as M3U\n"
                  "  import  add the songs of an M3U playlist to the library");
        return kExitOk;
    }
    // A missing verb and an unknown one both give kExitUsage, but with different messages.
    printError(verb.isEmpty() ? "playlist: export or import? (see --help)"
                              : "playlist: unknown action " + verb);
    return kExitUsage;
}

} // namespace velmora::cli
