/*
 * Holds an editable copy of one song's tags for the tag editor, with one PageState per tag kind.
 * load fills the pages from the stored record: a page is enabled when the file type takes its kind
 * and checked when that kind was read. setField, copyTag and applyFileName then change page fields
 * under each kind's rules. save re-reads the row and builds the new record with buildRecord, then
 * records the before and after tags in the undo journal. Inside one database transaction it stores
 * the custom tag, writes the file, refreshes the row's stream facts and completes the journal
 * entry.
 */
#include "tag_editor_model.h"

#include "tag_set_save.h"

#include "core/custom_tag.h"
#include "core/journal.h"
#include "core/media_store.h"
#include "core/text_rules.h"
#include "shared/codepage.h"
#include "shared/utils.h"
#include "taglib/ferrolux.h"
#include "taglib/id3v1/id3v1.h"

#include <charconv>

namespace velmora::tageditor {
namespace {

constexpr std::size_t idx(Field f) {
    return static_cast<std::size_t>(f);
}

// The empty string counts as digits, so an empty Year or Track is accepted.
bool isDigits(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "", "3" or "3/12".
bool isCount(const std::string& s) {
    // "3" and "3/12" pass. An empty part after the slash passes ("3/"), but an empty part before
    // it fails ("/12"), and so does a second slash ("3/12/1").
    const std::size_t slash = s.find('/');
    if (slash == std::string::npos) return isDigits(s);
    return slash > 0 && isDigits(s.substr(0, slash)) && isDigits(s.substr(slash + 1));
}

// The digits a year or track text starts with ("3/12" -> "3", "2001-05" -> "2001").
std::string leadingDigits(const std::string& s) {
    // Trims first, so " 2001" gives "2001".
    const std::string t = text::trim(s);
    std::size_t n = 0;
    while (n < t.size() && t[n] >= '0' && t[n] <= '9')
        ++n;
    return t.substr(0, n);
}

// An ID3v1 track from another kind's text: its number when the tag's byte can hold it.
std::string id3v1Track(const std::string& s) {
    const std::string digits = leadingDigits(s);
    // "12/15" gives "12", while "256" and "0300" give "". The length test comes before stoi, so
    // stoi only sees one to three digits.
    if (digits.empty() || digits.size() > 3 || std::stoi(digits) > 255) return {};
    return digits;
}

// Length of the UTF-8 sequence starting with `lead`.
std::size_t utf8Length(unsigned char lead) {
    // A stray continuation byte or an invalid lead byte counts as one byte, so fitToCodePage
    // always moves forward.
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xE) return 3;
    if ((lead >> 3) == 0x1E) return 4;
    return 1;
}

std::string shortestDecimal(double v) {
    char buf[64];
    // The shortest text that reads back as the same double: 128.0 gives "128" and 0.1 gives "0.1".
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

int genrePositionOf(const std::string& name) {
    if (name.empty()) return -1;
    const int n = id3v1GenreIndex(name);
    // id3v1GenreIndex gives 255 for a name that is not in the list. Positions are the index plus
    // one, which leaves 0 for no genre.
    return n == 255 ? -1 : n + 1;
}

} // namespace

// Indexed by the Page's numeric value, so these tables, pageKind, pageCaption and copyTargets must
// list pages in that order: ID3v1, ID3v2, APE, WMA, Custom, Vorbis, MP4.
const char* pageKey(Page p) {
    static const char* const keys[] = {"v1", "v2", "APE", "WMA", "Cus", "Vorbis", "MP4"};
    return keys[static_cast<std::size_t>(p)];
}

const char* pageKind(Page p) {
    static const char* const kinds[] = {"id3v1", "id3v2", "ape", "wma", "custom", "vorbis", "mp4"};
    return kinds[static_cast<std::size_t>(p)];
}

const char* pageCaption(Page p) {
    static const char* const captions[] = {"ID3v1",      "ID3v2",  "APE", "WMA",
                                           "自定义标签", "Vorbis", "MP4"};
    return captions[static_cast<std::size_t>(p)];
}

// Accepts either the kind ("id3v2") or the short key ("v2"), in any letter case.
std::optional<Page> pageFromKind(const std::string& kind) {
    const std::string k = text::asciiLower(kind);
    for (Page p : kPages)
        if (k == pageKind(p) || k == text::asciiLower(pageKey(p))) return p;
    return std::nullopt;
}

const char* fieldName(Field f) {
    static const char* const names[] = {"Title",   "Artist",      "Album",    "Year",      "Genre",
                                        "Comment", "Track",       "Composer", "CopyRight", "URL",
                                        "Encoder", "AlbumArtist", "Disc"};
    return names[idx(f)];
}

std::optional<Field> fieldFromName(const std::string& name) {
    const std::string n = text::asciiLower(name);
    for (Field f : kFields)
        if (n == text::asciiLower(fieldName(f))) return f;
    // The names the records give the same fields on other kinds.
    if (n == "copyright") return Field::CopyRight;
    // The ID3v2 record's Link and the WMA record's EncodedBy are the fields edited as URL and
    // Encoder.
    if (n == "link") return Field::URL;
    if (n == "encodedby") return Field::Encoder;
    return std::nullopt;
}

// On these pages Track and Disc take counts like "3/12" and Year takes any text; on every other
// page Year and Track must be digits.
bool pageTakesFreeNumbers(Page p) {
    return p == Page::Vorbis || p == Page::MP4;
}

// Fields up to Track in the Field order are on every page, so Title..Track must stay first.
// Composer is on ID3v2, APE, Vorbis and MP4 but not WMA. AlbumArtist and Disc are only on Vorbis
// and MP4, and ID3v1 and Custom have only the seven base fields.
bool pageHasField(Page p, Field f) {
    if (idx(f) <= idx(Field::Track)) return true;
    if (pageTakesFreeNumbers(p))
        return f == Field::Composer || f == Field::AlbumArtist || f == Field::Disc;
    if (f == Field::AlbumArtist || f == Field::Disc) return false;
    switch (p) {
    case Page::ID3v2:
    case Page::APE:
        return true;
    case Page::WMA:
        return f != Field::Composer;
    default:
        return false;
    }
}

// One row per source page, in Page order. The custom tag can copy to every kind except WMA, while
// WMA, Vorbis and MP4 copy only to the custom tag.
const std::vector<Page>& copyTargets(Page from) {
    // ID3v2 copies to Vorbis for a FLAC file that has an ID3v2 tag in front of its stream.
    static const std::vector<Page> targets[] = {
        {Page::ID3v2, Page::APE, Page::Custom},
        {Page::ID3v1, Page::APE, Page::Custom, Page::Vorbis},
        {Page::ID3v1, Page::ID3v2, Page::Custom},
        {Page::Custom},
        {Page::ID3v1, Page::ID3v2, Page::APE, Page::Vorbis, Page::MP4},
        {Page::Custom},
        {Page::Custom}};
    return targets[static_cast<std::size_t>(from)];
}

// Byte limits of the ID3v1 fields in the code page; 0 means no limit, which covers Genre because
// it is chosen from the list.
std::size_t id3v1Limit(Field f) {
    switch (f) {
    case Field::Title:
    case Field::Artist:
    case Field::Album:
        return 30;
    case Field::Year:
        return 4;
    case Field::Comment:
        return 80;
    case Field::Track:
        return 3;
    default:
        return 0;
    }
}

// Walks the value one UTF-8 character at a time and encodes each character to the code page. It
// stops before the first character that would pass the limit and returns the UTF-8 of what the
// kept bytes decode to. With a 30-byte limit, 40 ASCII letters keep 30, and a two-byte character
// starting at byte 29 is dropped whole instead of split. A character the page lacks comes back as
// whatever its lossy encoding decodes to.
std::string fitToCodePage(const std::string& value, std::size_t limit, int codePage) {
    std::string out;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < value.size();) {
        const std::size_t n =
            std::min(utf8Length(static_cast<unsigned char>(value[i])), value.size() - i);
        const std::string encoded = encodeLegacyLossy(value.substr(i, n), codePage);
        if (limit && bytes + encoded.size() > limit) break;
        bytes += encoded.size();
        out += decodeLegacy(encoded, codePage);
        i += n;
    }
    return out;
}

std::size_t codePageBytes(const std::string& value, int codePage) {
    return encodeLegacyLossy(value, codePage).size();
}

const std::vector<std::string>& genreNames() {
    // Built once; index i is genre number i, so page position p is genreNames()[p - 1].
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (int i = 0; i < kID3v1GenreCount; ++i)
            v.emplace_back(id3v1GenreName(i));
        return v;
    }();
    return names;
}

