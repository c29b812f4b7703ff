/*
 * Turns parsed LRC data into immutable snapshots and keeps the one on display. The static ReadFile
 * and ReadText parse without touching any reader, while LoadFromFile, LoadFromText, Clear and
 * Publish swap the current snapshot under mutex_. ticket_ counts begun lookups so that only the
 * latest one may publish. Snapshot never returns null: it falls back to one shared empty snapshot.
 */
#include "lyric_reader.h"

#include "lrc_handle.h"
#include "shared/qt_path.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace velmora {
namespace {

// One shared empty instance, so clearing allocates nothing and readers never get null.
const std::shared_ptr<const LyricSnapshot>& emptySnapshot() {
    static const auto empty = std::make_shared<const LyricSnapshot>();
    return empty;
}

} // namespace

QString LyricSnapshot::lineAt(std::int32_t ms) const {
    // upper_bound finds the first line later than ms, and the line before it is the one shown;
    // with lines at 1000 and 5000, ms 5000 shows the 5000 line and ms 999 gives empty. Lines must
    // be sorted.
    const auto after =
        std::upper_bound(Lines.begin(), Lines.end(), ms,
                         [](std::int32_t t, const LyricLine& l) { return t < l.Time; });
    return after == Lines.begin() ? QString() : std::prev(after)->Text;
}

QStringList LyricSnapshot::linesAsText() const {
    QStringList out;
    out.reserve(static_cast<qsizetype>(Lines.size()));
    for (const LyricLine& l : Lines)
        out << QString::number(l.Time) + '=' + l.Text;
    return out;
}

std::shared_ptr<const LyricSnapshot> LyricSnapshot::fromHandle(TLyricHandle handle) {
    // Sorting first puts lines of the same time next to each other, which the merge loop below
    // relies on.
    handle.SortByTime();
    auto lyric = std::make_shared<LyricSnapshot>();
    const TLRCInfo& info = handle.Info();
    lyric->Artist = QString::fromStdString(info.Artist);
    lyric->Title = QString::fromStdString(info.Title);
    lyric->Album = QString::fromStdString(info.Album);
    lyric->By = QString::fromStdString(info.By);
    lyric->Offset = info.Offset;
    // Lines come in time order, so an entry of the same time can only be the last one.
    std::vector<LyricLine>& lines = lyric->Lines;
    for (const TLyricItem& item : handle.Items()) {
        QString text = QString::fromStdString(item.Text);
        // e.g. (2000,"a") then (2000,"b") leave one line "b"; (2000,"a") then (2000,"") leave no
        // line at 2000.
        if (!lines.empty() && lines.back().Time == item.Time) {
            if (text.isEmpty())
                lines.pop_back();
            else
                lines.back().Text = std::move(text);
        } else if (!text.isEmpty()) {
            lines.push_back({item.Time, std::move(text)});
        }
    }
    return lyric;
}

std::shared_ptr<const LyricSnapshot> TLyricReader::ReadFile(const QString& path, int codePage,
                                                            QString* error) {
    // A missing file gives null with no error, which callers tell apart from an unreadable one.
    if (!isRegularFile(path)) return nullptr;
    TLyricHandle handle;
    const Result r = handle.LoadFromFile(pathBytes(path), codePage);
    if (!r) {
        if (error) *error = QString::fromStdString(r.error);
        return nullptr;
    }
    return LyricSnapshot::fromHandle(std::move(handle));
}

std::shared_ptr<const LyricSnapshot> TLyricReader::ReadText(const QString& text) {
    if (text.isEmpty()) return nullptr;
    TLyricHandle handle;
    handle.Parse(text.toStdString());
    return LyricSnapshot::fromHandle(std::move(handle));
}

void TLyricReader::install(std::shared_ptr<const LyricSnapshot> lyric) {
    std::lock_guard lock(mutex_);
    current_ = lyric ? std::move(lyric) : emptySnapshot();
}

void TLyricReader::Clear() {
    install(nullptr);
}

bool TLyricReader::HasLines() const {
    return !Snapshot()->Lines.empty();
}

bool TLyricReader::LoadFromFile(const QString& path, QString* error) {
    // Clearing first means a failed load leaves the reader empty rather than showing the old
    // lines.
    Clear();
    auto lyric = ReadFile(path, codePage_, error);
    if (!lyric) return false;
    install(std::move(lyric));
    return true;
}

bool TLyricReader::LoadFromText(const QString& text) {
    Clear();
    auto lyric = ReadText(text);
    if (!lyric) return false;
    install(std::move(lyric));
    return true;
}

bool TLyricReader::SaveLyric(const QString& text, const QString& path, QString* error) {
    // Empty text writes nothing and leaves error untouched.
    if (text.isEmpty()) return false;
    TLyricHandle handle;
    handle.Parse(text.toStdString());
    handle.SortByTime();
    const Result r = handle.SaveToFile(pathBytes(path));
    if (!r && error) *error = QString::fromStdString(r.error);
    return r.ok;
}

QString TLyricReader::LineAt(std::int32_t ms) const {
    return Snapshot()->lineAt(ms);
}

std::shared_ptr<const LyricSnapshot> TLyricReader::Snapshot() const {
    std::lock_guard lock(mutex_);
    // current_ is null until the first install or BeginLookup, hence the fallback.
    return current_ ? current_ : emptySnapshot();
}

std::uint64_t TLyricReader::BeginLookup() {
    std::lock_guard lock(mutex_);
    // Clearing and counting happen under one lock, so a Publish with the previous ticket cannot
    // land after this clear.
    current_ = emptySnapshot();
    return ++ticket_;
}

bool TLyricReader::Publish(std::shared_ptr<const LyricSnapshot> lyric, std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    if (ticket != ticket_) return false;
    current_ = lyric ? std::move(lyric) : emptySnapshot();
    return true;
}

bool TLyricReader::IsCurrent(std::uint64_t ticket) const {
    std::lock_guard lock(mutex_);
    return ticket == ticket_;
}

} // namespace velmora
