/*
 * Adds one QAction per menu plug-in, tagged and with its optional shortcut, whose trigger calls
 * `run` with the plug-in's index.
 */
#include "plugin_host_menu.h"

#include "plugin_host.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

namespace velmora::app {

void fillPluginMenu(QMenu& menu, const TPluginDriver& driver,
                    const std::function<void(std::size_t)>& run) {
    const auto& plugins = driver.menuPlugins();
    for (std::size_t n = 0; n < plugins.size(); ++n) {
        const TPlugInType* p = plugins[n];
        QAction* action = menu.addAction(p->menuCaption());
        action->setData(p->menuTag());
        if (!p->shortCut().isEmpty())
            action->setShortcut(QKeySequence(p->shortCut(), QKeySequence::PortableText));
        // The lambda copies `run` and `n`, so each action reports its own index; the menu is the
        // connection's context, so the connection goes with it.
        QObject::connect(action, &QAction::triggered, &menu, [run, n] { run(n); });
    }
}

} // namespace velmora::app
