// Pieces shared by the library commands: opening the library, identifiers, the list filter
// options, the progress line and the add run.
#pragma once

#include "cli.h"

#include "core/halvorn.h"

#include <QCommandLineOption>
#include <QJsonObject>

#include <memory>
#include <string>

namespace velmora::cli {

inline QString q(const std::string& s) {
    return QString::fromStdString(s);
}

std::unique_ptr<Database> openLibrary(const Context& ctx);

// Identifiers on the command line must be plain numbers; anything else is a usage error.
bool parseSongId(const QString& text, std::int64_t& id, const char* what = "song");
bool songExists(Database& db, std::int64_t id);
bool requireSong(Database& db, std::int64_t id);

// The song filters of `list` (and of everything that picks songs the same way).
class ListFilter {
  public:
    void addTo(QCommandLineParser& p) const;
    // False (with the reason printed) when an option value is unusable.
    bool build(const QCommandLineParser& p, TSearchConditon& c) const;

  private:
    QCommandLineOption title_{"title", "Title contains (or equals, with --exact) TEXT.", "TEXT"};
    QCommandLineOption artist_{"artist", "Artist name.", "TEXT"};
    QCommandLineOption album_{"album", "Album name.", "TEXT"};
    QCommandLineOption file_{"file", "File name (its exact bytes).", "TEXT"};
    QCommandLineOption path_{"path", "Folder (its exact bytes).", "TEXT"};
    QCommandLineOption fileHex_{"file-bytes", "File name as hexadecimal bytes (FileNameBytes).",
                                "HEX"};
    QCommandLineOption pathHex_{"path-bytes", "Folder as hexadecimal bytes (FilePathBytes).",
                                "HEX"};
    QCommandLineOption type_{"type", "File type (mp3, wma, ...), always whole.", "TYPE"};
    QCommandLineOption id_{"id", "Song identifier.", "N"};
    QCommandLineOption category_{"category", "Songs of the category with this identifier.", "N"};
    QCommandLineOption favor_{"favor", "Only favourites."};
    QCommandLineOption exact_{"exact", "Texts must match whole, not as a part."};
};

// A progress line that rewrites itself, only when someone watches stderr.
class Progress {
  public:
    Progress() : on_(stderrIsTerminal()) {}
    ~Progress() { done(); }
    void show(const std::string& text);
    void done();

  private:
    bool on_;
    bool shown_ = false;
};

// Runs the add run over what `scanner` finds and prints the closing counts as one JSON line.
// `extra`: further fields of the JSON summary line (the playlist import's "notFound").
int runAdd(const Context& ctx, Database& db, DirectoryScanner& scanner,
           const QJsonObject& extra = {});

} // namespace velmora::cli
