// The song list on the right of the main window: one row per song of the selected tree node, in
// eleven columns. Rows are kept in a table model (a hundred thousand rows list and sort in well
// under a second); each row carries what the rest of the program needs to act on its song
// (`TFileInfo`). Rows are found by their exact FileID.
#pragma once

#include "core/database.h"
#include "core/search_condition.h"

#include "shared/media_types.h"

#include <QAbstractTableModel>
#include <QTreeView>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace velmora::app {

// What the program knows of a listed song. Paths are bytes (`FullName` = folder + "/" + name).
struct TFileInfo {
    std::string FileID;
    std::string FullName;
    std::string LyricFile;
    std::string Album;
    std::string Artist;
    std::string Comment;
    std::string Title;
    std::string Track;
    bool Valid = false;
    std::string Year;
};

TFileInfo fileInfoFromMedia(const TMediaInfo& media);

// "1.5 KB", "1,024 MB": at most two decimals, thousands separators of the user's locale.
QString sizeText(std::uint64_t bytes);

class SongListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        ColId,
        ColTitle,
        ColArtist,
        ColAlbum,
        ColPath,
        ColFileName,
        ColBitRate,
        ColSize,
        ColTime,
        ColTag,
        ColFormat,
        ColumnCount
    };
    static QString columnCaption(int column);
    // The rows as shown at one moment, apart from the list (the play order): a plain copy of
    // the rows and their text arena, so taking one costs no allocation per row.
    class Snapshot;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    bool contains(std::int64_t id) const;
    // Appends the records not listed yet (in order); the caller has checked the condition.
    void append(const std::vector<TMediaInfo>& records);
    // Refilling the whole list: between beginRefill and endRefill the views are told nothing,
    // so a hundred thousand rows go in as one reset.
    void beginRefill(size_t expected);
    void refillAdd(const TMediaInfo& media);
    void endRefill();
    // Rewrites the row of that id; false when none is listed.
    bool rewrite(const TMediaInfo& media);
    bool remove(std::int64_t id);
    int rowOf(std::int64_t id) const; // -1 when not listed

    TFileInfo fileInfo(int row) const;
    std::int64_t idAt(int row) const;
    // The summed length of the listed songs, in milliseconds.
    std::int64_t totalTime() const;
    // The raw value a cell shows (size as a 64-bit number, text as bytes decoded).
    QString cellText(int row, int column) const;

    // Sorts by a column: numbers by value, texts without regard to letter case.
    void sortRows(int column, bool ascending);

    std::shared_ptr<const Snapshot> snapshot() const;
    // The song that plays: its row is marked (an icon and bold) wherever it is listed; 0 none.
    void setPlayingId(std::int64_t id);
    std::int64_t playingId() const { return playingId_; }

  private:
    // The texts of all rows live in one byte arena (UTF-8, names as bytes) until a cell is
    // shown: a row costs no allocation of its own, which keeps a hundred thousand rows fast.
    enum Field {
        Title,
        Artist,
        Album,
        MusicType,
        Folder,
        Name,
        LyricFile,
        Comment,
        Track,
        Year,
        FieldCount
    };
    struct Row {
        std::int64_t id = 0;
        std::uint32_t text[FieldCount + 1] = {}; // start of each field in the arena, then the end
        double bitRate = 0;
        std::uint64_t size = 0;
        std::int32_t time = 0;
        std::int32_t tagType = 0;
        bool valid = false;
    };
    Row makeRow(const TMediaInfo& media);
    static TFileInfo infoOf(const Row& r, const std::vector<char>& texts);
    static std::string_view fieldOf(const Row& r, Field f, const std::vector<char>& texts) {
        return {texts.data() + r.text[f], r.text[f + 1] - r.text[f]};
    }
    std::string_view field(const Row& r, Field f) const {
        return {texts_.data() + r.text[f], r.text[f + 1] - r.text[f]};
    }
    const Row& rowAt(int row) const {
        return rows_[static_cast<size_t>(order_[static_cast<size_t>(row)])];
    }
    void rebuildViewIndex() const;
    // Rows are stored once; sorting and removing only rearrange `order_` (shown row -> stored
    // row). `index_` maps an id to its stored row, `viewOf_` a stored row to its shown row.
    std::vector<Row> rows_;
    std::vector<char> texts_;
    std::vector<int> order_;
    // Sorted by id: ids arrive in ascending order, so filling is appending, and a lookup is a
    // binary search without a node allocated per row.
    class IdIndex {
      public:
        int find(std::int64_t id) const;          // the stored row, -1 when none
        bool insert(std::int64_t id, int stored); // false when the id is there already
        void erase(std::int64_t id);
        void clear() { v_.clear(); }
        void reserve(size_t n) { v_.reserve(n); }

      private:
        std::vector<std::pair<std::int64_t, int>> v_;
    };
    IdIndex index_;
    mutable std::vector<int> viewOf_;
    mutable bool viewDirty_ = false;
    std::int64_t playingId_ = 0;
};

