/*
 * Builds the navigation tree. Each node is addressed by a dotted code of 1-based positions and may
 * carry the search condition the song list is filtered by. rebuild lays down the fixed nodes,
 * giving the expandable branches an empty child. Expanding a node runs fillNode, which queries db_
 * and replaces its children with letters, folders, categories, artists or albums, each with its
 * own condition. Changes of the current item are passed on as nodeSelected.
 */
#include "library_tree.h"

#include "core/media_query.h"

#include "shared/qt_shown_name.h"

#include <QFile>
#include <QHeaderView>

namespace velmora::app {
namespace {

// Wraps a stored value in a condition with both flags set; the artist, album, folder and category
// nodes all match through it.
TSingleConditon exact(const std::string& value) {
    return {value, true, true};
}

// Reads the bytes as UTF-8; folder paths go through shownName instead.
QString fromBytes(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// With more than two path parts only the last two are kept behind "…/": "/home/u/Music/Pop" gives
// "…/Music/Pop", while "/a/b" comes back unchanged.
QString folderCaption(const QString& shownPath) {
    const QStringList parts = shownPath.split('/', Qt::SkipEmptyParts);
    if (parts.size() <= 2) return shownPath;
    return QStringLiteral("…/") + parts.mid(parts.size() - 2).join('/');
}

LibraryTree::LibraryTree(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("DSTreeView");
    setAccessibleName(QStringLiteral("分类导航栏"));
    setHeaderHidden(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemExpanded, this, &LibraryTree::fillNode);
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                // current is null when the selection is cleared, so nodeSelected can carry
                // nullptr.
                emit nodeSelected(static_cast<LibraryNode*>(current));
            });
}

void LibraryTree::rebuild() {
    // Clearing the tree and resetting the current item emit no nodeSelected while the blocker
    // lives.
    const QSignalBlocker blocker(this);
    clear();
    locateOrGenerateNode(kNodeAll, QStringLiteral("所有音乐"))->condition = createCondition();
    locateOrGenerateNode(kNodeGroups, QStringLiteral("音乐分类"));
    locateOrGenerateNode(kNodeArtists, QStringLiteral("艺术家"));
    // Each call creates the missing nodes along its code and never renames an existing node, so
    // the order of the calls decides the captions. The empty "2.x.1" children only give their
    // parents an expand arrow until fillNode replaces them.
    locateOrGenerateNode("2.1.1", {});
    locateOrGenerateNode(kNodeAlbums, QStringLiteral("专辑"));
    locateOrGenerateNode("2.2.1", {});
    locateOrGenerateNode(kNodeFolders, QStringLiteral("物理地址"));
    locateOrGenerateNode("2.3.1", {});
    locateOrGenerateNode(kNodeCategories, QStringLiteral("自定义分类"));
    locateOrGenerateNode("2.4.1", {});
    TSearchConditon favour = createCondition();
    favour.IsFavor = {"1", false, true};
    locateOrGenerateNode(kNodeFavourites, QStringLiteral("音乐收藏夹"))->condition = favour;
    locateOrGenerateNode(kNodeSearch, QStringLiteral("搜索结果"))->condition = createCondition();
    setCurrentItem(nullptr);
}

// The code is built upward, one 1-based index per level, so the third child of the second
// top-level item is "2.3" and a null node gives "". The const_cast only meets the index lookups'
// non-const parameter.
QString LibraryTree::nodeCode(const QTreeWidgetItem* node) const {
    QStringList parts;
    for (const QTreeWidgetItem* n = node; n; n = n->parent()) {
        const int index = n->parent() ? n->parent()->indexOfChild(const_cast<QTreeWidgetItem*>(n))
                                      : indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(n));
        parts.prepend(QString::number(index + 1));
    }
    return parts.join('.');
}

LibraryNode* LibraryTree::nodeAt(const QString& code) const {
    QTreeWidgetItem* node = nullptr;
    for (const QString& part : code.split('.')) {
        bool ok = false;
        const int n = part.toInt(&ok);
        // A part that is not a positive number, or that points past the last child, makes the
        // whole lookup return nullptr; an empty code fails the same way.
        if (!ok || n < 1) return nullptr;
        const int count = node ? node->childCount() : topLevelItemCount();
        if (n > count) return nullptr;
        node = node ? node->child(n - 1) : topLevelItem(n - 1);
    }
    return static_cast<LibraryNode*>(node);
}

QTreeWidgetItem* LibraryTree::parentOfCode(const QString& code) const {
    const qsizetype dot = code.lastIndexOf('.');
    // A code without a dot is top-level and has no parent; "2.3" looks up "2".
    return dot < 0 ? nullptr : nodeAt(code.left(dot));
}

