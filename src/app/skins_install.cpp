// The skin menu in the main window.
#include "main_window.h"
#include "skins.h"

#include <QFile>

namespace velmora::app {

SkinMenu* installSkins(MainWindow& window) {
    auto* skins = new SkinMenu(window.menu().menu("MI_View_Skin"),
                               window.menuAction("MI_View_Skin_Default"), {}, &window);
    const AppPaths& paths = window.paths();
    skins->populate(findSkins(skinFolders(paths.programDir, paths.dataDir)),
                    QFile::encodeName(window.options().SkinFile).toStdString(),
                    window.options().SkinType.toStdString());
    window.setCurrentSkinName(QFile::decodeName(skins->currentSkinName().c_str()));
    QObject::connect(skins, &SkinMenu::skinChosen, &window,
                     [&window, skins](const std::string& file, const std::string& type) {
                         window.options().SkinFile = QFile::decodeName(file.c_str());
                         window.options().SkinType = QString::fromStdString(type);
                         window.setCurrentSkinName(
                             QFile::decodeName(skins->currentSkinName().c_str()));
                         window.saveOptions();
                     });
    return skins;
}

} // namespace velmora::app
