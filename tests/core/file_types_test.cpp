/*
 * Tests how a filter list is built from type, description and extension entries. Entries are
 * grouped by description, a repeated extension is dropped, playlists are left out, and groups are
 * sorted. The tests then check how checkFileSupported and getFileType match file names against a
 * list, and what the list built from the shared MIME database holds.
 */
#include "core/file_types.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora;

TEST(FileTypes, ListGroupsByDescriptionOnceEachAndSorted) {
    // Each entry is a type number, a description and an extension with its leading dot.
    const TFilterList list = buildFilterList({
        {0, "MP3 audio", ".mp3"},
        {0, "MP3 audio", ".mp2"},
        {0, "mp3 again", ".mp3"}, // the same extension under another type: listed once
        {1, "video clip", ".mp4"},
        {0, "Playlist", ".m3u"}, // playlists are never media
        {0, "Playlist", ".PLS"},
        {0, "another sound", ".snd.x"},
    });
    // The seven entries become three groups. "mp3 again" is dropped because ".mp3" is already
    // listed, and both playlist entries are dropped, ".PLS" in capitals too. The rest sort without
    // regard to case: "another" before "MP3" before "video".
    ASSERT_EQ(list.size(), 3u);
    // Each dot in the extension gets a star before it, so ".snd.x" becomes the pattern "*.snd*.x".
    EXPECT_EQ(list[0], (TSupportTypeInfo{0, "another sound(*.snd*.x)", "*.snd*.x"}));
    EXPECT_EQ(list[1], (TSupportTypeInfo{0, "MP3 audio(*.mp3;*.mp2)", "*.mp3;*.mp2"}));
    EXPECT_EQ(list[2], (TSupportTypeInfo{1, "video clip(*.mp4)", "*.mp4"}));
}

TEST(FileTypes, SupportedAndTypeOfNames) {
    const TFilterList list =
        buildFilterList({{0, "MP3", ".mp3"}, {1, "Video", ".mp4"}, {0, "M3U", ".m3u"}});
    const struct {
        const char* name;
        bool supported;
    } cases[] = {{"SONG.MP3", true},  {"/a/b.c/song.mp3", true}, {"/a/b.mp3/song", false},
                 {"song", false},     {"song.", false},          {"list.m3u", false},
                 {"video.mp4", true}, {"song.mp3x", false},      {"song.wav", false}};
    for (const auto& c : cases)
        EXPECT_EQ(checkFileSupported(c.name, list), c.supported) << c.name;
    // getFileType returns the type number of the matching entry, and 0 when no entry matches.
    EXPECT_EQ(getFileType("clip.mp4", list), 1);
    EXPECT_EQ(getFileType("clip.MP4", list), 0); // as written, no case change
    EXPECT_EQ(getFileType("song.mp3", list), 0);
    // A dot inside a folder name gives no extension.
    EXPECT_EQ(fileExtension("/x.y/z"), "");
}

TEST(FileTypes, SharedMimeDatabase) {
    // The list comes from the shared MIME database of the machine running the test, so only common
    // types are checked.
    const TFilterList list = getFilterList();
    ASSERT_FALSE(list.empty());
    for (const char* name :
         {"a.mp3", "a.ogg", "a.flac", "a.wav", "a.wma", "a.ape", "a.vqf", "a.mp4"})
        EXPECT_TRUE(checkFileSupported(name, list)) << name;
    EXPECT_EQ(getFileType("a.mp4", list), 1);
    for (const char* name :
         {"a.m3u", "a.m3u8", "a.pls", "a.xspf", "a.asx", "a.wpl", "a.txt", "a.jpg"})
        EXPECT_FALSE(checkFileSupported(name, list)) << name;
    // Each description ends in "(patterns)". The part before the last "(" is lowercased and
    // compared, so the check follows the sort on descriptions alone.
    for (size_t i = 1; i < list.size(); ++i) {
        // Sorted by the type's description, before the patterns were appended.
        std::string a = list[i - 1].Description, b = list[i].Description;
        a.resize(a.rfind('('));
        b.resize(b.rfind('('));
        for (auto* s : {&a, &b})
            std::transform(s->begin(), s->end(), s->begin(), ::tolower);
        EXPECT_LE(a, b);
    }
}

TEST(FileTypes, PatternsMatchWholeExtensionsOnly) {
    // "*.mo" next to longer and shorter extensions that begin alike.
    const TFilterList list = buildFilterList(
        {{0, "Tracker", ".xm"}, {0, "Tracker", ".mod"}, {0, "Tracker", ".mo"}, {0, "MP3", ".mp3"}});
    const TFilterList onlyMo = buildFilterList({{0, "Tracker", ".xm"}, {0, "Other", ".mo"}});
    const struct {
        const char* name;
        bool inList, inOnlyMo;
    } cases[] = {{"a.mo", true, true},   {"a.MO", true, true},   {"a.mod", true, false},
                 {"a.m", false, false},  {"a.mp", false, false}, {"a.mp3", true, false},
                 {"a.x", false, false},  {"a.xm", true, true},   {"a.o", false, false},
                 {"a.mo3", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(checkFileSupported(c.name, list), c.inList) << c.name;
        EXPECT_EQ(checkFileSupported(c.name, onlyMo), c.inOnlyMo) << c.name;
    }
    // A lone type-1 ".mo" entry does not match "a.mod", so the result is the default 0.
    EXPECT_EQ(getFileType("a.mod", buildFilterList({{1, "Video", ".mo"}})), 0);
}
