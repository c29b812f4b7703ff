/*
 * Runs the larvessa-cli program against a fresh library in a temporary folder and checks its JSON
 * output and exit codes for add, list, browse, category, favor, delete, tags, update and types.
 * Each test writes tagged song files into its own TempDir and adds them with "add". It then reads
 * the library only through further program runs, so every check also covers what a separate
 * process gets back from the stored data. The fixture's cli() points each run at the test's data
 * folder. titles() turns list output, one JSON record per line, into titles in the order printed.
 */
#include "cli_runner.h"
#include "fixtures_library.h"
#include "test_files.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora::test;

namespace {

// A line that is not a JSON object gives an empty object, so a comparison against it fails instead
// of crashing.
QJsonObject json(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

class LibraryCli : public ::testing::Test {
  protected:
    // larvessa-cli on the test's own library.
    CliRun cli(QStringList args) {
        // The path is prepended first and then the flag, which leaves "--data-dir <path>" in that
        // order in front of the command.
        args.prepend(QString::fromStdString(dir.file("data")));
        args.prepend("--data-dir");
        return runCli(args);
    }
    // Compares use the exact order the program prints, so the tests below also pin the list order.
    QStringList titles(const QStringList& listArgs) {
        QStringList out;
        for (const QByteArray& line : cli(QStringList{"list"} + listArgs).lines())
            out << json(line)["Title"].toString();
        return out;
    }
    TempDir dir;
};

} // namespace

TEST_F(LibraryCli, AddCountsEveryFileAndListFindsThem) {
    dir.write("m/one.mp3", songFile("One", "Beatles", "Help!"));
    dir.write("m/two.mp3", songFile("Two", "beatles", "Help!"));
    dir.write("m/sub/three.mp3", songFile("Three", "Abba", "Arrival"));
    dir.write("m/notes.txt", "text");
    dir.write("m/list.m3u", "one.mp3\n");
    const QString music = QString::fromStdString(dir.file("m"));

    // Without recursion only the top folder counts. one.mp3 and two.mp3 are added, notes.txt and
    // list.m3u count as unsupported, and sub/three.mp3 is never reached.
    CliRun r = cli({"add", "--no-recurse", music});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(json(r.lines().value(0)),
              json(R"({"added":2,"alreadyStored":0,"unsupported":2,"failed":0})"));
    // The recursive run sees the same four top-level files plus three.mp3: 1 added, the 2 already
    // stored, and the same 2 unsupported.
    r = cli({"add", music});
    EXPECT_EQ(json(r.lines().value(0)),
              json(R"({"added":1,"alreadyStored":2,"unsupported":2,"failed":0})"));

    EXPECT_EQ(titles({}), (QStringList{"One", "Two", "Three"}));
    // --exact matches the whole artist name but ignores case, so "BEATLES" finds both "Beatles"
    // and "beatles".
    EXPECT_EQ(titles({"--artist", "BEATLES", "--exact"}), (QStringList{"One", "Two"}));
    // Without --exact a filter is a case-insensitive substring: "o" is in "One" and "Two" but not
    // in "Three".
    EXPECT_EQ(titles({"--title", "o"}), (QStringList{"One", "Two"}));
    EXPECT_EQ(titles({"--path", music + "/sub", "--exact"}), (QStringList{"Three"}));
    // "MP3" matches the type regardless of case and "arr" is part of "Arrival"; both filters must
    // hold at once.
    EXPECT_EQ(titles({"--type", "MP3", "--album", "arr"}), (QStringList{"Three"}));
    // "%" is matched as a literal character, not as a wildcard, so no title matches.
    EXPECT_EQ(titles({"--title", "%"}), QStringList{});
    EXPECT_EQ(cli({"list", "--count", "--album", "Help!"}).out, "2\n");
    const QJsonObject first = json(cli({"list", "--id", "1"}).lines().value(0));
    EXPECT_EQ(first["FileName"].toString(), "one.mp3");
    // FilePath holds the folder of the file, not its full path; the name itself is in FileName.
    EXPECT_EQ(first["FilePath"].toString(), music);
    // IsFavor comes back as the string "0", not as a number.
    EXPECT_EQ(first["IsFavor"].toString(), "0");

    // A path that does not exist is reported; the others are still added.
    r = cli({"add", music + "/missing", music + "/sub/three.mp3"});
    // The run still exits with 1 although the other path was handled; three.mp3 counts as already
    // stored, not as added again.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("missing"));
    EXPECT_EQ(json(r.lines().value(0))["alreadyStored"].toInt(), 1);
}

TEST_F(LibraryCli, BrowseCategoriesFavouritesAndDelete) {
    const std::string a = dir.write("m/a.mp3", songFile("A", "Zhou", "Ye"));
    dir.write("m/b.mp3", songFile("B", "Adele", "25"));
    ASSERT_EQ(cli({"add", QString::fromStdString(dir.file("m"))}).exitCode, 0);

    // Initial letters come as one JSON string per line, sorted.
    EXPECT_EQ(cli({"browse", "artist-letters"}).out, "\"A\"\n\"Z\"\n");
    // An album name that starts with a digit, here "25", is filed under "#".
    EXPECT_EQ(cli({"browse", "album-letters"}).out, "\"#\"\n\"Y\"\n");
    // Zhou has ID 1 because a.mp3 was stored first.
    EXPECT_EQ(json(cli({"browse", "artists", "Z"}).lines().value(0)),
              json(R"({"ArtistName":"Zhou","ID":"1"})"));
    EXPECT_EQ(cli({"browse", "paths"}).lines().size(), 1);

    // The name is trimmed before it is stored.
    EXPECT_EQ(json(cli({"category", "add", " Mix "}).out),
              json(R"({"CategoryName":"Mix","ID":"1"})"));
    // A second category whose name differs only in case is refused with exit 1.
    EXPECT_EQ(cli({"category", "add", "mix"}).exitCode, 1);
    EXPECT_EQ(cli({"category", "rename", "1", "Best"}).exitCode, 0);
    EXPECT_EQ(cli({"category", "add-song", "1", "2"}).exitCode, 0);
    // Putting the same song into a category twice fails the second time.
    EXPECT_EQ(cli({"category", "add-song", "1", "2"}).exitCode, 1);
    // Song 2 is b.mp3, titled "B", the second file added.
    EXPECT_EQ(titles({"--category", "1"}), QStringList{"B"});
    EXPECT_EQ(json(cli({"browse", "categories"}).out), json(R"({"CategoryName":"Best","ID":"1"})"));
    EXPECT_EQ(cli({"category", "remove-song", "1", "2"}).exitCode, 0);
    EXPECT_EQ(cli({"category", "delete", "1"}).exitCode, 0);
    // Once the category is deleted, browse prints nothing at all.
    EXPECT_EQ(cli({"browse", "categories"}).out, "");

    EXPECT_EQ(cli({"favor", "add", "1"}).exitCode, 0);
    // Marking a song that is already a favourite fails.
    EXPECT_EQ(cli({"favor", "add", "1"}).exitCode, 1);
    EXPECT_EQ(titles({"--favor"}), QStringList{"A"});
    EXPECT_EQ(cli({"favor", "remove", "1"}).exitCode, 0);
    EXPECT_EQ(titles({"--favor"}), QStringList{});

    EXPECT_EQ(cli({"delete", "2"}).exitCode, 0);
    // --from-disk removes the file as well as its row.
    EXPECT_EQ(cli({"delete", "1", "--from-disk"}).exitCode, 0);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(cli({"list", "--count"}).out, "0\n");
    // With no songs left their artists are gone too, so there are no letters.
    EXPECT_EQ(cli({"browse", "artist-letters"}).out, "");
}

TEST_F(LibraryCli, TagsGetAndSetKeepTheRowInStepWithTheFile) {
    dir.write("m/a.mp3", songFile("Old", "Artist", "Album"));
    ASSERT_EQ(cli({"add", QString::fromStdString(dir.file("m"))}).exitCode, 0);
    // The tag blocks come back as nested objects; the custom block reports Valid false before
    // anything has set it.
    QJsonObject got = json(cli({"tags", "get", "1"}).out);
    EXPECT_EQ(got["ID3v2"].toObject()["Title"].toString(), "Old");
    EXPECT_FALSE(got["CustomTag"].toObject()["Valid"].toBool());

    // The input also carries FilePath and FileName. The checks below show these are not applied,
    // because the row still names the song's own folder.
    const CliRun set =
        cli({"tags", "set", "1",
             R"({"ID3v2":{"Title":"新的","Artist":"Artist","Album":"Album","Valid":true},)"
             R"("CustomTag":{"Valid":true,"Genre":"Pop"},"FilePath":"/etc","FileName":"passwd"})"});
    ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
    // The list reads the stored row, so the new title there means the row was rewritten along with
    // the file.
    EXPECT_EQ(titles({}), QStringList{"新的"});
    got = json(cli({"tags", "get", "1"}).out);
    // The top-level Title follows the ID3v2 title that was set.
    EXPECT_EQ(got["Title"].toString(), "新的");
    EXPECT_EQ(got["CustomTag"].toObject()["Genre"].toString(), "Pop");
    EXPECT_EQ(got["FilePath"].toString().toStdString(), dir.file("m"));
}

TEST_F(LibraryCli, UpdateForgetsSongsWhoseFileIsGone) {
    const std::string a = dir.write("m/a.mp3", songFile("A", "X", "Y"));
    dir.write("m/b.mp3", songFile("B", "X", "Y"));
    ASSERT_EQ(cli({"add", QString::fromStdString(dir.file("m"))}).exitCode, 0);
    std::filesystem::remove(a);
    // a.mp3 was removed outside the program. update rechecks each stored song, counting b as
    // updated and a as deleted.
    const CliRun r = cli({"update"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(json(r.out),
              json(R"({"updated":1,"deleted":1,"failed":0,"unreachable":0,"skipped":0})"));
    EXPECT_EQ(titles({}), QStringList{"B"});
}

TEST_F(LibraryCli, BadInputIsOneClearLineAndAFailingExit) {
    dir.write("m/a.mp3", songFile("A", "X", "Y"));
    ASSERT_EQ(cli({"add", QString::fromStdString(dir.file("m"))}).exitCode, 0);
    // Each case pairs arguments with the expected exit code. 2 is for input refused before acting,
    // such as a non-numeric id, an unknown option or subcommand, a missing argument or bad JSON. 1
    // is for a well-formed request that fails, such as an id with no song or a category that does
    // not exist.
    const struct {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{"list", "--id", "1 OR 1=1"}, 2},
        {{"list", "--category", "x"}, 2},
        {{"list", "--bogus"}, 2},
        {{"browse"}, 2},
        {{"browse", "artists"}, 2},
        {{"browse", "everything"}, 2},
        {{"category", "rename", "x", "y"}, 2},
        {{"category", "frobnicate", "1"}, 2},
        {{"category", "add-song", "1", "1"}, 1},
        {{"favor", "add", "99"}, 1},
        {{"favor", "toggle", "1"}, 2},
        {{"tags", "get", "99"}, 1},
        {{"tags", "set", "1", "{not json"}, 2},
        {{"tags", "set", "1", R"({"ID3v2": 3})"}, 2},
        {{"delete", "99"}, 1},
        {{"delete", "abc"}, 2},
        {{"add"}, 2},
        {{"update", "extra"}, 2},
    };
    for (const auto& c : cases) {
        const CliRun r = cli(c.args);
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        // Every error is a single stderr line that starts with the program name.
        EXPECT_TRUE(r.err.startsWith("larvessa-cli: ")) << what << ": " << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << what << ": " << r.err.toStdString();
    }
    // Nothing was changed by any of them.
    EXPECT_EQ(cli({"list", "--count"}).out, "1\n");
    // Each command's --help exits with 0.
    for (const char* cmd :
         {"add", "update", "list", "browse", "category", "favor", "tags", "delete", "types"})
        EXPECT_EQ(cli({cmd, "--help"}).exitCode, 0) << cmd;
    EXPECT_TRUE(cli({"types"}).out.contains("*.mp3"));
}
