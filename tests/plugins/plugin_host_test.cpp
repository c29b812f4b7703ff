// The plug-in host against stand-in plug-ins: loading order, skipping what is not a plug-in,
// the arguments of a run, the selection a plug-in leaves, the menu, and the plugins command.
#include "app/plugin_host.h"
#include "app/plugin_host_menu.h"

#include "../cli/cli_runner.h"
#include "test_files.h"

#include "shared/data_dir.h"
#include "shared/utils.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QWidget>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::app {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Copies stand-in plug-in `module` into `dir` as `name`.
void install(const TempDir& dir, const std::string& module, const std::string& name) {
    fs::copy_file(fs::path(TEST_PLUGIN_DIR) / (module + ".so"), dir.path() / name);
}

// A folder with two plug-ins and everything that is not one.
struct MixedFolder {
    TempDir dir;
    MixedFolder() {
        install(dir, "recorder", "b_recorder.so");
        install(dir, "hidden", "a_hidden.so");
        install(dir, "no_execute", "c_no_execute.so");
        install(dir, "other_version", "d_other_version.so");
        dir.write("e_junk.so", "this is not a library");
        fs::create_directory(dir.path() / "f_folder.so");
        dir.write("readme.txt", "not a .so at all");
    }
};

TEST(PluginHost, LoadsPluginsInNameOrderAndSkipsWhatIsNotOne) {
    MixedFolder folder;
    TPluginDriver driver;
    driver.Load({folder.dir.path().string()}, nullptr, {});

    ASSERT_EQ(driver.plugins().size(), 2u);
    EXPECT_EQ(driver.plugins()[0]->fileName(), "a_hidden.so");
    EXPECT_EQ(driver.plugins()[1]->fileName(), "b_recorder.so");
    // The hidden one is loaded but offers nothing.
    ASSERT_EQ(driver.menuPlugins().size(), 1u);
    EXPECT_EQ(driver.menuPlugins()[0]->fileName(), "b_recorder.so");
    EXPECT_EQ(driver.menuPlugins()[0]->menuCaption(), QString("记录(&R)..."));
    EXPECT_EQ(driver.menuPlugins()[0]->menuTag(), -103);
    EXPECT_EQ(driver.menuPlugins()[0]->shortCut(), QString("Ctrl+Shift+R"));
    EXPECT_EQ(driver.dblClickCaptions(), QStringList{"记录(&R)...*"});

    const std::vector<std::pair<std::string, std::string>> expected{
        {"c_no_execute.so", "Execute"},
        {"d_other_version.so", "interface 999"},
        {"e_junk.so", "not loadable"},
        {"f_folder.so", "not a regular file"}};
    ASSERT_EQ(driver.skipped().size(), expected.size());
    const std::string log = test::readFile(logFilePath());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fs::path(driver.skipped()[i].path).filename(), expected[i].first);
        EXPECT_NE(driver.skipped()[i].reason.find(expected[i].second), std::string::npos)
            << driver.skipped()[i].reason;
        EXPECT_NE(log.find(folder.dir.file(expected[i].first)), std::string::npos);
    }
}

TEST(PluginHost, ANameInBothFoldersLoadsOnceFromTheDataFolder) {
    TempDir program, data;
    install(program, "hidden", "tool.so");
    install(data, "recorder", "tool.so");
    install(program, "hidden", "other.so");
    TPluginDriver driver;
    driver.Load({program.path().string(), data.path().string()}, nullptr, {});
    ASSERT_EQ(driver.plugins().size(), 2u);
    EXPECT_EQ(driver.plugins()[0]->path(), program.file("other.so"));
    EXPECT_EQ(driver.plugins()[1]->path(), data.file("tool.so"));
    EXPECT_TRUE(driver.plugins()[1]->showInMenu());

    const auto folders = TPluginDriver::defaultFolders("/opt/velmora");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], "/opt/velmora/plugin");
    EXPECT_EQ(folders[1], (fs::path(dataDir()) / "plugin").string());
}

