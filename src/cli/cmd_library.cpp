// The library on the command line: add and update runs, listing, browsing, categories,
// favourites, the tag bridge, deletion and the supported types.
#include "cli.h"
#include "commands.h"
#include "json_text.h"
#include "library_cli.h"
#include "media_json.h"
#include "read_commands.h"

#include "core/halvorn.h"
#include "taglib/ferrolux.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace velmora::cli {
namespace {

// The reason a change was not made: `why` for the reasons of the input, the core's text for
// a busy or failing library.
QString failureText(const ChangeResult& r, const QString& why) {
    // Busy, database and file errors take the core's wording; every other reason takes the
    // caller's text. For example, DeleteCategory returning NotFound prints "no such category".
    switch (r.reason()) {
    case ChangeReason::Busy:
    case ChangeReason::DatabaseError:
    case ChangeReason::FileError:
        return describe(r.reason());
    default:
        return why;
    }
}

} // namespace

// Each path is classified on its own: folders recurse unless --no-recurse is given, files are
// added without recursion, and a missing path is reported without stopping the others.
int cmdAdd(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption noRecurse("no-recurse", "Do not descend into subfolders.");
    p.addOption(noRecurse);
    p.addPositionalArgument("PATH", "Music files and folders to add.", "PATH...");
    if (int rc = parseCommand(p, args, "Adds music files to the library.", 1); rc >= 0) return rc;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    int rc = kExitOk;
    DirectoryScanner scanner;
    for (const QString& path : p.positionalArguments()) {
        const std::string s = argBytes(path);
        // With ec passed, the filesystem checks do not throw; an error makes them return false, so
        // an unreadable path ends in the "no such file or folder" branch.
        std::error_code ec;
        if (std::filesystem::is_directory(s, ec)) {
            scanner.addInclude(s, !p.isSet(noRecurse));
        } else if (std::filesystem::is_regular_file(s, ec)) {
            scanner.addInclude(s, false);
        } else {
            printError("no such file or folder: " + path);
            rc = kExitFailed;
        }
    }
    // The add run happens even when some paths were rejected, and even when none were accepted.
    const int runRc = runAdd(ctx, *db, scanner);
    // The run's own failure code wins; otherwise a rejected path still gives kExitFailed. For
    // example, one missing path plus a successful run exits failed.
    return runRc != kExitOk ? runRc : rc;
}

int cmdUpdate(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    if (int rc = parseCommand(
            p, args, "Re-reads every stored song; forgets songs whose file is gone.", 0, 0);
        rc >= 0)
        return rc;
    // The opened library is only checked and then released at once; the update object works from
    // the database path instead.
    if (!openLibrary(ctx)) return kExitFailed;
    TThreadUpdateMediaDB update(databasePath(ctx.dataDir), ctx.codePage);
    int updated = 0, deleted = 0, failed = 0, unreachable = 0, skipped = 0;
    Progress progress;
    // Each event code bumps one counter. Any other code is a failure, counted as unreachable when
    // the drive is not mounted and as failed otherwise.
    update.setOnProgress([&](const TThreadUpdateMediaDB::Progress& e) {
        switch (e.code) {
        case TThreadUpdateMediaDB::kProcessing:
            progress.show("正在处理：" + e.FileName);
            break;
        case TThreadUpdateMediaDB::kUpdated:
            ++updated;
            break;
        case TThreadUpdateMediaDB::kDeleted:
            ++deleted;
            break;
        case TThreadUpdateMediaDB::kSkipped: // moved or removed by another writer meanwhile
            ++skipped;
            break;
        default:
            progress.done();
            if (e.unreachable) {
                ++unreachable;
                printError(q("unreachable (its drive is not mounted), kept: " + e.FilePath + "/" +
                             e.FileName));
            } else {
                ++failed;
                printError(q("cannot update " + e.FilePath + "/" + e.FileName + " (see the log)"));
            }
        }
    });
    update.run();
    progress.done();
    QJsonObject o;
    o["updated"] = updated;
    o["deleted"] = deleted;
    o["failed"] = failed;
    o["unreachable"] = unreachable;
    o["skipped"] = skipped;
    printLine(compact(o));
    // Only real failures fail the command. Unreachable songs are kept and skipped ones are left
    // alone: updated 10 with unreachable 2 exits with kExitOk.
    return failed > 0 ? kExitFailed : kExitOk;
}