// Pairs of a caption and the expression it stands for, built from the placeholders %1 to %6, each
// of which checkPattern allows only once.
const std::vector<Preset>& presets() {
    static const std::vector<Preset> list{{"艺术家 - 标题", "%1 - %2"},
                                          {"标题 (艺术家)", "%2 (%1)"},
                                          {"音轨.标题", "%3.%2"},
                                          {"音轨.艺术家 - 标题", "%3.%1 - %2"},
                                          {"音轨.标题 (艺术家)", "%3.%2 (%1)"},
                                          {"艺术家.专辑.音轨.标题", "%1.%4.%3.%2"},
                                          {"艺术家 - 标题 (年代)", "%1 - %2 (%5)"}};
    return list;
}

const std::vector<std::pair<const char*, const char*>>& placeholderButtons() {
    static const std::vector<std::pair<const char*, const char*>> list{
        {"%1 - 艺术家", "%1"}, {"%2 - 标题", "%2"}, {"%3 - 音轨", "%3"},
        {"%4 - 专辑", "%4"},   {"%5 - 年代", "%5"}, {"%6 - 注释", "%6"}};
    return list;
}

TagEditorModel::TagEditorModel(Database& db, int codePage) : db_(db), codePage_(codePage) {}

// Resets every page to a default PageState and the ID3v1 genre to no choice (-1).
void TagEditorModel::clearPages() {
    for (PageState& p : pages_)
        p = PageState{};
    id3v1GenrePosition_ = -1;
}

