// The Vorbis comment and MP4 tag kinds through the command line: probe, save-tag, edit-tags,
// tags-from-name and undo on real FLAC files made by the encoder.
#include "cli_runner.h"
#include "test_files.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace velmora::test;

namespace {

// Records a failure for a line that is not a JSON object and returns an empty object in that case.
QJsonObject parseLine(const QByteArray& line) {
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    EXPECT_TRUE(doc.isObject()) << line.constData();
    return doc.object();
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A short FLAC file with a title, or nothing when the encoder is missing.
std::string makeFlac(const TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    // Makes half a second of sine audio as a WAV with ffmpeg, then encodes it with flac, adding
    // three tags. The paths are single-quoted for the shell.
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i sine=duration=0.5:sample_rate=8000 -flags +bitexact '" +
        dir.file("s.wav") +
        "' && flac -s -f -T TITLE=Old -T ARTIST=Singer -T REPLAYGAIN_TRACK_GAIN=-1 '" +
        dir.file("s.wav") + "' -o '" + path + "' 2>/dev/null";
    // A failure at either step makes the command return nonzero, and the empty string tells the
    // caller to skip.
    return std::system(command.c_str()) == 0 ? path : std::string();
}

QJsonObject probe(const std::string& path) {
    const CliRun r = runCli({"probe", qs(path)});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // An empty output gives an empty object, so a failed probe shows up as missing keys rather
    // than an out-of-range read.
    return r.lines().isEmpty() ? QJsonObject() : parseLine(r.lines()[0]);
}

} // namespace

TEST(CliVorbis, ProbeAndSaveTagOfTheNewKinds) {
    TempDir dir;
    const std::string flac = makeFlac(dir, "a.flac");
    if (flac.empty()) GTEST_SKIP() << "ffmpeg and flac are not installed";

    QJsonObject o = probe(flac);
    // The FLAC record carries AlbumArtist and Disc fields, and it reports an MP4 tag that is not
    // valid.
    for (const char* key : {"AlbumArtist", "Disc"})
        EXPECT_TRUE(o.contains(key)) << key;
    EXPECT_FALSE(o["MP4Tag"].toObject()["Valid"].toBool());
    const QJsonObject v = o["VorbisComment"].toObject();
    EXPECT_TRUE(v["Valid"].toBool());
    EXPECT_EQ(v["Title"].toString(), "Old");
    for (const char* key : {"Valid", "Title", "Artist", "Album", "AlbumArtist", "Track", "Disc",
                            "Year", "Genre", "Comment", "Composer"})
        EXPECT_TRUE(v.contains(key)) << key;

    // The track and disc are saved as number/total strings.
    const CliRun saved = runCli({"save-tag", qs(flac), "vorbis",
                                 R"({"Valid":true,"Title":"七里香","Artist":"Singer",
                                     "AlbumArtist":"周杰伦","Track":"3/12","Disc":"1/2"})"});
    ASSERT_EQ(saved.exitCode, 0) << saved.err.constData();
    o = probe(flac);
    EXPECT_EQ(o["Title"].toString(), "七里香");
    EXPECT_EQ(o["AlbumArtist"].toString(), "周杰伦");
    EXPECT_EQ(o["Disc"].toString(), "1/2");
    // The record's own Track keeps only the number before the slash, while the Vorbis comment
    // keeps 3/12; Disc stays 1/2 in both.
    EXPECT_EQ(o["Track"].toString(), "3");
    EXPECT_EQ(o["VorbisComment"].toObject()["Track"].toString(), "3/12");
    // The quick path prints what the full command set prints.
    ::setenv("VELMORA_CLI_FULL_ONLY", "1", 1);
    // The variable is set for this one run only, so the next probe takes the default path.
    const CliRun full = runCli({"probe", qs(flac)});
    ::unsetenv("VELMORA_CLI_FULL_ONLY");
    EXPECT_EQ(full.out, runCli({"probe", qs(flac)}).out);

    // Wrong kinds and containers are refused and change nothing.
    const std::string bytes = readFile(flac);
    // An mp4 tag on a FLAC file fails with exit 1. JSON fields of the wrong type and an unknown
    // kind name are usage errors with exit 2. None of them changes the file's bytes.
    EXPECT_EQ(runCli({"save-tag", qs(flac), "mp4", R"({"Valid":true,"Title":"x"})"}).exitCode, 1);
    EXPECT_EQ(runCli({"save-tag", qs(flac), "vorbis", R"({"Title":5,"Track":[1]})"}).exitCode, 2);
    EXPECT_EQ(runCli({"save-tag", qs(flac), "flacish", "{}"}).exitCode, 2);
    EXPECT_EQ(readFile(flac), bytes);
    const std::string notFlac = dir.write("b.mp3", bytes);
    // FLAC content under an .mp3 name is refused for vorbis with exit 1, and its bytes stay
    // unchanged.
    EXPECT_EQ(runCli({"save-tag", qs(notFlac), "vorbis", R"({"Valid":true})"}).exitCode, 1);
    EXPECT_EQ(readFile(notFlac), bytes);
}

TEST(CliVorbis, LibraryToolsTakeTheVorbisKind) {
    TempDir dir;
    const std::string flac = makeFlac(dir, "Band - Song.flac");
    if (flac.empty()) GTEST_SKIP() << "ffmpeg and flac are not installed";
    const QString data = qs(dir.file("data"));
    // Prepends --data-dir and the data folder so every call works on the same library. The list is
    // taken by value, so prepending changes only this copy.
    auto cli = [&](QStringList args) {
        args.prepend(data);
        args.prepend("--data-dir");
        return runCli(args);
    };
    // The song gets id 1 in the fresh library, the id the later edit-tags and tags-from-name calls
    // name.
    ASSERT_EQ(cli({"add", qs(flac)}).exitCode, 0);
    const CliRun types = cli({"types"});
    EXPECT_TRUE(types.out.contains("*.flac")) << types.out.constData();
    EXPECT_TRUE(types.out.contains("*.opus"));

    CliRun r =
        cli({"edit-tags", "1", "--set", "vorbis.Title=晴天", "--set", "vorbis.Disc=2/3", "--save"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    QJsonObject o = probe(flac);
    EXPECT_EQ(o["VorbisComment"].toObject()["Title"].toString(), "晴天");
    EXPECT_EQ(o["Disc"].toString(), "2/3");
    EXPECT_EQ(cli({"list", "--title", "晴天", "--count"}).out.trimmed(), "1");

    // With the file name Band - Song.flac, %1 gives the artist Band and %2 the title Song, written
    // to the Vorbis comment only.
    r = cli({"tags-from-name", "--pattern", "%1 - %2", "--kinds", "vorbis", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    o = probe(flac);
    EXPECT_EQ(o["VorbisComment"].toObject()["Artist"].toString(), "Band");
    EXPECT_EQ(o["VorbisComment"].toObject()["Title"].toString(), "Song");

    // Both changes are undone, newest first, through the same writer.
    ASSERT_EQ(cli({"undo"}).exitCode, 0);
    // The first undo reverts tags-from-name, which brings back the title set by edit-tags.
    EXPECT_EQ(probe(flac)["VorbisComment"].toObject()["Title"].toString(), "晴天");
    ASSERT_EQ(cli({"undo"}).exitCode, 0);
    o = probe(flac);
    // The second undo reverts edit-tags, restoring the encoder's title Old and the empty Disc.
    EXPECT_EQ(o["VorbisComment"].toObject()["Title"].toString(), "Old");
    EXPECT_EQ(o["VorbisComment"].toObject()["Disc"].toString(), "");
}
