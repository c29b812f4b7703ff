// Corvenna, the music file organizer plug-in: moves the selected songs into a folder tree under
// a root, named from their tags.
#include "organizer_window.h"

#include "plugins/frame/plugin_frame.h"
#include "shared/legacy_code_page.h"

namespace {

class CorvennaPlugin : public velmora::plugin::ToolPlugin {
  public:
    velmora::plugin::PluginDescription description() const override {
        velmora::plugin::PluginDescription d;
        d.menuCaption = "音乐文件整理工具(&N)...";
        d.menuTag = -101;
        return d;
    }
    QWidget* window(QWidget* host) override {
        if (!window_) window_ = new velmora::corvenna::OrganizerWindow(host);
        return window_;
    }
    void run(const velmora::plugin::PluginRun& run) override {
        if (!window_ || !run.library) return;
        window_->openSongs(*run.library, *run.selection, velmora::legacyCodePage());
        window_->exec();
    }

  private:
    QPointer<velmora::corvenna::OrganizerWindow> window_;
};

} // namespace

VELMORA_TOOL_PLUGIN(CorvennaPlugin)