// Clears all pages and the path, lyric and language fields before testing validity, so a failed
// load leaves nothing of the previous song.
bool TagEditorModel::load(std::int64_t mediaId) {
    mediaId_ = mediaId;
    clearPages();
    record_ = getAllMediaTag(db_, mediaId, codePage_);
    // A song without a row comes back valid but without a file: nothing to edit either.
    valid_ = record_.Valid && !record_.FileName.empty();
    fullPath_.clear();
    lyricPath_.clear();
    keptLanguage_.clear();
    if (!valid_) return false;
    fullPath_ = record_.FilePath + "/" + record_.FileName;
    lyricPath_ = record_.LyricFile;
    keptLanguage_ = record_.ID3v2.Language;

    // The kind names checkTagSupport takes, in Page order; the custom tag is "cus" here, not
    // pageKind's "custom".
    static const char* const supportKinds[] = {"id3v1", "id3v2",  "ape", "wma",
                                               "cus",   "vorbis", "mp4"};
    const bool read[] = {record_.ID3v1.Valid,  record_.ID3v2.Valid,     record_.APETag.Valid,
                         record_.WMATag.Valid, record_.CustomTag.Valid, record_.VorbisComment.Valid,
                         record_.MP4Tag.Valid};
    for (Page p : kPages) {
        PageState& s = page(p);
        const auto i = static_cast<std::size_t>(p);
        s.enabled = checkTagSupport(record_.FileType, supportKinds[i]);
        // wasRead remembers that the file had this kind, so save still sends it (for removal) when
        // the page is unchecked; checked starts equal to it.
        s.wasRead = s.enabled && read[i];
        s.checked = s.wasRead;
    }
    // A kind the file has but the type does not take (an ID3v2 tag in front of a FLAC stream)
    // is shown, to copy from, and never written.
    auto fill = [&](Page p, const auto& t) {
        // Each record's own Valid flag decides, not checked, so the base fields of a disabled page
        // are filled too.
        if (!t.Valid) return;
        auto& f = page(p).fields;
        f[idx(Field::Title)] = t.Title;
        f[idx(Field::Artist)] = t.Artist;
        f[idx(Field::Album)] = t.Album;
        f[idx(Field::Year)] = t.Year;
        f[idx(Field::Genre)] = t.Genre;
        f[idx(Field::Comment)] = t.Comment;
        f[idx(Field::Track)] = t.Track;
    };
    fill(Page::ID3v1, record_.ID3v1);
    fill(Page::ID3v2, record_.ID3v2);
    fill(Page::APE, record_.APETag);
    fill(Page::WMA, record_.WMATag);
    fill(Page::Custom, record_.CustomTag);
    fill(Page::Vorbis, record_.VorbisComment);
    fill(Page::MP4, record_.MP4Tag);
    auto fillMore = [&](Page p, const auto& t) {
        // Unlike the base fields, the extra fields are filled only for checked pages, so a
        // disabled page shows its base fields only.
        if (!page(p).checked) return;
        slot(p, Field::Composer) = t.Composer;
        slot(p, Field::AlbumArtist) = t.AlbumArtist;
        slot(p, Field::Disc) = t.Disc;
    };
    fillMore(Page::Vorbis, record_.VorbisComment);
    fillMore(Page::MP4, record_.MP4Tag);
    if (checked(Page::ID3v1)) {
        const int id = record_.ID3v1.GenreID;
        // GenreID n becomes position n + 1; 255, or any other value past the list, means no genre
        // (-1).
        setId3v1GenrePosition(id < kID3v1GenreCount ? id + 1 : -1);
    }
    if (checked(Page::ID3v2)) {
        slot(Page::ID3v2, Field::Composer) = record_.ID3v2.Composer;
        slot(Page::ID3v2, Field::CopyRight) = record_.ID3v2.Copyright;
        slot(Page::ID3v2, Field::URL) = record_.ID3v2.Link;
        slot(Page::ID3v2, Field::Encoder) = record_.ID3v2.Encoder;
    }
    if (checked(Page::APE)) {
        slot(Page::APE, Field::Composer) = record_.APETag.Composer;
        slot(Page::APE, Field::CopyRight) = record_.APETag.CopyRight;
        slot(Page::APE, Field::URL) = record_.APETag.URL;
        slot(Page::APE, Field::Encoder) = record_.APETag.Encoder;
    }
    if (checked(Page::WMA)) {
        slot(Page::WMA, Field::CopyRight) = record_.WMATag.Copyright;
        slot(Page::WMA, Field::URL) = record_.WMATag.URL;
        slot(Page::WMA, Field::Encoder) = record_.WMATag.EncodedBy;
    }
    return true;
}

