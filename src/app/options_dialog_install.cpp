// The options dialog in the main window: "选项(&O)..." and a click on the lyric panel open it on a
// copy of the options with the window's current view state; OK stores, writes and applies them.
#include "main_window.h"
#include "options_dialog.h"

#include <QAction>

namespace velmora::app {

OptionsDialog* installOptionsDialog(MainWindow& window) {
    auto* dialog = new OptionsDialog(&window);
    window.setOptionsDialogOpener([&window, dialog](int page) {
        TIniOptions current = window.options();
        auto checked = [&window](const char* name) {
            const QAction* a = window.menuAction(QString::fromLatin1(name));
            return a && a->isChecked();
        };
        current.ShowCategory = checked("MI_View_Category");
        current.ShowPreview = checked("MI_View_Preview");
        current.ShowSearchTool = checked("MI_View_Search");
        current.ShowLyric = checked("MI_View_Lyric");
        current.SaveErrorLog = checked("MI_File_SaveLog");
        current.AlwaysOnTop = checked("PopMenu_System_AlwaysOnTop");
        dialog->setDoubleClickPluginEntries(window.doubleClickPluginCaptions());
        dialog->load(current);
        if (page >= OptionsDialog::SystemPage && page <= OptionsDialog::LyricPage)
            dialog->showPage(static_cast<OptionsDialog::Page>(page));
        if (dialog->exec() != QDialog::Accepted) return;
        window.options() = dialog->options();
        if (window.saveOptions())
            window.loadAndApplyOptions();
        else
            window.applyOptions();
    });
    return dialog;
}

} // namespace velmora::app