class SongListModel::Snapshot {
  public:
    int size() const { return static_cast<int>(order_.size()); }
    TFileInfo fileInfo(int row) const {
        return infoOf(rows_[static_cast<size_t>(order_[static_cast<size_t>(row)])], texts_);
    }
    std::int32_t timeLength(int row) const {
        return rows_[static_cast<size_t>(order_[static_cast<size_t>(row)])].time;
    }

  private:
    friend class SongListModel;
    std::vector<Row> rows_;
    std::vector<char> texts_;
    std::vector<int> order_;
};

class SongList : public QTreeView {
    Q_OBJECT
  public:
    explicit SongList(QWidget* parent = nullptr);

    SongListModel* songModel() const { return model_; }
    void setDatabase(Database* db) { db_ = db; }

    // The condition of the selected tree node; rows offered later must satisfy it. Nothing: no
    // node with a condition is selected, and nothing is offered.
    void setCondition(std::optional<TSearchConditon> condition) {
        condition_ = std::move(condition);
    }
    const std::optional<TSearchConditon>& condition() const { return condition_; }

    void clearRows();
    // Adds rows for the records that satisfy the condition and are not listed yet.
    void offer(const std::vector<TMediaInfo>& records);
    void offer(const TMediaInfo& media) { offer(std::vector<TMediaInfo>{media}); }
    // Clears the list and lists every song of the library that satisfies `condition`, which
    // becomes the list's condition.
    // `expected`: the count when the caller knows it (saves a query), else -1.
    void listFromLibrary(const TSearchConditon& condition, int expected = -1);
    // Rewrites a song's row, or removes it when it no longer satisfies the condition.
    void updateRow(const TMediaInfo& media);
    void removeRow(const std::string& fileID);
    // Fetches each song again and updates its row (a song no longer stored loses its row).
    void refreshRows(const std::vector<std::string>& fileIDs);

    // The selected rows in list order.
    std::vector<TFileInfo> selectedFileInfos() const;
    std::vector<std::string> selectedFileIds() const;
    int selectedCount() const;
    // The song to play: the selected row, else the first row; nothing for an empty list.
    std::optional<TFileInfo> currentFileInfo() const;
    std::vector<TFileInfo> allFileInfos() const;

    // Column widths (0 hides a column).
    void setColumnWidths(const std::vector<int>& widths);
    std::vector<int> columnWidths() const;

    // Clicking a header sorts: ascending first, the other way round on the next click.
    void sortByColumn(int column);
    int sortColumn() const { return sortColumn_; }

    // The context menus: without a selection, and with one.
    void setContextMenus(QMenu* noSelection, QMenu* withSelection) {
        menuNoSelection_ = noSelection;
        menuSelection_ = withSelection;
    }

  signals:
    void selectionCountChanged(int count);
    // A double-click with exactly one row selected.
    void songDoubleClicked(const TFileInfo& info);
    // A column was shown or hidden through the header menu: store the widths.
    void columnWidthsChanged();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void showColumnMenu(const QPoint& pos);
    SongListModel* model_;
    Database* db_ = nullptr;
    std::optional<TSearchConditon> condition_;
    int sortColumn_ = 0;
    bool ascending_ = true;
    std::vector<int> rememberedWidths_;
    QMenu* menuNoSelection_ = nullptr;
    QMenu* menuSelection_ = nullptr;
};

} // namespace velmora::app
