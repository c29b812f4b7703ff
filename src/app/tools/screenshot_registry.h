// The screenshot tool's table of windows. Each part of the program registers its own windows
// from a source file of its own in this folder:
//
//   static ScreenshotRegistration options("options", [](ScreenshotContext& c) {
//       auto* dialog = new OptionsDialog(&c.window);
//       dialog->show();
//       return dialog; // grabbed, saved as options.png, then closed
//   });
//
// The main window is already shown over a generated library when a builder runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace velmora::app {

class MainWindow;

struct ScreenshotContext {
    MainWindow& window;
    std::string dataDir;  // the generated library's data folder
    std::string musicDir; // a folder of real music files for runs
};

struct ScreenshotEntry {
    std::string name; // file name without ".png"
    std::function<QWidget*(ScreenshotContext&)> build;
};

std::vector<ScreenshotEntry>& screenshotTable();

struct ScreenshotRegistration {
    ScreenshotRegistration(std::string name, std::function<QWidget*(ScreenshotContext&)> build) {
        screenshotTable().push_back({std::move(name), std::move(build)});
    }
};

} // namespace velmora::app
