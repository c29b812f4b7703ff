// The contract between the program and a tool plug-in: a shared library in a "plugin" folder
// whose C-linkage exports are found by name. Both sides are built with the same Qt and link the
// same shared Velmora libraries, so Qt and Velmora types cross the boundary as they are.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace velmora {
class Database;
} // namespace velmora

namespace velmora::plugin {

// Raised whenever a type or meaning below changes; the host skips a plug-in built for another.
inline constexpr int kInterfaceVersion = 1;

// Export names.
inline constexpr const char* kExportInterfaceVersion = "PluginInterfaceVersion";
inline constexpr const char* kExportInit = "Init";
inline constexpr const char* kExportQuit = "Quit";
inline constexpr const char* kExportExecute = "Execute";
inline constexpr const char* kExportMenuInfo = "GetMenuItemInfo";
inline constexpr const char* kExportDblClickInfo = "GetDblClickItemInfo";

// Info list keys and flag texts ("key=value" lines; a missing key reads as empty).
inline constexpr const char* kKeyShowInMenu = "ShowInMenu";
inline constexpr const char* kKeyCaption = "Caption";
inline constexpr const char* kKeyTag = "Tag";
inline constexpr const char* kKeyShortCut = "ShortCut";
inline constexpr const char* kKeyEnabled = "Enabled";
inline constexpr const char* kTrue = "True";
inline constexpr const char* kFalse = "False";

extern "C" {
// The interface version the plug-in was built for (kInterfaceVersion of its build).
using InterfaceVersionFn = int (*)();
// Once, right after loading: the program's main window (null in a program without windows) and
// its built-in style sheet. Returns the plug-in's window once it exists (the host ignores it).
using InitFn = QWidget* (*)(QWidget* mainWindow, const QString* styleSheet);
// Never called by the program; plug-ins do nothing in it.
using QuitFn = void (*)();
// Runs the plug-in modally on `selection` (decimal song identifiers in list order, which the
// plug-in may change in place) with the program's open library, the skin name ("default" or a
// skin file's path) and the current category identifier (empty when none). True when shown.
using ExecuteFn = bool (*)(velmora::Database* library, const QString* skinName,
                           QStringList* selection, const QString* category);
// Info lists owned by the plug-in; valid while it is loaded, never released by the host.
using InfoFn = const QStringList* (*)();
}

// The value of `key` in an info list, or empty text.
inline QString infoValue(const QStringList& info, const QString& key) {
    const QString prefix = key + '=';
    for (const QString& line : info)
        if (line.startsWith(prefix)) return line.mid(prefix.size());
    return {};
}

} // namespace velmora::plugin
