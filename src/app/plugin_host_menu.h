// Fills the program's plug-in menu from the loaded plug-ins.
#pragma once

#include <functional>

class QMenu;

namespace velmora::app {

class TPluginDriver;

// Appends one action per menu plug-in, in order: its caption, its shortcut, and its enabling tag
// as the action's data (an int). `run` gets the plug-in's position in the menu list.
void fillPluginMenu(QMenu& menu, const TPluginDriver& driver,
                    const std::function<void(std::size_t)>& run);

} // namespace velmora::app
