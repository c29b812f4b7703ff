#include "extensions.h"

#include "main_window.h"

namespace velmora::app {

void installExtensions(MainWindow& window) {
    (void)window;
    // One line per part, e.g.: installFileOperations(window);
}

} // namespace velmora::app