// The filter's options must be added before parsing and built into the search condition after it;
// a build failure is a usage error, reported before the library is opened.
int cmdList(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    ListFilter filter;
    filter.addTo(p);
    const QCommandLineOption count("count", "Print only the number of songs.");
    p.addOption(count);
    if (int rc =
            parseCommand(p, args, "Lists songs as JSON lines (Latin letter case ignored).", 0, 0);
        rc >= 0)
        return rc;
    TSearchConditon c;
    if (!filter.build(p, c)) return kExitUsage;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    return printSongs(*db, c, p.isSet(count));
}

int cmdBrowse(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    p.addPositionalArgument("LIST",
                            "artist-letters, album-letters, artists LETTER, albums LETTER, paths "
                            "or categories.");
    if (int rc = parseCommand(p, args, "Prints a browse list as JSON lines.", 1, 2); rc >= 0)
        return rc;
    const QStringList pos = p.positionalArguments();
    const QString what = pos[0];
    const auto list = browseListNamed(what.toStdString());
    const bool needsLetter = list && browseNeedsLetter(*list);
    // The argument count is checked before the list name. An unknown name has needsLetter false,
    // so "foo X" reports too many arguments rather than an unknown list.
    if (needsLetter != (pos.size() == 2)) {
        printError(needsLetter ? what + " needs a LETTER" : "too many arguments (see --help)");
        return kExitUsage;
    }
    if (!list) {
        printError("unknown list: " + what + " (see --help)");
        return kExitUsage;
    }
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    // Lists without a letter get an empty string.
    return printBrowse(*db, *list, needsLetter ? argBytes(pos[1]) : std::string());
}

int cmdCategory(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    p.addPositionalArgument("ACTION", "add NAME | rename ID NAME | delete ID | add-song CAT SONG | "
                                      "remove-song CAT SONG");
    if (int rc = parseCommand(p, args, "Changes user categories.", 2, 3); rc >= 0) return rc;
    const QStringList pos = p.positionalArguments();
    const QString action = pos[0];
    // want is used only after the action is known to be valid; an unknown action is rejected
    // first.
    const int want = action == "add" || action == "delete" ? 2 : 3;
    if (!QStringList{"add", "rename", "delete", "add-song", "remove-song"}.contains(action)) {
        printError("unknown category action: " + action + " (see --help)");
        return kExitUsage;
    }
    if (pos.size() != want) {
        printError("wrong number of arguments for category " + action + " (see --help)");
        return kExitUsage;
    }
    // n is scratch: parseSongId only validates the identifiers, and the calls below get the raw
    // argument bytes in a and b. Both checks overwrite the same n.
    std::int64_t n;
    // For every action but add, the first argument is a category identifier; for add it is the new
    // name.
    if (action != "add" && !parseSongId(pos[1], n, "category")) return kExitUsage;
    if ((action == "add-song" || action == "remove-song") && !parseSongId(pos[2], n))
        return kExitUsage;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    const std::string a = argBytes(pos[1]);
    // b is empty for add and delete, which take a single argument.
    const std::string b = pos.size() > 2 ? argBytes(pos[2]) : std::string();
    if (action == "add") {
        std::string id;
        // AddCategory fills id on success; Rejected is reported as a blank or duplicate name.
        if (const ChangeResult r = AddCategory(*db, a, id); !r) {
            printError("cannot add category \"" + pos[1] + "\": " +
                       (r == ChangeReason::Rejected ? "the name is blank or in use"
                                                    : describe(r.reason())));
            return kExitFailed;
        }
        // The printed name is the trimmed argument, not a value read back from the library.
        const std::string name = pos[1].trimmed().toStdString();
        printLine(QByteArray::fromStdString(jsonItem("CategoryName", name, id)));
        return kExitOk;
    }
    ChangeResult r;
    QString why; // for NotFound, Rejected and NothingToDo
    if (action == "rename") {
        // UpdateCategory takes the new name (b) before the category identifier (a).
        r = UpdateCategory(*db, b, a);
        // why is chosen after the call from its reason; any reason other than NotFound gets the
        // name text, unless failureText replaces it with a library error.
        why = r == ChangeReason::NotFound ? "no such category" : "the name is blank or in use";
    } else if (action == "delete") {
        r = DeleteCategory(*db, a);
        why = "no such category";
    } else if (action == "add-song") {
        r = AddMediaToCategory(*db, a, b);
        why = r == ChangeReason::NotFound ? "no such category or song"
                                          : "the song is in that category already";
    } else {
        r = DeleteMediaFromCategory(*db, a, b);
        why = "the song is not in that category";
    }
    if (!r) {
        printError("category " + action + " failed: " + failureText(r, why));
        return kExitFailed;
    }
    return kExitOk;
}

