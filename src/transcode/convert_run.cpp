/*
 * Converts the text encoding of library songs' tag fields, or writes accepted repairs of garbled
 * ones. `convert` and `repair` each hand `process` a step that edits `after`, a copy of the tags
 * read from the file. `process` then journals the planned change, rewrites the changed kinds with
 * one replacement of the file, and stores the custom tag, the library row and the journal update
 * in one transaction. `counts_` gathers outcomes, `seen_` lets each song be handled once per run,
 * and `journal_` starts on the first recorded change and is dropped again while empty.
 * `findGarbledFields` yields the candidates that `repair` accepts.
 */
#include "convert_run.h"

#include "core/custom_tag.h"
#include "core/journaled_change.h"
#include "core/media_query.h"
#include "core/media_store.h"
#include "shared/utils.h"
#include "taglib/ferrolux.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::transcode {
namespace {

// Points into a `TMediaInfo`, so it is usable only while that object lives.
struct FieldRef {
    const char* name;
    std::string* value;
};

struct KindInfo {
    unsigned bit;
    const char* name;    // command-line name
    const char* support; // name for checkTagSupport
};
// This order sets the order in which kinds are converted, written to the file and listed as
// garbled. `parseKinds` and `kindName` look names up here.
constexpr std::array<KindInfo, 7> kKinds{{
    {kKindId3v1, "id3v1", "id3v1"},
    {kKindId3v2, "id3v2", "id3v2"},
    {kKindApe, "ape", "ape"},
    {kKindWma, "wma", "wma"},
    {kKindCustom, "custom", "cus"},
    {kKindVorbis, "vorbis", "vorbis"},
    {kKindMP4, "mp4", "mp4"},
}};

// The converted fields of one kind's copy, in the order Title, Artist, Album, Year, Comment,
// Genre, Track. ID3v1 has no genre text of its own (it is a list number), so it is not touched.
std::vector<FieldRef> fieldsOf(TMediaInfo& m, unsigned bit, bool* valid) {
    // A generic lambda, so it fits every tag record with these seven members.
    auto base = [](auto& t) {
        return std::vector<FieldRef>{
            {"title", &t.Title},     {"artist", &t.Artist}, {"album", &t.Album}, {"year", &t.Year},
            {"comment", &t.Comment}, {"genre", &t.Genre},   {"track", &t.Track}};
    };
    switch (bit) {
    case kKindId3v1: {
        *valid = m.ID3v1.Valid;
        auto f = base(m.ID3v1);
        // Index 5 is "genre" in the order above.
        f.erase(f.begin() + 5);
        return f;
    }
    case kKindId3v2:
        *valid = m.ID3v2.Valid;
        return base(m.ID3v2);
    case kKindApe:
        *valid = m.APETag.Valid;
        return base(m.APETag);
    case kKindWma:
        *valid = m.WMATag.Valid;
        return base(m.WMATag);
    case kKindCustom:
        *valid = m.CustomTag.Valid;
        return base(m.CustomTag);
    case kKindVorbis:
        *valid = m.VorbisComment.Valid;
        return base(m.VorbisComment);
    case kKindMP4:
        *valid = m.MP4Tag.Valid;
        return base(m.MP4Tag);
    }
    *valid = false;
    return {};
}

// kKindCustom has no case and would fail here. `saveKindsOnce` filters it out, and `process`
// stores the custom tag in the database instead.
Result saveKind(const std::string& path, const TMediaInfo& m, unsigned bit, int codePage) {
    switch (bit) {
    case kKindId3v1:
        return saveID3V1ToFile(path, m.ID3v1, codePage);
    case kKindId3v2:
        return saveID3V2ToFile(path, m.ID3v2, codePage);
    case kKindApe:
        return saveAPETagToFile(path, m.APETag, codePage);
    case kKindWma:
        return saveWMATagToFile(path, m.WMATag);
    case kKindVorbis:
        return saveVorbisToFile(path, m.VorbisComment);
    case kKindMP4:
        return saveMP4ToFile(path, m.MP4Tag);
    }
    return Result::failure("no such tag kind");
}

// "/m/a.mp3" gives "/m", and "a.mp3" gives ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Writes several tag kinds with one replacement of the file: the kinds go into a copy beside it,
// which then takes the original's place, so the file is rewritten once and never half-done.
Result saveKindsOnce(const std::string& path, const TMediaInfo& m, unsigned kinds, int codePage) {
    std::vector<unsigned> bits;
    for (const auto& k : kKinds)
        if ((kinds & k.bit) && k.bit != kKindCustom) bits.push_back(k.bit);
    if (bits.empty()) return Result::success();
    // With one kind, that kind's save function rewrites the file itself, with no copy made here.
    if (bits.size() == 1) return saveKind(path, m, bits[0], codePage);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return Result::failure(path + ": " + std::strerror(errno));
    const auto dot = path.rfind('.');
    // The extension is kept only when the dot follows the last slash, as in ".flac" from
    // "/m/a.flac". `saveVorbisToFile` chooses the container by extension, so the copy must keep
    // it.
    const std::string ext =
        dot != std::string::npos && dot > path.rfind('/') ? path.substr(dot) : "";
    std::string tmpl = folderOf(path) + "/.velmora-convert-XXXXXX" + ext;
    // `mkstemps` replaces the XXXXXX, keeping the extension after it. The copy sits in the same
    // folder so that `rename` stays within one file system.
    const int fd = ::mkstemps(tmpl.data(), static_cast<int>(ext.size()));
    if (fd < 0) return Result::failure(path + ": " + std::strerror(errno));
    const std::string tmp = tmpl;
    auto fail = [&](const std::string& why) {
        ::unlink(tmp.c_str());
        return Result::failure(why);
    };
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool copied = in >= 0;
    // Copies in 1 MiB chunks, and a short write counts as failure.
    std::vector<char> buf(1 << 20);
    while (copied) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0 || ::write(fd, buf.data(), static_cast<size_t>(n)) != n) copied = false;
    }
    if (in >= 0) ::close(in);
    // The copy takes the original's permission bits and is flushed before any tag is written into
    // it.
    copied = copied && ::fchmod(fd, st.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    if (!copied) return fail(path + ": the copy for rewriting failed");
    // Each kind rewrites the copy by path. A failure removes the copy and leaves the original
    // untouched.
    for (unsigned bit : bits)
        if (Result r = saveKind(tmp, m, bit, codePage); !r) return fail(r.error);
    // On POSIX, `rename` replaces the original in one step.
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(path + ": " + std::strerror(errno));
    // Syncing the folder makes the rename itself durable. A failure here is ignored.
    if (const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Result::success();
}

} // namespace

