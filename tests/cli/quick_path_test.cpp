// larvessa-cli serves its reading commands itself, without Qt: byte for byte what the full
// command set prints for the same arguments, errors and exit codes included.
#include "cli_runner.h"
#include "fixtures_library.h"
#include "test_files.h"

#include "cli/usage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace velmora;
using namespace velmora::test;

namespace {

// Runs larvessa-cli with one environment variable set for the run.
CliRun runWith(const char* name, const char* value, const std::vector<std::string>& args) {
    ::setenv(name, value, 1);
    // The child process inherits the variable, and it is removed right after so later runs in the
    // same test see the normal environment.
    CliRun r = runCliBytes(args);
    ::unsetenv(name);
    return r;
}

bool loadsQt(const std::vector<std::string>& args) {
    // With LD_DEBUG=libs the glibc loader reports each library it loads on standard error, so
    // libQt6Core appearing there means the run loaded Qt.
    return runWith("LD_DEBUG", "libs", args).err.contains("libQt6Core");
}

} // namespace

TEST(QuickPath, PrintsWhatTheFullCommandSetPrints) {
    TempDir dir;
    const std::string data = dir.file("data");
    const std::string gbk =
        dir.write("m/\xb8\xe8 \"q\".mp3", songFile("Tab\there", "Beatles", "Help!"));
    const std::string utf8 =
        dir.write("m/\xe6\xad\x8c.mp3", songFile("七里香", "周杰伦", "七里香"));
    const std::string notMusic = dir.write("m/notes.txt", "not music");
    ASSERT_EQ(runCliBytes({"--data-dir", data, "add", dir.file("m")}).exitCode, 0);
    ASSERT_EQ(runCliBytes({"--data-dir", data, "category", "add", "Rock"}).exitCode, 0);
    ASSERT_EQ(runCliBytes({"--data-dir", data, "category", "add-song", "1", "1"}).exitCode, 0);
    ASSERT_EQ(runCliBytes({"--data-dir", data, "favor", "add", "2"}).exitCode, 0);

    // The cases cover the top-level options, probe on a non-UTF-8 file name, a UTF-8 name, a
    // non-music file and a missing file, code-page choices, list filters with their argument
    // errors, each browse view, and a data folder that does not exist yet.
    const std::vector<std::vector<std::string>> cases = {
        {"--version"},
        {"--help"},
        {},
        {"--bogus", "list"},
        {"probe", gbk, utf8, notMusic, dir.file("missing.mp3")},
        {"--code-page", "950", "probe", gbk},
        {"--code-page", "12", "probe", gbk},
        {"probe"},
        {"--data-dir", data, "list"},
        {"--data-dir", data, "list", "--count"},
        {"--data-dir", data, "list", "--count", "--artist", "beat"},
        {"--data-dir", data, "list", "--exact", "--artist=周杰伦", "--favor"},
        {"--data-dir", data, "list", "--category", "1", "--title", "tab"},
        {"--data-dir", data, "list", "--file-bytes", "b8e8"},
        {"--data-dir", data, "list", "--file-bytes", "xyz"},
        {"--data-dir", data, "list", "--id", "0"},
        {"--data-dir", data, "list", "--count", "--artist"},
        {"--data-dir", data, "list", "extra"},
        {"--data-dir", data, "browse", "artist-letters"},
        {"--data-dir", data, "browse", "album-letters"},
        {"--data-dir", data, "browse", "artists", "B"},
        {"--data-dir", data, "browse", "albums", "H"},
        {"--data-dir", data, "browse", "paths"},
        {"--data-dir", data, "browse", "categories"},
        {"--data-dir", data, "browse", "artists"},
        {"--data-dir", data, "browse", "nothing"},
        {"--data-dir", dir.file("new"), "list", "--count"},
    };
    for (const auto& args : cases) {
        std::string what;
        for (const std::string& a : args)
            what += a + " ";
        // The joined arguments label any failed expectation, so a mismatch names its case.
        SCOPED_TRACE(what);
        const CliRun quick = runCliBytes(args);
        // The run with VELMORA_CLI_FULL_ONLY set is the reference, and the default run of the same
        // arguments must match it in exit code, standard output and standard error.
        const CliRun full = runWith("VELMORA_CLI_FULL_ONLY", "1", args);
        EXPECT_EQ(quick.exitCode, full.exitCode);
        // Converting to std::string compares raw bytes, so any difference in encoding, quoting or
        // line ends fails.
        EXPECT_EQ(quick.out.toStdString(), full.out.toStdString());
        EXPECT_EQ(quick.err.toStdString(), full.err.toStdString());
    }
}

TEST(QuickPath, ReadingCommandsLoadNoQt) {
    TempDir dir;
    const std::string data = dir.file("data");
    const std::string mp3 = dir.write("a.mp3", songFile("Title", "Artist", "Album"));
    ASSERT_EQ(runCliBytes({"--data-dir", data, "add", mp3}).exitCode, 0);
    // None of these reading commands may make the loader report Qt. On failure the message prints
    // the last argument of the case.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"},
                                               {"probe", mp3},
                                               {"--data-dir", data, "list", "--count"},
                                               {"--data-dir", data, "list"},
                                               {"--data-dir", data, "browse", "artists", "A"}})
        EXPECT_FALSE(loadsQt(args)) << args.back();
    // The check sees Qt where it is loaded.
    EXPECT_TRUE(loadsQt({"types"}));
}

TEST(QuickPath, EveryCommandInTheUsageRuns) {
    // Each command named in the usage summaries must accept --help, exit 0 and print something to
    // standard output, so a listed command that no path serves fails here.
    for (const cli::CommandSummary& c : cli::commandSummaries()) {
        const CliRun r = runCliBytes({c.name, "--help"});
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err.toStdString();
        EXPECT_FALSE(r.out.isEmpty()) << c.name;
    }
}
