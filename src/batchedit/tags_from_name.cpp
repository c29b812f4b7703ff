/*
 * Turns file names into tag fields by a placeholder pattern and writes them into songs' tags.
 * planTagsFromName parses each loaded Song's name through parseFileName and makes a TagRow per
 * song, where Done means ready. applyTagsFromName then rereads each ready song from the library
 * and overlays only the placeholders the pattern uses onto every chosen tag kind the file carries.
 * It writes just the kinds that changed, through a single JournalRun opened at the first real
 * change. Each row carries its outcome and reason on to countRows.
 */
#include "tags_from_name.h"

#include "core/custom_tag.h"
#include "core/journal.h"
#include "taglib/ferrolux.h"

namespace velmora::batch {
namespace {

std::string_view extensionOf(std::string_view name) {
    return fileops::extensionOf(name);
}

// Sets the fields of one tag copy that the pattern names.
template <typename Tag>
void setFields(Tag& t, const TBaseTag& v, const std::array<bool, fileops::kPlaceholderCount>& on) {
    // Valid is forced true, so a copy that was not valid before compares different afterwards even
    // when no field moved.
    if (on[fileops::kArtist]) t.Artist = v.Artist;
    if (on[fileops::kTitle]) t.Title = v.Title;
    if (on[fileops::kTrack]) t.Track = v.Track;
    if (on[fileops::kAlbum]) t.Album = v.Album;
    if (on[fileops::kYear]) t.Year = v.Year;
    if (on[fileops::kComment]) t.Comment = v.Comment;
    t.Valid = true;
}

} // namespace

std::optional<TBaseTag> parseFileName(const std::string& fileName, const std::string& pattern,
                                      bool fullName, std::string* error) {
    // An invalid pattern is rejected before the name is looked at.
    if (!fileops::expressionValid(pattern)) {
        if (error) *error = "invalid expression";
        return std::nullopt;
    }
    std::string name = fileName;
    std::string expression = pattern;
    const std::string_view ext = extensionOf(fileName);
    // Without fullName the name loses its last ext.size() bytes; with it, the expression gets the
    // file's extension appended when its own extension differs, so both sides end alike.
    if (!fullName) {
        name.resize(name.size() - ext.size());
    } else if (extensionOf(expression) != ext) {
        expression += ext;
    }
    std::string why;
    auto tag = getBaseTagFromFileName(name, expression, &why);
    // The parser's own reason is preferred; the generic one is used only when it gives none.
    if (!tag && error) *error = why.empty() ? "the name does not match the expression" : why;
    return tag;
}

std::vector<TagRow> planTagsFromName(const std::vector<Song>& songs, const std::string& pattern,
                                     bool fullName) {
    std::vector<TagRow> rows;
    rows.reserve(songs.size());
    for (const Song& s : songs) {
        TagRow r;
        r.id = s.id;
        r.path = s.path();
        if (!s.values) {
            r.outcome = Outcome::Skipped;
            r.reason = "the file is missing";
        } else if (auto tag = parseFileName(s.name, pattern, fullName, &r.reason)) {
            r.parsed = *tag;
            r.reason.clear();
        } else {
            r.outcome = Outcome::Skipped;
            if (r.reason.empty()) r.reason = "the name does not match the expression";
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

void applyTagsFromName(Database& db, std::vector<TagRow>& rows, const std::string& pattern,
                       const TagKinds& kinds, int codePage, const RunControl& control) {
    // Which of the six placeholders occur in the pattern; only those fields are overwritten.
    const auto on = fileops::placeholdersUsed(pattern);
    std::optional<JournalRun> run;
    std::size_t ready = 0, reached = 0;
    // ready is the total given to progress; reached advances only for rows actually begun, so
    // after a stop the final report shows reached below ready.
    for (const TagRow& r : rows)
        ready += r.outcome == Outcome::Done;
    for (TagRow& r : rows) {
        if (r.outcome != Outcome::Done) continue;
        // Once stopped, every remaining ready row becomes Skipped with kStoppedReason; rows
        // already handled keep their outcomes.
        if (control.stopped()) {
            r.outcome = Outcome::Skipped;
            r.reason = kStoppedReason;
            continue;
        }
        control.report(reached++, ready);
        // Tags are read fresh here, not taken from the plan, so fields outside the pattern keep
        // their current values.
        const TMediaInfo m = getAllMediaTag(db, r.id, codePage);
        if (!m.Valid || m.FilePath.empty()) {
            r.outcome = Outcome::Skipped;
            r.reason = "the file is missing";
            continue;
        }
        const TagSnapshot before = snapshotOf(m, kinds);
        // snapshotOf holds only the chosen kinds; empty means this file type has nothing to write.
        if (before.empty()) {
            r.outcome = Outcome::Skipped;
            r.reason = "the file type carries none of the chosen tag kinds";
            continue;
        }
        TagSnapshot after = before;
        if (after.id3v1) setFields(*after.id3v1, r.parsed, on);
        if (after.id3v2) setFields(*after.id3v2, r.parsed, on);
        if (after.ape) setFields(*after.ape, r.parsed, on);
        if (after.wma) setFields(*after.wma, r.parsed, on);
        if (after.vorbis) setFields(*after.vorbis, r.parsed, on);
        if (after.mp4) setFields(*after.mp4, r.parsed, on);
        if (after.custom) setFields(*after.custom, r.parsed, on);
        // Unchanged when every kind already held the parsed values.
        if (after == before) {
            r.outcome = Outcome::Unchanged;
            continue;
        }
        // Only the kinds that change are written.
        TagSnapshot oldKinds, newKinds;
        // A kind goes into both snapshots only when it exists after the overlay and differs from
        // before; unchanged kinds stay empty and are not written.
        auto pick = [](auto& o, auto& n, const auto& b, const auto& a) {
            if (a && !(a == b)) {
                o = b;
                n = a;
            }
        };
        pick(oldKinds.id3v1, newKinds.id3v1, before.id3v1, after.id3v1);
        pick(oldKinds.id3v2, newKinds.id3v2, before.id3v2, after.id3v2);
        pick(oldKinds.ape, newKinds.ape, before.ape, after.ape);
        pick(oldKinds.wma, newKinds.wma, before.wma, after.wma);
        pick(oldKinds.vorbis, newKinds.vorbis, before.vorbis, after.vorbis);
        pick(oldKinds.mp4, newKinds.mp4, before.mp4, after.mp4);
        pick(oldKinds.custom, newKinds.custom, before.custom, after.custom);
        // The run is started lazily; if starting fails, run stays empty, this row fails, and the
        // next changed row tries again.
        if (!run) run = JournalRun::start(db, JournalKind::Tags);
        if (!run) {
            r.outcome = Outcome::Failed;
            r.reason = "the change could not be recorded for undo (see the log)";
            continue;
        }
        // The path comes from this fresh read, not from r.path in the plan.
        const std::string path = m.FilePath + "/" + m.FileName;
        const Result written = writeSongTags(db, *run, r.id, path, oldKinds, newKinds, codePage);
        // The reason is whatever error the write reports.
        r.outcome = written ? Outcome::Done : Outcome::Failed;
        r.reason = written.error;
    }
    // Final report once the loop ends, including after a stop.
    control.report(reached, ready);
}

RunCounts countRows(const std::vector<TagRow>& rows) {
    RunCounts c;
    for (const TagRow& r : rows)
        c.add(r.outcome, r.reason);
    return c;
}

} // namespace velmora::batch
