// The SONG arguments of the commands that change many songs at once: identifiers, or --where
// with the filters of `list`.
#pragma once

#include "library_cli.h"

#include <cstdint>
#include <vector>

namespace velmora::cli {

class SongSelection {
  public:
    // Adds --where, the list filters and the positional SONG arguments.
    void addTo(QCommandLineParser& p) const;
    // The chosen songs in order (identifiers as given, or the filter's songs by identifier);
    // false with the reason printed on a usage error.
    bool resolve(Database& db, const QCommandLineParser& p, std::vector<std::int64_t>& ids) const;

  private:
    ListFilter filter_;
    QCommandLineOption where_{"where",
                              "Pick the songs by the list filters (--title, --artist, ...) "
                              "instead of identifiers."};
};

} // namespace velmora::cli
