// organize: dry run, a run, collisions and exit codes; the run in the journal and its undo.
#include "cli_runner.h"
#include "fixtures_library.h"
#include "test_files.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora::test;

namespace {

QJsonObject json(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

// Uses the same --data-dir helper as the library tests; path() gives the full path of a file or
// folder under the test's temp folder.
class OrganizeCli : public ::testing::Test {
  protected:
    CliRun cli(QStringList args) {
        args.prepend(QString::fromStdString(dir.file("data")));
        args.prepend("--data-dir");
        return runCli(args);
    }
    QString path(const std::string& rel) { return QString::fromStdString(dir.file(rel)); }
    TempDir dir;
};

TEST_F(OrganizeCli, PlansMovesAndReportsCollisions) {
    // The three songs share artist and album, so all target the same folder; c's target name is
    // already taken by an unrelated file.
    dir.write("in/a.mp3", songFile("Intro", "AC/DC", "Live"));
    dir.write("in/b.mp3", songFile("Outro", "AC/DC", "Live"));
    dir.write("in/c.mp3", songFile("Taken", "AC/DC", "Live"));
    dir.write("root/AC_DC/Live/Taken.mp3", "someone else's");
    ASSERT_EQ(cli({"add", path("in")}).exitCode, 0);
    // Each song goes to root/<%1>/<%4>/<%2>.mp3, which with this data is artist, album and title.
    // The "/" in "AC/DC" becomes "_" so the artist stays one folder level.
    const QStringList organize{"organize", "--root", path("root"), "--level", "%1",
                               "--level",  "%4",     "--name",     "%2",      "--where"};

    // A dry run prints one JSON line per song and exits 1 because one song is skipped; no file
    // moves.
    CliRun r = cli(organize + QStringList{"--dry-run"});
    EXPECT_EQ(r.exitCode, 1) << r.err.constData(); // the collision is skipped
    ASSERT_EQ(r.lines().size(), 3);
    QMap<QString, QJsonObject> byTitle;
    // Results are keyed by the source file's stem (a, b, c), not by the title.
    for (const QByteArray& line : r.lines()) {
        const QJsonObject o = json(line);
        byTitle[QString::fromStdString(
            std::filesystem::path(o["from"].toString().toStdString()).stem())] = o;
    }
    EXPECT_EQ(byTitle["a"]["result"].toString(), "planned");
    EXPECT_EQ(byTitle["a"]["to"].toString(), path("root/AC_DC/Live/Intro.mp3"));
    // c is skipped because its target path already exists.
    EXPECT_EQ(byTitle["c"]["result"].toString(), "skipped");
    EXPECT_TRUE(std::filesystem::exists(dir.file("in/a.mp3")));

    // The real run moves a and b, leaves c and the existing file alone, and prints its totals on
    // stderr.
    r = cli(organize);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("done 2, unchanged 0, skipped 1, failed 0")) << r.err.constData();
    EXPECT_TRUE(std::filesystem::exists(dir.file("root/AC_DC/Live/Intro.mp3")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("root/AC_DC/Live/Outro.mp3")));
    EXPECT_EQ(readFile(dir.file("root/AC_DC/Live/Taken.mp3")), "someone else's");
    EXPECT_TRUE(std::filesystem::exists(dir.file("in/c.mp3")));
    const QJsonObject row = json(cli({"list", "--title", "Intro"}).out);
    // The row now points at the new folder.
    EXPECT_EQ(row["FilePath"].toString(), path("root/AC_DC/Live"));

    // Everything already in place: nothing to do, exit 0 for those songs.
    r = cli({"organize", "--root", path("root"), "--level", "%1", "--level", "%4", "--name", "%2",
             "--title", "tro", "--where"});
    // Only Intro and Outro contain "tro". Both already sit where the template puts them, so they
    // count as unchanged and the exit is 0.
    EXPECT_EQ(r.exitCode, 0) << r.out.constData();
    EXPECT_TRUE(r.err.contains("done 0, unchanged 2")) << r.err.constData();
}

TEST_F(OrganizeCli, ARunIsOneOperationThatUndoPutsBack) {
    dir.write("in/a.mp3", songFile("Intro", "Band", "Live"));
    dir.write("in/b.mp3", songFile("Outro", "Band", "Live"));
    ASSERT_EQ(cli({"add", path("in")}).exitCode, 0);
    // The FileID and favourite mark are set before the run so the undo below can be checked to
    // keep them.
    const QString intro = json(cli({"list", "--title", "Intro"}).out)["FileID"].toString();
    ASSERT_EQ(cli({"favor", "add", intro}).exitCode, 0);
    std::filesystem::create_directories(dir.file("root"));
    ASSERT_EQ(cli({"organize", "--root", path("root"), "--level", "%1", "--name", "%2", "--where"})
                  .exitCode,
              0);
    ASSERT_TRUE(std::filesystem::exists(dir.file("root/Band/Intro.mp3")));

    CliRun r = cli({"history"});
    // The whole run is a single history entry covering both songs.
    ASSERT_EQ(r.lines().size(), 1);
    const QJsonObject op = json(r.lines().value(0));
    EXPECT_EQ(op["kind"].toString(), "organize");
    EXPECT_EQ(op["songs"].toInt(), 2);
    EXPECT_EQ(op["undone"].toBool(), false);

    // A file changed since the run is refused; the other goes back with its row.
    writeFile(dir.file("root/Band/Outro.mp3"), "changed by someone");
    // Undo checks each moved file against the run. Outro was rewritten, so it stays put and the
    // reason appears on stdout with exit 1, while Intro is moved back.
    r = cli({"undo"});
    EXPECT_EQ(r.exitCode, 1) << r.out.constData();
    EXPECT_TRUE(r.out.contains("the file changed since")) << r.out.constData();
    EXPECT_TRUE(std::filesystem::exists(dir.file("in/a.mp3")));
    EXPECT_EQ(readFile(dir.file("root/Band/Outro.mp3")), "changed by someone");
    EXPECT_FALSE(std::filesystem::exists(dir.file("in/b.mp3")));
    const QJsonObject row = json(cli({"list", "--title", "Intro"}).out);
    // The restored row keeps its ID, its old folder and its favourite mark.
    EXPECT_EQ(row["FileID"].toString(), intro);
    EXPECT_EQ(row["FilePath"].toString(), path("in"));
    EXPECT_EQ(row["IsFavor"].toString(), "1");
    // With one song refused, the entry stays not undone.
    EXPECT_EQ(json(cli({"history"}).lines().value(0))["undone"], false);
}

TEST_F(OrganizeCli, UsageErrors) {
    // A root folder that does not exist is a usage error.
    EXPECT_EQ(cli({"organize", "--root", path("none"), "1"}).exitCode, 2);
    std::filesystem::create_directories(dir.file("root"));
    // The name template "%1%1" is refused as a usage error.
    EXPECT_EQ(cli({"organize", "--root", path("root"), "--name", "%1%1", "1"}).exitCode, 2);
    // Selecting no song at all is a usage error too.
    EXPECT_EQ(cli({"organize", "--root", path("root")}).exitCode, 2);
    // An unknown song id is a run-time failure, reported in that song's result line.
    const CliRun r = cli({"organize", "--root", path("root"), "7"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(json(r.lines().value(0))["reason"].toString(), "no such song");
}

} // namespace
