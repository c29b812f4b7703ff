// The plug-in host in the main window (offscreen): the 插件(&P) items with their enabling, the
// double-click entry, and the row refresh after a run.
#include "app_fixture.h"

#include "app/plugin_host_window.h"
#include "app/song_list.h"

#include "core/media_store.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <dlfcn.h>

namespace velmora::app {
namespace {
namespace fs = std::filesystem;

class PluginWindowTest : public test::AppTest {
  protected:
    QStringList lastRun() {
        void* handle = dlopen(plugins.file("b_recorder.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return {};
        auto fn = reinterpret_cast<const QStringList* (*)()>(dlsym(handle, "TestLastRun"));
        const QStringList lines = fn ? *fn() : QStringList();
        dlclose(handle);
        return lines;
    }
    test::TempDir plugins;
};

TEST_F(PluginWindowTest, MenuItemsDoubleClickAndRefreshAfterARun) {
    fs::copy_file(fs::path(TEST_PLUGIN_DIR) / "recorder.so", plugins.path() / "b_recorder.so");
    fs::copy_file(fs::path(TEST_PLUGIN_DIR) / "hidden.so", plugins.path() / "a_hidden.so");
    const std::vector<std::string> ids{store("One"), store("Two"), store("Three")};
    MainWindow& w = window();
    WindowPluginHost* host = installPluginHost(w, {plugins.path().string()});
    w.show();
    QApplication::processEvents();

    ASSERT_EQ(host->driver().plugins().size(), 2u);
    const auto actions = w.pluginMenu()->actions();
    ASSERT_EQ(actions.size(), 1);
    QAction* item = actions[0];
    EXPECT_EQ(item->text(), "记录(&R)...");
    EXPECT_EQ(item->property(kTagProperty).toInt(), -103);
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+Shift+R"));
    EXPECT_EQ(w.doubleClickPluginCaptions(), QStringList{"记录(&R)...*"});

    // -103: exactly one song selected.
    ASSERT_EQ(listedRows(), 3);
    selectRows({0});
    w.updateMenuEnabling();
    EXPECT_TRUE(item->isEnabled());
    selectRows({0, 1});
    w.updateMenuEnabling();
    EXPECT_FALSE(item->isEnabled());
    item->trigger(); // not allowed: nothing runs
    EXPECT_TRUE(lastRun().isEmpty());

    // A run on three rows: the first song is gone from the library by then, the plug-in drops
    // the last one from the list and adds a line of junk. The gone song leaves the list.
    selectRows({0, 1, 2});
    const std::vector<std::string> selected = w.songList()->selectedFileIds();
    ASSERT_TRUE(DeleteMediaFromDB(w.database(), selected[0]));
    EXPECT_TRUE(host->runMenuPlugin(0));
    EXPECT_EQ(lastRun().value(2).toStdString(),
              selected[0] + "," + selected[1] + "," + selected[2]);
    EXPECT_EQ(listedRows(), 2);
    const auto left = listedIds();
    EXPECT_EQ(std::count(left.begin(), left.end(), selected[0]), 0);

    // A double-click with the plug-in chosen (the fifth action) runs it on that song.
    w.options().DBlClickOper = 4;
    selectRows({0});
    const TFileInfo row = w.songList()->selectedFileInfos().at(0);
    emit w.songList()->songDoubleClicked(row);
    EXPECT_EQ(lastRun().value(2).toStdString(), row.FileID);
    EXPECT_EQ(lastRun().value(1), "default");
}

} // namespace
} // namespace velmora::app
