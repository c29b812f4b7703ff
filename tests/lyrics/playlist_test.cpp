/*
 * Runs writePlaylist and readPlaylist on real files in a temporary folder. Writing puts each path
 * on its own CRLF-ended line and refuses any path holding a line break, keeping the old file.
 * Reading skips comments, blank lines and entries that name no regular file. It resolves relative
 * entries against the playlist's folder, accepts backslashes and a given code page, and on any
 * failure returns an empty list.
 */
#include "playlist/playlist.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Writing keeps the given order and does not check that the files exist; only reading drops the
// missing entry, counting it in Skipped.
TEST(Playlist, RoundTripKeepsTheExistingFilesInOrder) {
    test::TempDir dir;
    const std::string a = dir.write("音乐/第一首.mp3", "x");
    const std::string b = dir.write("b with trailing space .mp3", "x");
    const std::string c = dir.write("c.wma", "x");
    const std::string gone = dir.file("deleted.mp3");
    const std::string list = dir.file("list.m3u");
    ASSERT_TRUE(writePlaylist(list, {c, a, gone, b}).ok);
    EXPECT_EQ(test::readFile(list), c + "\r\n" + a + "\r\n" + gone + "\r\n" + b + "\r\n");

    PlaylistEntries got;
    ASSERT_TRUE(readPlaylist(list, got).ok);
    EXPECT_EQ(got.Files, (std::vector<std::string>{c, a, b}));
    EXPECT_EQ(got.Skipped, 1u);
}

TEST(Playlist, EmptyListWritesAnEmptyFile) {
    test::TempDir dir;
    const std::string list = dir.write("list.m3u", "old contents");
    // An empty list leaves an empty file, not the old contents.
    ASSERT_TRUE(writePlaylist(list, {}).ok);
    EXPECT_EQ(test::readFile(list), "");
    PlaylistEntries got;
    ASSERT_TRUE(readPlaylist(list, got).ok);
    EXPECT_TRUE(got.Files.empty());
}

TEST(Playlist, PathWithALineBreakIsRefusedAndTheOldFileKept) {
    test::TempDir dir;
    const std::string list = dir.write("list.m3u", "/old/entry.mp3\r\n");
    const Result r = writePlaylist(list, {"/music/a.mp3", "/music/two\nlines.mp3"});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_EQ(test::readFile(list), "/old/entry.mp3\r\n");
    // Only list.m3u may remain in the folder; a second entry would be a temporary file left behind
    // by the refused write.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

TEST(Playlist, ReadingSkipsWhatNamesNoFileAndResolvesRelativePathsBesideThePlaylist) {
    test::TempDir dir;
    const std::string a = dir.write("lists/sub/a.mp3", "x");
    const std::string b = dir.write("b.mp3", "x");
    const std::string spaced = dir.write("lists/s.mp3 ", "x");
    dir.write("lists/notrail.mp3", "x");
    fs::create_directories(dir.path() / "lists" / "folder.mp3");
    const std::string list = dir.write("lists/list.m3u",
                                       "\xEF\xBB\xBF#EXTM3U\r\n"
                                       "#EXTINF:123,Artist - Title\r\n"
                                       "sub/a.mp3\r\n"
                                       "\r\n"
                                       "../b.mp3\n"       // LF alone ends a line too
                                       "s.mp3 \r\n"       // the trailing space is part of the name
                                       "notrail.mp3 \r\n" // ... so this names no file
                                       "folder.mp3\r\n"   // a folder is not a file
                                       "missing.mp3\r\n" +
                                           b); // last line without a line end
    // The current folder must not matter.
    const fs::path before = fs::current_path();
    // From lists/sub, resolving against the current folder would look for lists/sub/sub/a.mp3 and
    // lists/b.mp3, neither of which exists, so the expected list is met only when the playlist's
    // folder is used.
    fs::current_path(dir.path() / "lists" / "sub");
    PlaylistEntries got;
    const Result r = readPlaylist(list, got);
    // The folder is restored before any assertion, because a failed ASSERT returns at once and
    // would leave later tests running in lists/sub.
    fs::current_path(before);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(got.Files, (std::vector<std::string>{a, b, spaced, b}));
    // Six entries are skipped: the two comment lines, the blank line, notrail.mp3 with its
    // trailing space, the folder and missing.mp3. b is listed twice because duplicates are kept.
    EXPECT_EQ(got.Skipped, 6u);
}

TEST(Playlist, PlaylistsWrittenOnWindowsRead) {
    test::TempDir dir;
    // The files have UTF-8 names here; the playlists name them as Windows wrote them.
    const std::string song = dir.write("drive/音乐/歌曲.mp3", "x");
    const std::string plain = dir.write("drive/lists/sub/a.mp3", "x");
    const std::string gbkMusic = "\xD2\xF4\xC0\xD6", gbkSong = "\xB8\xE8\xC7\xFA";
    const struct {
        const char* what;
        std::string text;
        std::vector<std::string> files;
        size_t notFound;
    } cases[] = {
        {"UTF-8 with BOM, backslashes, relative",
         "\xEF\xBB\xBF..\\音乐\\歌曲.mp3\r\nsub\\a.mp3\r\n",
         {song, plain},
         0},
        {"UTF-8 without BOM, slashes", "../音乐/歌曲.mp3\n", {song}, 0},
        {"GBK, relative with backslashes",
         "#EXTM3U\r\n..\\" + gbkMusic + "\\" + gbkSong + ".mp3\r\n",
         {song},
         0},
        {"GBK, rooted without a drive letter",
         "\\" + gbkMusic + "\\" + gbkSong + ".mp3\r\n",
         {song},
         0},
        {"a drive-less root path in UTF-8", "\\lists\\sub\\a.mp3\r\n", {plain}, 0},
        {"missing entries are counted, comments are not",
         "#EXTM3U\r\n#EXTINF:1,x\r\nnope.mp3\r\n\\nope\\b.mp3\r\n\r\nsub/a.mp3\r\n",
         {plain},
         2},
    };
    for (const auto& c : cases) {
        const std::string list = dir.write("drive/lists/list.m3u", c.text);
        PlaylistEntries got;
        // 936 is the code page handed to the reader; the UTF-8 cases must still read correctly,
        // with or without a BOM.
        ASSERT_TRUE(readPlaylist(list, got, 936).ok) << c.what;
        EXPECT_EQ(got.Files, c.files) << c.what;
        EXPECT_EQ(got.NotFound, c.notFound) << c.what;
    }
}

TEST(Playlist, UnreadablePlaylistFails) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "folder.m3u");
    const std::string big = dir.write("big.m3u", "");
    // resize_file extends the file with zero bytes to one byte past kMaxPlaylistBytes, so the size
    // limit alone makes this read fail.
    fs::resize_file(big, kMaxPlaylistBytes + 1);
    for (const std::string& path : {dir.file("missing.m3u"), dir.file("folder.m3u"), big}) {
        PlaylistEntries got;
        // The stale entry shows that a failed read clears Files rather than leaving earlier
        // contents.
        got.Files = {"stale"};
        const Result r = readPlaylist(path, got);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_TRUE(got.Files.empty());
    }
    EXPECT_FALSE(writePlaylist(dir.file("no/such/folder/list.m3u"), {"/a.mp3"}).ok);
}

} // namespace
} // namespace velmora
