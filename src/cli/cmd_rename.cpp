// The batch editor on the command line: renaming songs' files from their tags or a names file,
// and filling tag kinds from file names. One JSON line per song, then the counts.
#include "cli.h"
#include "commands.h"
#include "library_cli.h"
#include "media_json.h"
#include "song_selection.h"

#include "batchedit/batch_rename.h"
#include "batchedit/tags_from_name.h"
#include "core/halvorn.h"

#include <QJsonObject>

namespace velmora::cli {
namespace {

// Prints one compact JSON object per song. In a dry run a Done outcome shows as "planned", because
// nothing was changed; every other outcome keeps its outcomeName. The reason is left out when
// empty, and fields only when given.
void printSongLine(std::int64_t id, const std::string& from, const std::string& to,
                   batch::Outcome outcome, const std::string& reason, bool dryRun,
                   const QJsonObject* fields = nullptr) {
    QJsonObject o;
    o["id"] = static_cast<qint64>(id);
    o["from"] = q(from);
    o["to"] = q(to);
    o["result"] =
        dryRun && outcome == batch::Outcome::Done ? "planned" : batch::outcomeName(outcome);
    if (!reason.empty()) o["reason"] = q(reason);
    if (fields) o["fields"] = *fields;
    printLine(compact(o));
}

// Prints the totals, with one count per reason under "reasons". The exit code is kExitOk only when
// counts.clean() holds, so a dry run also returns kExitFailed when the counts are not clean.
int printCounts(const batch::RunCounts& c, bool dryRun) {
    QJsonObject o;
    o["done"] = c.done;
    o["unchanged"] = c.unchanged;
    o["skipped"] = c.skipped;
    o["failed"] = c.failed;
    QJsonObject reasons;
    for (const auto& [why, n] : c.reasons)
        reasons[q(why)] = n;
    o["reasons"] = reasons;
    if (dryRun) o["dryRun"] = true;
    printLine(compact(o));
    return c.clean() ? kExitOk : kExitFailed;
}

// Unknown identifiers are reported as skipped songs.
void reportUnknown(const std::vector<std::int64_t>& unknown, batch::RunCounts& counts,
                   bool dryRun) {
    // Each unknown id is both printed and counted under Skipped, so the totals line matches the
    // song lines printed before it.
    for (std::int64_t id : unknown) {
        printSongLine(id, {}, {}, batch::Outcome::Skipped, "no such song", dryRun);
        counts.add(batch::Outcome::Skipped, "no such song");
    }
}

// Reads a comma-separated list, trimmed and case-insensitive, skipping empty pieces, and sets the
// matching flags without clearing others. For example, "ID3v2, ape,," sets id3v2 and ape. It stops
// at the first unknown name. A text with no names, such as ",", fails with "no tag kind given".
bool parseKinds(const QString& text, TagKinds& kinds) {
    for (const QString& k : text.split(',', Qt::SkipEmptyParts)) {
        const QString t = k.trimmed().toLower();
        if (t == "id3v1")
            kinds.id3v1 = true;
        else if (t == "id3v2")
            kinds.id3v2 = true;
        else if (t == "ape")
            kinds.ape = true;
        else if (t == "wma")
            kinds.wma = true;
        else if (t == "vorbis")
            kinds.vorbis = true;
        else if (t == "mp4")
            kinds.mp4 = true;
        else if (t == "custom")
            kinds.custom = true;
        else {
            // The message shows the piece as typed, before trimming and lowering.
            printError("unknown tag kind: " + k + " (id3v1, id3v2, ape, wma, vorbis, mp4, custom)");
            return false;
        }
    }
    if (!kinds.any()) printError("no tag kind given");
    return kinds.any();
}

} // namespace

// Checks the options, reads the names file if one is given, then opens the library and resolves
// the songs. It plans one row per song, applies the rows unless this is a dry run, and prints each
// row followed by the totals.
int cmdRename(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption pattern("pattern",
                                     "New names from tags: %1 artist, %2 title, "
                                     "%3 track, %4 album, %5 year, %6 comment.",
                                     "P");
    const QCommandLineOption names("names-file", "New names, one line per song in order.", "F");
    const QCommandLineOption dryRun("dry-run", "Show what would be renamed; change nothing.");
    p.addOptions({pattern, names, dryRun});
    SongSelection selection;
    selection.addTo(p);
    if (int rc = parseCommand(p, args,
                              "Renames songs' files (within their folders, never overwriting) "
                              "and keeps their library rows. Undo with `undo`.");
        rc >= 0)
        return rc;
    // Equal isSet values mean both options or neither were given; either case is a usage error.
    if (p.isSet(pattern) == p.isSet(names)) {
        printError("give exactly one of --pattern and --names-file");
        return kExitUsage;
    }
    const std::string expression = p.value(pattern).toStdString();
    // The expression is checked only when --pattern is used; with --names-file it is empty and
    // unused.
    if (p.isSet(pattern) && !fileops::expressionValid(expression)) {
        printError("表达式不正确，请重新输入,！ (a placeholder occurs twice)");
        return kExitUsage;
    }
    std::vector<std::string> lines;
    if (p.isSet(names)) {
        std::string error;
        // The names file is read before the library is opened, so an unreadable file fails without
        // touching the library.
        auto read = batch::readNamesFile(p.value(names).toStdString(), ctx.codePage, &error);
        if (!read) {
            printError(q(error));
            return kExitFailed;
        }
        lines = std::move(*read);
    }
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    std::vector<std::int64_t> ids, unknown;
    if (!selection.resolve(*db, p, ids)) return kExitUsage;
    // A names file needs only to know the files are there; an expression needs their tags.
    const std::vector<batch::Song> songs =
        batch::loadSongs(*db, ids, ctx.codePage, &unknown,
                         p.isSet(pattern) ? batch::SongRead::Tags : batch::SongRead::Presence);
    std::vector<batch::RenameRow> rows = p.isSet(pattern)
                                             ? batch::planRenameByExpression(songs, expression)
                                             : batch::planRenameByNames(songs, lines);
    const bool dry = p.isSet(dryRun);
    // Counting comes after the apply step, so the counts and printed lines reflect whatever
    // outcomes applyRename leaves in the rows.
    if (!dry) batch::applyRename(*db, rows);
    batch::RunCounts counts = batch::countRows(rows);
    for (const batch::RenameRow& r : rows)
        printSongLine(r.id, r.from(), r.to(), r.outcome,
                      r.cut && r.reason.empty() ? "name cut to 255 bytes" : r.reason, dry);
    reportUnknown(unknown, counts, dry);
    return printCounts(counts, dry);
}

// Plans tag values from each song's file name with the pattern. Unless this is a dry run, it
// writes only the chosen kinds, then prints each song with the fields parsed from its name.
int cmdTagsFromName(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption pattern("pattern",
                                     "Where the fields are in the name: %1 artist, "
                                     "%2 title, %3 track, %4 album, %5 year, "
                                     "%6 comment.",
                                     "P");
    const QCommandLineOption fullPath("full-path", "Match the name with its extension.");
    const QCommandLineOption kindsOption(
        "kinds", "Tag kinds to write: id3v1,id3v2,ape,wma,vorbis,mp4,custom.", "K");
    const QCommandLineOption dryRun("dry-run", "Show the fields; write nothing.");
    p.addOptions({pattern, fullPath, kindsOption, dryRun});
    SongSelection selection;
    selection.addTo(p);
    if (int rc = parseCommand(p, args,
                              "Fills chosen tag kinds of songs from their file names. Kinds a "
                              "file type cannot carry, and kinds not chosen, are left alone.");
        rc >= 0)
        return rc;
    // --full-path and --dry-run are optional; --pattern and --kinds must both be given.
    if (!p.isSet(pattern) || !p.isSet(kindsOption)) {
        printError("--pattern and --kinds are required");
        return kExitUsage;
    }
    const std::string expression = p.value(pattern).toStdString();
    if (!fileops::expressionValid(expression)) {
        printError("表达式不正确，请重新输入,！ (a placeholder occurs twice)");
        return kExitUsage;
    }
    TagKinds kinds;
    if (!parseKinds(p.value(kindsOption), kinds)) return kExitUsage;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    std::vector<std::int64_t> ids, unknown;
    if (!selection.resolve(*db, p, ids)) return kExitUsage;
    const std::vector<batch::Song> songs =
        batch::loadSongs(*db, ids, ctx.codePage, &unknown, batch::SongRead::Presence);
    std::vector<batch::TagRow> rows = batch::planTagsFromName(songs, expression, p.isSet(fullPath));
    const bool dry = p.isSet(dryRun);
    // Only the writing step takes the kinds and code page; planning needs just the names and the
    // expression.
    if (!dry) batch::applyTagsFromName(*db, rows, expression, kinds, ctx.codePage);
    batch::RunCounts counts = batch::countRows(rows);
    // used is indexed by placeholder, and only placeholders present in the expression get a field.
    // For example, "%1 - %2" prints only Artist and Title.
    const auto used = fileops::placeholdersUsed(expression);
    for (const batch::TagRow& r : rows) {
        QJsonObject fields;
        const std::pair<fileops::Placeholder, const std::string*> named[] = {
            {fileops::kArtist, &r.parsed.Artist}, {fileops::kTitle, &r.parsed.Title},
            {fileops::kTrack, &r.parsed.Track},   {fileops::kAlbum, &r.parsed.Album},
            {fileops::kYear, &r.parsed.Year},     {fileops::kComment, &r.parsed.Comment}};
        // keys is indexed by the Placeholder value itself, so its order must follow those values
        // and the order of named.
        const char* keys[] = {"Artist", "Title", "Track", "Album", "Year", "Comment"};
        for (const auto& [ph, value] : named)
            if (used[ph]) fields[keys[ph]] = q(*value);
        // A file name is not changed here, so from and to are both the path. Skipped rows print no
        // fields.
        printSongLine(r.id, r.path, r.path, r.outcome, r.reason, dry,
                      r.outcome == batch::Outcome::Skipped ? nullptr : &fields);
    }
    reportUnknown(unknown, counts, dry);
    return printCounts(counts, dry);
}

} // namespace velmora::cli
