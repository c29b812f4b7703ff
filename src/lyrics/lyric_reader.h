// The lyric lines on display: filled by the lyric lookup (a worker thread), read by the play timer.
// Every load builds a new immutable snapshot and swaps it in under a lock, so a reader on another
// thread always sees either the old lines or the new ones, never a half-filled table.
#pragma once

#include "shared/codepage.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {

class TLyricHandle;

struct LyricLine {
    std::int32_t Time = 0; // milliseconds
    QString Text;          // never empty
    bool operator==(const LyricLine&) const = default;
};

// One loaded lyric. Lines are in ascending time order, with distinct times and non-empty texts.
struct LyricSnapshot {
    QString Artist;
    QString Title;
    QString Album;
    QString By;
    std::int32_t Offset = 0; // stored only; it does not shift the display
    std::vector<LyricLine> Lines;

    // The text of the last line whose time is at or before `ms`; empty before the first line.
    QString lineAt(std::int32_t ms) const;
    // The lines as "milliseconds=text" entries.
    QStringList linesAsText() const;

    // Builds the display table from parsed lines (sorted by the handle first): of several lines
    // with one time the last one wins, and an empty line cancels an earlier one of its time.
    static std::shared_ptr<const LyricSnapshot> fromHandle(TLyricHandle handle);
};

class TLyricReader {
  public:
    explicit TLyricReader(int codePage = kDefaultCodePage) : codePage_(codePage) {}
    TLyricReader(const TLyricReader&) = delete;
    TLyricReader& operator=(const TLyricReader&) = delete;

    int codePage() const { return codePage_; }

    void Clear();
    bool HasLines() const;
    // False with the reader empty when no regular file is at `path`; false with `error` set when
    // the file exists but cannot be read. True otherwise, also when the file holds no lines.
    bool LoadFromFile(const QString& path, QString* error = nullptr);
    // False with the reader empty when `text` is empty; true otherwise.
    bool LoadFromText(const QString& text);
    // Writes the normalised form of `text` to `path` (UTF-8). False when the text is empty or the
    // file cannot be written (`error` tells why). Leaves the loaded lines as they are.
    static bool SaveLyric(const QString& text, const QString& path, QString* error = nullptr);
    // The line for a play position (see LyricSnapshot::lineAt).
    QString LineAt(std::int32_t ms) const;

    // The current lyric, never null (an empty snapshot when nothing is loaded).
    std::shared_ptr<const LyricSnapshot> Snapshot() const;
    QString Artist() const { return Snapshot()->Artist; }
    QString Title() const { return Snapshot()->Title; }
    QString Album() const { return Snapshot()->Album; }
    QString By() const { return Snapshot()->By; }
    std::int32_t Offset() const { return Snapshot()->Offset; }
    QStringList Lines() const { return Snapshot()->linesAsText(); }

    // Hand-over for lookups running beside each other: BeginLookup clears the reader and returns
    // a ticket; Publish installs a lyric only while that ticket is the latest one, so a slow
    // lookup for an earlier song never replaces the lines of the song now playing.
    std::uint64_t BeginLookup();
    bool Publish(std::shared_ptr<const LyricSnapshot> lyric, std::uint64_t ticket);
    bool IsCurrent(std::uint64_t ticket) const;

    // Reads and parses a lyric file without touching any reader. Null when no regular file is
    // at `path` or it cannot be read (`error` is set in the latter case).
    static std::shared_ptr<const LyricSnapshot> ReadFile(const QString& path, int codePage,
                                                         QString* error = nullptr);
    // Parses a lyric text; null when the text is empty.
    static std::shared_ptr<const LyricSnapshot> ReadText(const QString& text);

  private:
    void install(std::shared_ptr<const LyricSnapshot> lyric);

    const int codePage_;
    mutable std::mutex mutex_;
    std::shared_ptr<const LyricSnapshot> current_;
    std::uint64_t ticket_ = 0;
};

} // namespace velmora
