#include "extensions.h"

#include "main_window.h"
#include "plugin_host_window.h"

namespace velmora::app {

void installExtensions(MainWindow& window) {
    // One line per part, e.g.: installFileOperations(window);
    installPluginHost(window);
}

} // namespace velmora::app