std::string TagEditorModel::fileLine() const {
    return valid_ ? fullPath_ : std::string(kNoFile);
}

// Empty facts when nothing is loaded. The numbers are shown raw with units appended, and the bit
// rate goes through shortestDecimal, so 128.0 shows as "128 kbit".
StreamFacts TagEditorModel::facts() const {
    StreamFacts f;
    if (!valid_) return f;
    const TMediaInfo& m = record_;
    f.fileSize = std::to_string(m.FileSize) + "字节";
    f.length = std::to_string(m.TimeLength) + "毫秒";
    f.version = getInfoString(m.Version, "未知");
    f.layer = getInfoString(m.Layer, "未知");
    f.bitRate = shortestDecimal(m.BitRate) + " kbit";
    f.sampleRate = std::to_string(m.SampleRate) + " Hz";
    f.frames = getInfoString(std::to_string(m.FrameCount), "未知");
    f.channelMode = getInfoString(m.ChannelMode, "未知");
    return f;
}

void TagEditorModel::setChecked(Page p, bool on) {
    PageState& s = page(p);
    // A page the file type does not take can never be checked, so save never writes its kind.
    if (!s.enabled) return;
    s.checked = on;
}

const std::string& TagEditorModel::field(Page p, Field f) const {
    return page(p).fields[idx(f)];
}

std::string TagEditorModel::fitID3v1(Field f, const std::string& value) const {
    return fitToCodePage(value, id3v1Limit(f), codePage_);
}

// Checks run in order: the page must have the field, then the field's number form, then ID3v1's
// own limits. A failure leaves the field as it was. On ID3v1, Track "300" passes the digits test
// and fails the 255 test, and a 31-byte ASCII Title fails the 30-byte limit.
Result TagEditorModel::setField(Page p, Field f, const std::string& value) {
    if (!pageHasField(p, f))
        return Result::failure(std::string("the ") + pageCaption(p) + " page has no field " +
                               fieldName(f));
    if (pageTakesFreeNumbers(p)) {
        // Year is not checked on Vorbis and MP4 pages, so a date like "2001-05-12" is kept.
        if ((f == Field::Track || f == Field::Disc) && !isCount(value))
            return Result::failure(std::string(fieldName(f)) + " takes 3 or 3/12, not: " + value);
    } else if ((f == Field::Year || f == Field::Track) && !isDigits(value)) {
        return Result::failure(std::string(fieldName(f)) + " takes digits only: " + value);
    }
    if (p == Page::ID3v1) {
        if (f == Field::Genre) {
            // An empty genre means position 0, no genre; a name that is not in the list fails.
            const int position = value.empty() ? 0 : genrePositionOf(value);
            if (position < 0) return Result::failure("not an ID3v1 genre: " + value);
            setId3v1GenrePosition(position);
            return Result::success();
        }
        // The size test comes first, so stoi only sees one to three digits. An empty track is
        // allowed, and buildRecord then keeps the stored track.
        if (f == Field::Track && !value.empty() && (value.size() > 3 || std::stoi(value) > 255))
            return Result::failure("the ID3v1 track takes 0 to 255, not " + value);
        // A longer text the file holds (in its Lyrics3 block) may stay as it is.
        if (value == field(p, f)) return Result::success();
        // Even a value that fits is stored as fitted, so characters the code page lacks are
        // replaced by what their lossy encoding decodes to.
        const std::string fitted = fitID3v1(f, value);
        if (id3v1Limit(f) && codePageBytes(value, codePage_) > id3v1Limit(f))
            return Result::failure(std::string("the ID3v1 ") + fieldName(f) + " holds " +
                                   std::to_string(id3v1Limit(f)) + " bytes of code page " +
                                   std::to_string(codePage_) + ": " + value);
        slot(p, f) = fitted;
        return Result::success();
    }
    slot(p, f) = value;
    return Result::success();
}

void TagEditorModel::setId3v1GenrePosition(int position) {
    // Out-of-range positions fall back to -1. Both 0 and -1 clear the Genre text, and buildRecord
    // turns either into GenreID 255.
    if (position < -1 || position > kID3v1GenreCount) position = -1;
    id3v1GenrePosition_ = position;
    slot(Page::ID3v1, Field::Genre) =
        position > 0 ? genreNames()[static_cast<std::size_t>(position - 1)] : "";
}

