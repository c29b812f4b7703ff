// File names are bytes: names in UTF-8, GBK and Latin-1 go through every command that takes a
// file, exactly, and come back in JSON in a form that can be given back.
#include "cli_runner.h"
#include "fixtures_library.h"
#include "test_files.h"

#include "shared/path_text.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
using namespace velmora::test;

namespace {

// One test file name: a label for the trace and the raw bytes of the stem.
struct Name {
    const char* what;
    std::string bytes; // without extension
};

// Each label names the encoding of its stem; the bytes are written to disk exactly as given.
const std::vector<Name> kNames = {{"UTF-8", "\xe6\xad\x8c\xe6\x9b\xb2"},
                                  {"GBK", "\xb8\xe8\xc7\xfa"},
                                  {"Latin-1", "Caf\xe9 au lait"}};

QJsonObject json(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

// The record names the file by its exact bytes: as text when it is UTF-8, else by its hex field.
std::string fileNameOf(const QJsonObject& o) {
    // When the record carries FileNameBytes, that hex form is decoded and takes precedence over
    // FileName.
    if (o.contains("FileNameBytes")) return *fromHex(o["FileNameBytes"].toString().toStdString());
    return o["FileName"].toString().toStdString();
}

} // namespace

// For each name a fresh folder holds the mp3. probe, save-tag, add, list and lrc each get the path
// as raw bytes through runCliBytes, and each result is compared byte for byte with the name
// written.
TEST(NamesAsBytes, EveryCommandTakesTheExactBytes) {
    for (const Name& n : kNames) {
        SCOPED_TRACE(n.what);
        TempDir dir;
        const std::string mp3 = dir.write(n.bytes + ".mp3", songFile("Title", "Artist", "Album"));
        const std::string data = dir.file("data");

        CliRun r = runCliBytes({"probe", mp3});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(fileNameOf(json(r.out)), n.bytes + ".mp3");
        EXPECT_EQ(json(r.out)["Title"].toString(), "Title");

        // Writes an ID3v1 title through the path, then probes again to see that the change reached
        // the same file.
        r = runCliBytes({"save-tag", mp3, "id3v1", R"({"Title":"Saved","Valid":true})"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(json(runCliBytes({"probe", mp3}).out)["ID3v1"].toObject()["Title"].toString(),
                  "Saved");

        r = runCliBytes({"--data-dir", data, "add", mp3});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("\"added\":1")) << r.out.toStdString();
        // --file with --exact must find the single song by its stored name bytes.
        r = runCliBytes({"--data-dir", data, "list", "--exact", "--file", n.bytes + ".mp3"});
        ASSERT_EQ(r.lines().size(), 1) << r.out.toStdString() << r.err.toStdString();
        const QJsonObject listed = json(r.lines()[0]);
        EXPECT_EQ(fileNameOf(listed), n.bytes + ".mp3");
        // FileName stays filled even when the exact bytes are carried in FileNameBytes.
        EXPECT_EQ(listed["FileName"].toString().isEmpty(), false);
        // What the JSON says is accepted back.
        if (listed.contains("FileNameBytes")) {
            // The hex fields from the output go back in as --file-bytes and --path-bytes. When
            // FilePathBytes is absent the path was plain text, so the test supplies the hex of the
            // temp folder itself.
            r = runCliBytes({"--data-dir", data, "list", "--exact", "--file-bytes",
                             listed["FileNameBytes"].toString().toStdString(), "--path-bytes",
                             listed["FilePathBytes"].isString()
                                 ? listed["FilePathBytes"].toString().toStdString()
                                 : toHex(dir.path().string())});
            EXPECT_EQ(r.lines().size(), 1) << r.err.toStdString();
        }

        // The lyric file shares the stem, so its name holds the same bytes.
        const std::string lrc = dir.write(n.bytes + ".lrc", "[00:01.00]the line\n");
        r = runCliBytes({"lrc", lrc});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("the line"));
    }
}

TEST(NamesAsBytes, DataFolderIsTheOneNamed) {
    TempDir dir;
    // The folder name ends in a lone byte that is not UTF-8 on its own.
    const std::string data = dir.file("data \xe9");
    const CliRun r = runCliBytes({"--data-dir", data, "list", "--count"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(std::filesystem::exists(data + "/SongInfo.db"));
    // A single entry in the temp folder shows the program made no second folder under a converted
    // name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(NamesAsBytes, NoCommandPrintsTheUsageOnStderr) {
    const CliRun r = runCliBytes({});
    EXPECT_EQ(r.exitCode, 2);
    // With no command, the usage text goes only to stderr, with exit 2.
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("Usage: larvessa-cli")) << r.err.toStdString();
}
