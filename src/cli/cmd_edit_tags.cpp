// edit-tags: the tag editor's window on the command line, driving the same model.
#include "cli.h"
#include "commands.h"
#include "library_cli.h"
#include "media_json.h"

#include "tageditor/tag_editor_model.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace velmora::cli {
namespace {

using namespace tageditor;

// Dumps the model as one JSON object: identity, file facts, and for each page in kPages its
// enabled and checked state and the fields that page has. It reflects unsaved edits unless the
// model was reloaded after a save.
QJsonObject showModel(const TagEditorModel& m) {
    QJsonObject o;
    o["id"] = static_cast<qint64>(m.mediaId());
    o["file"] = q(m.fileLine());
    o["valid"] = m.valid();
    o["fileType"] = q(m.fileType());
    o["lyric"] = q(m.lyricPath());
    const StreamFacts f = m.facts();
    o["facts"] = QJsonObject{{"fileSize", q(f.fileSize)}, {"length", q(f.length)},
                             {"version", q(f.version)},   {"layer", q(f.layer)},
                             {"bitRate", q(f.bitRate)},   {"sampleRate", q(f.sampleRate)},
                             {"frames", q(f.frames)},     {"channelMode", q(f.channelMode)}};
    QJsonArray pages;
    for (Page p : kPages) {
        QJsonObject page{{"kind", pageKind(p)},
                         {"caption", pageCaption(p)},
                         {"enabled", m.enabled(p)},
                         {"checked", m.checked(p)}};
        QJsonObject fields;
        for (Field fd : kFields)
            if (pageHasField(p, fd)) fields[fieldName(fd)] = q(m.field(p, fd));
        if (p == Page::ID3v1) {
            const int pos = m.id3v1GenrePosition();
            // The model keeps a position where 0 means none and n + 1 means genre n. Here it is
            // turned back into the genre number, so position 0 prints 255 and position 13 prints
            // 12; applySet does the reverse.
            fields["GenreID"] = pos > 0 ? pos - 1 : 255;
        }
        page["fields"] = fields;
        pages.append(page);
    }
    o["pages"] = pages;
    return o;
}

// The kind is trimmed before lookup, so " id3v2" is accepted.
bool parsePage(const QString& text, Page& page) {
    const auto p = pageFromKind(text.trimmed().toStdString());
    if (!p) {
        printError("unknown tag kind: " + text + " (id3v1, id3v2, ape, wma, vorbis, mp4, custom)");
        return false;
    }
    page = *p;
    return true;
}

// KIND.FIELD=VALUE
bool applySet(TagEditorModel& m, const QString& assignment) {
    const auto eq = assignment.indexOf('=');
    const auto dot = assignment.indexOf('.');
    // Both the first '=' and the first '.' count, and the dot must come first. "id3v2.Title=a.b"
    // splits into kind id3v2, field Title and value "a.b"; "Title=x.y" is rejected.
    if (eq < 0 || dot < 0 || dot > eq) {
        printError("use --set KIND.FIELD=VALUE, not: " + assignment);
        return false;
    }
    Page page;
    if (!parsePage(assignment.left(dot), page)) return false;
    const QString name = assignment.mid(dot + 1, eq - dot - 1).trimmed();
    const QString value = assignment.mid(eq + 1);
    // Valid changes only the page's checked state and is refused on a page the file cannot carry.
    if (name.compare("Valid", Qt::CaseInsensitive) == 0) {
        const QString v = value.trimmed().toLower();
        if (v != "true" && v != "false") {
            printError("Valid takes true or false, not: " + value);
            return false;
        }
        if (!m.enabled(page)) {
            printError(QString("this file cannot carry the %1 tag").arg(pageKind(page)));
            return false;
        }
        m.setChecked(page, v == "true");
        return true;
    }
    if (page == Page::ID3v1 && name.compare("GenreID", Qt::CaseInsensitive) == 0) {
        bool ok = false;
        const int id = value.trimmed().toInt(&ok);
        // Accepted: a number below genreNames().size(), or 255. The value 255 becomes position 0
        // (none), and id n becomes position n + 1.
        if (!ok || id < 0 || id > 255 ||
            (id >= static_cast<int>(genreNames().size()) && id != 255)) {
            printError("the ID3v1 genre number is 0 to 147, or 255 for none: " + value);
            return false;
        }
        m.setId3v1GenrePosition(id == 255 ? 0 : id + 1);
        return true;
    }
    // Other names go through fieldFromName; setField may still refuse the value and gives the
    // reason.
    const auto field = fieldFromName(name.toStdString());
    if (!field) {
        printError("unknown field: " + name);
        return false;
    }
    if (const Result r = m.setField(page, *field, value.toStdString()); !r) {
        printError(q(r.error));
        return false;
    }
    return true;
}

} // namespace