// Does nothing unless the target is listed for the source and enabled. Otherwise the target is
// checked, and fields outside the copied set keep their values.
void TagEditorModel::copyTag(Page from, Page to) {
    const auto& targets = copyTargets(from);
    if (std::find(targets.begin(), targets.end(), to) == targets.end() || !enabled(to)) return;
    setChecked(to, true);
    const auto& src = page(from).fields;
    if (to == Page::ID3v1) {
        // ID3v1 gets each text cut to its byte limit, the year's leading digits, and a track only
        // if it fits 0..255. The genre is kept only when its name is in the ID3v1 list; any other
        // name clears it.
        for (Field f : {Field::Title, Field::Artist, Field::Album, Field::Comment})
            slot(to, f) = fitID3v1(f, src[idx(f)]);
        slot(to, Field::Year) = fitID3v1(Field::Year, leadingDigits(src[idx(Field::Year)]));
        slot(to, Field::Track) = id3v1Track(src[idx(Field::Track)]);
        setId3v1GenrePosition(genrePositionOf(src[idx(Field::Genre)]));
        return;
    }
    for (Field f : {Field::Title, Field::Artist, Field::Album, Field::Genre, Field::Comment})
        slot(to, f) = src[idx(f)];
    if (pageTakesFreeNumbers(to)) {
        // Dates and "3/12" counts go over whole; the fields both pages have come along.
        slot(to, Field::Year) = src[idx(Field::Year)];
        // From another free-number page the track goes over whole ("3/12"); from a digits-only
        // page only its leading digits go over.
        slot(to, Field::Track) = pageTakesFreeNumbers(from) ? src[idx(Field::Track)]
                                                            : leadingDigits(src[idx(Field::Track)]);
        for (Field f : {Field::Composer, Field::AlbumArtist, Field::Disc})
            if (pageHasField(from, f)) slot(to, f) = src[idx(f)];
        return;
    }
    // Digits-only targets get leading digits: year "2001-05" becomes "2001" and track "3/12"
    // becomes "3".
    slot(to, Field::Year) = leadingDigits(src[idx(Field::Year)]);
    slot(to, Field::Track) = leadingDigits(src[idx(Field::Track)]);
    const bool v2ape =
        (from == Page::ID3v2 && to == Page::APE) || (from == Page::APE && to == Page::ID3v2);
    if (v2ape)
        for (Field f : {Field::Composer, Field::CopyRight, Field::URL, Field::Encoder})
            slot(to, f) = src[idx(f)];
}

// Each of %1..%6 may appear at most once, so "%1 - %2 (%1)" fails on the repeated %1.
bool TagEditorModel::checkPattern(const std::string& expression) {
    const std::string e = text::trim(expression);
    for (char n = '1'; n <= '6'; ++n) {
        const std::string ph{'%', n};
        const auto first = e.find(ph);
        if (first != std::string::npos && e.find(ph, first + 1) != std::string::npos) return false;
    }
    // An expression the matcher cannot compile is as unusable as a repeated placeholder.
    std::string error;
    // Matching an empty name only shows whether the expression compiles; the resulting tag is
    // discarded.
    getBaseTagFromFileName("", e, &error);
    return error.empty();
}

// FileNameOnly matches the base name without its last extension. Otherwise the file's extension is
// appended to the expression when it is missing, and the text matched is the last k + 1
// slash-separated parts of the full path, k being the slashes in the expression.
// "/music/Abba/Gold/01 - SOS.mp3" with "%1/%4/%3 - %2" (k = 2) matches "Abba/Gold/01 - SOS.mp3"
// against "%1/%4/%3 - %2.mp3".
TBaseTag TagEditorModel::tagFromFileName(const std::string& expression, NameSource source) const {
    if (!valid_) return {};
    std::string e = text::trim(expression);
    const std::string& full = fullPath_;
    const std::size_t slash = full.rfind('/');
    const std::string base = slash == std::string::npos ? full : full.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    std::string name;
    if (source == NameSource::FileNameOnly) {
        name = dot == std::string::npos ? base : base.substr(0, dot);
    } else {
        const std::string ext = dot == std::string::npos ? "" : base.substr(dot);
        if (e.size() < ext.size() || e.compare(e.size() - ext.size(), ext.size(), ext) != 0)
            e += ext;
        // The expression meets as many trailing parts of the path as it has parts itself, so
        // its first placeholder starts at a folder name instead of the path's root.
        const auto k = static_cast<std::size_t>(std::count(e.begin(), e.end(), '/'));
        std::size_t start = full.size();
        // The loop stops at the root slash (start 0) or when no slash is left (npos): "/a.mp3"
        // with k = 2 gives "a.mp3", and a path with no slash is matched whole.
        for (std::size_t parts = 0; parts <= k && start != std::string::npos && start > 0; ++parts)
            start = full.rfind('/', start - 1);
        name = start == std::string::npos ? full : full.substr(start + 1);
    }
    auto t = getBaseTagFromFileName(name, e);
    // A name that does not match gives an empty tag.
    return t ? *t : TBaseTag{};
}

