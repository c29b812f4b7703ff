/*
 * Runs the command-line tool on MP3 files built in memory. It checks usage errors, probe's JSON
 * record, how a code page changes the reading of legacy tag bytes, save-tag for each tag kind, and
 * tag-from-name. As the cases here assert, exit 0 is success, 1 is a failed operation, and 2 is a
 * usage or argument error. Files come from smallMp3 into a TempDir, are changed through save-tag
 * and are read back through probe, so each save check relies on probe reading the same fields.
 */
#include "cli_runner.h"
#include "fixtures_id3.h"
#include "fixtures_mpeg.h"
#include "test_files.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace velmora::test;

TEST(CliUsage, HelpUnknownOptionsAndCommands) {
    EXPECT_EQ(runCli({"--help"}).exitCode, 0);
    for (const char* cmd : {"probe", "tag-from-name", "save-tag"}) {
        const CliRun help = runCli({cmd, "--help"});
        EXPECT_EQ(help.exitCode, 0) << cmd;
        EXPECT_TRUE(help.out.contains("Usage")) << cmd;
        const CliRun bad = runCli({cmd, "--no-such-option"});
        EXPECT_EQ(bad.exitCode, 2) << cmd;
        EXPECT_FALSE(bad.err.isEmpty()) << cmd;
    }
    EXPECT_EQ(runCli({"no-such-command"}).exitCode, 2);
    EXPECT_EQ(runCli({"--bogus"}).exitCode, 2);
    // An unusable code page number is refused as a usage error, even though the file x does not
    // exist.
    EXPECT_EQ(runCli({"--code-page", "77777", "probe", "x"}).exitCode, 2);
}

namespace {

// A line that is not a JSON object records a failure but still returns an empty object, so the
// test carries on.
QJsonObject parseLine(const QByteArray& line) {
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    EXPECT_TRUE(doc.isObject()) << line.constData();
    return doc.object();
}

std::string smallMp3() {
    MpegFileSpec spec;
    spec.frames = 40;
    // This builds 40 MPEG frames followed by an ID3v1 tag with title Title, artist Artist and
    // track 2, the values the probe test reads back.
    spec.trailing = id3v1Tag(Id3v1Fields{"Title", "Artist", "", "", "", 2, 255});
    return buildMpegFile(spec);
}

} // namespace

TEST(CliProbe, OneLinePerFileInOrderWithRecordFieldNames) {
    TempDir dir;
    const std::string a = dir.write("a.mp3", smallMp3());
    const CliRun r =
        runCli({QString::fromStdString(a), QString::fromStdString(dir.file("missing.mp3")),
                QString::fromStdString(dir.path().string())},
               {});
    // (no subcommand given: usage error)
    EXPECT_EQ(r.exitCode, 2);

    const CliRun p =
        runCli({"probe", QString::fromStdString(a), QString::fromStdString(dir.file("missing.mp3")),
                QString::fromStdString(dir.path().string())});
    ASSERT_EQ(p.exitCode, 0) << p.err.constData();
    const auto lines = p.lines();
    // Probe prints one line per argument in argument order, and the missing file and the directory
    // each print the literal null.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], "null");
    EXPECT_EQ(lines[2], "null");
    const QJsonObject m = parseLine(lines[0]);
    EXPECT_EQ(m["Title"].toString(), "Title");
    EXPECT_EQ(m["FileName"].toString(), "a.mp3");
    EXPECT_TRUE(m["BitRate"].isDouble());
    // BitRate is a JSON number rather than a string, and it reads 128 for the built frames.
    EXPECT_EQ(m["BitRate"].toDouble(), 128.0);
    EXPECT_EQ(m["Valid"].toBool(), true);
    // TagType is 1 while only an ID3v1 tag is present; after an id3v2 save the later test reads 2.
    EXPECT_EQ(m["TagType"].toInt(), 1);
    EXPECT_TRUE(m["ID3v1"].toObject()["Valid"].toBool());
    EXPECT_EQ(m["ID3v1"].toObject()["Track"].toString(), "2");
    EXPECT_FALSE(m["WMATag"].toObject()["Valid"].toBool());
    // Each listed key must be present in the record whether or not the file has a value for it.
    for (const char* k :
         {"APETag",     "Album",      "Artist", "Category", "ChannelMode", "Comment",
          "CustomTag",  "IsFavor",    "FileID", "FilePath", "FileSize",    "FileType",
          "FrameCount", "Genre",      "ID3v2",  "Layer",    "TimeLength",  "LyricFile",
          "MusicType",  "SampleRate", "Track",  "Version",  "Year"})
        EXPECT_TRUE(m.contains(k)) << k;
}

TEST(CliProbe, CodePageDecidesHowLegacyTagBytesRead) {
    TempDir dir;
    MpegFileSpec spec;
    spec.frames = 40;
    spec.trailing =
        id3v1Tag(Id3v1Fields{"\xC6\xDF\xC0\xEF\xCF\xE3", "", "", "", "", -1, 255}); // GBK
    const QString path = QString::fromStdString(dir.write("gbk.mp3", buildMpegFile(spec)));
    // Without --code-page the legacy bytes read as the Chinese title, while naming another code
    // page must give a different string.
    EXPECT_EQ(parseLine(runCli({"probe", path}).lines().value(0))["Title"].toString(), "七里香");
    EXPECT_NE(parseLine(runCli({"probe", "--code-page", "1252", path}).lines().value(0))["Title"]
                  .toString(),
              "七里香");
    // A non-numeric code page is a usage error, exit 2.
    EXPECT_EQ(runCli({"probe", "--code-page", "abc", path}).exitCode, 2);
}

