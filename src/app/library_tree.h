// The category tree on the left of the main window: all music, artists and albums under their
// first letters, folders, user categories, favourites and the last search. Nodes are addressed by
// position codes ("2.1.3": the third child of the first child of the second root node); every
// node that stands for a set of songs carries a search condition. Children of letters, artists,
// albums, folders and categories are fetched from the library whenever their parent expands.
#pragma once

#include "core/database.h"
#include "core/search_condition.h"

#include <QTreeWidget>

#include <optional>

namespace velmora::app {

// Position codes of the fixed nodes.
inline const QString kNodeAll = QStringLiteral("1");
inline const QString kNodeGroups = QStringLiteral("2");
inline const QString kNodeArtists = QStringLiteral("2.1");
inline const QString kNodeAlbums = QStringLiteral("2.2");
inline const QString kNodeFolders = QStringLiteral("2.3");
inline const QString kNodeCategories = QStringLiteral("2.4");
inline const QString kNodeFavourites = QStringLiteral("3");
inline const QString kNodeSearch = QStringLiteral("4");

// A node's own name where its caption is shortened (a folder node: the whole folder as shown).
inline constexpr int kNodeKeyRole = Qt::UserRole + 1;

// The caption of a folder node: its last two parts ("…/歌手/专辑"), whole when that short.
QString folderCaption(const QString& shownPath);

class LibraryNode : public QTreeWidgetItem {
  public:
    using QTreeWidgetItem::QTreeWidgetItem;
    std::optional<TSearchConditon> condition; // none for grouping, letter and placeholder nodes
};

class LibraryTree : public QTreeWidget {
    Q_OBJECT
  public:
    explicit LibraryTree(QWidget* parent = nullptr);

    // The library the tree browses; nullptr leaves every expansion empty.
    void setDatabase(Database* db) { db_ = db; }

    // Clears the tree and builds the fixed nodes (no node is selected afterwards).
    void rebuild();

    QString nodeCode(const QTreeWidgetItem* node) const;
    // The node of `code` without its last number; nullptr for a root code.
    QTreeWidgetItem* parentOfCode(const QString& code) const;
    // Walks `code` from the root, appending nodes captioned `caption` where a level has too
    // few; existing nodes keep their captions.
    LibraryNode* locateOrGenerateNode(const QString& code, const QString& caption);
    LibraryNode* insertAsFinalChild(const QString& caption, QTreeWidgetItem* parent);
    LibraryNode* nodeAt(const QString& code) const;

    // Appends a node for a user category under "自定义分类".
    LibraryNode* appendCategoryNode(const std::string& id, const QString& name);

    LibraryNode* selectedNode() const;
    // Selects the node of `code` (the change handler runs through nodeSelected).
    void selectCode(const QString& code);
    // True when the node is a user category (a child of "2.4") or the favourites node.
    bool isCategoryNode(const QTreeWidgetItem* node) const;
    bool isFavouritesNode(const QTreeWidgetItem* node) const;

    // Fills a node's children from the library (what expanding does).
    void fillNode(QTreeWidgetItem* node);

  signals:
    // The selected node changed; `node` is nullptr when nothing is selected.
    void nodeSelected(LibraryNode* node);

  private:
    void addPlaceholder(QTreeWidgetItem* node);
    Database* db_ = nullptr;
};

} // namespace velmora::app
