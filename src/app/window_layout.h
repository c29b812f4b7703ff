// The main window's layout kept in the options file ([Window]): size, position, maximised state,
// the splitter, the expanded tree nodes and the selected node. Tree nodes are named by the path
// of their captions (a folder node by its whole folder), so a node is found again after the
// library changed, or not at all; position codes would point at whatever took its place.
#pragma once

#include <QString>
#include <QStringList>

class QTreeWidgetItem;

namespace velmora::app {

class LibraryTree;
class MainWindow;
struct TIniOptions;

// "音乐分类|艺术家|Z|周杰伦": each level's caption (or folder), '%', '|' and ';' escaped.
QString nodeCaptionPath(const QTreeWidgetItem* node);
// The node of a caption path, filling its ancestors as needed (and expanding them when
// `expandAncestors`, which shows the node); nullptr when a level no longer exists.
QTreeWidgetItem* findNodeByCaptionPath(LibraryTree& tree, const QString& path,
                                       bool expandAncestors);

// Copies the window's current layout into the options.
void storeWindowLayout(const MainWindow& window, TIniOptions& options);
// Size, position and maximised state: what was kept, or about two thirds of the screen on a
// first start (or when the kept place lies off every screen).
void applyWindowGeometry(MainWindow& window, const TIniOptions& options);
// Expands the kept nodes and selects the kept one (all music when it no longer exists).
void applyTreeState(LibraryTree& tree, const TIniOptions& options);

} // namespace velmora::app