TEST(CliSaveTag, WritesEachKindAndReportsFailures) {
    TempDir dir;
    const QString path = QString::fromStdString(dir.write("a.mp3", smallMp3()));
    const CliRun ok = runCli({"save-tag", path, "id3v2",
                              R"({"Valid":true,"Title":"七里香","Artist":"周杰伦","Track":"5"})"});
    ASSERT_EQ(ok.exitCode, 0) << ok.err.constData();
    const QJsonObject m = parseLine(runCli({"probe", path}).lines().value(0));
    EXPECT_EQ(m["Title"].toString(), "七里香");
    EXPECT_EQ(m["Track"].toString(), "5");
    EXPECT_EQ(m["TagType"].toInt(), 2);

    // Every failing case below must leave the file byte for byte as it was.
    const std::string before = readFile(path.toStdString());
    struct Case {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{"save-tag", path, "id3v2", R"({"Valid":true,"Track":"five"})"}, 1},
        {{"save-tag", path, "id3v2", "{not json"}, 2},
        {{"save-tag", path, "id3v2", R"({"Valid":"yes"})"}, 2},
        {{"save-tag", path, "vorbis", R"({"Valid":true})"}, 1}, // an MP3 has no Vorbis comment
        {{"save-tag", path, "lyrics3", R"({"Valid":true})"}, 2},
        {{"save-tag", path, "id3v1"}, 2},
        {{"save-tag", QString::fromStdString(dir.file("missing.mp3")), "ape",
          R"({"Valid":true,"Title":"x"})"},
         1},
    };
    // Each failure prints exactly one line on standard error. A non-numeric track, a kind the
    // container lacks and a missing file exit 1. Malformed JSON, a non-boolean Valid, an
    // unsupported kind name and a missing JSON argument exit 2.
    for (const Case& c : cases) {
        const CliRun r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    }
    EXPECT_EQ(readFile(path.toStdString()), before);

    // Valid false removes the tag.
    ASSERT_EQ(runCli({"save-tag", path, "id3v1", R"({"Valid":false})"}).exitCode, 0);
    EXPECT_FALSE(
        parseLine(runCli({"probe", path}).lines().value(0))["ID3v1"].toObject()["Valid"].toBool());
}

TEST(CliSaveTag, ID3v2TextsFollowTheOptionsFile) {
    TempDir dir;
    const std::string gbkTitle("\0\xC6\xDF\xC0\xEF\xCF\xE3", 7); // encoding 0, GBK 七里香
    const std::string utf16Title = std::string("\x01\xFF\xFE\x03\x4E\xCC\x91\x99\x99", 9);
    const struct {
        const char* options; // the data folder's Larvessa.ini, none when null
        std::string title;   // TIT2's content
    } cases[] = {
        {nullptr, utf16Title},
        {"[Option]\nID3v2TextEncoding=UTF-16\n", utf16Title},
        {"[Option]\nID3v2TextEncoding=Legacy\n", gbkTitle},
    };
    // Each case writes the same title into a fresh copy of the MP3. Its own data folder is passed
    // as runCli's second argument, so that folder's Larvessa.ini decides the text encoding.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options ? c.options : "no options file");
        const TempDir data;
        if (c.options) data.write("Larvessa.ini", c.options);
        const QString path = QString::fromStdString(dir.write("a.mp3", smallMp3()));
        const CliRun r =
            runCli({"save-tag", path, "id3v2", R"({"Valid":true,"Title":"七里香","Track":"5/12"})"},
                   QString::fromStdString(data.path().string()));
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const std::string bytes = readFile(path.toStdString());
        // The search expects the TIT2 frame header: the ID, a four-byte size whose first three
        // bytes are zero and whose last is the content length, and two zero flag bytes, followed
        // by the expected content.
        EXPECT_NE(bytes.find("TIT2" + std::string("\0\0\0", 3) + static_cast<char>(c.title.size()) +
                             std::string(2, '\0') + c.title),
                  std::string::npos);
        const QJsonObject v2 =
            parseLine(runCli({"probe", path}).lines().value(0))["ID3v2"].toObject();
        // Whichever encoding was written, probe decodes the same title and keeps the track string
        // 5/12 whole.
        EXPECT_EQ(v2["Title"].toString(), "七里香");
        EXPECT_EQ(v2["Track"].toString(), "5/12");
    }
}

TEST(CliTagFromName, RecordOrNull) {
    // %1 and %2 take the artist and title from the file name. Title is only checked as a prefix,
    // so whether the extension stays in it is left open.
    const CliRun r = runCli({"tag-from-name", "周杰伦 - 七里香.mp3", "%1 - %2"});
    ASSERT_EQ(r.exitCode, 0);
    const QJsonObject t = parseLine(r.lines().value(0));
    EXPECT_EQ(t["Artist"].toString(), "周杰伦");
    EXPECT_TRUE(t["Title"].toString().startsWith("七里香"));
    // A name that does not fit the pattern prints the literal null instead of a record.
    EXPECT_EQ(runCli({"tag-from-name", "nothing here", "%1 - %2"}).lines().value(0), "null");
}
