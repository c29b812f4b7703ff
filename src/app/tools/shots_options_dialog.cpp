// The options dialog's pages, and the main window in a shipped skin.
#include "screenshot_registry.h"

#include "app/library_tree.h"
#include "app/main_window.h"
#include "app/options_dialog.h"
#include "app/skins.h"

#include <QAction>
#include <QLabel>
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
        for (auto* list : d->findChildren<QListWidget*>())
            if (list->accessibleName() == QStringLiteral("显示项目")) list->setCurrentRow(1);
    d->show();
    return d;
}

QWidget* skinned(ScreenshotContext& c) {
    // The tool lives one folder below the program, whose skins lie beside it.
    const std::string program = c.window.paths().programDir;
    auto* menu = c.window.findChild<SkinMenu*>();
    if (!menu) return nullptr;
    menu->populate(findSkins(skinFolders(program, program + "/..")), {}, {});
    for (QAction* item : menu->skinActions())
        if (item->text() == QStringLiteral("Graphite")) item->trigger();
    if (auto* lyric = c.window.findChild<QLabel*>(QStringLiteral("Panel_Lyric")))
        lyric->setText(QStringLiteral("歌词显示预览Aa123"));
    c.window.tree()->selectCode(QStringLiteral("3"));
    return &c.window;
}

// The skin shot runs last (the tool orders "skin_" shots after the others): it leaves the skin
// applied.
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
