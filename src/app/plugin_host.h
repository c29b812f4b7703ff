// The program's side of the tool plug-ins: loads the libraries of the plug-in folders, keeps the
// menu and double-click lists in load order, and runs a plug-in on a selection. Free of widgets
// (the menu is filled by plugin_host_menu.h).
#pragma once

#include "plugins/frame/plugin_api.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace velmora::app {

// One loaded plug-in library; it stays loaded until the process ends.
class TPlugInType {
  public:
    const std::string& path() const { return path_; }
    std::string fileName() const;

    bool showInMenu() const { return showInMenu_; }
    const QString& menuCaption() const { return menuCaption_; }
    int menuTag() const { return menuTag_; }
    const QString& shortCut() const { return shortCut_; }
    bool dblClickEnabled() const { return dblClickEnabled_; }
    const QString& dblClickCaption() const { return dblClickCaption_; }

    // Runs the plug-in; `selection` is what the plug-in left in the list.
    bool Execute(Database* library, const QString& skinName, QStringList& selection,
                 const QString& category) const;

  private:
    friend class TPluginDriver;
    std::string path_;
    void* handle_ = nullptr;
    plugin::ExecuteFn execute_ = nullptr;
    bool showInMenu_ = false;
    QString menuCaption_;
    int menuTag_ = 0;
    QString shortCut_;
    bool dblClickEnabled_ = false;
    QString dblClickCaption_;
};

// A library of a plug-in folder that is not a usable plug-in, and why.
struct SkippedPlugin {
    std::string path;
    std::string reason;
};

class TPluginDriver {
  public:
    TPluginDriver() = default;
    TPluginDriver(const TPluginDriver&) = delete;
    TPluginDriver& operator=(const TPluginDriver&) = delete;
    ~TPluginDriver(); // keeps the libraries loaded

    // The folder of the running program (from /proc/self/exe).
    static std::string programDir();
    // The program's own plug-in folder: "plugin" beside the program.
    static std::vector<std::string> defaultFolders(const std::string& programDir);
    // The user's plug-in folder: the data folder's "plugin". Loaded only when the options file
    // turns it on ([Option] UserPlugins=1 in `iniPath`), since a library there runs with the
    // user's rights as soon as the program starts.
    static std::string userFolder();
    static bool userPluginsEnabled(const std::string& iniPath);
    // Why a library of the user's folder (and the folder itself) must not be loaded: empty when
    // its owner is the user or root and nobody else may write it, else the reason.
    static std::string untrustedReason(const std::string& path);

    // Loads every "*.so" of the folders in file-name order (a name found in several folders loads
    // once, from the last folder that has it), calls Init and reads both info lists. Libraries
    // that are not plug-ins are skipped and logged. `userFolder` (when given) is loaded after
    // them on the conditions above: a folder or library others may write is skipped, and so is
    // a library with the name of one of `folders` (a user's library never replaces a shipped
    // one).
    void Load(const std::vector<std::string>& folders, QWidget* mainWindow,
              const QString& styleSheet, const std::string& userFolder = {});

    const std::vector<std::unique_ptr<TPlugInType>>& plugins() const { return plugins_; }
    const std::vector<const TPlugInType*>& menuPlugins() const { return menu_; }
    const std::vector<const TPlugInType*>& dblClickPlugins() const { return dblClick_; }
    const std::vector<SkippedPlugin>& skipped() const { return skipped_; }
    // The entries the options dialog appends after its built-in double-click actions.
    QStringList dblClickCaptions() const;

    // Runs the n-th menu / double-click plug-in on `selection` (changed in place); false when
    // there is no such plug-in.
    bool RunMenuPlugin(std::size_t n, Database* library, const QString& skinName,
                       QStringList& selection, const QString& category) const;
    bool RunDblClickPlugin(std::size_t n, Database* library, const QString& skinName,
                           QStringList& selection, const QString& category) const;

    // The song identifiers of a selection a plug-in left, in order; lines that are not decimal
    // numbers are skipped (and logged).
    static std::vector<std::int64_t> selectedIds(const QStringList& selection);

  private:
    std::vector<std::unique_ptr<TPlugInType>> plugins_;
    std::vector<const TPlugInType*> menu_, dblClick_;
    std::vector<SkippedPlugin> skipped_;
};

} // namespace velmora::app
