// larvessa-cli lrc as a black box.
#include "../cli/cli_runner.h"

#include "shared/codepage.h"
#include "test_files.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(LrcCommand, PrintsTheNormalisedTextInUtf8AndNothingElse) {
    test::TempDir dir;
    // The file holds code page 936 bytes, so the command must decode them before printing UTF-8.
    const std::string file = dir.write(
        "歌.lrc",
        encodeLegacy("[ar:歌手]\n[00:03.5]乕二\n[00:01.123]一\n[00:02]乕二\n", 936).value());
    const test::CliRun r =
        test::runCli({"lrc", QString::fromStdString(file)}, QString::fromStdString(dir.path()));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // The output is the normalised lyric: the tag name capitalised, lines sorted by time, equal
    // texts on one line, fractions in two digits, and CRLF line ends.
    EXPECT_EQ(r.out.toStdString(), "[Ar:歌手]\r\n[00:01.12]一\r\n[00:02][00:03.50]乕二\r\n");
    EXPECT_TRUE(r.err.isEmpty());
}

TEST(LrcCommand, FilesWithoutLinesAndMissingFiles) {
    test::TempDir dir;
    const QString home = QString::fromStdString(dir.path());
    const std::string noLines = dir.write("empty.lrc", "[ti:only a title]\n");
    test::CliRun r = test::runCli({"lrc", QString::fromStdString(noLines)}, home);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.isEmpty());

    r = test::runCli({"lrc", QString::fromStdString(dir.file("missing.lrc"))}, home);
    // A file that cannot be read gives exit code 1 and its name on stderr.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("missing.lrc")) << r.err.constData();

    // A missing file argument gives exit code 2.
    EXPECT_EQ(test::runCli({"lrc"}, home).exitCode, 2);
}

} // namespace
} // namespace velmora
