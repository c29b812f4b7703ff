// The tag editor's model: pages per file type, copy buttons and the ID3v1 limits in code page
// 936, the file-name expression tools, "撤销改变" and the save with its mends.
#include "tag_editor_fixture.h"

#include "tageditor/tag_editor_model.h"
#include "tageditor/tag_set_save.h"

#include "core/journaled_change.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace velmora::tageditor {
namespace {

using test::TagEditorTest;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST_F(TagEditorTest, PagesFollowTheFileType) {
    test::WmaFileSpec wma;
    struct Case {
        std::string name, bytes;
        std::array<bool, kPages.size()> enabled, checked;
    };
    const std::vector<Case> cases{
        {"a.mp3", test::mp3With(true, true, true), {1, 1, 1, 0, 1, 0, 0}, {1, 1, 0, 0, 0, 0, 0}},
        {"b.wma", test::buildWmaFile(wma), {0, 0, 0, 1, 1, 0, 0}, {0, 0, 0, 1, 0, 0, 0}},
        // An Ogg file's comment header is its Vorbis page.
        {"c.ogg", test::oggVorbisFile({}), {0, 0, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 1, 0}},
        {"d.ape",
         test::monkeyAudio() + test::apeTag({{"Title", "T"}}),
         {0, 0, 1, 0, 1, 0, 0},
         {0, 0, 1, 0, 0, 0, 0}}};
    // One model for all, as the plug-in reuses its window: nothing of a song stays for the next.
    TagEditorModel model(*db, 936);
    for (const Case& c : cases) {
        ASSERT_TRUE(model.load(add(c.name, c.bytes))) << c.name;
        for (Page p : kPages) {
            const auto i = static_cast<std::size_t>(p);
            EXPECT_EQ(model.enabled(p), c.enabled[i]) << c.name << " " << pageKind(p);
            EXPECT_EQ(model.checked(p), c.checked[i]) << c.name << " " << pageKind(p);
        }
        EXPECT_EQ(model.fileLine(), pathOf(c.name));
    }

    // The MP3's pages: ID3v1 genre 0 is the list's "Blues" (position 1); the APE tag of an MP3
    // is not read, so its page starts empty.
    ASSERT_TRUE(model.load(1));
    EXPECT_EQ(model.field(Page::ID3v1, Field::Title), "V1 title");
    EXPECT_EQ(model.field(Page::ID3v1, Field::Track), "7");
    EXPECT_EQ(model.id3v1GenrePosition(), 1);
    EXPECT_EQ(model.field(Page::ID3v1, Field::Genre), "Blues");
    EXPECT_EQ(model.field(Page::ID3v2, Field::Title), "七里香");
    EXPECT_EQ(model.field(Page::APE, Field::Title), "");
    const StreamFacts f = model.facts();
    EXPECT_EQ(f.fileSize, std::to_string(std::filesystem::file_size(pathOf("a.mp3"))) + "字节");
    EXPECT_EQ(f.bitRate, "128 kbit");
    EXPECT_EQ(f.sampleRate, "44100 Hz");

    EXPECT_FALSE(model.load(999));
    EXPECT_EQ(model.fileLine(), kNoFile);
    for (Page p : kPages)
        EXPECT_FALSE(model.enabled(p) || model.checked(p));
}

TEST_F(TagEditorTest, CopyButtonsCutID3v1TextsAtWholeCharactersOfTheCodePage) {
    TagEditorModel model(*db, 936);
    ASSERT_TRUE(model.load(add("a.mp3", test::mp3With(true, false, false))));
    ASSERT_FALSE(model.checked(Page::ID3v1));
    const std::string title40 = repeat("七", 40);
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Title, title40));
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Artist, "Björk 😀"));
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Comment, repeat("里", 50)));
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Genre, "Acid Jazz"));
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Composer, "Composer"));
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Track, "300"));
    // The other pages keep every character.
    EXPECT_EQ(model.field(Page::ID3v2, Field::Artist), "Björk 😀");

    model.copyTag(Page::ID3v2, Page::ID3v1);
    EXPECT_TRUE(model.checked(Page::ID3v1));
    EXPECT_EQ(model.field(Page::ID3v1, Field::Title), repeat("七", 15));   // 30 bytes
    EXPECT_EQ(model.field(Page::ID3v1, Field::Artist), "Bj?rk ?");         // what GBK holds
    EXPECT_EQ(model.field(Page::ID3v1, Field::Comment), repeat("里", 40)); // 80 bytes
    EXPECT_EQ(model.field(Page::ID3v1, Field::Genre), "Acid Jazz");
    EXPECT_EQ(model.field(Page::ID3v1, Field::Track), ""); // 300 does not fit the track byte

    model.copyTag(Page::ID3v2, Page::APE);
    EXPECT_TRUE(model.checked(Page::APE));
    EXPECT_EQ(model.field(Page::APE, Field::Title), title40);
    EXPECT_EQ(model.field(Page::APE, Field::Composer), "Composer");
    model.copyTag(Page::ID3v2, Page::Custom);
    EXPECT_EQ(model.field(Page::Custom, Field::Composer), ""); // the custom tag has none

    // A genre the list lacks selects nothing.
    ASSERT_TRUE(model.setField(Page::APE, Field::Genre, "Mandopop"));
    ASSERT_TRUE(model.setField(Page::APE, Field::Track, "12"));
    model.copyTag(Page::APE, Page::ID3v1);
    EXPECT_EQ(model.id3v1GenrePosition(), -1);
    EXPECT_EQ(model.field(Page::ID3v1, Field::Track), "12");
    // No copy to a page the file cannot carry, nor along a path without a button.
    model.copyTag(Page::Custom, Page::WMA);
    EXPECT_FALSE(model.checked(Page::WMA));

    // Typing is held to the same limits.
    EXPECT_FALSE(model.setField(Page::ID3v1, Field::Title, repeat("七", 16)));
    EXPECT_TRUE(model.setField(Page::ID3v1, Field::Title, repeat("七", 15)));
    EXPECT_FALSE(model.setField(Page::ID3v1, Field::Track, "256"));
    EXPECT_TRUE(model.setField(Page::ID3v1, Field::Track, "255"));
    EXPECT_FALSE(model.setField(Page::ID3v2, Field::Year, "20a1"));
    EXPECT_FALSE(model.setField(Page::ID3v1, Field::Genre, "Mandopop"));
    EXPECT_FALSE(model.setField(Page::Custom, Field::URL, "x"));
}

