#include "extensions.h"

#include "main_window.h"
#include "play/window_playback.h"

namespace velmora::app {

void installExtensions(MainWindow& window) {
    // One line per part, e.g.: installFileOperations(window);
    play::installPlayback(window);
}

} // namespace velmora::app
