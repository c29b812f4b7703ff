// The tag editor's logic without widgets: one song's tag kinds as five pages of fields, the use
// boxes, the copy buttons, the file-name expression tools, the lyric association, "撤销改变" and
// the save. The plug-in window and `larvessa-cli edit-tags` both drive it.
#pragma once

#include "core/database.h"

#include "shared/media_types.h"
#include "shared/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::tageditor {

enum class Page { ID3v1, ID3v2, APE, WMA, Custom, Vorbis, MP4 };
inline constexpr std::array<Page, 7> kPages{Page::ID3v1,  Page::ID3v2,  Page::APE, Page::WMA,
                                            Page::Custom, Page::Vorbis, Page::MP4};

enum class Field {
    Title,
    Artist,
    Album,
    Year,
    Genre,
    Comment,
    Track,
    Composer,
    CopyRight,
    URL,
    Encoder,
    AlbumArtist,
    Disc
};
inline constexpr std::array<Field, 13> kFields{
    Field::Title,   Field::Artist,      Field::Album,    Field::Year,      Field::Genre,
    Field::Comment, Field::Track,       Field::Composer, Field::CopyRight, Field::URL,
    Field::Encoder, Field::AlbumArtist, Field::Disc};

// Names: the page keys of the window ("v1", "v2", "APE", "WMA", "Cus", "Vorbis", "MP4"), the
// kinds of the command line ("id3v1", "id3v2", "ape", "wma", "custom", "vorbis", "mp4"), the tab
// captions, and the field names as the probe prints them ("Title", ..., "CopyRight", "URL",
// "Encoder", "AlbumArtist", "Disc").
const char* pageKey(Page p);
const char* pageKind(Page p);
const char* pageCaption(Page p);
std::optional<Page> pageFromKind(const std::string& kind);
const char* fieldName(Field f);
std::optional<Field> fieldFromName(const std::string& name);

// Whether a page has a field (all have the first seven; ID3v2 and APE the four more, WMA three;
// Vorbis and MP4 the composer, the album artist and the disc).
bool pageHasField(Page p, Field f);
// Whether the page's track and disc take the "3/12" form and its year any text (a date).
bool pageTakesFreeNumbers(Page p);
// The pages a page's copy buttons copy to, in button order.
const std::vector<Page>& copyTargets(Page from);
// The ID3v1 page's limits in bytes of the legacy code page (0: no limit, the track is 0-255).
std::size_t id3v1Limit(Field f);

// `value` cut to at most `limit` bytes of the code page at a whole character; characters the code
// page cannot hold read as "?" (as the tag will store them).
std::string fitToCodePage(const std::string& value, std::size_t limit, int codePage);
std::size_t codePageBytes(const std::string& value, int codePage);

// `value` cut to at most `limit` bytes of the code page (0: no limit) at a whole character;
// characters the code page cannot hold read as "?" (as the tag will store them).
std::string fitToCodePage(const std::string& value, std::size_t limit, int codePage);
std::size_t codePageBytes(const std::string& value, int codePage);

// The genre names of the ID3v1 list, numbers 0 to 147.
const std::vector<std::string>& genreNames();

struct Preset {
    const char* name;
    const char* expression;
};
const std::vector<Preset>& presets();
// Buttons that insert a placeholder: "%1 - 艺术家" ... "%6 - 注释".
const std::vector<std::pair<const char*, const char*>>& placeholderButtons();

// Where the expression is matched.
enum class NameSource { FileNameOnly, FullPath };

// The message of an expression that is not usable.
inline constexpr const char* kBadExpression = "表达式不正确，请重新输入,！";
inline constexpr const char* kNoFile = "文件不存在";
inline constexpr const char* kSaveFailed = "保存标签失败：";

// The information group's value texts.
struct StreamFacts {
    std::string fileSize, length, version, layer, bitRate, sampleRate, frames, channelMode;
};

