// The library under stress from outside: a killed add run, and other processes using the library
// while an add run works.
#include "cli_runner.h"
#include "fixtures_library.h"
#include "test_files.h"

#include "core/categories.h"
#include "core/database.h"
#include "core/media_query.h"
#include "core/schema.h"
#include "shared/data_dir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>

using namespace velmora;
using namespace velmora::test;

namespace {

class LibraryReliability : public ::testing::Test {
  protected:
    void SetUp() override { setDataDir(dir.path().string()); }

    void makeSongs(int count) const {
        for (int i = 0; i < count; ++i)
            dir.write("m/" + std::to_string(i / 500) + "/" + std::to_string(i) + ".mp3",
                      songFile("Song " + std::to_string(i), "Artist " + std::to_string(i % 97),
                               "Album " + std::to_string(i % 31), 3));
    }

    QStringList args(const QStringList& rest) const {
        return QStringList{"--data-dir", QString::fromStdString(dir.file("data"))} + rest;
    }

    void startAdd(QProcess& p) const {
        p.start(cliPath(), args({"add", QString::fromStdString(dir.file("m"))}));
        ASSERT_TRUE(p.waitForStarted());
    }

    // Songs stored so far, read through a connection of this process (-1 before the file exists).
    std::int64_t storedSongs() const {
        const std::string path = databasePath(dir.file("data"));
        if (!std::filesystem::exists(path)) return -1;
        auto db = Database::open(path);
        if (!db) return -1;
        try {
            Query q = db->prepare("SELECT COUNT(*) FROM SongList");
            return q.next() ? q.integer(0) : -1;
        } catch (const DbError&) {
            return -1; // the tables are not there yet
        }
    }

    std::string scalar(Database& db, const std::string& sql) const {
        Query q = db.prepare(sql);
        return q.next() ? q.text(0) : std::string();
    }

    // Opens, passes the integrity check, and every reference between the tables is valid.
    void expectSoundLibrary() const {
        std::string error;
        auto db = openMediaLibrary(dir.file("data"), &error);
        ASSERT_TRUE(db) << error;
        EXPECT_EQ(scalar(*db, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(scalar(*db,
                         "SELECT COUNT(*) FROM SongList WHERE (ArtistID <> 0 AND ArtistID NOT IN "
                         "(SELECT ID FROM Artist)) OR (AlbumID <> 0 AND AlbumID NOT IN "
                         "(SELECT ID FROM Album))"),
                  "0");
        EXPECT_EQ(
            scalar(*db,
                   "SELECT COUNT(*) FROM Artist WHERE ID NOT IN (SELECT ArtistID FROM SongList)"),
            "0");
        EXPECT_EQ(
            scalar(*db,
                   "SELECT COUNT(*) FROM Album WHERE ID NOT IN (SELECT AlbumID FROM SongList)"),
            "0");
        // Every stored song is whole: it has its title, artist and album.
        EXPECT_EQ(scalar(*db,
                         "SELECT COUNT(*) FROM SongList WHERE SongName = '' OR ArtistID = 0 OR "
                         "AlbumID = 0"),
                  "0");
    }

    TempDir dir;
};

// QProcess learns of its child's end only while it waits for it.
bool running(QProcess& p) {
    return !p.waitForFinished(1) && p.state() == QProcess::Running;
}

} // namespace

TEST_F(LibraryReliability, KilledAddRunLeavesASoundLibraryThatTheNextRunCompletes) {
    const int kSongs = 12000; // enough that the run is still going when it is killed
    makeSongs(kSongs);
    QProcess add;
    startAdd(add);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::int64_t before = -1;
    while ((before = storedSongs()) < 300 && std::chrono::steady_clock::now() < deadline &&
           running(add)) {
    }
    ASSERT_TRUE(running(add)) << "the run ended before it could be killed";
    ::kill(static_cast<pid_t>(add.processId()), SIGKILL);
    add.waitForFinished();
    EXPECT_EQ(add.exitStatus(), QProcess::CrashExit);

    const std::int64_t after = storedSongs();
    EXPECT_GE(after, before);
    EXPECT_LT(after, kSongs);
    expectSoundLibrary();

    // The next run adds exactly what is missing.
    QProcess again;
    startAdd(again);
    ASSERT_TRUE(again.waitForFinished(120000));
    const QJsonObject counts = QJsonDocument::fromJson(again.readAllStandardOutput()).object();
    EXPECT_EQ(counts["alreadyStored"].toInt(), after);
    EXPECT_EQ(counts["added"].toInt(), kSongs - after);
    EXPECT_EQ(storedSongs(), kSongs);
    expectSoundLibrary();
}

TEST_F(LibraryReliability, AnotherProcessReadsAndWritesDuringAnAddRun) {
    const int kSongs = 15000;
    makeSongs(kSongs);
    QProcess add;
    startAdd(add);
    // This test's process is the other one: it opens the same library (perhaps while the run
    // is creating it) and reads and writes between the run's batches.
    std::string error;
    auto db = openMediaLibrary(dir.file("data"), &error);
    ASSERT_TRUE(db) << error;
    int rounds = 0, categories = 0;
    std::int32_t lastCount = 0;
    while (running(add)) {
        const std::int32_t n = getMediaNumFromDBByConditon(*db, createCondition());
        ASSERT_GE(n, lastCount); // never fails, and only grows
        lastCount = n;
        std::string id;
        EXPECT_TRUE(AddCategory(*db, "C" + std::to_string(rounds), id));
        if (!id.empty()) ++categories;
        if (n > 0) {
            EXPECT_TRUE(AddMediaToCategory(*db, id, std::to_string(n)));
            AddMediaToFavor(*db, std::to_string(n));
        }
        ++rounds;
    }
    add.waitForFinished(); // (false when it had already finished)
    ASSERT_EQ(add.state(), QProcess::NotRunning);
    EXPECT_EQ(add.exitCode(), 0) << add.readAllStandardError().toStdString();
    const QJsonObject counts = QJsonDocument::fromJson(add.readAllStandardOutput()).object();
    EXPECT_EQ(counts["added"].toInt(), kSongs);
    EXPECT_GE(rounds, 3) << "the add run ended before much ran beside it";
    // And a third process, the command line, sees all of it.
    EXPECT_EQ(runCli(args({"browse", "categories"})).lines().size(), categories);
    EXPECT_EQ(runCli(args({"list", "--count"})).out.trimmed().toInt(), kSongs);
    db.reset();
    expectSoundLibrary();
}
