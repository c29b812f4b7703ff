// Stand-in plug-ins for the host tests, built in several forms (see CMakeLists.txt). The
// recording form keeps the arguments of its last run for the test to read through an extra
// export, and changes the selection the way a real plug-in may.
#include "plugins/frame/plugin_frame.h"

#ifndef TEST_PLUGIN_RAW
namespace {

struct Recorded {
    QStringList lines;
};
Recorded g_recorded;

class RecordingPlugin : public velmora::plugin::ToolPlugin {
  public:
    velmora::plugin::PluginDescription description() const override {
        velmora::plugin::PluginDescription d;
#ifdef TEST_RECORDER
        d.menuCaption = "记录(&R)...";
        d.menuTag = -103;
        d.shortCut = "Ctrl+Shift+R";
        d.dblClickEnabled = true;
        d.dblClickCaption = "记录(&R)...*";
#else
        d.showInMenu = false;
        d.menuCaption = "隐藏";
        d.menuTag = -101;
#endif
        return d;
    }
    QWidget* window(QWidget* host) override {
        if (!window_) window_ = new QWidget(host, Qt::Dialog);
        return window_;
    }
    void run(const velmora::plugin::PluginRun& run) override {
        g_recorded.lines = {QString::number(reinterpret_cast<quintptr>(run.library)),
                            run.skinName,
                            run.selection->join(','),
                            run.category,
                            window_ ? window_->styleSheet() : QString(),
                            QString::number(reinterpret_cast<quintptr>(
                                window_ ? window_->parentWidget() : nullptr))};
        // What a plug-in may leave: a song it removed from the list, a line of junk.
        if (!run.selection->isEmpty()) run.selection->removeLast();
        run.selection->append("not-a-number");
    }

  private:
    QPointer<QWidget> window_;
};

} // namespace

VELMORA_TOOL_PLUGIN(RecordingPlugin)

VELMORA_PLUGIN_EXPORT const QStringList* TestLastRun() {
    return &g_recorded.lines;
}

#else
// Hand-written exports: a plug-in for another interface version, or one lacking Execute.
namespace {
const QStringList g_info{"ShowInMenu=True", "Caption=Raw", "Tag=0"};
}
VELMORA_PLUGIN_EXPORT int PluginInterfaceVersion() {
    return TEST_INTERFACE_VERSION;
}
VELMORA_PLUGIN_EXPORT QWidget* Init(QWidget*, const QString*) {
    return nullptr;
}
VELMORA_PLUGIN_EXPORT void Quit() {}
#ifndef TEST_NO_EXECUTE
VELMORA_PLUGIN_EXPORT bool Execute(velmora::Database*, const QString*, QStringList*,
                                   const QString*) {
    return true;
}
#endif
VELMORA_PLUGIN_EXPORT const QStringList* GetMenuItemInfo() {
    return &g_info;
}
VELMORA_PLUGIN_EXPORT const QStringList* GetDblClickItemInfo() {
    return &g_info;
}
#endif
