// The skin menu in the main window.
#include "main_window.h"
#include "skins.h"

#include "shared/qt_path.h"

namespace velmora::app {

SkinMenu* installSkins(MainWindow& window) {
    auto* skins = new SkinMenu(window.menu().menu("MI_View_Skin"),
                               window.menuAction("MI_View_Skin_Default"), {}, &window);
    const AppPaths& paths = window.paths();
    skins->populate(findSkins(skinFolders(paths.programDir, paths.dataDir)),
                    pathBytes(window.options().SkinFile), window.options().SkinType.toStdString());
    window.setCurrentSkinName(pathQString(skins->currentSkinName()));
    // The lyric panel's colours are the user's options: a skin never paints over them. A widget's
    // own style sheet outranks the application's, so the panel gets one while a skin is applied.
    auto keepLyricColours = [&window, skins] {
        auto* lyric = window.findChild<QWidget*>(QStringLiteral("Panel_Lyric"));
        if (!lyric) return;
        if (skins->currentSkinName() == "default") {
            lyric->setStyleSheet({});
            return;
        }
        const QColor text = colorFromText(window.options().FontColor);
        const QColor back = colorFromText(window.options().BgColor);
        lyric->setStyleSheet(QStringLiteral("#Panel_Lyric { color: %1; background-color: %2; }")
                                 .arg(text.isValid() ? text.name() : QStringLiteral("#00ff00"),
                                      back.isValid() ? back.name() : QStringLiteral("#000000")));
    };
    keepLyricColours();
    QObject::connect(skins, &SkinMenu::skinApplied, &window, keepLyricColours);
    QObject::connect(&window, &MainWindow::optionsApplied, skins, keepLyricColours);
    QObject::connect(skins, &SkinMenu::skinChosen, &window,
                     [&window, skins](const std::string& file, const std::string& type) {
                         window.options().SkinFile = pathQString(file);
                         window.options().SkinType = QString::fromStdString(type);
                         window.setCurrentSkinName(pathQString(skins->currentSkinName()));
                         window.saveOptions();
                     });
    return skins;
}

} // namespace velmora::app