TEST_F(TagEditorTest, ExpressionsPresetsAndBothNameSources) {
    ASSERT_EQ(presets().size(), 7u);
    EXPECT_STREQ(presets()[0].name, "艺术家 - 标题");
    EXPECT_STREQ(presets()[6].expression, "%1 - %2 (%5)");
    for (const auto& [expression, ok] :
         std::vector<std::pair<std::string, bool>>{{"%1 - %2", true},
                                                   {" %3.%2 ", true},
                                                   {"", true},
                                                   {"%1 - %1", false},
                                                   {"*%1", false},
                                                   {"?%1", false},
                                                   {"%2 (%1", true}})
        EXPECT_EQ(TagEditorModel::checkPattern(expression), ok) << expression;

    TagEditorModel model(*db, 936);
    ASSERT_TRUE(
        model.load(add("Singer - Song.mp3", test::mp3With(true, false, true), "Pop/Album")));
    TBaseTag t = model.tagFromFileName("%1 - %2", NameSource::FileNameOnly);
    EXPECT_TRUE(t.Valid);
    EXPECT_EQ(t.Artist, "Singer");
    EXPECT_EQ(t.Title, "Song");
    // The full path: the expression meets the path's last two parts, with the extension added.
    for (const char* e : {"%4/%1 - %2", "%4/%1 - %2.mp3"}) {
        t = model.tagFromFileName(e, NameSource::FullPath);
        EXPECT_EQ(t.Album, "Album") << e;
        EXPECT_EQ(t.Artist, "Singer") << e;
        EXPECT_EQ(t.Title, "Song") << e;
    }
    EXPECT_FALSE(model.tagFromFileName("%1 _ %2", NameSource::FileNameOnly).Valid);

    // "确定" fills the checked pages (ID3v1 within its limits), never WMA or unchecked ones.
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Comment, "kept"));
    EXPECT_FALSE(model.applyFileName("*%1", NameSource::FileNameOnly));
    EXPECT_EQ(model.field(Page::ID3v2, Field::Comment), "kept");
    ASSERT_TRUE(model.applyFileName("%4/%1 - %2", NameSource::FullPath));
    EXPECT_EQ(model.field(Page::ID3v1, Field::Album), "Album");
    EXPECT_EQ(model.field(Page::ID3v2, Field::Artist), "Singer");
    EXPECT_EQ(model.field(Page::ID3v2, Field::Comment), "");
    EXPECT_EQ(model.field(Page::APE, Field::Title), "");                   // unchecked
    ASSERT_TRUE(model.applyFileName("%1 _ %2", NameSource::FileNameOnly)); // no match: empty
    EXPECT_EQ(model.field(Page::ID3v2, Field::Title), "");
}

