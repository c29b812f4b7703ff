// The desktop trash against a trash folder made by the test ($XDG_DATA_HOME): names that are not
// UTF-8, the .trashinfo the file managers read, a second file of the same name, and restoring
// without replacing anything.
#include "fileops/trash.h"

#include "fileops/safe_move.h"

#include "test_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace velmora::fileops;
using velmora::test::readFile;
using velmora::test::TempDir;

namespace {

class TrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old) saved_ = old;
        hadOld_ = old != nullptr;
        ::setenv("XDG_DATA_HOME", dir.file("xdg").c_str(), 1);
    }
    void TearDown() override {
        if (hadOld_)
            ::setenv("XDG_DATA_HOME", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    TempDir dir;

  private:
    std::string saved_;
    bool hadOld_ = false;
};

TEST_F(TrashTest, AFileGoesToTheHomeTrashWithItsInfoAndComesBack) {
    const std::string name = "\xC4\xE3\xBA\xC3 1.mp3"; // "你好 1.mp3" in GBK: not UTF-8
    const std::string path = dir.write("music/" + name, "one");
    const std::string real = std::filesystem::canonical(dir.path()).string() + "/music/" + name;

    ASSERT_TRUE(trashFor(path, false));
    const TrashOutcome first = moveToTrash(path);
    ASSERT_TRUE(first.ok) << first.message;
    EXPECT_EQ(first.trashedPath, dir.file("xdg") + "/Trash/files/" + name);
    EXPECT_FALSE(identityOf(path));
    EXPECT_EQ(readFile(first.trashedPath), "one");
    const std::string info = readFile(trashInfoPathFor(first.trashedPath));
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + trashInfoEscape(real) + "\nDeletionDate=", 0), 0u)
        << info;
    EXPECT_NE(info.find("%C4%E3%BA%C3%201.mp3"), std::string::npos) << info;
    struct stat st {};
    ASSERT_EQ(::stat((dir.file("xdg") + "/Trash").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A second file of that name: another name in the trash, the extension kept last.
    dir.write("music/" + name, "two");
    const TrashOutcome second = moveToTrash(path);
    ASSERT_TRUE(second.ok) << second.message;
    EXPECT_EQ(nameOf(second.trashedPath), "\xC4\xE3\xBA\xC3 1.2.mp3");
    EXPECT_EQ(readFile(second.trashedPath), "two");

    // Restoring never replaces the file now at the old place.
    dir.write("music/" + name, "three");
    EXPECT_FALSE(restoreFromTrash(first.trashedPath, path).empty());
    EXPECT_EQ(readFile(path), "three");
    EXPECT_EQ(readFile(first.trashedPath), "one");

    std::filesystem::remove(path);
    EXPECT_EQ(restoreFromTrash(first.trashedPath, path), "");
    EXPECT_EQ(readFile(path), "one");
    EXPECT_FALSE(identityOf(first.trashedPath));
    EXPECT_FALSE(identityOf(trashInfoPathFor(first.trashedPath)));
    EXPECT_TRUE(identityOf(trashInfoPathFor(second.trashedPath)));
}

TEST_F(TrashTest, AMissingFileIsNotTrashed) {
    const TrashOutcome out = moveToTrash(dir.file("music/none.mp3"));
    EXPECT_FALSE(out.ok);
    EXPECT_FALSE(out.noTrash);
}

TEST(TrashInfo, EscapesEveryByteOutsideTheUnreservedCharacters) {
    const struct {
        std::string path, escaped;
    } cases[] = {
        {"/music/a b.mp3", "/music/a%20b.mp3"},
        {"/m/%#?&=+.mp3", "/m/%25%23%3F%26%3D%2B.mp3"},
        {"/m/\xE4\xBD\xA0.mp3", "/m/%E4%BD%A0.mp3"}, // UTF-8 is bytes too
        {"/m/A-z_0~9.x", "/m/A-z_0~9.x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trashInfoEscape(c.path), c.escaped) << c.path;
}

} // namespace