TEST(PluginHost, RunPassesTheArgumentsAndKeepsWhatThePluginLeft) {
    TempDir dir;
    install(dir, "recorder", "recorder.so");
    QWidget mainWindow;
    TPluginDriver driver;
    driver.Load({dir.path().string()}, &mainWindow, "QWidget { color: red; }");
    ASSERT_EQ(driver.dblClickPlugins().size(), 1u);

    auto* library = reinterpret_cast<Database*>(0x1234);
    QStringList selection{"5", "7", "9"};
    EXPECT_TRUE(driver.RunDblClickPlugin(0, library, "default", selection, "3"));
    EXPECT_FALSE(driver.RunDblClickPlugin(1, library, "default", selection, "3"));

    void* handle = dlopen(dir.file("recorder.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto lastRun = reinterpret_cast<const QStringList* (*)()>(dlsym(handle, "TestLastRun"));
    ASSERT_NE(lastRun, nullptr);
    const QStringList recorded = *lastRun();
    ASSERT_EQ(recorded.size(), 6);
    EXPECT_EQ(recorded[0], QString::number(0x1234));
    EXPECT_EQ(recorded[1], "default");
    EXPECT_EQ(recorded[2], "5,7,9");
    EXPECT_EQ(recorded[3], "3");
    EXPECT_EQ(recorded[4], "QWidget { color: red; }"); // the built-in style for "default"
    EXPECT_EQ(recorded[5], QString::number(reinterpret_cast<quintptr>(&mainWindow)));

    // A skin file is the application's style sheet already: the window keeps none of its own.
    QStringList more{"5"};
    EXPECT_TRUE(driver.RunMenuPlugin(0, library, "/skins/Graphite.SKN", more, {}));
    EXPECT_EQ(lastRun()->value(1), "/skins/Graphite.SKN");
    EXPECT_EQ(lastRun()->value(4), "");

    // The plug-in dropped the last song and added junk: the refresh reads 5 and 7 only.
    EXPECT_EQ(selection, (QStringList{"5", "7", "not-a-number"}));
    EXPECT_EQ(TPluginDriver::selectedIds(selection), (std::vector<std::int64_t>{5, 7}));
    EXPECT_EQ(TPluginDriver::selectedIds({"12", " 13 ", "+4", "-4", "0", "1e3", "", "99999999999"}),
              (std::vector<std::int64_t>{12, 13, 99999999999}));
}

TEST(PluginHost, MenuItemsCarryCaptionTagAndShortcutAndRunTheirPlugin) {
    MixedFolder folder;
    install(folder.dir, "recorder", "g_second.so");
    TPluginDriver driver;
    driver.Load({folder.dir.path().string()}, nullptr, {});
    QMenu menu;
    std::vector<std::size_t> runs;
    fillPluginMenu(menu, driver, [&](std::size_t n) { runs.push_back(n); });
    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "记录(&R)...");
    EXPECT_EQ(actions[0]->data().toInt(), -103);
    EXPECT_EQ(actions[0]->shortcut(), QKeySequence("Ctrl+Shift+R"));
    actions[1]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(runs, (std::vector<std::size_t>{1, 0}));
}

TEST(PluginHost, PluginsCommandListsLoadedAndSkippedLibraries) {
    MixedFolder folder;
    TempDir home;
    const auto run = test::runCli({"plugins", "--dir", QString::fromStdString(folder.dir.path())},
                                  QString::fromStdString(home.path()));
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject hidden = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject recorder = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_TRUE(hidden["file"].toString().endsWith("/a_hidden.so"));
    EXPECT_TRUE(hidden["menuCaption"].isNull());
    EXPECT_TRUE(hidden["dblClickCaption"].isNull());
    EXPECT_EQ(recorder["menuCaption"].toString(), "记录(&R)...");
    EXPECT_EQ(recorder["tag"].toInt(), -103);
    EXPECT_EQ(recorder["shortCut"].toString(), "Ctrl+Shift+R");
    EXPECT_EQ(recorder["dblClickCaption"].toString(), "记录(&R)...*");
    EXPECT_EQ(run.err.count('\n'), 4);
    EXPECT_TRUE(run.err.contains("e_junk.so: skipped, not loadable"));
}

} // namespace
} // namespace velmora::app
