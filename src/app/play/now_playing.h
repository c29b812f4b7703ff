// The playing song in the main window: its row in the song list carries a marker (an icon and
// bold) wherever it is listed, and "定位到正在播放" in the list's context menus selects it
// (listing all music first when the shown node does not hold it).
#pragma once

class QAction;

namespace velmora::app {
class MainWindow;
}

namespace velmora::play {

class TPlayControl;

// Returns the "定位到正在播放" action (object name "MI_Play_LocatePlaying").
QAction* installNowPlaying(app::MainWindow& window, TPlayControl& control);
// Selects the playing song's row; false when nothing was started or the library no longer
// holds it.
bool locatePlaying(app::MainWindow& window, const TPlayControl& control);

} // namespace velmora::play