bool TagEditorModel::applyFileName(const std::string& expression, NameSource source) {
    if (!checkPattern(expression)) return false;
    const TBaseTag t = tagFromFileName(expression, source);
    // WMA is not in this list, so its page keeps its fields, and Genre is never set from a file
    // name on any page.
    for (Page p : {Page::ID3v1, Page::ID3v2, Page::APE, Page::Custom, Page::Vorbis, Page::MP4}) {
        if (!checked(p)) continue;
        if (p == Page::ID3v1) {
            slot(p, Field::Title) = fitID3v1(Field::Title, t.Title);
            slot(p, Field::Artist) = fitID3v1(Field::Artist, t.Artist);
            slot(p, Field::Album) = fitID3v1(Field::Album, t.Album);
            slot(p, Field::Year) = fitID3v1(Field::Year, leadingDigits(t.Year));
            slot(p, Field::Comment) = fitID3v1(Field::Comment, t.Comment);
            slot(p, Field::Track) = id3v1Track(t.Track);
        } else {
            slot(p, Field::Title) = t.Title;
            slot(p, Field::Artist) = t.Artist;
            slot(p, Field::Album) = t.Album;
            // Here Year and Track keep only their leading digits on every page, Vorbis and MP4
            // included.
            slot(p, Field::Year) = leadingDigits(t.Year);
            slot(p, Field::Comment) = t.Comment;
            slot(p, Field::Track) = leadingDigits(t.Track);
        }
    }
    return true;
}

