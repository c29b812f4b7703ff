// convert: JSON lines per song, exit codes, --where, --detect.
#include "cli_runner.h"
#include "fixtures_id3.h"
#include "fixtures_mpeg.h"
#include "shared/codepage.h"
#include "test_files.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::test;

namespace {

QJsonObject json(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

class ConvertCli : public ::testing::Test {
  protected:
    CliRun cli(QStringList args) {
        args.prepend(QString::fromStdString(dir.file("data")));
        args.prepend("--data-dir");
        return runCli(args);
    }
    // A song whose ID3v2 title is Big5 bytes in a legacy text frame.
    void addBig5Song(const std::string& name, const std::string& title, const std::string& artist) {
        // An ID3v2.3 tag whose TIT2 holds the title encoded in code page 950 as legacy text and
        // whose TPE1 holds the artist as UTF-16, followed by four MPEG frames; adding it must
        // succeed.
        const std::string bytes =
            id3v2Tag(3, id3v2Frame(3, "TIT2", legacyText(*encodeLegacy(title, 950))) +
                            id3v2Frame(3, "TPE1", utf16Text(artist))) +
            mpegFrames(MpegFrameSpec{}, 4);
        ASSERT_EQ(cli({"add", QString::fromStdString(dir.write("m/" + name, bytes))}).exitCode, 0);
    }
    TempDir dir;
};

TEST_F(ConvertCli, DetectsThenRepairsAndReportsLeftFields) {
    addBig5Song("a.mp3", "張學友", "Jacky");
    addBig5Song("b.mp3", "吻別", "丂"); // the artist cannot be read as Big5

    // --detect with --where and no songs checks the whole library and prints one line per field it
    // can repair.
    CliRun r = cli({"convert", "--detect", "--where"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    ASSERT_EQ(r.lines().size(), 2);
    const QJsonObject d = json(r.lines()[0]);
    EXPECT_EQ(d["id"].toString(), "1");
    EXPECT_EQ(d["kind"].toString(), "id3v2");
    EXPECT_EQ(d["field"].toString(), "title");
    EXPECT_EQ(d["repaired"].toString(), QString("張學友"));
    EXPECT_EQ(d["from"].toString(), "big5");

    // Converting from big5 to big5 as a dry run reports done, yet the library title stays the Big5
    // bytes as read in code page 936.
    r = cli({"convert", "--from", "big5", "--to", "big5", "--kinds", "id3v2", "--dry-run", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(json(r.lines()[0])["result"].toString(), "done");
    EXPECT_EQ(json(cli({"list", "--id", "1"}).out)["Title"].toString(),
              QString::fromStdString(decodeLegacy(*encodeLegacy("張學友", 950), 936)));

    // The second song's artist cannot be read as Big5, so it is left as it was and listed under
    // "left"; the run still reports both songs done but exits 1.
    r = cli({"convert", "--from", "big5", "--to", "gb", "--kinds", "id3v2,custom", "1", "2"});
    EXPECT_EQ(r.exitCode, 1); // the second song's artist was left
    ASSERT_EQ(r.lines().size(), 2);
    const QJsonObject first = json(r.lines()[0]);
    EXPECT_EQ(first["id"].toString(), "1");
    EXPECT_EQ(first["from"].toString(), "big5");
    EXPECT_EQ(first["to"].toString(), "gb");
    EXPECT_EQ(first["result"].toString(), "done");
    const QJsonObject second = json(r.lines()[1]);
    EXPECT_EQ(second["result"].toString(), "done");
    EXPECT_EQ(second["left"].toArray()[0].toObject()["field"].toString(), "artist");
    // After conversion to gb the stored title is "张学友".
    EXPECT_EQ(json(cli({"list", "--id", "1"}).out)["Title"].toString(), QString("张学友"));
    EXPECT_EQ(json(cli({"list", "--id", "2"}).out)["Artist"].toString(), QString("丂"));
    EXPECT_EQ(json(cli({"list", "--id", "2"}).out)["Title"].toString(), QString("吻别"));

    // The run is one "convert" operation; undo puts the texts read before back.
    r = cli({"history"});
    // One convert operation covering two songs; the dry run added none.
    ASSERT_EQ(r.lines().size(), 1);
    EXPECT_EQ(json(r.lines()[0])["kind"].toString(), "convert");
    EXPECT_EQ(json(r.lines()[0])["songs"].toInt(), 2);
    r = cli({"undo"});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(json(cli({"list", "--id", "1"}).out)["Title"].toString(),
              QString::fromStdString(decodeLegacy(*encodeLegacy("張學友", 950), 936)));
    EXPECT_EQ(json(cli({"list", "--id", "2"}).out)["Artist"].toString(), QString("丂"));
}

TEST_F(ConvertCli, UsageErrorsAndMissingSongs) {
    addBig5Song("a.mp3", "張學友", "Jacky");
    // Each of these is a usage error with exit code 2: no --kinds, utf8 as a source, an unknown
    // kind, no songs at all, and --where given together with an identifier.
    EXPECT_EQ(cli({"convert", "--from", "big5", "--to", "gb", "1"}).exitCode, 2);
    EXPECT_EQ(cli({"convert", "--from", "utf8", "--to", "gb", "--kinds", "id3v2", "1"}).exitCode,
              2);
    EXPECT_EQ(cli({"convert", "--from", "big5", "--to", "gb", "--kinds", "id3v3", "1"}).exitCode,
              2);
    EXPECT_EQ(cli({"convert", "--from", "big5", "--to", "gb", "--kinds", "id3v2"}).exitCode, 2);
    EXPECT_EQ(cli({"convert", "--from", "big5", "--to", "gb", "--kinds", "id3v2", "--where", "1"})
                  .exitCode,
              2);
    std::filesystem::remove(dir.file("m/a.mp3"));
    // Song 1's file is gone and song 9 does not exist; each gets its own line with a reason and
    // the run exits 1.
    const CliRun r = cli({"convert", "--from", "big5", "--to", "gb", "--kinds", "id3v2", "1", "9"});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(r.lines().size(), 2);
    EXPECT_EQ(json(r.lines()[0])["reason"].toString(), "file missing");
    EXPECT_EQ(json(r.lines()[1])["reason"].toString(), "no such song");
}

} // namespace
