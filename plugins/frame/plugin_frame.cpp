#include "plugin_frame.h"

#include "shared/utils.h"

#include <QApplication>

#include <exception>

namespace velmora::plugin {

QStringList menuInfoLines(const PluginDescription& d) {
    return {QString(kKeyShowInMenu) + '=' + (d.showInMenu ? kTrue : kFalse),
            QString(kKeyCaption) + '=' + d.menuCaption,
            QString(kKeyTag) + '=' + QString::number(d.menuTag),
            QString(kKeyShortCut) + '=' + d.shortCut};
}

QStringList dblClickInfoLines(const PluginDescription& d) {
    QStringList lines{QString(kKeyEnabled) + '=' + (d.dblClickEnabled ? kTrue : kFalse)};
    if (d.dblClickEnabled) lines << QString(kKeyCaption) + '=' + d.dblClickCaption;
    return lines;
}

QString styleSheetForSkin(const QString& skinName, const QString& builtIn) {
    // A skin file is applied by the program to the whole application, which the plug-in's
    // window (a child of the main window) inherits; only the built-in look is handed over.
    return skinName == QLatin1String("default") ? builtIn : QString();
}

PluginFrame::PluginFrame(std::unique_ptr<ToolPlugin> plugin) : plugin_(std::move(plugin)) {
    const PluginDescription d = plugin_->description();
    menuInfo_ = menuInfoLines(d);
    dblClickInfo_ = dblClickInfoLines(d);
}

QWidget* PluginFrame::init(QWidget* mainWindow, const QString* styleSheet) {
    mainWindow_ = mainWindow;
    styleSheet_ = styleSheet ? *styleSheet : QString();
    // The window itself comes with the first run: programs without windows (the command line)
    // load plug-ins too, and a start does not pay for windows nobody opens.
    return nullptr;
}

bool PluginFrame::execute(Database* library, const QString* skinName, QStringList* selection,
                          const QString* category) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    QStringList none;
    PluginRun run;
    run.library = library;
    run.skinName = skinName ? *skinName : QString("default");
    run.selection = selection ? selection : &none;
    run.category = category ? *category : QString();
    try {
        QWidget* window = plugin_->window(mainWindow_);
        if (window) window->setStyleSheet(styleSheetForSkin(run.skinName, styleSheet_));
        plugin_->run(run);
    } catch (const std::exception& e) {
        // Nothing may unwind into the host.
        writeLog(3, std::string("plug-in run:") + e.what());
    }
    return true;
}

} // namespace velmora::plugin
