// "检查更新(&U)" in the main window.
#include "main_window.h"
#include "update_check.h"

#include <QAction>

namespace velmora::app {

UpdateCheck* installUpdateCheck(MainWindow& window) {
    auto* check = new UpdateCheck(&window);
    // The offer goes through the message service like every other box, so tests can answer it.
    check->setAsk([&window](const QString& title, const QString& text) {
        return window.messages().confirm(&window, text,
                                         {QStringLiteral("是"), QStringLiteral("否")}, title) == 0;
    });
    QAction* item = window.menuAction(QStringLiteral("MI_Help_CheckForUpdate"));
    if (item)
        QObject::connect(item, &QAction::triggered, check, [&window, check] {
            check->setUpdateUrl(QUrl(window.options().UpdateURL));
            check->setWebSite(QUrl(window.options().WebSite));
            check->start(); // a second choice while one runs does nothing
        });
    return check;
}

} // namespace velmora::app
