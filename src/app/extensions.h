// The parts of the program that plug into the main window (playback, file operations, options
// dialog, skins, update check, plug-in host) are installed here, once, after the window is
// built and before it is shown. Each part adds one line to installExtensions().
#pragma once

namespace velmora::app {

class MainWindow;

void installExtensions(MainWindow& window);

} // namespace velmora::app
