/*
 * Registers and resolves the SONG choice: either positional identifiers parsed one by one, or
 * --where with the list filters run against the library, never both at once.
 */
#include "song_selection.h"

namespace velmora::cli {

void SongSelection::addTo(QCommandLineParser& p) const {
    p.addOption(where_);
    filter_.addTo(p);
    p.addPositionalArgument("SONG", "Song identifiers (or --where with filters).", "[SONG...]");
}

// ids is cleared first, so after a false return it may still hold the songs gathered before the
// failure; with --where the identifiers come in the search's order, taken from FileID.
bool SongSelection::resolve(Database& db, const QCommandLineParser& p,
                            std::vector<std::int64_t>& ids) const {
    ids.clear();
    const QStringList pos = p.positionalArguments();
    if (p.isSet(where_)) {
        if (!pos.isEmpty()) {
            printError("give song identifiers or --where, not both");
            return false;
        }
        TSearchConditon c;
        if (!filter_.build(p, c)) return false;
        const bool ok = forEachMediaByConditon(db, c, [&](TMediaInfo& m) {
            ids.push_back(std::stoll(m.FileID));
            return true;
        });
        if (!ok) printError("the library could not be searched (see the log)");
        return ok;
    }
    if (pos.isEmpty()) {
        printError("no songs given (identifiers, or --where with filters)");
        return false;
    }
    for (const QString& s : pos) {
        std::int64_t id;
        if (!parseSongId(s, id)) return false;
        ids.push_back(id);
    }
    return true;
}

} // namespace velmora::cli
