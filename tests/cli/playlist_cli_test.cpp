/*
 * Drives the command-line tool end to end through runCli. An add run fills a first library, then
 * playlist export writes an M3U of the songs matching an artist filter. Playlist import then fills
 * a second, separate data folder. The first output line of the import is a JSON object whose added
 * and notFound counts are checked. Later steps reuse that second library, so the final list
 * --count sees only what the successful import added.
 */
#include "cli_runner.h"
#include "fixtures_library.h"
#include "test_files.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora::test;

namespace {
// A line that is not valid JSON gives an empty object, so a field read from it then converts to 0.
QJsonObject json(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}
} // namespace

TEST(PlaylistCli, ExportPicksByFiltersAndImportAddsThroughTheAddRun) {
    TempDir dir;
    const QString data = QString::fromStdString(dir.file("data"));
    dir.write("m/one.mp3", songFile("One", "Beatles", "Help!"));
    dir.write("m/two.mp3", songFile("Two", "Abba", "Arrival"));
    ASSERT_EQ(runCli({"--data-dir", data, "add", QString::fromStdString(dir.file("m"))}).exitCode,
              0);

    const QString list = QString::fromStdString(dir.file("out/beatles.m3u"));
    std::filesystem::create_directories(dir.path() / "out");
    const CliRun exported =
        runCli({"--data-dir", data, "playlist", "export", "--artist", "beatles", list});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.constData();
    const std::string m3u = readFile(list.toStdString());
    // The exported entry is the absolute path as given to add, ended by CR LF. The lowercase
    // filter beatles still matches the Beatles song, and the Abba song is left out.
    EXPECT_NE(m3u.find(dir.file("m/one.mp3") + "\r\n"), std::string::npos);
    EXPECT_EQ(m3u.find("two.mp3"), std::string::npos);

    // A fresh library takes the playlist's songs; relative entries count from the playlist's
    // folder.
    const QString other = QString::fromStdString(dir.file("data2"));
    // one.mp3 and ../m/two.mp3 both resolve to files in m, giving added 2, while missing.mp3 gives
    // notFound 1.
    dir.write("m/list.m3u", "#EXTM3U\r\none.mp3\r\n../m/two.mp3\r\nmissing.mp3\r\n");
    const CliRun imported = runCli({"--data-dir", other, "playlist", "import",
                                    QString::fromStdString(dir.file("m/list.m3u"))});
    ASSERT_EQ(imported.exitCode, 0) << imported.err.constData();
    EXPECT_EQ(json(imported.lines().value(0))["added"].toInt(), 2);
    EXPECT_EQ(json(imported.lines().value(0))["notFound"].toInt(), 1);
    // A playlist none of whose entries exists says so and fails.
    dir.write("m/gone.m3u", "#EXTM3U\r\nmissing.mp3\r\n\\m\\also-missing.mp3\r\n");
    const CliRun none = runCli({"--data-dir", other, "playlist", "import",
                                QString::fromStdString(dir.file("m/gone.m3u"))});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.indexOf("2 entries not found"), -1) << none.err.constData();
    EXPECT_EQ(runCli({"--data-dir", other, "list", "--count"}).lines().value(0), "2");

    // Errors: a missing playlist, an unknown action, a bad filter.
    EXPECT_EQ(runCli({"--data-dir", other, "playlist", "import",
                      QString::fromStdString(dir.file("none.m3u"))})
                  .exitCode,
              1);
    // An unknown action and a bad --id value are usage errors with exit 2, unlike the missing
    // playlist above, which exits 1.
    EXPECT_EQ(runCli({"--data-dir", other, "playlist", "shuffle"}).exitCode, 2);
    EXPECT_EQ(runCli({"--data-dir", other, "playlist", "export", "--id", "x", list}).exitCode, 2);
}
