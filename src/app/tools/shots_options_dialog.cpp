// The options dialog's pages, and the main window in a shipped skin.
#include "screenshot_registry.h"

#include "app/main_window.h"
#include "app/options_dialog.h"
#include "app/skins.h"

#include <QApplication>
#include <QListWidget>

namespace velmora::app {
namespace {

QWidget* optionsPage(ScreenshotContext& c, OptionsDialog::Page page) {
    auto* d = new OptionsDialog(&c.window);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setDoubleClickPluginEntries(c.window.doubleClickPluginCaptions());
    d->load(c.window.options());
    d->showPage(page);
    if (page == OptionsDialog::ListPage)
        if (auto* columns = d->findChild<QListWidget*>()) columns->setCurrentRow(1);
    d->show();
    return d;
}

QWidget* skinned(ScreenshotContext& c) {
    for (const SkinFile& skin : findSkins(skinFolders(c.window.paths().programDir, {})))
        if (skin.Caption == QStringLiteral("Graphite"))
            if (auto sheet = loadSkinStyleSheet(skin.Path)) qApp->setStyleSheet(*sheet);
    return &c.window;
}

// Runs last: it leaves the skin applied.
ScreenshotRegistration r1("options_dialog", [](ScreenshotContext& c) {
    return optionsPage(c, OptionsDialog::SystemPage);
});
ScreenshotRegistration r2("options_columns", [](ScreenshotContext& c) {
    return optionsPage(c, OptionsDialog::ListPage);
});
ScreenshotRegistration r3("options_lyrics", [](ScreenshotContext& c) {
    return optionsPage(c, OptionsDialog::LyricPage);
});
ScreenshotRegistration r4("skin_graphite", skinned);

} // namespace
} // namespace velmora::app