// Part matching is exact: "id3v2,ape" gives kKindId3v2 | kKindApe. Because `start <= size` lets a
// trailing part be checked, "" or "id3v2," fails on its empty part. A repeated name is ORed in
// again, which is harmless.
std::optional<unsigned> parseKinds(std::string_view list, std::string* error) {
    unsigned mask = 0;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t comma = list.find(',', start);
        const std::string_view part = list.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        bool known = false;
        for (const auto& k : kKinds)
            if (part == k.name) {
                mask |= k.bit;
                known = true;
            }
        if (!known) {
            if (error) *error = "unknown tag kind: \"" + std::string(part) + "\"";
            return std::nullopt;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return mask;
}

// Returns "" for an unknown bit or a mask of several bits.
std::string kindName(unsigned kindBit) {
    for (const auto& k : kKinds)
        if (k.bit == kindBit) return k.name;
    return {};
}

const char* songOutcomeText(SongOutcome o) {
    switch (o) {
    case SongOutcome::Done:
        return "done";
    case SongOutcome::Unchanged:
        return "unchanged";
    case SongOutcome::Skipped:
        return "skipped";
    case SongOutcome::Failed:
        return "failed";
    }
    return "";
}

void RunCounts::add(SongOutcome o) {
    switch (o) {
    case SongOutcome::Done:
        ++done;
        break;
    case SongOutcome::Unchanged:
        ++unchanged;
        break;
    case SongOutcome::Skipped:
        ++skipped;
        break;
    case SongOutcome::Failed:
        ++failed;
        break;
    }
}

ConvertRun::ConvertRun(Database& db, const ConvertSettings& settings)
    : db_(db), settings_(settings),
      translator_(settings.legacyCodePage, settings.source, settings.target) {}

// A kind is touched only when it is selected, supported by the file type and present in the file.
// Any outcome other than Converted or Unchanged is reported as left, with its reason.
SongConversion ConvertRun::convert(std::int64_t id) {
    return process(id, [this](SongConversion& s) {
        unsigned changedKinds = 0;
        for (const auto& k : kKinds) {
            if (!(settings_.kinds & k.bit)) continue;
            if (!checkTagSupport(s.after.FileType, k.support)) continue;
            bool valid = false;
            auto fields = fieldsOf(s.after, k.bit, &valid);
            if (!valid) continue; // a kind the file does not have is never created
            for (const FieldRef& f : fields) {
                const FieldResult r = translator_.translate(*f.value, k.bit == kKindId3v1);
                if (r.outcome == Outcome::Converted) {
                    s.changes.push_back({k.name, f.name, *f.value, r.text});
                    *f.value = r.text;
                    changedKinds |= k.bit;
                } else if (r.outcome != Outcome::Unchanged) {
                    s.left.push_back({k.name, f.name, *f.value, outcomeReason(r.outcome)});
                }
            }
        }
        return changedKinds;
    });
}

// Unlike `convert`, this does not consult `settings_.kinds` or `checkTagSupport`; it matches each
// accepted field by kind name, field name and current value.
SongConversion ConvertRun::repair(std::int64_t id, const std::vector<GarbledField>& accepted) {
    return process(id, [&](SongConversion& s) {
        unsigned changedKinds = 0;
        for (const GarbledField& g : accepted) {
            for (const auto& k : kKinds) {
                if (g.kind != k.name) continue;
                bool valid = false;
                for (const FieldRef& f : fieldsOf(s.after, k.bit, &valid)) {
                    // Only a field that still reads as it did when it was found is repaired.
                    if (!valid || g.field != f.name || *f.value != g.current) continue;
                    // ID3v1 stores legacy code-page text, so a repair that code page cannot encode
                    // is left as NoEquivalent.
                    if (k.bit == kKindId3v1 &&
                        !StrictCodec(settings_.legacyCodePage).encode(g.repaired)) {
                        s.left.push_back(
                            {k.name, f.name, *f.value, outcomeReason(Outcome::NoEquivalent)});
                        continue;
                    }
                    s.changes.push_back({k.name, f.name, *f.value, g.repaired});
                    *f.value = g.repaired;
                    changedKinds |= k.bit;
                }
            }
        }
        return changedKinds;
    });
}

SongConversion ConvertRun::process(std::int64_t id, const Change& change) {
    SongConversion s;
    s.id = std::to_string(id);
    auto finish = [&](SongOutcome o, std::string reason = {}) {
        s.outcome = o;
        s.reason = std::move(reason);
        counts_.add(o);
        return s;
    };
    // A translator that failed to set up fails every song with its message.
    if (!translator_.error().empty()) return finish(SongOutcome::Failed, translator_.error());
    // The id is recorded before loading, so a song skipped or failed here is not tried again in
    // the same run.
    if (!seen_.insert(id).second)
        return finish(SongOutcome::Skipped, "already converted in this run");
    const auto stored = getMediaInfoFromDB(db_, id);
    if (!stored) return finish(SongOutcome::Skipped, "no such song");
    s.path = stored->FilePath + "/" + stored->FileName;
    if (struct stat st{}; ::stat(s.path.c_str(), &st) != 0)
        return finish(SongOutcome::Skipped, "file missing");
    s.before = getAllMediaTag(db_, id, settings_.legacyCodePage);
    if (!s.before.Valid) return finish(SongOutcome::Failed, "file could not be read");
    s.after = s.before;

    const unsigned changedKinds = change(s);
    // Only the first field left over is named in the reason.
    const std::string leftReason =
        s.left.empty()
            ? std::string()
            : s.left.front().kind + " " + s.left.front().field + ": " + s.left.front().reason;
    if (changedKinds == 0)
        return s.left.empty() ? finish(SongOutcome::Unchanged)
                              : finish(SongOutcome::Skipped, leftReason);
    // A dry run reports Done without journaling or writing.
    if (settings_.dryRun) return finish(SongOutcome::Done, leftReason);
    if (beforeWrite_ && !beforeWrite_(s))
        return finish(SongOutcome::Failed, "the undo journal could not be written");
    // The plan is journaled before the file changes. On failure `record` returns 0, and
    // `forget(0)` drops an operation left empty.
    const std::int64_t entry = record(s, changedKinds);
    if (entry == 0) {
        forget(0);
        return finish(SongOutcome::Failed, "the change could not be recorded for undo");
    }

    // The file was not replaced, so the plan's entry is dropped.
    if (Result r = saveKindsOnce(s.path, s.after, changedKinds, settings_.legacyCodePage); !r) {
        writeLog(3, s.path + ":" + r.error);
        forget(entry);
        return finish(SongOutcome::Failed, r.error);
    }
    // The row takes the merged fields of the rewritten tags; what only the library knows stays.
    // The custom tag, the row and the journal entry are stored together.
    std::string why;
    // Every step throws `DbError` on failure, so `commit` is reached only when all of them
    // succeeded.
    try {
        Transaction tx(db_);
        if (changedKinds & kKindCustom) {
            TCustomTag custom(db_);
            custom.fromRecord(s.after.CustomTag);
            if (!custom.Save(s.id)) throw DbError("the custom tag could not be stored", "");
        }
        // The row is rebuilt from the rewritten file. Library-only facts are then copied back from
        // the stored row.
        auto probed = getMediaInfo(s.path, settings_.legacyCodePage);
        if (!probed) throw DbError("file could not be read again after writing", "");
        probed->FileID = s.id;
        probed->CustomTag = s.after.CustomTag;
        probed->LyricFile = stored->LyricFile;
        probed->IsFavor = stored->IsFavor;
        if (!updateMediaInDB(db_, *probed))
            throw DbError("the library row could not be updated", "");
        if (!journal_->done(entry, s.path))
            throw DbError("the undo journal could not be updated", "");
        tx.commit();
    } catch (const DbError& e) {
        why = e.what();
    }
    if (!why.empty()) {
        // The file was rewritten: its entry stays, so the change can still be undone.
        if ((changedKinds & ~kKindCustom) != 0)
            journal_->done(entry, s.path);
        else
            forget(entry);
        return finish(SongOutcome::Failed, why);
    }
    return finish(SongOutcome::Done, leftReason);
}

std::int64_t ConvertRun::record(const SongConversion& s, unsigned changedKinds) {
    // The journal operation starts on the first change recorded, or again after `forget` reset it.
    if (!journal_) journal_ = JournalRun::start(db_, JournalKind::Convert);
    if (!journal_) return 0;
    TagKinds kinds;
    kinds.id3v1 = (changedKinds & kKindId3v1) != 0;
    kinds.id3v2 = (changedKinds & kKindId3v2) != 0;
    kinds.ape = (changedKinds & kKindApe) != 0;
    kinds.wma = (changedKinds & kKindWma) != 0;
    kinds.custom = (changedKinds & kKindCustom) != 0;
    kinds.vorbis = (changedKinds & kKindVorbis) != 0;
    kinds.mp4 = (changedKinds & kKindMP4) != 0;
    // `s.id` came from `std::to_string` in `process`, so `stoll` restores the same id.
    return journal_->planTags(std::stoll(s.id), s.path, snapshotOf(s.before, kinds),
                              snapshotOf(s.after, kinds));
}

void ConvertRun::forget(std::int64_t entry) {
    if (!journal_) return;
    if (entry != 0) journal_->drop(entry);
    // An operation with nothing done leaves no trace; a later write starts it again.
    if (journal_->dropIfEmpty()) journal_.reset();
}

// nullopt while no change has been recorded, or after the operation was dropped as empty.
std::optional<std::int64_t> ConvertRun::operation() const {
    if (!journal_) return std::nullopt;
    return journal_->id();
}

// Each candidate carries the field's current text, which `repair` later requires to be unchanged.
std::vector<GarbledField> findGarbledFields(Database& db, const GarbleDetector& detector,
                                            std::int64_t id, unsigned kinds, int legacyCodePage) {
    std::vector<GarbledField> out;
    TMediaInfo m = getAllMediaTag(db, id, legacyCodePage);
    if (!m.Valid) return out;
    for (const auto& k : kKinds) {
        if (!(kinds & k.bit) || !checkTagSupport(m.FileType, k.support)) continue;
        bool valid = false;
        for (const FieldRef& f : fieldsOf(m, k.bit, &valid)) {
            // `valid` is the same for every field of a kind, so this break skips a kind the file
            // lacks.
            if (!valid) break;
            if (auto found = detector.check(*f.value))
                out.push_back({std::to_string(id), k.name, f.name, *f.value, found->repaired,
                               found->codePage, m.FilePath + "/" + m.FileName});
        }
    }
    return out;
}

} // namespace velmora::transcode
