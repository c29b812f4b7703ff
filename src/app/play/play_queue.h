// What the play control needs of the song list: its rows, the selection that says what to play,
// the facts of a row, and the play order: the rows as shown when the user started a song, kept
// while the list is sorted, filtered or left for another node. The window's song list
// implements it; tests use a plain list.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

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

// The rows in the order they play, fixed when a song was started.
class TPlayOrder {
  public:
    virtual ~TPlayOrder() = default;
    virtual int count() const = 0;
    virtual PlayEntry entry(int row) const = 0;
};

class TPlayEntries : public TPlayOrder {
  public:
    explicit TPlayEntries(std::vector<PlayEntry> entries) : entries_(std::move(entries)) {}
    int count() const override { return static_cast<int>(entries_.size()); }
    PlayEntry entry(int row) const override { return entries_.at(static_cast<size_t>(row)); }

  private:
    std::vector<PlayEntry> entries_;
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
    // The rows as shown now, as the play order (row numbers stay the same). This copies every
    // entry; a long list keeps a cheaper copy of its own.
    virtual std::shared_ptr<const TPlayOrder> fixOrder() const {
        std::vector<PlayEntry> entries;
        for (int i = 0; i < rowCount(); ++i)
            entries.push_back(entry(i));
        return std::make_shared<TPlayEntries>(std::move(entries));
    }
};

} // namespace velmora::play