class TagEditorModel {
  public:
    explicit TagEditorModel(Database& db, int codePage);

    // Reads the song afresh ("LoadTags"); false when it cannot be shown (no such song, or its
    // file cannot be read), which leaves every page disabled.
    bool load(std::int64_t mediaId);
    // "撤销改变": the song as the library and the file have it now.
    bool revert() { return load(mediaId_); }

    std::int64_t mediaId() const { return mediaId_; }
    bool valid() const { return valid_; }
    // The file line: the full path, or "文件不存在".
    std::string fileLine() const;
    const std::string& filePath() const { return fullPath_; }
    const std::string& fileType() const { return record_.FileType; }
    StreamFacts facts() const;

    const std::string& lyricPath() const { return lyricPath_; }
    void setLyricPath(const std::string& path) { lyricPath_ = path; }

    // A page is enabled when the file's type can carry that kind; checked when it will be
    // written (unchecking a kind the file had removes it).
    bool enabled(Page p) const { return page(p).enabled; }
    bool checked(Page p) const { return page(p).checked; }
    // Checking a disabled page does nothing.
    void setChecked(Page p, bool on);

    const std::string& field(Page p, Field f) const;
    // Sets a field as typed. Fails (changing nothing) for a field the page lacks, a year or
    // track that is not digits, an ID3v1 track above 255, an ID3v1 text over its byte limit, or
    // an ID3v1 genre outside the list.
    Result setField(Page p, Field f, const std::string& value);
    // The ID3v1 genre combo: -1 nothing selected, 0 the empty item, n + 1 genre n.
    int id3v1GenrePosition() const { return id3v1GenrePosition_; }
    void setId3v1GenrePosition(int position);

    // A copy button; nothing when the target page is disabled or not a target of `from`.
    void copyTag(Page from, Page to);

    // "预览"'s check: the trimmed expression compiles and uses no placeholder twice.
    static bool checkPattern(const std::string& expression);
    // The fields read from the file line by the expression; Valid false when it does not match.
    TBaseTag tagFromFileName(const std::string& expression, NameSource source) const;
    // "确定": fills the checked ID3v1, ID3v2, APE and custom pages from the file name. False
    // (changing nothing) when the expression is not usable.
    bool applyFileName(const std::string& expression, NameSource source);

    // The record a save stores: a fresh copy of the song's record with the pages and the merged
    // fields filled in.
    TMediaInfo buildRecord(const TMediaInfo& fresh) const;

    // "更新 (&U)": writes the checked kinds the file type carries into the file (at most one
    // rewrite), removes the unchecked kinds it had, stores the custom tag and the lyric file, and
    // refreshes the song's row from a fresh probe. A save that changes a field is recorded first
    // in the undo journal (one "tags" operation). On failure the row is as it was and the
    // reason reads "保存标签失败：..." (or "文件不存在" when the file vanished).
    Result save();

  private:
    struct PageState {
        bool enabled = false;
        bool checked = false;
        bool wasRead = false; // the file had this kind when loaded
        std::array<std::string, kFields.size()> fields;
    };
    const PageState& page(Page p) const { return pages_[static_cast<std::size_t>(p)]; }
    PageState& page(Page p) { return pages_[static_cast<std::size_t>(p)]; }
    std::string& slot(Page p, Field f) { return page(p).fields[static_cast<std::size_t>(f)]; }
    // An ID3v1 text cut to its byte limit at a whole character.
    std::string fitID3v1(Field f, const std::string& value) const;
    void clearPages();

    Database& db_;
    int codePage_;
    std::int64_t mediaId_ = 0;
    bool valid_ = false;
    TMediaInfo record_;
    std::string fullPath_;
    std::string lyricPath_;
    std::string keptLanguage_;
    int id3v1GenrePosition_ = -1;
    std::array<PageState, kPages.size()> pages_;
};

} // namespace velmora::tageditor