int cmdEditTags(Context& ctx, const QStringList& args) {
    QCommandLineParser p;
    const QCommandLineOption copy("copy", "Copy button: FROM:TO kinds (repeatable, in order).",
                                  "FROM:TO");
    const QCommandLineOption fromName("from-name",
                                      "Fill the checked ID3v1, ID3v2, APE and custom "
                                      "tags from the file name by PATTERN (%1..%6).",
                                      "PATTERN");
    const QCommandLineOption fullPath("full-path", "Match PATTERN against the path's last parts.");
    const QCommandLineOption set("set",
                                 "Set a field (after copies and the file name); "
                                 "KIND.Valid=false removes the kind on save.",
                                 "KIND.FIELD=VALUE");
    const QCommandLineOption lyric("lyric", "Associate this lyric file.", "FILE");
    const QCommandLineOption noLyric("no-lyric", "Remove the lyric association.");
    const QCommandLineOption show("show", "Print the pages as JSON (the default).");
    const QCommandLineOption save("save", "Save as the window's \"更新 (&U)\" does.");
    p.addOptions({copy, fromName, fullPath, set, lyric, noLyric, show, save});
    p.addPositionalArgument("SONG", "Song identifier.");
    if (int rc = parseCommand(p, args, "The tag editor on one song.", 1, 1); rc >= 0) return rc;
    std::int64_t id;
    if (!parseSongId(p.positionalArguments()[0], id)) return kExitUsage;
    // These conflicts are caught before the library is opened.
    if (p.isSet(lyric) && p.isSet(noLyric)) {
        printError("--lyric and --no-lyric exclude each other");
        return kExitUsage;
    }
    if (p.isSet(fullPath) && !p.isSet(fromName)) {
        printError("--full-path goes with --from-name");
        return kExitUsage;
    }
    auto db = openLibrary(ctx);
    if (!db) return kExitFailed;
    TagEditorModel model(*db, ctx.codePage);
    if (!model.load(id)) {
        printError(QString("%1 (song %2)").arg(kNoFile).arg(id));
        return kExitFailed;
    }
    // Copies run in command-line order, and each FROM:TO must appear in copyTargets(from). When
    // the target page is disabled, a warning is printed, but copyTag is still called and the
    // command goes on.
    for (const QString& c : p.values(copy)) {
        const QStringList parts = c.split(':');
        Page from, to;
        if (parts.size() != 2 || !parsePage(parts[0], from) || !parsePage(parts[1], to)) {
            // parsePage prints its own error, so only the shape error is printed here, which
            // avoids two messages.
            if (parts.size() != 2) printError("use --copy FROM:TO, not: " + c);
            return kExitUsage;
        }
        const auto& targets = copyTargets(from);
        if (std::find(targets.begin(), targets.end(), to) == targets.end()) {
            printError(QString("there is no copy from %1 to %2").arg(pageKind(from), pageKind(to)));
            return kExitUsage;
        }
        if (!model.enabled(to))
            printError(
                QString("this file cannot carry the %1 tag; nothing copied").arg(pageKind(to)));
        model.copyTag(from, to);
    }
    // Edits apply in a fixed order: copies, then the file name, then --set, then the lyric. So a
    // --set value overrides what a copy or the pattern put in the same field.
    if (p.isSet(fromName)) {
        const NameSource source =
            p.isSet(fullPath) ? NameSource::FullPath : NameSource::FileNameOnly;
        // A pattern the model rejects is a usage error, exit 2.
        if (!model.applyFileName(p.value(fromName).toStdString(), source)) {
            printError(kBadExpression);
            return kExitUsage;
        }
    }
    for (const QString& s : p.values(set))
        if (!applySet(model, s)) return kExitUsage;
    // The lyric path is stored as the local file-name bytes from QFile::encodeName.
    if (p.isSet(lyric)) model.setLyricPath(QFile::encodeName(p.value(lyric)).toStdString());
    if (p.isSet(noLyric)) model.setLyricPath({});

    // After a successful save the command returns at once unless --show is given. With --show it
    // reloads, so the printout is what was saved, not the edited model.
    if (p.isSet(save)) {
        if (const Result r = model.save(); !r) {
            printError(q(r.error));
            return kExitFailed;
        }
        if (!p.isSet(show)) return kExitOk;
        model.load(id);
    }
    // Without --save this shows the edited but unsaved model; nothing is written.
    printLine(compact(showModel(model)));
    return kExitOk;
}

} // namespace velmora::cli
