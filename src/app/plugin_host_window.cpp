/*
 * WindowPluginHost waits for the window's first showing, then loads through its TPluginDriver,
 * appends the menu actions and double-click captions to the window and refreshes menu enabling.
 * Running a plug-in collects the selected file ids as text, passes them to the driver and rereads
 * the rows for the ids the plug-in left. The window is its QObject parent.
 */
#include "plugin_host_window.h"

#include "main_window.h"
#include "menu_enabling.h"
#include "plugin_host_menu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <filesystem>

namespace velmora::app {

WindowPluginHost::WindowPluginHost(MainWindow& window, std::vector<std::string> folders)
    : QObject(&window), window_(window), folders_(std::move(folders)) {
    if (folders_.empty()) {
        namespace fs = std::filesystem;
        // Only when no folders are given; tests that pass folders therefore never touch the user
        // folder.
        folders_ = {(fs::path(window.paths().programDir) / "plugin").string()};
        // The data folder's plug-ins only when the user turned them on.
        if (TPluginDriver::userPluginsEnabled(window.paths().optionsFile()))
            userFolder_ = (fs::path(window.paths().dataDir) / "plugin").string();
    }
    // loaded_ makes a second firstShown do nothing.
    connect(&window, &MainWindow::firstShown, this, &WindowPluginHost::load);
    connect(&window, &MainWindow::pluginDoubleClickRequested, this,
            [this](int index, const TFileInfo&) {
                // A negative index from the window is ignored; otherwise it is a position in the
                // driver's double-click list.
                if (index >= 0) runDblClickPlugin(static_cast<std::size_t>(index));
            });
}

void WindowPluginHost::load() {
    if (loaded_) return;
    loaded_ = true;
    const QString sheet =
        window_.styleSheet().isEmpty() ? qApp->styleSheet() : window_.styleSheet();
    driver_.Load(folders_, &window_, sheet, userFolder_);
    if (QMenu* menu = window_.pluginMenu()) {
        // Counted before filling so only the appended plug-in actions are rewired, not the menu's
        // own items.
        const auto before = menu->actions().size();
        fillPluginMenu(*menu, driver_, [this](std::size_t n) { runMenuPlugin(n); });
        const auto actions = menu->actions();
        for (auto i = before; i < actions.size(); ++i) {
            QAction* a = actions[i];
            // Copies the tag into the property the enabling code reads.
            a->setProperty(kTagProperty, a->data());
            // A plug-in item, like every menu item, runs only while its enabling allows it.
            const auto n = static_cast<std::size_t>(i - before);
            // Drops fillPluginMenu's connection so the action runs only through the allowed()
            // check; n is the offset from `before`, e.g. before 3 and i 5 give plug-in 2.
            disconnect(a, &QAction::triggered, nullptr, nullptr);
            connect(a, &QAction::triggered, this, [this, a, n] {
                if (window_.allowed(a)) runMenuPlugin(n);
            });
        }
    }
    // Appended after the window's built-in entries, in double-click list order.
    window_.doubleClickPluginCaptions() << driver_.dblClickCaptions();
    window_.updateMenuEnabling();
}

bool WindowPluginHost::runMenuPlugin(std::size_t n) {
    return run(true, n);
}

bool WindowPluginHost::runDblClickPlugin(std::size_t n) {
    return run(false, n);
}

// `shown` is false when the index is out of range or the plug-in returned false; rows are
// refreshed in both cases.
bool WindowPluginHost::run(bool menu, std::size_t n) {
    QStringList selection;
    for (const std::string& id : window_.songList()->selectedFileIds())
        selection << QString::fromStdString(id);
    const bool shown =
        menu ? driver_.RunMenuPlugin(n, &window_.database(), window_.currentSkinName(), selection,
                                     window_.currentCategoryId())
             : driver_.RunDblClickPlugin(n, &window_.database(), window_.currentSkinName(),
                                         selection, window_.currentCategoryId());
    // Every song the plug-in left in the list is read again: changed rows are rewritten, a song
    // it removed from the library leaves the list.
    std::vector<std::string> ids;
    for (std::int64_t id : TPluginDriver::selectedIds(selection))
        ids.push_back(std::to_string(id));
    // Lines selectedIds rejected are not reread.
    window_.songList()->refreshRows(ids);
    window_.updateMenuEnabling();
    return shown;
}

WindowPluginHost* installPluginHost(MainWindow& window, std::vector<std::string> folders) {
    return new WindowPluginHost(window, std::move(folders));
}

} // namespace velmora::app