// The action is checked before the song identifier, and the song must exist before the change. The
// remaining failures are a duplicate or absent mark, or a library error, such as "song 7 is
// already a favourite".
int cmdFavor(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    p.addPositionalArgument("ACTION", "add or remove.");
    p.addPositionalArgument("SONG", "Song identifier.");
    if (int rc = parseCommand(p, args, "Marks or unmarks a favourite.", 2, 2); rc >= 0) return rc;
    const QStringList pos = p.positionalArguments();
    std::int64_t id;
    if (pos[0] != "add" && pos[0] != "remove") {
        printError("unknown favor action: " + pos[0] + " (add or remove)");
        return kExitUsage;
    }
    if (!parseSongId(pos[1], id)) return kExitUsage;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    if (!requireSong(*db, id)) return kExitFailed;
    const bool add = pos[0] == "add";
    // The favourite calls take the song identifier as a decimal string.
    const ChangeResult r = add ? AddMediaToFavor(*db, std::to_string(id))
                               : DeleteMediaFromFavor(*db, std::to_string(id));
    if (!r) {
        printError(failureText(
            r, QString("song %1 is %2 a favourite").arg(id).arg(add ? "already" : "not")));
        return kExitFailed;
    }
    return kExitOk;
}

namespace {

// The JSON edit of `tags set`; false (with the error printed) when it is not an object.
bool parseTagEdit(const QString& text, QJsonObject& edit) {
    QJsonParseError perr;
    // Valid JSON that is not an object, such as [1], leaves perr at NoError, so the message
    // carries no detail; malformed text appends Qt's error string.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &perr);
    if (!doc.isObject()) {
        printError("the record is not a JSON object" + (perr.error != QJsonParseError::NoError
                                                            ? ": " + perr.errorString()
                                                            : QString()));
        return false;
    }
    edit = doc.object();
    return true;
}

// Writes the edited record into the file and the custom tag, then stores the row as the file
// now is (whatever part of the save went through); the exit code.
int saveTagEdit(const Context& ctx, Database& db, const TMediaInfo& edited,
                const TMediaInfo& current) {
    // The save result is held while the file is read back and the row is rebuilt from it. A partly
    // applied save still leaves the row matching the file.
    const Result saved = saveAllMediaTag(db, edited.FileID, edited, ctx.codePage);
    const std::string path = edited.FilePath + "/" + edited.FileName;
    std::optional<TMediaInfo> now = getMediaInfo(path, ctx.codePage);
    // If the file cannot be read back, the row is left as it was and only the save result decides
    // the exit code.
    if (now && now->Valid) {
        // The read-back record takes its identity and lyric file from the stored record, so the
        // row stays the same song and keeps its lyric.
        now->FileID = edited.FileID;
        now->FilePath = edited.FilePath;
        now->FileName = edited.FileName;
        now->LyricFile = current.LyricFile;
        // A row update failure is reported and returned before any save error.
        if (const ChangeResult r = updateMediaInDB(db, *now); !r) {
            printError(QString("the library row could not be updated: ") + describe(r.reason()));
            return kExitFailed;
        }
    }
    if (!saved) {
        printError(q(saved.error));
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace

// "get" prints the stored song's full tag record; "set" overlays a JSON object on that record and
// writes it back.
int cmdTags(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    p.addPositionalArgument("ACTION", "get SONG | set SONG JSON");
    if (int rc = parseCommand(p, args, "Reads or writes a song's tags (file tags and custom tag).",
                              2, 3);
        rc >= 0)
        return rc;
    const QStringList pos = p.positionalArguments();
    const QString action = pos[0];
    // Only "get SONG" (two arguments) and "set SONG JSON" (three) pass; for example, "get 5 x" is
    // rejected.
    if ((action != "get" || pos.size() != 2) && (action != "set" || pos.size() != 3)) {
        printError("use: tags get SONG | tags set SONG JSON");
        return kExitUsage;
    }
    std::int64_t id;
    if (!parseSongId(pos[1], id)) return kExitUsage;
    QJsonObject edit;
    // The JSON is parsed before the library is opened, so malformed input fails without touching
    // the database.
    if (action == "set" && !parseTagEdit(pos[2], edit)) return kExitUsage;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    if (!requireSong(*db, id)) return kExitFailed;
    TMediaInfo m = getAllMediaTag(*db, id, ctx.codePage);
    if (action == "get") {
        // "get" prints the record even when m.Valid is false; only "set" requires a readable file.
        printLine(jsonLine(m));
        return kExitOk;
    }
    if (!m.Valid) {
        printError(QString("the file of song %1 cannot be read").arg(id));
        return kExitFailed;
    }
    // The edit overlays the current record; which file it goes to is the library's business.
    const TMediaInfo current = m;
    QString err;
    if (!fromJson(edit, m, &err)) {
        printError(err);
        return kExitUsage;
    }
    // The identity fields are restored after the overlay, so the JSON cannot send the write to
    // another file or change the file type.
    m.FileID = current.FileID;
    m.FilePath = current.FilePath;
    m.FileName = current.FileName;
    m.FileType = current.FileType;
    return saveTagEdit(ctx, *db, m, current);
}

int cmdDelete(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption fromDisk("from-disk", "Also delete the file.");
    p.addOption(fromDisk);
    p.addPositionalArgument("SONG", "Song identifier.");
    if (int rc = parseCommand(p, args, "Removes a song from the library.", 1, 1); rc >= 0)
        return rc;
    std::int64_t id;
    if (!parseSongId(p.positionalArguments()[0], id)) return kExitUsage;
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    // The stored row supplies both the internal FileID and the full path needed for deletion from
    // disk.
    const auto song = getMediaInfoFromDB(*db, id);
    if (!song) {
        printError(QString("no song with identifier %1").arg(id));
        return kExitFailed;
    }
    const std::string fullPath = song->FilePath + "/" + song->FileName;
    const ChangeResult r = p.isSet(fromDisk) ? DeleteMediaFromDisk(*db, song->FileID, fullPath)
                                             : DeleteMediaFromDB(*db, song->FileID);
    if (!r) {
        // A FileError message assumes the row was already removed and only the file stayed; every
        // other reason uses the core's description.
        printError(
            r == ChangeReason::FileError
                ? q("the song was removed but its file could not be deleted: " + fullPath)
                : QString("song %1 could not be removed: %2").arg(id).arg(describe(r.reason())));
        return kExitFailed;
    }
    return kExitOk;
}

// The context is unused; each entry of getFilterList becomes one JSON line.
int cmdTypes(Context&, const QStringList& args) {
    QCommandLineParser p;
    if (int rc = parseCommand(p, args, "Prints the supported file types as JSON lines.", 0, 0);
        rc >= 0)
        return rc;
    for (const TSupportTypeInfo& t : getFilterList()) {
        QJsonObject o;
        o["FileType"] = t.FileType;
        o["Description"] = q(t.Description);
        o["Extensions"] = q(t.Extensions);
        printLine(compact(o));
    }
    return kExitOk;
}

} // namespace velmora::cli