TEST_F(TagEditorTest, RevertRestoresFieldsBoxesAndLyric) {
    TagEditorModel model(*db, 936);
    const auto id = add("a.mp3", test::mp3With(true, false, true));
    ASSERT_TRUE(model.load(id));
    model.setChecked(Page::ID3v1, false);
    model.setChecked(Page::APE, true);
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Title, "changed"));
    model.setLyricPath("/lyrics/a.lrc");
    ASSERT_TRUE(model.revert());
    EXPECT_TRUE(model.checked(Page::ID3v1));
    EXPECT_FALSE(model.checked(Page::APE));
    EXPECT_EQ(model.field(Page::ID3v2, Field::Title), "七里香");
    EXPECT_EQ(model.lyricPath(), "");
}

TEST_F(TagEditorTest, SaveWritesTheKindsAndRefreshesTheRow) {
    const auto id = add("a.mp3", test::mp3With(true, false, true));
    TagEditorModel model(*db, 936);
    ASSERT_TRUE(model.load(id));
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Title, "新的 😀"));
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::URL, "http://example.org/"));
    ASSERT_TRUE(model.setField(Page::ID3v1, Field::Track, "")); // keeps the file's 7
    model.setChecked(Page::APE, true);
    ASSERT_TRUE(model.setField(Page::APE, Field::Title, "APE 标题"));
    model.setId3v1GenrePosition(0); // the empty item: genre 255
    model.setLyricPath("/lyrics/a.lrc");
    ASSERT_TRUE(model.save());

    auto probed = getMediaInfo(pathOf("a.mp3"), 936);
    ASSERT_TRUE(probed);
    EXPECT_EQ(probed->ID3v2.Title, "新的 😀");
    EXPECT_EQ(probed->ID3v2.Link, "http://example.org/");
    EXPECT_EQ(probed->ID3v2.Language, "chi"); // kept without a control for it
    EXPECT_EQ(probed->ID3v1.Track, "7");
    EXPECT_EQ(probed->ID3v1.GenreID, 255);
    // The merged title comes from the first checked kind: APE before ID3v2.
    EXPECT_EQ(column(id, "SongName"), "APE 标题");
    EXPECT_EQ(column(id, "LyricFile"), "/lyrics/a.lrc");
    EXPECT_EQ(column(id, "FileSize"), std::to_string(std::filesystem::file_size(pathOf("a.mp3"))));

    // Reopened: the APE tag of the MP3 is not read back, but it is in the file.
    ASSERT_TRUE(model.load(id));
    EXPECT_NE(test::readFile(pathOf("a.mp3")).find("APETAGEX"), std::string::npos);

    // Only the custom tag checked: its title (an empty one as "-"); ID3v1 unchecked is removed.
    model.setChecked(Page::Custom, true);
    ASSERT_TRUE(model.setField(Page::Custom, Field::Title, ""));
    model.setChecked(Page::ID3v1, false);
    model.setChecked(Page::ID3v2, false);
    model.setLyricPath("");
    ASSERT_TRUE(model.save());
    EXPECT_EQ(column(id, "SongName"), "-");
    EXPECT_EQ(column(id, "LyricFile"), "");
    EXPECT_NE(column(id, "CustomTag").find("[TITLE]$$$"), std::string::npos);
    probed = getMediaInfo(pathOf("a.mp3"), 936);
    EXPECT_FALSE(probed->ID3v1.Valid);
    EXPECT_FALSE(probed->ID3v2.Valid);
    // The APE tag that the editor never showed is still there.
    EXPECT_NE(test::readFile(pathOf("a.mp3")).find("APE 标题"), std::string::npos);
}

