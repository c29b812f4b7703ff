// Brannock on the tool plug-in frame: "文件信息批量修改器" in the plug-in menu, run on the
// selected songs.
#include "batch_editor_window.h"

#include "plugins/frame/plugin_frame.h"
#include "shared/legacy_code_page.h"

#include <QPointer>

namespace {

class BrannockPlugin : public velmora::plugin::ToolPlugin {
  public:
    velmora::plugin::PluginDescription description() const override {
        velmora::plugin::PluginDescription d;
        d.showInMenu = true;
        d.menuCaption = "文件信息批量修改器(&B)...";
        d.menuTag = -101;
        d.dblClickEnabled = false;
        return d;
    }
    QWidget* window(QWidget* host) override {
        // The window is made on the first request, parented to the host, and each later call hands
        // back the same one.
        if (!window_) window_ = new velmora::brannock::BatchEditorWindow(host);
        return window_;
    }
    void run(const velmora::plugin::PluginRun& run) override {
        // Loads the run's selection with the legacy code page before exec() shows the window
        // modally.
        window_->setSongs(run.library, *run.selection, velmora::legacyCodePage());
        window_->exec();
    }

  private:
    // A QPointer becomes null when the window is destroyed, so window() then builds a new one.
    QPointer<velmora::brannock::BatchEditorWindow> window_;
};

} // namespace

VELMORA_TOOL_PLUGIN(BrannockPlugin)
