// The undo journal from the command line: a removed tag comes back byte for byte, rows left
// stale by a killed run are repaired before any command reads them, and Ctrl-C stops a run
// between songs.
#include "cli_runner.h"
#include "fixtures_library.h"
#include "test_files.h"

#include "cli/stop_signals.h"
#include "core/journaled_change.h"
#include "core/schema.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

using namespace velmora;
using namespace velmora::test;

namespace {

QJsonObject json(const QByteArray& line) {
    return QJsonDocument::fromJson(line).object();
}

class JournalCli : public ::testing::Test {
  protected:
    CliRun cli(QStringList args, bool fullOnly = false) {
        args.prepend(QString::fromStdString(dir.file("data")));
        args.prepend("--data-dir");
        if (!fullOnly) return runCli(args);
        qputenv("VELMORA_CLI_FULL_ONLY", "1");
        CliRun r = runCli(args);
        qunsetenv("VELMORA_CLI_FULL_ONLY");
        return r;
    }
    QString addOne(const std::string& name, const std::string& bytes) {
        dir.write("m/" + name, bytes);
        EXPECT_EQ(cli({"add", QString::fromStdString(dir.file("m"))}).exitCode, 0);
        return json(cli({"list"}).lines().value(0))["FileID"].toString();
    }
    TempDir dir;
};

} // namespace

// `edit-tags 1 --set id3v2.Valid=false --save`, then `undo`: the cover picture and the
// ReplayGain frame come back with the tag, the file as it was byte for byte.
TEST_F(JournalCli, UndoOfARemovedTagRestoresTheFileByteForByte) {
    const std::string body =
        id3v2Frame(3, "TIT2", utf16Text("Cover")) +
        id3v2Frame(3, "APIC", std::string("\0image/png\0\x03\0", 13) + std::string(4096, '\x89')) +
        id3v2Frame(3, "TXXX", legacyText(std::string("REPLAYGAIN_TRACK_GAIN\0-7.10 dB", 30)));
    const QString id = addOne("a.mp3", id3v2Tag(3, body, 128) + mpegFrames(MpegFrameSpec{}, 20));
    const std::string path = dir.file("m/a.mp3");
    const std::string original = readFile(path);

    CliRun r = cli({"edit-tags", id, "--set", "id3v2.Valid=false", "--save"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ASSERT_EQ(readFile(path).find("APIC"), std::string::npos);

    r = cli({"undo"});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(json(r.lines().value(0))["result"], "undone");
    EXPECT_TRUE(readFile(path) == original) << "the file differs from the original";
}

// A rename killed after moving the file, before storing its row: the quick reading path does
// not show the stale row; the repair runs first and the row names the file where it is.
TEST_F(JournalCli, RowsOfAKilledRunAreRepairedBeforeAnyCommandReadsThem) {
    const QString id = addOne("a.mp3", songFile("One", "Band", ""));
    ASSERT_EQ(cli({"rename", "--pattern", "%2", id}).exitCode, 0);
    const std::string moved = dir.file("m/One.mp3");
    {
        // What the kill left: the entry planned, the row at the old place.
        auto db = openMediaLibrary(dir.file("data"));
        ASSERT_TRUE(db);
        db->execute("UPDATE JournalEntry SET State = 0");
        ASSERT_TRUE(relocateSongRow(*db, id.toLongLong(), dir.file("m/a.mp3")));
    }
    for (bool fullOnly : {false, true}) {
        const CliRun r = cli({"list", "--id", id}, fullOnly);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(json(r.lines().value(0))["FileName"], "One.mp3") << fullOnly;
    }
    ASSERT_EQ(cli({"undo"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(dir.file("m/a.mp3")));
}

// While a run that changes files goes on, Ctrl-C and SIGTERM only ask it to stop between songs.
TEST(StopOnSignals, SignalsSetTheFlagInsteadOfEndingTheProcess) {
    {
        cli::StopOnSignals stopper;
        EXPECT_FALSE(stopper.stopped());
        std::raise(SIGINT);
        EXPECT_TRUE(stopper.stopped());
        EXPECT_TRUE(stopper.flag()->load());
    }
    {
        cli::StopOnSignals again;
        EXPECT_FALSE(again.stopped());
        std::raise(SIGTERM);
        EXPECT_TRUE(again.stopped());
    }
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}