TEST_F(TagEditorTest, ASaveIsRecordedAndUndoWritesTheOldFieldsBack) {
    const auto id = add("a.mp3", test::mp3With(true, false, true));
    const std::string path = pathOf("a.mp3");
    TagEditorModel model(*db, 936);
    ASSERT_TRUE(model.load(id));
    // A save that changes nothing is not an operation to undo.
    ASSERT_TRUE(model.save());
    EXPECT_FALSE(lastUndoableOperation(*db));

    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Title, "新标题"));
    model.setChecked(Page::ID3v1, false); // removed
    model.setChecked(Page::Custom, true);
    ASSERT_TRUE(model.setField(Page::Custom, Field::Title, "自定义"));
    ASSERT_TRUE(model.save());
    const auto op = lastUndoableOperation(*db);
    ASSERT_TRUE(op);
    EXPECT_EQ(journalOperation(*db, *op)->kind, JournalKind::Tags);
    EXPECT_EQ(column(id, "SongName"), "自定义");

    const UndoReport r = undoOperation(*db, *op, 936);
    EXPECT_EQ(r.undone, 1) << (r.songs.empty() ? r.error : r.songs[0].reason);
    const auto back = getMediaInfo(path, 936);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->ID3v2.Title, "七里香");
    EXPECT_TRUE(back->ID3v1.Valid);
    EXPECT_EQ(back->ID3v1.Title, "V1 title");
    EXPECT_EQ(column(id, "SongName"), "七里香");
    EXPECT_EQ(column(id, "CustomTag"), "");
    ASSERT_TRUE(model.load(id));
    EXPECT_FALSE(model.checked(Page::Custom));

    // Saved again, then the file changes: the undo is refused and the file keeps the save.
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Title, "再改"));
    ASSERT_TRUE(model.save());
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
    const UndoReport refused = undoOperation(*db, *lastUndoableOperation(*db), 936);
    EXPECT_EQ(refused.skipped, 1);
    EXPECT_EQ(getMediaInfo(path, 936)->ID3v2.Title, "再改");
}

TEST_F(TagEditorTest, AFailedSaveSaysWhyAndLeavesTheRow) {
    const auto id = add("a.mp3", test::mp3With(true, false, true));
    TagEditorModel model(*db, 936);
    ASSERT_TRUE(model.load(id));
    const std::string before = test::readFile(pathOf("a.mp3"));
    const std::string title = column(id, "SongName");
    ASSERT_TRUE(model.setField(Page::ID3v2, Field::Title, "changed"));
    model.setChecked(Page::Custom, true);
    ASSERT_TRUE(model.setField(Page::Custom, Field::Title, "custom"));

    ASSERT_EQ(::chmod(pathOf("a.mp3").c_str(), 0444), 0);
    Result r = model.save();
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error.rfind(kSaveFailed, 0), 0u) << r.error;
    EXPECT_NE(r.error.find("read-only"), std::string::npos) << r.error;
    EXPECT_EQ(column(id, "SongName"), title);
    EXPECT_EQ(column(id, "CustomTag"), "");
    EXPECT_TRUE(test::readFile(pathOf("a.mp3")) == before);
    EXPECT_TRUE(listJournal(*db)->empty()); // nothing done, nothing to undo or list

    // A file gone before the save: "文件不存在", nothing stored.
    ASSERT_EQ(::chmod(pathOf("a.mp3").c_str(), 0644), 0);
    std::filesystem::remove(pathOf("a.mp3"));
    r = model.save();
    EXPECT_EQ(r.error, kNoFile);
    EXPECT_EQ(column(id, "SongName"), title);
    EXPECT_EQ(column(id, "CustomTag"), "");
}

