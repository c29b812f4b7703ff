/*
 * Installs every plug-in part onto the main window in one fixed order: skins, options dialog, file
 * operations, update check, playback and then the plug-in host.
 */
#include "extensions.h"

#include "file_operations_menu.h"
#include "main_window.h"
#include "options_dialog.h"
#include "play/window_playback.h"
#include "plugin_host_window.h"
#include "skins.h"
#include "update_check.h"

namespace velmora::app {

void installExtensions(MainWindow& window) {
    // One line per part, e.g.: installFileOperations(window);
    installSkins(window);
    installOptionsDialog(window);
    installFileOperations(window);
    installUpdateCheck(window);
    play::installPlayback(window);
    installPluginHost(window);
}

} // namespace velmora::app