// Starts from the freshly read row, so file facts and fields the pages do not hold stay as stored.
// It then overwrites each kind's record from its page, taking Valid from checked. Unchecked pages
// still copy their texts, and Valid false is what marks them.
TMediaInfo TagEditorModel::buildRecord(const TMediaInfo& fresh) const {
    TMediaInfo m = fresh;
    m.LyricFile = lyricPath_;
    auto get = [&](Page p, Field f) -> const std::string& { return field(p, f); };
    // An empty or all-space track falls back: ID3v1 and ID3v2 to the stored track, and APE, WMA
    // and the custom tag to "0". Vorbis and MP4 do not use this and keep an empty track.
    auto trackOr = [&](Page p, const std::string& otherwise) {
        const std::string t = text::trim(get(p, Field::Track));
        return t.empty() ? otherwise : t;
    };

    m.ID3v1.Valid = checked(Page::ID3v1);
    m.ID3v1.Title = get(Page::ID3v1, Field::Title);
    m.ID3v1.Artist = get(Page::ID3v1, Field::Artist);
    m.ID3v1.Album = get(Page::ID3v1, Field::Album);
    m.ID3v1.Year = get(Page::ID3v1, Field::Year);
    m.ID3v1.Comment = get(Page::ID3v1, Field::Comment);
    m.ID3v1.Genre = get(Page::ID3v1, Field::Genre);
    m.ID3v1.GenreID =
        static_cast<std::uint8_t>(id3v1GenrePosition_ > 0 ? id3v1GenrePosition_ - 1 : 255);
    m.ID3v1.Track = trackOr(Page::ID3v1, fresh.ID3v1.Track);

    m.ID3v2.Valid = checked(Page::ID3v2);
    m.ID3v2.Title = get(Page::ID3v2, Field::Title);
    m.ID3v2.Artist = get(Page::ID3v2, Field::Artist);
    m.ID3v2.Album = get(Page::ID3v2, Field::Album);
    m.ID3v2.Year = get(Page::ID3v2, Field::Year);
    m.ID3v2.Genre = get(Page::ID3v2, Field::Genre);
    m.ID3v2.Comment = get(Page::ID3v2, Field::Comment);
    m.ID3v2.Composer = get(Page::ID3v2, Field::Composer);
    m.ID3v2.Copyright = get(Page::ID3v2, Field::CopyRight);
    m.ID3v2.Link = get(Page::ID3v2, Field::URL);
    m.ID3v2.Encoder = get(Page::ID3v2, Field::Encoder);
    m.ID3v2.Track = trackOr(Page::ID3v2, fresh.ID3v2.Track);
    // Not on any page, so the language read at load goes back unchanged.
    m.ID3v2.Language = keptLanguage_;

    m.APETag.Valid = checked(Page::APE);
    m.APETag.Title = get(Page::APE, Field::Title);
    m.APETag.Artist = get(Page::APE, Field::Artist);
    m.APETag.Album = get(Page::APE, Field::Album);
    m.APETag.Year = get(Page::APE, Field::Year);
    m.APETag.Genre = get(Page::APE, Field::Genre);
    m.APETag.Comment = get(Page::APE, Field::Comment);
    m.APETag.Composer = get(Page::APE, Field::Composer);
    m.APETag.CopyRight = get(Page::APE, Field::CopyRight);
    m.APETag.URL = get(Page::APE, Field::URL);
    m.APETag.Encoder = get(Page::APE, Field::Encoder);
    m.APETag.Track = trackOr(Page::APE, "0");

    m.WMATag.Valid = checked(Page::WMA);
    m.WMATag.Title = get(Page::WMA, Field::Title);
    m.WMATag.Artist = get(Page::WMA, Field::Artist);
    m.WMATag.Album = get(Page::WMA, Field::Album);
    m.WMATag.Year = get(Page::WMA, Field::Year);
    m.WMATag.Genre = get(Page::WMA, Field::Genre);
    m.WMATag.Comment = get(Page::WMA, Field::Comment);
    m.WMATag.Copyright = get(Page::WMA, Field::CopyRight);
    m.WMATag.URL = get(Page::WMA, Field::URL);
    m.WMATag.EncodedBy = get(Page::WMA, Field::Encoder);
    m.WMATag.Track = trackOr(Page::WMA, "0");

    auto fillNew = [&](Page p, auto& t) {
        t.Valid = checked(p);
        t.Title = get(p, Field::Title);
        t.Artist = get(p, Field::Artist);
        t.Album = get(p, Field::Album);
        t.AlbumArtist = get(p, Field::AlbumArtist);
        t.Year = get(p, Field::Year);
        t.Genre = get(p, Field::Genre);
        t.Comment = get(p, Field::Comment);
        t.Composer = get(p, Field::Composer);
        t.Track = get(p, Field::Track);
        t.Disc = get(p, Field::Disc);
    };
    fillNew(Page::Vorbis, m.VorbisComment);
    fillNew(Page::MP4, m.MP4Tag);

    m.CustomTag.Valid = checked(Page::Custom);
    m.CustomTag.Title = get(Page::Custom, Field::Title);
    m.CustomTag.Artist = get(Page::Custom, Field::Artist);
    m.CustomTag.Album = get(Page::Custom, Field::Album);
    m.CustomTag.Year = get(Page::Custom, Field::Year);
    m.CustomTag.Genre = get(Page::Custom, Field::Genre);
    m.CustomTag.Comment = get(Page::Custom, Field::Comment);
    m.CustomTag.Track = trackOr(Page::Custom, "0");

    // The merged fields come from the first checked kind: custom tag, MP4, Vorbis, WMA, APE,
    // ID3v2, ID3v1.
    m.Title = m.Artist = m.Album = m.Year = m.Genre = "-";
    m.Comment.clear();
    m.Track = "0";
    auto merge = [&](const auto& t) {
        m.Title = getInfoString(t.Title, "-");
        m.Artist = getInfoString(t.Artist, "-");
        m.Album = getInfoString(t.Album, "-");
        m.Year = getInfoString(t.Year, "-");
        m.Genre = getInfoString(t.Genre, "-");
        m.Comment = t.Comment;
        m.Track = t.Track;
    };
    // The priority follows the checked states set above, so unchecking the custom tag lets the
    // next kind supply the merged fields.
    if (m.CustomTag.Valid)
        merge(m.CustomTag);
    else if (m.MP4Tag.Valid || m.VorbisComment.Valid) {
        // The two kinds have the same fields.
        const TVorbisTaglib t = m.MP4Tag.Valid
                                    ? TVorbisTaglib{m.MP4Tag.Album,    m.MP4Tag.AlbumArtist,
                                                    m.MP4Tag.Artist,   m.MP4Tag.Comment,
                                                    m.MP4Tag.Composer, m.MP4Tag.Disc,
                                                    m.MP4Tag.Genre,    m.MP4Tag.Title,
                                                    m.MP4Tag.Track,    true,
                                                    m.MP4Tag.Year}
                                    : m.VorbisComment;
        merge(t);
        // The merged track keeps only its leading digits: "3/12" becomes "3", and an empty track
        // becomes "0".
        m.Track = getInfoString(leadingDigits(t.Track), "0");
        m.AlbumArtist = t.AlbumArtist;
        m.Disc = t.Disc;
    } else if (m.WMATag.Valid)
        merge(m.WMATag);
    else if (m.APETag.Valid)
        merge(m.APETag);
    else if (m.ID3v2.Valid)
        merge(m.ID3v2);
    else if (m.ID3v1.Valid)
        merge(m.ID3v1);
    return m;
}

