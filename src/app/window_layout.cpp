/*
 * The window layout is written into the options and read back from them. A tree node is named by a
 * caption path: each level's escaped name joined with '|', and several paths are joined with ';'.
 * Storing walks every node and reads the geometry and splitter; restoring sets the geometry, then
 * looks up each kept path through findNodeByCaptionPath, which fills collapsed levels as it goes.
 */
#include "window_layout.h"

#include "library_tree.h"
#include "main_window.h"
#include "options.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSplitter>

#include <algorithm>
#include <functional>

namespace velmora::app {
namespace {

constexpr QChar kLevelSeparator = u'|';
constexpr QChar kNodeSeparator = u';';

// '%' is escaped first, so a caption holding "%7C" becomes "%257C" and is never mistaken for an
// escaped '|'.
QString escapePart(QString s) {
    return s.replace('%', "%25").replace('|', "%7C").replace(';', "%3B");
}

// The reverse order matters: "%25" is undone last, so "%257C" becomes "%7C" and not "|".
QString unescapePart(QString s) {
    return s.replace("%3B", ";").replace("%7C", "|").replace("%25", "%");
}

// A level's name: the folder of a folder node (its caption shows only the last parts), else
// the caption.
QString levelName(const QTreeWidgetItem* node) {
    const QVariant key = node->data(0, kNodeKeyRole);
    return key.isValid() ? key.toString() : node->text(0);
}

QTreeWidgetItem* childNamed(LibraryTree& tree, QTreeWidgetItem* parent, const QString& name) {
    // A null parent stands for the tree's top level.
    const int n = parent ? parent->childCount() : tree.topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem* c = parent ? parent->child(i) : tree.topLevelItem(i);
        // Among siblings with equal names, the first one wins.
        if (levelName(c) == name) return c;
    }
    return nullptr;
}

} // namespace

QString nodeCaptionPath(const QTreeWidgetItem* node) {
    QStringList parts;
    for (const QTreeWidgetItem* n = node; n; n = n->parent())
        parts.prepend(escapePart(levelName(n)));
    return parts.join(kLevelSeparator);
}

QTreeWidgetItem* findNodeByCaptionPath(LibraryTree& tree, const QString& path,
                                       bool expandAncestors) {
    // An empty path finds nothing, so applyTreeState falls back to selecting all music.
    if (path.isEmpty()) return nullptr;
    QTreeWidgetItem* node = nullptr;
    for (const QString& part : path.split(kLevelSeparator)) {
        const QString name = unescapePart(part);
        QTreeWidgetItem* child = nullptr;
        if (node && expandAncestors) {
            // Expanding fills the children afresh: only then are they looked at.
            if (!node->isExpanded()) tree.expandItem(node);
            child = childNamed(tree, node, name);
        } else {
            child = childNamed(tree, node, name);
            // A collapsed node's children are fetched without expanding it (an expanded node
            // was filled when it expanded).
            if (!child && node && !node->isExpanded()) {
                // Only reached when the child was not found, so a collapsed node that already has
                // the child is not filled again.
                tree.fillNode(node);
                child = childNamed(tree, node, name);
            }
        }
        if (!child) return nullptr;
        node = child;
    }
    return node;
}

void storeWindowLayout(const MainWindow& window, TIniOptions& options) {
    // For a maximised window the normal geometry is the restored size, so un-maximising after a
    // restart returns to it.
    const QRect r = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    options.Left = r.x();
    options.Top = r.y();
    options.Width = r.width();
    options.Height = r.height();
    options.Maximized = window.isMaximized();
    QStringList sizes;
    for (int s : window.splitter()->sizes())
        sizes << QString::number(s);
    // The pane widths are kept as a comma list, for example "220,780".
    options.Splitter = sizes.join(',');

    QStringList expanded;
    const LibraryTree* tree = window.tree();
    // Parents come before their children, so restoring expands them in order. A collapsed
    // node keeps its expanded children (Qt does too).
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* n) {
        // Collapsed nodes are still visited, so expanded nodes beneath them are kept.
        if (n->isExpanded()) expanded << nodeCaptionPath(n);
        for (int i = 0; i < n->childCount(); ++i)
            visit(n->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        visit(tree->topLevelItem(i));
    options.ExpandedNodes = expanded.join(kNodeSeparator);
    options.SelectedNode = tree->selectedNode() ? nodeCaptionPath(tree->selectedNode()) : QString();
}

void applyWindowGeometry(MainWindow& window, const TIniOptions& options) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024 by 768 area is assumed.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect kept(options.Left, options.Top, options.Width, options.Height);
    bool onScreen = false;
    // The kept rectangle counts as visible when it overlaps the available area of any screen.
    for (QScreen* s : QGuiApplication::screens())
        onScreen = onScreen || s->availableGeometry().intersects(kept);
    if (options.Width > 0 && options.Height > 0 && onScreen) {
        window.setGeometry(kept);
    } else {
        // For example, an available area of 1920 by 1040 gives 1280 by 693 (never narrower than
        // the window's minimum width), centred on that area.
        const QSize size(std::max(window.minimumWidth(), available.width() * 2 / 3),
                         available.height() * 2 / 3);
        window.resize(size);
        window.move(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    // Maximising after the geometry is set keeps the kept rectangle as the restored size.
    if (options.Maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);

    QList<int> sizes;
    for (const QString& s : options.Splitter.split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = s.toInt(&ok);
        // Parts that are not numbers or are negative are dropped; the sizes are then applied only
        // when their count still matches the splitter's panes.
        if (ok && v >= 0) sizes << v;
    }
    if (sizes.size() == window.splitter()->count()) window.splitter()->setSizes(sizes);
}

void applyTreeState(LibraryTree& tree, const TIniOptions& options) {
    for (const QString& path : options.ExpandedNodes.split(kNodeSeparator, Qt::SkipEmptyParts))
        if (QTreeWidgetItem* node = findNodeByCaptionPath(tree, path, false)) tree.expandItem(node);
    QTreeWidgetItem* selected = findNodeByCaptionPath(tree, options.SelectedNode, true);
    // Only a node with a condition is selected; any other node, or none, gives the all-music node.
    if (selected && static_cast<LibraryNode*>(selected)->condition)
        tree.setCurrentItem(selected);
    else
        tree.selectCode(kNodeAll);
}

} // namespace velmora::app
