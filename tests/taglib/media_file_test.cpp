#include "taglib/ferrolux.h"
#include "test_files.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(MediaFile, MissingFileAndDirectoryGiveNothing) {
    test::TempDir dir;
    EXPECT_FALSE(getMediaInfo(dir.file("missing.mp3")).has_value());
    std::filesystem::create_directory(dir.path() / "folder.mp3");
    EXPECT_FALSE(getMediaInfo(dir.file("folder.mp3")).has_value());
}
