// Tessaly, the tag editor plug-in: edits the tags of the first selected song.
#include "tag_editor_window.h"

#include "plugins/frame/plugin_frame.h"
#include "shared/legacy_code_page.h"

namespace {

// Exposes the tag editor window as a tool plugin, offered both in the menu and on double-click.
class TessalyPlugin : public velmora::plugin::ToolPlugin {
  public:
    velmora::plugin::PluginDescription description() const override {
        velmora::plugin::PluginDescription d;
        d.menuCaption = "标签编辑器(&G)...";
        d.menuTag = -103;
        d.dblClickEnabled = true;
        d.dblClickCaption = "标签编辑器";
        return d;
    }
    // The window is created once and parented to the host. Being a QPointer, it turns null if the
    // host deletes the window, and the next call then builds a new one.
    QWidget* window(QWidget* host) override {
        if (!window_) window_ = new velmora::tessaly::TagEditorWindow(host);
        return window_;
    }
    // Does nothing until window() has created the dialog.
    void run(const velmora::plugin::PluginRun& run) override {
        if (!window_ || !run.library) return;
        bool ok = false;
        // Reads the first selection line, trimmed, as an integer id. An empty selection, a
        // non-numeric line or a value of zero or less all become 0.
        const qlonglong id =
            run.selection->isEmpty() ? 0 : run.selection->first().trimmed().toLongLong(&ok);
        // The legacy code page is passed on for the ID3v1 byte limits, and exec blocks until the
        // dialog closes.
        window_->openSong(*run.library, ok && id > 0 ? id : 0, velmora::legacyCodePage());
        window_->exec();
    }

  private:
    QPointer<velmora::tessaly::TagEditorWindow> window_;
};

} // namespace

VELMORA_TOOL_PLUGIN(TessalyPlugin)
