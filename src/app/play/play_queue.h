// What the play control needs of the song list: its rows, the selection that says what to play,
// and the facts of a row. The window's song list implements it; tests use a plain list.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace velmora::play {

// One song-list row as the player sees it.
struct PlayEntry {
    QByteArray FullName; // the file's path, as bytes
    QString Title;
    QString Artist;
    QString Album;
    QString Comment;
    QString Track;
    QString Year;
    QString FileID;              // the song's identifier in the library; empty when not in it
    QByteArray LyricFile;        // the lyric file recorded for the song; empty when none
    std::int32_t TimeLength = 0; // milliseconds, 0 when unknown
    bool operator==(const PlayEntry&) const = default;
};

class TPlayQueue {
  public:
    virtual ~TPlayQueue() = default;
    virtual int rowCount() const = 0;
    // The first selected row; -1 when nothing is selected.
    virtual int selectedRow() const = 0;
    // Clears the selection and selects `row` alone (shown to the user, e.g. scrolled to).
    virtual void selectOnly(int row) = 0;
    virtual PlayEntry entry(int row) const = 0;
};

} // namespace velmora::play