// Re-reads the row instead of using record_, so a song whose row is gone fails with kNoFile and
// marks the model invalid, and the path written is the one stored now.
Result TagEditorModel::save() {
    const TMediaInfo fresh = getAllMediaTag(db_, mediaId_, codePage_);
    if (!fresh.Valid || fresh.FileName.empty()) {
        valid_ = false;
        return Result::failure(kNoFile);
    }
    TMediaInfo m = buildRecord(fresh);
    const std::string path = fresh.FilePath + "/" + fresh.FileName;
    const std::string id = std::to_string(mediaId_);
    auto failed = [](const std::string& why) { return Result::failure(kSaveFailed + why); };

    // Only the kinds this type carries are touched; an unchecked kind is removed only when the
    // file had it (a kind the reader does not read here is left alone).
    const bool wma = text::asciiLower(fresh.FileType) == "wma";
    auto wanted = [&](Page p, auto tag) -> std::optional<decltype(tag)> {
        // A kind is sent when it is checked, to be written, or when it was read and is now
        // unchecked, sent with Valid false. A kind that is neither is left out, so any copy of it
        // in the file is untouched.
        if (!enabled(p) || (!checked(p) && !page(p).wasRead)) return std::nullopt;
        return tag;
    };
    TagSetChange change;
    if (!wma) {
        change.id3v1 = wanted(Page::ID3v1, m.ID3v1);
        change.id3v2 = wanted(Page::ID3v2, m.ID3v2);
        change.ape = wanted(Page::APE, m.APETag);
        change.vorbis = wanted(Page::Vorbis, m.VorbisComment);
        change.mp4 = wanted(Page::MP4, m.MP4Tag);
    }
    const bool writeWma = wma && checked(Page::WMA);

    // The save is recorded in the undo journal (what each touched kind held, and will hold)
    // before anything is written.
    TagSnapshot before, after;
    // The custom tag is always in both snapshots, because it is stored in the database whatever
    // the file type.
    before.custom = fresh.CustomTag;
    after.custom = m.CustomTag;
    if (change.id3v1) {
        before.id3v1 = fresh.ID3v1;
        after.id3v1 = m.ID3v1;
    }
    if (change.id3v2) {
        before.id3v2 = fresh.ID3v2;
        after.id3v2 = m.ID3v2;
    }
    if (change.ape) {
        before.ape = fresh.APETag;
        after.ape = m.APETag;
    }
    if (change.vorbis) {
        before.vorbis = fresh.VorbisComment;
        after.vorbis = m.VorbisComment;
    }
    if (change.mp4) {
        before.mp4 = fresh.MP4Tag;
        after.mp4 = m.MP4Tag;
    }
    if (writeWma) {
        before.wma = fresh.WMATag;
        after.wma = m.WMATag;
    }
    // A save that changes no field is not recorded (undoing it would do nothing).
    std::optional<JournalRun> journal;
    std::int64_t entry = 0;
    // A save with no change makes before equal after, so no journal run starts and entry stays 0.
    if (!(before == after)) {
        journal = JournalRun::start(db_, JournalKind::Tags);
        entry = journal ? journal->planTags(mediaId_, path, before, after) : 0;
        // The save stops before touching the database or the file when the plan cannot be
        // recorded.
        if (entry == 0) return failed("无法记录撤销信息（见日志）");
    }

    bool fileWritten = false;
    auto write = [&]() -> Result {
        try {
            // tx.commit() is reached only after every later step has succeeded; any early return
            // or DbError leaves it uncommitted.
            Transaction tx(db_);
            TCustomTag custom(db_);
            bool stored = false;
            if (m.CustomTag.Valid) {
                custom.fromRecord(m.CustomTag);
                stored = custom.Save(id);
            } else {
                stored = custom.ClearStored(id);
            }
            // A failed database write stops before the file is touched.
            if (!stored) return failed("自定义标签无法写入数据库");

            Result written;
            if (writeWma)
                written = saveWMATagToFile(path, m.WMATag);
            else if (!wma)
                written = saveTagSet(path, change, codePage_);
            if (!written) {
                writeLog(3, fresh.FilePath + " Save Tag Failed:" + written.error);
                return failed(written.error);
            }
            // Set right after the file write, so the failure handling below knows the file has
            // already changed.
            fileWritten = true;

            // The row's file facts as the file now is.
            if (auto probed = getMediaInfo(path, codePage_)) {
                m.FileSize = probed->FileSize;
                m.TagType = probed->TagType;
                m.BitRate = probed->BitRate;
                m.TimeLength = probed->TimeLength;
                m.SampleRate = probed->SampleRate;
                m.ChannelMode = probed->ChannelMode;
                m.Version = probed->Version;
                m.Layer = probed->Layer;
                m.FrameCount = probed->FrameCount;
                m.MusicType = probed->MusicType;
            }
            if (!updateMediaInDB(db_, m)) return failed("歌曲记录无法更新");
            // The journal entry is completed before the commit.
            if (journal && !journal->done(entry, path)) return failed("无法记录撤销信息（见日志）");
            tx.commit();
        } catch (const DbError& e) {
            writeLog(3, e.sql() + ":" + e.what());
            return failed(e.what());
        }
        return Result::success();
    };
    const Result r = write();
    // A file that was rewritten keeps its entry, so the change can still be undone.
    if (journal && !r && fileWritten)
        journal->done(entry, path);
    else if (journal && !r && journal->drop(entry))
        journal->dropIfEmpty();
    return r;
}

} // namespace velmora::tageditor
