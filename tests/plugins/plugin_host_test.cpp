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
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace velmora::app {
namespace {
namespace fs = std::filesystem;
using test::TempDir;

// Copies stand-in plug-in `module` into `dir` as `name`.
void install(const TempDir& dir, const std::string& module, const std::string& name) {
    // std::filesystem::copy_file with default options fails if the target exists, so each name can
    // be installed only once per folder.
    fs::copy_file(fs::path(TEST_PLUGIN_DIR) / (module + ".so"), dir.path() / name);
}

// A folder with two plug-ins and everything that is not one.
struct MixedFolder {
    TempDir dir;
    // The a_ to f_ prefixes fix the name order, which sets both the loading order and the order of
    // the skipped list.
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
    // One folder is given, with no main window and an empty style sheet.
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
    // Four libraries are skipped with reasons. readme.txt is absent from the list because files
    // without .so are never considered. Each skipped path must also appear in the log file.
    ASSERT_EQ(driver.skipped().size(), expected.size());
    const std::string log = test::readFile(logFilePath());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(fs::path(driver.skipped()[i].path).filename(), expected[i].first);
        EXPECT_NE(driver.skipped()[i].reason.find(expected[i].second), std::string::npos)
            << driver.skipped()[i].reason;
        EXPECT_NE(log.find(folder.dir.file(expected[i].first)), std::string::npos);
    }
}

TEST(PluginHost, TheUsersFolderLoadsOnlyWhenTrustedAndNeverInPlaceOfAShippedPlugin) {
    TempDir program, data;
    install(program, "hidden", "tool.so");
    install(program, "hidden", "other.so");
    // A user's tool.so has the same name as a shipped one, and mine.so is new.
    install(data, "recorder", "tool.so"); // would replace the shipped one
    install(data, "recorder", "mine.so");
    auto files = [](const TPluginDriver& d) {
        std::vector<std::string> out;
        for (const auto& p : d.plugins())
            out.push_back(p->path());
        return out;
    };
    auto skippedFor = [](const TPluginDriver& d, const std::string& path) {
        for (const SkippedPlugin& s : d.skipped())
            if (s.path == path) return s.reason;
        return std::string();
    };

    TPluginDriver shipped;
    shipped.Load({program.path().string()}, nullptr, {});
    EXPECT_EQ(files(shipped),
              (std::vector<std::string>{program.file("other.so"), program.file("tool.so")}));

    TPluginDriver both;
    // The fourth argument adds the user's folder. mine.so joins the shipped pair, and the user's
    // tool.so is refused because a file of that name ships with the program.
    both.Load({program.path().string()}, nullptr, {}, data.path().string());
    EXPECT_EQ(files(both), (std::vector<std::string>{data.file("mine.so"), program.file("other.so"),
                                                     program.file("tool.so")}));
    EXPECT_NE(skippedFor(both, data.file("tool.so")).find("ships with the program"),
              std::string::npos);

    // A folder or a library that others may write is not loaded from.
    ASSERT_EQ(::chmod(data.path().c_str(), 0777), 0);
    TPluginDriver openFolder;
    openFolder.Load({program.path().string()}, nullptr, {}, data.path().string());
    EXPECT_EQ(files(openFolder).size(), 2u);
    EXPECT_NE(skippedFor(openFolder, data.path().string()).find("writable by other users"),
              std::string::npos);
    ASSERT_EQ(::chmod(data.path().c_str(), 0700), 0);
    // With the folder back to 0700, a 0666 library is refused on its own.
    ASSERT_EQ(::chmod(data.file("mine.so").c_str(), 0666), 0);
    TPluginDriver openFile;
    openFile.Load({program.path().string()}, nullptr, {}, data.path().string());
    EXPECT_EQ(files(openFile).size(), 2u);
    EXPECT_NE(skippedFor(openFile, data.file("mine.so")).find("writable by other users"),
              std::string::npos);
    // Only root can hand the folder to another uid, so the ownership check runs only under root.
    if (::getuid() == 0) {
        ASSERT_EQ(::chmod(data.file("mine.so").c_str(), 0755), 0);
        ASSERT_EQ(::chown(data.path().c_str(), 65534, 65534), 0);
        TPluginDriver foreign;
        foreign.Load({program.path().string()}, nullptr, {}, data.path().string());
        EXPECT_NE(skippedFor(foreign, data.path().string()).find("owned by another user"),
                  std::string::npos);
        EXPECT_EQ(files(foreign).size(), 2u);
    }

    EXPECT_EQ(TPluginDriver::defaultFolders("/opt/velmora"),
              std::vector<std::string>{"/opt/velmora/plugin"});
    EXPECT_EQ(TPluginDriver::userFolder(), (fs::path(dataDir()) / "plugin").string());
    TempDir options;
    const std::string ini = options.file("Larvessa.ini");
    EXPECT_FALSE(TPluginDriver::userPluginsEnabled(ini)); // no options file
    // Only "1" under [Option], with the spaces around it trimmed, turns user plug-ins on. The
    // value "yes" and other sections do not.
    for (const auto& [text, on] :
         std::vector<std::pair<std::string, bool>>{{"[Option]\nUserPlugins=0\n", false},
                                                   {"[Option]\nUserPlugins=yes\n", false},
                                                   {"[Other]\nUserPlugins=1\n", false},
                                                   {"[Option]\nSkin=x\nUserPlugins= 1 \n", true}}) {
        options.write("Larvessa.ini", text);
        EXPECT_EQ(TPluginDriver::userPluginsEnabled(ini), on) << text;
    }
}

TEST(PluginHost, ThePluginsCommandLoadsTheDataFoldersOnlyWhenTurnedOn) {
    TempDir home;
    fs::create_directories(home.path() / "plugin");
    // The CLI's data directory is home, so home/plugin/mine.so is the user's folder. It is listed
    // only after Larvessa.ini enables UserPlugins.
    fs::copy_file(fs::path(TEST_PLUGIN_DIR) / "recorder.so", home.path() / "plugin/mine.so");
    auto listed = [&] {
        const auto run = test::runCli({"plugins"}, QString::fromStdString(home.path()));
        EXPECT_EQ(run.exitCode, 0) << run.err.constData();
        for (const QByteArray& line : run.lines())
            if (QJsonDocument::fromJson(line).object()["file"].toString().endsWith("/mine.so"))
                return true;
        return false;
    };
    EXPECT_FALSE(listed());
    home.write("Larvessa.ini", "[Option]\nUserPlugins=1\n");
    EXPECT_TRUE(listed());
}

TEST(PluginHost, RunPassesTheArgumentsAndKeepsWhatThePluginLeft) {
    TempDir dir;
    install(dir, "recorder", "recorder.so");
    QWidget mainWindow;
    TPluginDriver driver;
    driver.Load({dir.path().string()}, &mainWindow, "QWidget { color: red; }");
    ASSERT_EQ(driver.dblClickPlugins().size(), 1u);

    // The pointer is never dereferenced by the test; it only has to come back as its number, 4660.
    auto* library = reinterpret_cast<Database*>(0x1234);
    QStringList selection{"5", "7", "9"};
    EXPECT_TRUE(driver.RunDblClickPlugin(0, library, "default", selection, "3"));
    // Index 1 is past the single double-click plug-in, so the run fails.
    EXPECT_FALSE(driver.RunDblClickPlugin(1, library, "default", selection, "3"));

    // RTLD_NOLOAD returns a handle only if the library is already loaded. This proves the driver
    // loaded it in this process and reaches the same TestLastRun.
    void* handle = dlopen(dir.file("recorder.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    auto lastRun = reinterpret_cast<const QStringList* (*)()>(dlsym(handle, "TestLastRun"));
    ASSERT_NE(lastRun, nullptr);
    const QStringList recorded = *lastRun();
    // The six recorded values are the library pointer, the skin, the comma-joined selection, the
    // fourth argument, the style sheet and the main window's address.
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
    // selectedIds keeps only strings that trim to a positive integer. Here "not-a-number" is
    // dropped.
    EXPECT_EQ(TPluginDriver::selectedIds(selection), (std::vector<std::int64_t>{5, 7}));
    // " 13 " is trimmed and kept. "+4", "-4", "0", "1e3" and "" are dropped. 99999999999, beyond
    // 32 bits, is kept as a 64-bit id.
    EXPECT_EQ(TPluginDriver::selectedIds({"12", " 13 ", "+4", "-4", "0", "1e3", "", "99999999999"}),
              (std::vector<std::int64_t>{12, 13, 99999999999}));
}

TEST(PluginHost, MenuItemsCarryCaptionTagAndShortcutAndRunTheirPlugin) {
    MixedFolder folder;
    // A second recorder copy named g_second.so gives two menu plug-ins, b_recorder and g_second,
    // in that order.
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
    // Triggering the actions in reverse order yields indices 1 then 0, so the callback receives
    // each action's position among the menu plug-ins.
    actions[1]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(runs, (std::vector<std::size_t>{1, 0}));
}

TEST(PluginHost, PluginsCommandListsLoadedAndSkippedLibraries) {
    MixedFolder folder;
    TempDir home;
    // --dir replaces the plug-in folders. Stdout gets one JSON line per loaded library in name
    // order, and stderr gets one line per skipped library: four here.
    const auto run = test::runCli({"plugins", "--dir", QString::fromStdString(folder.dir.path())},
                                  QString::fromStdString(home.path()));
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject hidden = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject recorder = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_TRUE(hidden["file"].toString().endsWith("/a_hidden.so"));
    // The hidden plug-in's captions are JSON null, not empty strings.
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
