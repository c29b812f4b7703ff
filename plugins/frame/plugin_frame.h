// The frame each tool plug-in compiles in: the plug-in describes itself and runs its window; the
// frame answers the host's exports. A plug-in is a ToolPlugin subclass plus one line:
//
//     VELMORA_TOOL_PLUGIN(MyPlugin)
#pragma once

#include "plugin_api.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

namespace velmora::plugin {

// What a plug-in offers the host.
struct PluginDescription {
    bool showInMenu = true;
    QString menuCaption;
    int menuTag = 0;
    QString shortCut; // QKeySequence text; empty for none
    bool dblClickEnabled = false;
    QString dblClickCaption;
};

QStringList menuInfoLines(const PluginDescription& d);
QStringList dblClickInfoLines(const PluginDescription& d);

// What one Execute call got.
struct PluginRun {
    Database* library = nullptr;
    QString skinName;
    QStringList* selection = nullptr; // never null inside run()
    QString category;
};

class ToolPlugin {
  public:
    virtual ~ToolPlugin() = default;
    virtual PluginDescription description() const = 0;
    // Creates the plug-in's window on first use (a child of `host`, so the program's style sheet
    // and lifetime apply); the frame applies the skin to it before each run.
    virtual QWidget* window(QWidget* host) = 0;
    // Shows the window modally for one run.
    virtual void run(const PluginRun& run) = 0;
};

// The plug-in window's own style sheet for a skin name: the host's built-in one (given to Init)
// for "default"; none for a skin file, which the program applies to the whole application (so
// the window inherits it).
QString styleSheetForSkin(const QString& skinName, const QString& builtIn);

// The frame's side of every export.
class PluginFrame {
  public:
    explicit PluginFrame(std::unique_ptr<ToolPlugin> plugin);
    QWidget* init(QWidget* mainWindow, const QString* styleSheet);
    bool execute(Database* library, const QString* skinName, QStringList* selection,
                 const QString* category);
    const QStringList* menuInfo() const { return &menuInfo_; }
    const QStringList* dblClickInfo() const { return &dblClickInfo_; }

  private:
    std::unique_ptr<ToolPlugin> plugin_;
    QPointer<QWidget> mainWindow_;
    QString styleSheet_;
    QStringList menuInfo_, dblClickInfo_;
};

} // namespace velmora::plugin

#define VELMORA_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

#define VELMORA_TOOL_PLUGIN(PluginClass)                                                           \
    namespace {                                                                                    \
    ::velmora::plugin::PluginFrame& velmoraPluginFrame() {                                         \
        static ::velmora::plugin::PluginFrame frame(std::make_unique<PluginClass>());              \
        return frame;                                                                              \
    }                                                                                              \
    }                                                                                              \
    VELMORA_PLUGIN_EXPORT int PluginInterfaceVersion() {                                           \
        return ::velmora::plugin::kInterfaceVersion;                                               \
    }                                                                                              \
    VELMORA_PLUGIN_EXPORT QWidget* Init(QWidget* mainWindow, const QString* styleSheet) {          \
        return velmoraPluginFrame().init(mainWindow, styleSheet);                                  \
    }                                                                                              \
    VELMORA_PLUGIN_EXPORT void Quit() {}                                                           \
    VELMORA_PLUGIN_EXPORT bool Execute(::velmora::Database* library, const QString* skinName,      \
                                       QStringList* selection, const QString* category) {          \
        return velmoraPluginFrame().execute(library, skinName, selection, category);               \
    }                                                                                              \
    VELMORA_PLUGIN_EXPORT const QStringList* GetMenuItemInfo() {                                   \
        return velmoraPluginFrame().menuInfo();                                                    \
    }                                                                                              \
    VELMORA_PLUGIN_EXPORT const QStringList* GetDblClickItemInfo() {                               \
        return velmoraPluginFrame().dblClickInfo();                                                \
    }
