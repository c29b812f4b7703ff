#include "extensions.h"

#include "main_window.h"
#include "play/window_playback.h"
#include "undo_action.h"

namespace velmora::app {

void installExtensions(MainWindow& window) {
    // One line per part, e.g.: installFileOperations(window);
    installUndoAction(window);
    play::installPlayback(window);
}

} // namespace velmora::app
