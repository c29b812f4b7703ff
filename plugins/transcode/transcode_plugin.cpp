// Transcode, the tag-encoding converter plug-in: re-encodes the selected songs' tag texts between
// GB, BIG5 and Shift_JIS, and repairs texts read with the wrong code page.
#include "transcode_window.h"

#include "plugins/frame/plugin_frame.h"
#include "shared/legacy_code_page.h"

namespace {

class TranscodePlugin : public velmora::plugin::ToolPlugin {
  public:
    velmora::plugin::PluginDescription description() const override {
        velmora::plugin::PluginDescription d;
        d.menuCaption = "标签内码转换(&C)...";
        d.menuTag = -101;
        return d;
    }
    QWidget* window(QWidget* host) override {
        if (!window_) window_ = new velmora::transcode_window::TranscodeWindow(host);
        return window_;
    }
    void run(const velmora::plugin::PluginRun& run) override {
        if (!window_ || !run.library) return;
        window_->openSongs(*run.library, *run.selection, velmora::legacyCodePage());
        window_->exec();
    }

  private:
    QPointer<velmora::transcode_window::TranscodeWindow> window_;
};

} // namespace

VELMORA_TOOL_PLUGIN(TranscodePlugin)