LibraryNode* LibraryTree::locateOrGenerateNode(const QString& code, const QString& caption) {
    QTreeWidgetItem* node = nullptr;
    for (const QString& part : code.split('.')) {
        // Unlike nodeAt, missing positions are created: "3" on an empty tree appends three
        // top-level nodes, all with this caption. A non-numeric or zero part returns nullptr and
        // keeps the nodes already made for earlier parts.
        const int n = part.toInt();
        if (n < 1) return nullptr;
        while ((node ? node->childCount() : topLevelItemCount()) < n)
            insertAsFinalChild(caption, node);
        node = node ? node->child(n - 1) : topLevelItem(n - 1);
    }
    return static_cast<LibraryNode*>(node);
}

LibraryNode* LibraryTree::insertAsFinalChild(const QString& caption, QTreeWidgetItem* parent) {
    auto* node = new LibraryNode(QStringList{caption});
    if (parent)
        parent->addChild(node);
    else
        addTopLevelItem(node);
    return node;
}

void LibraryTree::addPlaceholder(QTreeWidgetItem* node) {
    insertAsFinalChild({}, node);
}

LibraryNode* LibraryTree::appendCategoryNode(const std::string& id, const QString& name) {
    // The category branch is created if it is missing, and the new node matches songs by the
    // category's identifier.
    QTreeWidgetItem* parent = locateOrGenerateNode(kNodeCategories, QStringLiteral("自定义分类"));
    LibraryNode* node = insertAsFinalChild(name, parent);
    TSearchConditon c = createCondition();
    c.CategoryID = exact(id);
    node->condition = c;
    return node;
}

void LibraryTree::fillNode(QTreeWidgetItem* node) {
    if (!node) return;
    const QString code = nodeCode(node);
    // Each handled expansion queries db_ again and replaces the node's children; with no db_ the
    // node is left empty.
    auto clearChildren = [node] { qDeleteAll(node->takeChildren()); };
    if (code == kNodeArtists || code == kNodeAlbums) {
        clearChildren();
        std::vector<std::string> letters;
        if (db_) {
            if (code == kNodeArtists)
                getArtistLetterList(*db_, letters);
            else
                getAlbumLetterList(*db_, letters);
        }
        for (const std::string& letter : letters)
            addPlaceholder(insertAsFinalChild(fromBytes(letter), node));
    } else if (code == kNodeFolders) {
        clearChildren();
        std::vector<std::string> paths;
        if (db_) getPathList(*db_, paths);
        for (const std::string& path : paths) {
            // A folder's name is bytes: shown decoded, kept as it is in the condition.
            const QString shown = shownName(path);
            LibraryNode* child = insertAsFinalChild(folderCaption(shown), node);
            // The full decoded path is kept under kNodeKeyRole and in the tooltip, since
            // folderCaption may shorten the caption.
            child->setData(0, kNodeKeyRole, shown);
            child->setToolTip(0, shown);
            TSearchConditon c = createCondition();
            c.FilePath = exact(path);
            child->condition = c;
        }
    } else if (code == kNodeCategories) {
        clearChildren();
        std::vector<TBrowseItem> categories;
        if (db_) getCategoryList(*db_, categories);
        for (const TBrowseItem& c : categories)
            appendCategoryNode(c.ID, fromBytes(c.Name));
    } else if (node->parent()) {
        const QString parentCode = nodeCode(node->parent());
        if (parentCode != kNodeArtists && parentCode != kNodeAlbums) return;
        clearChildren();
        // The letter is turned back from the caption into UTF-8 bytes for the query.
        const std::string letter = node->text(0).toStdString();
        std::vector<TBrowseItem> items;
        const bool artists = parentCode == kNodeArtists;
        if (db_) {
            if (artists)
                getArtistList(*db_, letter, items);
            else
                getAlbumList(*db_, letter, items);
        }
        for (const TBrowseItem& item : items) {
            LibraryNode* child = insertAsFinalChild(fromBytes(item.Name), node);
            TSearchConditon c = createCondition();
            if (artists) {
                c.ArtistName = exact(item.Name);
                c.ArtistID = exact(item.ID);
            } else {
                c.AlbumName = exact(item.Name);
                c.AlbumID = exact(item.ID);
            }
            child->condition = c;
        }
    }
}

LibraryNode* LibraryTree::selectedNode() const {
    return static_cast<LibraryNode*>(currentItem());
}

void LibraryTree::selectCode(const QString& code) {
    if (LibraryNode* node = nodeAt(code)) setCurrentItem(node);
}

bool LibraryTree::isCategoryNode(const QTreeWidgetItem* node) const {
    // A child of the category branch counts only when it holds a condition, so an empty child
    // without one is not a category.
    return node && node->parent() && nodeCode(node->parent()) == kNodeCategories &&
           static_cast<const LibraryNode*>(node)->condition.has_value();
}

bool LibraryTree::isFavouritesNode(const QTreeWidgetItem* node) const {
    // This is judged by the node's position code alone.
    return node && nodeCode(node) == kNodeFavourites;
}

} // namespace velmora::app