TEST_F(TagEditorTest, SaveTouchesOnlyTheKindsTheTypeCarries) {
    // Monkey's Audio: the APE tag is edited, its ID3v1 tag stays byte for byte.
    const std::string v1 = test::id3v1Tag({"Monkey v1", "", "", "", ""});
    const auto ape = add("m.ape", test::monkeyAudio() + test::apeTag({{"Title", "Old"}}) + v1);
    TagEditorModel model(*db, 936);
    ASSERT_TRUE(model.load(ape));
    ASSERT_TRUE(model.setField(Page::APE, Field::Title, "新"));
    ASSERT_TRUE(model.save());
    const std::string bytes = test::readFile(pathOf("m.ape"));
    EXPECT_EQ(bytes.substr(bytes.size() - 128), v1);
    EXPECT_EQ(getMediaInfo(pathOf("m.ape"), 936)->APETag.Title, "新");

    // Ogg: only the custom tag, the file is never written.
    const auto ogg = add("o.ogg", test::oggVorbisFile({}));
    const std::string oggBytes = test::readFile(pathOf("o.ogg"));
    ASSERT_TRUE(model.load(ogg));
    model.setChecked(Page::ID3v1, true); // disabled: nothing happens
    model.setChecked(Page::Custom, true);
    ASSERT_TRUE(model.setField(Page::Custom, Field::Artist, "Ogg artist"));
    ASSERT_TRUE(model.save());
    EXPECT_TRUE(test::readFile(pathOf("o.ogg")) == oggBytes);
    EXPECT_NE(column(ogg, "CustomTag").find("[ARTIST]Ogg artist"), std::string::npos);

    // WMA with its box unchecked: the file stays, the custom tag and row are saved.
    const auto wma = add("w.wma", test::buildWmaFile({}));
    const std::string wmaBytes = test::readFile(pathOf("w.wma"));
    ASSERT_TRUE(model.load(wma));
    model.setChecked(Page::WMA, false);
    model.setChecked(Page::Custom, true);
    ASSERT_TRUE(model.setField(Page::Custom, Field::Title, "WMA custom"));
    ASSERT_TRUE(model.save());
    EXPECT_TRUE(test::readFile(pathOf("w.wma")) == wmaBytes);
    EXPECT_EQ(column(wma, "SongName"), "WMA custom");
}

TEST_F(TagEditorTest, TagSetSaveEqualsTheWritersOneAfterAnotherInOneRewrite) {
    const std::string original = test::mp3With(true, true, true);
    const std::string a = dir.write("a.mp3", original);
    const std::string b = dir.write("b.mp3", original);
    TagSetChange change;
    change.id3v1 = TID3V1Taglib{};
    change.id3v1->Valid = true;
    change.id3v1->Title = "One";
    change.id3v1->Track = "9";
    change.id3v2 = TID3V2Taglib{};
    change.id3v2->Valid = true;
    change.id3v2->Title = repeat("长", 3000); // the tag grows past its padding
    change.ape = TAPETaglib{};
    change.ape->Valid = false;

    ASSERT_TRUE(saveID3V1ToFile(b, *change.id3v1, 936));
    ASSERT_TRUE(saveID3V2ToFile(b, *change.id3v2, 936));
    ASSERT_TRUE(saveAPETagToFile(b, *change.ape, 936));
    struct stat before {};
    ASSERT_EQ(::stat(a.c_str(), &before), 0);
    bool rewritten = false;
    ASSERT_TRUE(saveTagSet(a, change, 936, &rewritten));
    EXPECT_TRUE(rewritten);
    EXPECT_TRUE(test::readFile(a) == test::readFile(b));

    // The same again changes nothing, so the file is not rewritten at all.
    struct stat after {};
    ASSERT_EQ(::stat(a.c_str(), &after), 0);
    ASSERT_TRUE(saveTagSet(a, change, 936, &rewritten));
    EXPECT_FALSE(rewritten);
    struct stat again {};
    ASSERT_EQ(::stat(a.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, after.st_ino);

    // A writer's refusal leaves the file as it was and names the file, not a scratch copy.
    change.id3v1->Track = "256";
    const std::string kept = test::readFile(a);
    const Result r = saveTagSet(a, change, 936, &rewritten);
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find(a), std::string::npos) << r.error;
    EXPECT_FALSE(rewritten);
    EXPECT_TRUE(test::readFile(a) == kept);
}

} // namespace
} // namespace velmora::tageditor
