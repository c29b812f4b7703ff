// A fresh library in a temporary folder, song records built in the test, small MP3 files, and
// a check of the references between the tables.
#pragma once

#include "core/database.h"
#include "fixtures_library.h"
#include "shared/media_types.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A song record as the tag library would give it.
    static TMediaInfo song(const std::string& title, const std::string& artist = {},
                           const std::string& album = {}, const std::string& path = "/music",
                           const std::string& file = {});
    // Stores a song and returns its identifier (fails the test when it is not stored).
    std::string store(TMediaInfo m);
    // One value of a single-row, single-column query ("" for NULL or no row).
    std::string scalar(const std::string& sql);
    // The titles of songs, by identifier order, of a query's first column of identifiers.
    std::vector<std::string> column(const std::string& sql);
    // Every reference between the tables is valid and no artist or album row is unused.
    void expectConsistent();

    TempDir dir;
    std::unique_ptr<Database> db;
};

// An MP3 file: an ID3v2.3 tag with title, artist and album, then a few MPEG audio frames.
inline std::string makeMp3(const std::string& title, const std::string& artist,
                           const std::string& album) {
    return songFile(title, artist, album);
}

} // namespace velmora::test
