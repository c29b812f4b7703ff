// Fixtures for the play tests: the widget application, a song list over plain rows, a player
// whose audio goes to a fake sink in real time, and tone files.
#pragma once

#include "audio_fixtures.h"

#include "app/play/lyric_lookups.h"
#include "app/play/play_control.h"
#include "app/play/play_queue.h"

#include "shared/utils.h"

#include <QApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// Real-time output that makes no sound.
inline const QString kFakeSink = QStringLiteral("fakesink sync=true");

inline void ensureWidgetApp() {
    static TempDir dataDir;
    setDataDir(dataDir.path().string());
    static int argc = 1;
    static char name[] = "app_play_tests";
    static char* argv[] = {name, nullptr};
    // The desktop's own session bus stays out of the tests (the media interface registers there).
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

class ListQueue : public play::TPlayQueue {
  public:
    std::vector<play::PlayEntry> rows;
    int selected = -1;
    int rowCount() const override { return static_cast<int>(rows.size()); }
    int selectedRow() const override { return selected; }
    void selectOnly(int row) override { selected = row; }
    play::PlayEntry entry(int row) const override { return rows.at(static_cast<std::size_t>(row)); }

    void add(const std::string& path, const QString& title = {}, const QString& artist = {}) {
        play::PlayEntry e;
        e.FullName = QByteArray::fromStdString(path);
        e.Title = title.isEmpty() ? QFile::decodeName(e.FullName).section('/', -1) : title;
        e.Artist = artist;
        rows.push_back(e);
    }
};

// A player, lyric lookups and the play control over a ListQueue.
class PlayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ensureWidgetApp();
        logStart = newLogCount();
        player = std::make_unique<player::TAudioObject>(QStringList{});
        player->SetOutputSink(kFakeSink);
        lyrics = std::make_unique<play::TLyricLookups>();
        LyricLookupOptions options;
        options.Source = 0;
        lyrics->setOptions(options);
        control = std::make_unique<play::TPlayControl>(*player, *lyrics);
        control->setQueue(&queue);
    }
    void TearDown() override {
        control.reset();
        lyrics.reset();
        player.reset();
    }

    std::string tone(const std::string& name, double seconds, double freq = 440) {
        const std::string path = dir.file(name);
        writeToneWav(path, {freq}, seconds);
        return path;
    }
    bool waitState(int state, int timeoutMs = 10000) {
        return waitFor([&] { return player->GetState() == state; }, timeoutMs);
    }
    // Lines the error log gained since the test began.
    std::vector<std::string> newLogLines() const {
        std::ifstream in(logFilePath());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return {lines.begin() + std::min(logStart, lines.size()), lines.end()};
    }
    std::size_t logStart = 0;
    static std::size_t newLogCount() {
        std::ifstream in(logFilePath());
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    }

    TempDir dir;
    ListQueue queue;
    std::unique_ptr<player::TAudioObject> player;
    std::unique_ptr<play::TLyricLookups> lyrics;
    std::unique_ptr<play::TPlayControl> control;
};

} // namespace velmora::test
