// rename, tags-from-name, history and undo on a real library and real files.
#include "cli_runner.h"
#include "fixtures_library.h"
#include "test_files.h"

#include "shared/codepage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
using namespace velmora::test;

namespace {

QJsonObject json(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

bool exists(const std::string& p) {
    return std::filesystem::exists(p);
}

class BatchCli : public ::testing::Test {
  protected:
    // Parses one output line as a JSON object; a line that is not valid JSON gives an empty
    // object, so a later field check fails as an ordinary mismatch instead of crashing.
    CliRun cli(QStringList args) {
        // The two prepends put "--data-dir <temp>/data" in front of the caller's arguments, so
        // {"list"} becomes {"--data-dir", ".../data", "list"} and every call in one test works on
        // the same library.
        args.prepend(QString::fromStdString(dir.file("data")));
        args.prepend("--data-dir");
        return runCli(args);
    }
    // Adds the files of folder m and returns the identifier of each title.
    std::map<QString, QString> add() {
        EXPECT_EQ(cli({"add", QString::fromStdString(dir.file("m"))}).exitCode, 0);
        // Keyed by title, so two songs with the same title keep only the identifier listed last.
        std::map<QString, QString> ids;
        for (const QByteArray& line : cli({"list"}).lines())
            ids[json(line)["Title"].toString()] = json(line)["FileID"].toString();
        return ids;
    }
    QString m(const std::string& name) { return QString::fromStdString(dir.file("m/" + name)); }
    // value(0) gives an empty line when nothing is printed, which json turns into an empty object.
    QJsonObject song(const QString& id) { return json(cli({"list", "--id", id}).lines().value(0)); }
    TempDir dir;
};

} // namespace

TEST_F(BatchCli, RenameFromTagsKeepsTheRowsAndIsUndone) {
    dir.write("m/a.mp3", songFile("One", "AC/DC", "Live"));
    dir.write("m/b.mp3", songFile("Two", "AC/DC", "Live"));
    auto ids = add();
    ASSERT_EQ(cli({"favor", "add", ids["One"]}).exitCode, 0) << "favour mark";

    // A dry run prints one line per song and then a counts line (three in all) and moves no file.
    CliRun r = cli({"rename", "--pattern", "%1 - %2", "--dry-run", ids["One"], ids["Two"]});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(r.lines().size(), 3);
    EXPECT_EQ(json(r.lines()[0])["result"], "planned");
    EXPECT_EQ(json(r.lines()[0])["to"], m("AC_DC - One.mp3"));
    EXPECT_TRUE(exists(dir.file("m/a.mp3")));

    r = cli({"rename", "--pattern", "%1 - %2", ids["One"], ids["Two"]});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The third line is the counts object; the slash in "AC/DC" became an underscore in the new
    // name.
    EXPECT_EQ(json(r.lines()[2])["done"], 2);
    EXPECT_TRUE(exists(dir.file("m/AC_DC - One.mp3")));
    EXPECT_FALSE(exists(dir.file("m/a.mp3")));
    EXPECT_EQ(song(ids["One"])["FileName"], "AC_DC - One.mp3");
    // The favour mark is still on the row after the rename, so the row is kept rather than
    // replaced.
    EXPECT_EQ(song(ids["One"])["IsFavor"], "1");

    // A second run has nothing to do.
    r = cli({"rename", "--pattern", "%1 - %2", ids["One"], ids["Two"]});
    EXPECT_EQ(r.exitCode, 0);
    // Both files already carry their planned names, so this run counts them as unchanged and still
    // exits 0.
    EXPECT_EQ(json(r.lines()[2])["unchanged"], 2);

    r = cli({"history"});
    // Only one operation is listed: neither the dry run nor the run with nothing to do adds one.
    ASSERT_EQ(r.lines().size(), 1);
    const QJsonObject op = json(r.lines()[0]);
    EXPECT_EQ(op["kind"], "rename");
    EXPECT_EQ(op["songs"], 2);
    EXPECT_EQ(op["undone"], false);
    EXPECT_FALSE(op["time"].toString().isEmpty());

    r = cli({"undo"});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(exists(dir.file("m/a.mp3")));
    EXPECT_TRUE(exists(dir.file("m/b.mp3")));
    EXPECT_EQ(song(ids["One"])["FileName"], "a.mp3");
    EXPECT_EQ(song(ids["One"])["IsFavor"], "1");
    EXPECT_EQ(json(cli({"history"}).lines().value(0))["undone"], true);
    // With the only operation already undone, undo exits 1.
    EXPECT_EQ(cli({"undo"}).exitCode, 1); // nothing left
}

// a and b would both become "Band - Same.mp3", c's target is written after adding and d is deleted
// after adding, so every selected song has a reason to be skipped.
TEST_F(BatchCli, CollisionsMissingFilesAndSwapsAreReportedNotOverwritten) {
    dir.write("m/a.mp3", songFile("Same", "Band", ""));
    dir.write("m/b.mp3", songFile("Same", "Band", ""));
    dir.write("m/c.mp3", songFile("Taken", "Band", ""));
    dir.write("m/d.mp3", songFile("Gone", "Band", ""));
    dir.write("m/x.mp3", songFile("x", "", ""));
    dir.write("m/y.mp3", songFile("y", "", ""));
    auto ids = add();
    dir.write("m/Band - Taken.mp3", "not a song, but a file");
    std::filesystem::remove(dir.file("m/d.mp3"));

    // Only the four songs whose artist is exactly "Band" are in the run; x and y have no artist
    // and are left out.
    CliRun r = cli({"rename", "--pattern", "%1 - %2", "--where", "--artist", "Band", "--exact"});
    EXPECT_EQ(r.exitCode, 1);
    const QJsonObject counts = json(r.lines().last());
    // Four skipped and none done makes the exit code 1.
    EXPECT_EQ(counts["skipped"], 4) << r.out.toStdString();
    EXPECT_EQ(counts["done"], 0);
    EXPECT_EQ(counts["reasons"].toObject()["another song gets the same name"], 2);
    EXPECT_EQ(counts["reasons"].toObject()["the target exists"], 1);
    EXPECT_EQ(counts["reasons"].toObject()["the file is missing"], 1);
    // The file standing in the way keeps its bytes, and the missing song's row keeps its old name.
    EXPECT_EQ(readFile(dir.file("m/Band - Taken.mp3")), "not a song, but a file");
    EXPECT_EQ(song(ids["Gone"])["FileName"], "d.mp3");

    // A swap by names file (UTF-16 with its mark), x and y trading names.
    writeFile(dir.file("names.txt"), "\xFF\xFE" + utf8ToUtf16("y.mp3\r\nx.mp3\r\n", false));
    // Each line of the names file names the song at the same position; the FF FE mark comes before
    // the UTF-16 text, and x and y trade names in one run.
    r = cli({"rename", "--names-file", QString::fromStdString(dir.file("names.txt")), ids["x"],
             ids["y"]});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(song(ids["x"])["FileName"], "y.mp3");
    EXPECT_EQ(song(ids["y"])["FileName"], "x.mp3");
    // The probe of y.mp3 shows title x, so the file itself moved while its tags stayed with it.
    EXPECT_EQ(cli({"probe", m("y.mp3")}).out.contains("\"Title\":\"x\""), true);
    ASSERT_EQ(cli({"undo"}).exitCode, 0);
    EXPECT_EQ(song(ids["x"])["FileName"], "x.mp3");
    EXPECT_EQ(cli({"probe", m("x.mp3")}).out.contains("\"Title\":\"x\""), true);
}

TEST_F(BatchCli, NamesFilesInTheLegacyCodePageWithFewerLines) {
    dir.write("m/1.mp3", songFile("a", "", ""));
    dir.write("m/2.mp3", songFile("b", "", ""));
    dir.write("m/3.mp3", songFile("c", "", ""));
    auto ids = add();
    // GBK without a mark, CR LF lines, a folder part that is dropped, and only two lines.
    writeFile(dir.file("names.txt"), *encodeLegacy("歌曲一\r\nsome/folder/歌曲二.MP3\r\n", 936));
    // Song a takes the first line, b the second, c has no line and 999 is no song; a and b get
    // .mp3 both when the line has no extension and when it ends in .MP3, and the folder part is
    // dropped so the files stay in m.
    CliRun r = cli({"rename", "--names-file", QString::fromStdString(dir.file("names.txt")),
                    ids["a"], ids["b"], ids["c"], "999"});
    EXPECT_EQ(r.exitCode, 1); // the unknown song
    EXPECT_TRUE(exists(dir.file("m/歌曲一.mp3")));
    EXPECT_TRUE(exists(dir.file("m/歌曲二.mp3")));
    EXPECT_TRUE(exists(dir.file("m/3.mp3")));
    const QJsonObject counts = json(r.lines().last());
    // Two renamed, c unchanged for lack of a line, and the unknown song skipped, which makes the
    // exit code 1.
    EXPECT_EQ(counts["done"], 2);
    EXPECT_EQ(counts["unchanged"], 1);
    EXPECT_EQ(counts["skipped"], 1);
}

TEST_F(BatchCli, TagsFromTheFullPathMatchItsLastPartsAsTheTagEditorDoes) {
    dir.write("m/Pop/Album/Singer - Song.mp3", songFile("old", "old", "old"));
    const QString id = add()["old"];
    struct Case {
        const char* pattern;
        std::map<QString, QString> fields;
    };
    // For m/Pop/Album/Singer - Song.mp3 the pattern is matched against the path's last parts:
    // "%4/%1 - %2" takes Album, Singer and Song; "%6/%4/%1 - %2.mp3" reaches one folder higher and
    // puts Pop in the comment; "%1 - %2" uses the file name alone.
    const Case cases[] = {
        {"%4/%1 - %2", {{"Album", "Album"}, {"Artist", "Singer"}, {"Title", "Song"}}},
        {"%6/%4/%1 - %2.mp3",
         {{"Comment", "Pop"}, {"Album", "Album"}, {"Artist", "Singer"}, {"Title", "Song"}}},
        {"%1 - %2", {{"Artist", "Singer"}, {"Title", "Song"}}},
    };
    for (const Case& c : cases) {
        CliRun r = cli({"tags-from-name", "--pattern", c.pattern, "--full-path", "--kinds", "id3v2",
                        "--dry-run", id});
        ASSERT_EQ(r.exitCode, 0) << c.pattern << r.out.toStdString() << r.err.toStdString();
        const QJsonObject fields = json(r.lines()[0])["fields"].toObject();
        // Comparing the counts as well makes an extra field reported by the run fail the case.
        EXPECT_EQ(fields.size(), static_cast<qsizetype>(c.fields.size())) << c.pattern;
        for (const auto& [key, value] : c.fields)
            EXPECT_EQ(fields[key].toString(), value) << c.pattern << " " << key.toStdString();
    }
}

TEST_F(BatchCli, TagsFromNamesWriteOnlyTheChosenKindsAndAreUndone) {
    dir.write("m/Band - Song.mp3", songFile("old", "old", "Album"));
    dir.write("m/nomatch.mp3", songFile("keep", "", ""));
    auto ids = add();
    CliRun r = cli({"tags-from-name", "--pattern", "%1 - %2", "--kinds", "id3v2,custom,wma",
                    ids["old"], ids["keep"]});
    // nomatch.mp3 does not fit "%1 - %2" and is skipped, so the run exits 1 even though the first
    // song is written.
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(json(r.lines()[0])["result"], "done");
    EXPECT_EQ(json(r.lines()[0])["fields"].toObject()["Artist"], "Band");
    EXPECT_EQ(json(r.lines()[1])["result"], "skipped");
    const QJsonObject probed = json(cli({"probe", m("Band - Song.mp3")}).out);
    EXPECT_EQ(probed["ID3v2"].toObject()["Title"], "Song");
    EXPECT_EQ(probed["ID3v2"].toObject()["Album"], "Album"); // not in the pattern: kept
    // ID3v1 and APE were not among the kinds asked for, so neither tag is added.
    EXPECT_EQ(probed["ID3v1"].toObject()["Valid"], false);   // not chosen: not written
    EXPECT_EQ(probed["APETag"].toObject()["Valid"], false);
    EXPECT_EQ(song(ids["old"])["Title"], "Song");

    // Undo puts back the ID3v2 title read before the run.
    ASSERT_EQ(cli({"undo"}).exitCode, 0);
    EXPECT_EQ(json(cli({"probe", m("Band - Song.mp3")}).out)["ID3v2"].toObject()["Title"], "old");
    // A placeholder used twice and an unknown tag kind are both usage errors with exit code 2.
    EXPECT_EQ(
        cli({"tags-from-name", "--pattern", "%1 %1", "--kinds", "id3v2", ids["old"]}).exitCode, 2);
    EXPECT_EQ(cli({"tags-from-name", "--pattern", "%1", "--kinds", "id3v9", ids["old"]}).exitCode,
              2);
}
