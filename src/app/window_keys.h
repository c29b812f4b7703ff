// The keys of the song list and the category tree that are no menu item's shortcut: Enter plays
// the selected song, Space pauses and resumes, Delete removes the selected songs from the library
// (asking first, as the menu item does), Ctrl+A in the tree selects every listed song. The
// menu's own shortcuts keep their meaning.
#pragma once

namespace velmora::app {

class MainWindow;

void installWindowKeys(MainWindow& window);

} // namespace velmora::app
