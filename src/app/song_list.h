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
#include <optional>
#include <unordered_map>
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

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void clear();
    bool contains(std::int64_t id) const;
    // Appends the records not listed yet (in order); the caller has checked the condition.
    void append(const std::vector<TMediaInfo>& records);
    // Rewrites the row of that id; false when none is listed.
    bool rewrite(const TMediaInfo& media);
    bool remove(std::int64_t id);
    int rowOf(std::int64_t id) const; // -1 when not listed

    TFileInfo fileInfo(int row) const;
    std::int64_t idAt(int row) const;
    // The raw value a cell shows (size as a 64-bit number, text as bytes decoded).
    QString cellText(int row, int column) const;

    // Sorts by a column: numbers by value, texts without regard to letter case.
    void sortRows(int column, bool ascending);

  private:
    struct Row {
        std::int64_t id = 0;
        QString title, artist, album, musicType;
        std::string folder, name, lyricFile, comment, track, year;
        double bitRate = 0;
        std::uint64_t size = 0;
        std::int32_t time = 0;
        std::int32_t tagType = 0;
        bool valid = false;
    };
    static Row makeRow(const TMediaInfo& media);
    void reindex() const;
    std::vector<Row> rows_;
    mutable std::unordered_map<std::int64_t, int> index_;
    mutable bool indexDirty_ = false;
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

    // Clicking a header sorts; the direction flips on every click, starting descending.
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
    bool ascending_ = false;
    std::vector<int> rememberedWidths_;
    QMenu* menuNoSelection_ = nullptr;
    QMenu* menuSelection_ = nullptr;
};

} // namespace velmora::app
