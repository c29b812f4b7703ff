// Converting the tag texts of stored songs (Translate on each chosen tag kind) and finding the
// songs whose texts look garbled. Only kinds the file really has and the user chose are written,
// only when a field changed, and a field that cannot be converted is left as it is and reported.
#pragma once

#include "garble.h"
#include "translate.h"

#include "core/database.h"
#include "core/journal.h"
#include "shared/media_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velmora::transcode {

enum KindMask : unsigned {
    kKindId3v1 = 1,
    kKindId3v2 = 2,
    kKindApe = 4,
    kKindWma = 8,
    kKindCustom = 16,
    kKindVorbis = 32,
    kKindMP4 = 64,
    kKindAll = 127,
};
// "id3v1,id3v2,ape,wma,vorbis,mp4,custom" (any subset) -> mask; nothing (with the reason) on a bad
// name.
std::optional<unsigned> parseKinds(std::string_view list, std::string* error = nullptr);
// The kind names as written on the command line, in index order.
std::string kindName(unsigned kindBit);

struct FieldChange {
    std::string kind, field, before, after;
};
struct FieldLeft {
    std::string kind, field, text, reason;
};

enum class SongOutcome { Done, Unchanged, Skipped, Failed };
const char* songOutcomeText(SongOutcome o); // "done", "unchanged", "skipped", "failed"

struct SongConversion {
    std::string id;
    std::string path;
    SongOutcome outcome = SongOutcome::Unchanged;
    std::string reason;
    std::vector<FieldChange> changes;
    std::vector<FieldLeft> left; // fields that needed converting but could not be
    TMediaInfo before;           // the record as read (for the undo journal)
    TMediaInfo after;            // with the converted fields
};

struct ConvertSettings {
    int legacyCodePage = 936;
    int source = kCodePageGb;
    int target = kCodePageBig5;
    unsigned kinds = 0;
    bool dryRun = false;
};

struct RunCounts {
    int done = 0, unchanged = 0, skipped = 0, failed = 0;
    void add(SongOutcome o);
};

// Called with the records before anything is written; a false return fails the song without
// writing it.
using BeforeWrite = std::function<bool(const SongConversion&)>;

struct GarbledField {
    std::string id, kind, field, current, repaired;
    int codePage = 0;
    std::string path; // the song's file (bytes)
};

// Every file or custom tag the run writes is recorded first in the undo journal, the run being
// one "convert" operation (started with its first write), so it can be reverted as a whole.
class ConvertRun {
  public:
    ConvertRun(Database& db, const ConvertSettings& settings);
    const std::string& error() const { return translator_.error(); }

    void setBeforeWrite(BeforeWrite hook) { beforeWrite_ = std::move(hook); }

    // Converts one song; a song given again in the same run is skipped (each file once).
    SongConversion convert(std::int64_t id);
    // Writes the repaired texts of fields found garbled (and accepted by the user) as they are;
    // a field that changed since it was found is left.
    SongConversion repair(std::int64_t id, const std::vector<GarbledField>& accepted);
    const RunCounts& counts() const { return counts_; }
    // The journal operation of the run; nothing while nothing was written.
    std::optional<std::int64_t> operation() const;

  private:
    using Change = std::function<unsigned(SongConversion&)>; // gives the changed kinds
    SongConversion process(std::int64_t id, const Change& change);
    // Records the changed kinds of a song before they are written; 0 when it cannot.
    std::int64_t record(const SongConversion& s, unsigned changedKinds);
    // Forgets an entry (0: none) whose change was not made.
    void forget(std::int64_t entry);

    Database& db_;
    ConvertSettings settings_;
    Translator translator_;
    BeforeWrite beforeWrite_;
    RunCounts counts_;
    std::optional<JournalRun> journal_;
    std::unordered_set<std::int64_t> seen_;
};

// The garbled fields of one stored song's chosen kinds (nothing is written).
std::vector<GarbledField> findGarbledFields(Database& db, const GarbleDetector& detector,
                                            std::int64_t id, unsigned kinds, int legacyCodePage);

} // namespace velmora::transcode
