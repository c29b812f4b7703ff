// A main window over a fresh library in a temporary data folder, with helpers to store songs,
// select tree nodes and rows, and answer message boxes.
#pragma once

#include "app/main_window.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the window (after the options file or library were prepared, if a test wants).
    app::MainWindow& window();
    // A song record; stored directly in the library, returns its FileID.
    std::string store(const std::string& title, const std::string& artist = "A",
                      const std::string& album = "B", const std::string& folder = "/music",
                      const std::string& file = {});
    // Stores `count` songs named "Song <n>" by one artist.
    void storeMany(int count, const std::string& artist = "Many");
    // Selects the tree node of a position code and waits for the list.
    void selectNode(const QString& code);
    // Selects the rows of the list (by row number).
    void selectRows(const std::vector<int>& rows);
    int listedRows();
    std::vector<std::string> listedIds();

    TempDir dir;
    std::string dataDir;
    std::unique_ptr<app::MainWindow> win;
    std::unique_ptr<Database> setupDb; // for storing before the window exists
};

} // namespace velmora::test
