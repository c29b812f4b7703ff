#include "cli_runner.h"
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
    EXPECT_EQ(runCli({"--code-page", "77777", "probe", "x"}).exitCode, 2);
}
