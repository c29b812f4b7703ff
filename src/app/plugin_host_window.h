// The plug-in host in the main window: loads the tool plug-ins when the window is first shown,
// fills "插件(&P)" and the double-click actions, and runs a plug-in on the selected songs,
// refreshing their rows afterwards.
#pragma once

#include "plugin_host.h"

#include <QObject>

#include <string>
#include <vector>

namespace velmora::app {

class MainWindow;

class WindowPluginHost : public QObject {
  public:
    // `folders` replaces the usual plug-in folders (for tests); empty: beside the program, and
    // the data folder's when the options turn it on ([Option] UserPlugins=1).
    WindowPluginHost(MainWindow& window, std::vector<std::string> folders);

    const TPluginDriver& driver() const { return driver_; }
    // Loads the plug-ins (once); done on the window's first showing.
    void load();
    // Runs the n-th menu / double-click plug-in on the selected rows; false when none ran.
    bool runMenuPlugin(std::size_t n);
    bool runDblClickPlugin(std::size_t n);

  private:
    bool run(bool menu, std::size_t n);

    MainWindow& window_;
    std::vector<std::string> folders_;
    std::string userFolder_; // empty: not loaded
    TPluginDriver driver_;
    bool loaded_ = false;
};

// Installs the host into the window (one per window); returns it (owned by the window).
WindowPluginHost* installPluginHost(MainWindow& window, std::vector<std::string> folders = {});

} // namespace velmora::app
