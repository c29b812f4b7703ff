// probe, tag-from-name, save-tag: the tag library on the command line.
#include "cli.h"
#include "commands.h"
#include "media_json.h"
#include "read_commands.h"

#include "taglib/ferrolux.h"

#include <QJsonDocument>

namespace velmora::cli {

// Probes each FILE in argument order, as raw bytes. --code-page overrides the context's code page
// for this command only.
int cmdProbe(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption cp("code-page", "Legacy code page of tag texts (default 936).", "N");
    p.addOption(cp);
    p.addPositionalArgument("FILE", "Music files to probe.", "FILE...");
    if (int rc = parseCommand(p, args, "Prints one JSON record per file, or null.", 1); rc >= 0)
        return rc;
    int codePage = ctx.codePage;
    // An invalid code page ends the command with kExitUsage before any file is probed.
    if (p.isSet(cp) && !parseCodePage(p.value(cp), codePage)) return kExitUsage;
    for (const QString& file : p.positionalArguments())
        printProbe(argBytes(file), codePage);
    return kExitOk;
}

// Takes exactly two arguments and prints the tag as compact JSON, or the literal null when
// getBaseTagFromFileName yields nothing.
int cmdTagFromName(Context&, const QStringList& args) {
    QCommandLineParser p;
    p.addPositionalArgument("NAME", "File name (with or without folder and extension).");
    p.addPositionalArgument(
        "PATTERN", "Pattern with %1 artist, %2 title, %3 track, %4 album, %5 year, %6 comment.");
    if (int rc = parseCommand(p, args, "Prints the tag read from a file name, or null.", 2, 2);
        rc >= 0)
        return rc;
    const auto pos = p.positionalArguments();
    const auto tag = getBaseTagFromFileName(argBytes(pos[0]), argBytes(pos[1]));
    printLine(tag ? compact(toJson(*tag)) : QByteArray("null"));
    return kExitOk;
}

// Parses JSON as an object, converts it into the tag structure of KIND, and saves that one kind
// into FILE. Bad JSON, an unknown kind or a failed conversion give kExitUsage; a failed save gives
// kExitFailed.
int cmdSaveTag(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption cp("code-page", "Legacy code page of tag texts (default 936).", "N");
    p.addOption(cp);
    p.addPositionalArgument("FILE", "Music file to change.");
    p.addPositionalArgument("KIND", "id3v1, id3v2, ape, wma, vorbis or mp4.");
    p.addPositionalArgument("JSON", "The tag record; Valid false removes the tag.");
    if (int rc = parseCommand(p, args, "Writes one tag kind into a file.", 3, 3); rc >= 0)
        return rc;
    int codePage = ctx.codePage;
    if (p.isSet(cp) && !parseCodePage(p.value(cp), codePage)) return kExitUsage;
    const auto pos = p.positionalArguments();
    const std::string file = argBytes(pos[0]);
    QJsonParseError perr;
    // Valid JSON that is not an object, such as an array, also fails here; no parse error text is
    // added in that case.
    const QJsonDocument doc = QJsonDocument::fromJson(pos[2].toUtf8(), &perr);
    if (!doc.isObject()) {
        printError("the tag is not a JSON object" + (perr.error != QJsonParseError::NoError
                                                         ? ": " + perr.errorString()
                                                         : QString()));
        return kExitUsage;
    }
    QString err;
    Result r;
    const QString kind = pos[1].toLower();
    // save converts the object into a fresh tag of the kind's type. On a conversion error it
    // returns false with err set and r untouched; otherwise it stores the writer's Result in r and
    // returns true.
    auto save = [&](auto tag, auto fn) {
        if (!fromJson(doc.object(), tag, &err)) return false;
        r = fn(tag);
        return true;
    };
    bool parsed = false;
    // KIND is compared in lower case. The wma, vorbis and mp4 writers take no code page.
    if (kind == "id3v1")
        parsed =
            save(TID3V1Taglib{}, [&](const auto& t) { return saveID3V1ToFile(file, t, codePage); });
    else if (kind == "id3v2")
        parsed =
            save(TID3V2Taglib{}, [&](const auto& t) { return saveID3V2ToFile(file, t, codePage); });
    else if (kind == "ape")
        parsed =
            save(TAPETaglib{}, [&](const auto& t) { return saveAPETagToFile(file, t, codePage); });
    else if (kind == "wma")
        parsed = save(TWMATaglib{}, [&](const auto& t) { return saveWMATagToFile(file, t); });
    else if (kind == "vorbis")
        parsed = save(TVorbisTaglib{}, [&](const auto& t) { return saveVorbisToFile(file, t); });
    else if (kind == "mp4")
        parsed = save(TMP4Taglib{}, [&](const auto& t) { return saveMP4ToFile(file, t); });
    else {
        printError("unknown tag kind: " + pos[1] + " (id3v1, id3v2, ape, wma, vorbis or mp4)");
        return kExitUsage;
    }
    if (!parsed) {
        printError(err);
        return kExitUsage;
    }
    if (!r) {
        printError(QString::fromStdString(r.error));
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace velmora::cli
