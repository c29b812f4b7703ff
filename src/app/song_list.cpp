#include "song_list.h"

#include "core/media_query.h"

#include "shared/utils.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>

#include <algorithm>
#include <numeric>

namespace velmora::app {
namespace {

QString decodeName(const std::string& bytes) {
    return QFile::decodeName(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString orDash(const QString& s) {
    return s.isEmpty() ? QStringLiteral("-") : s;
}

std::int64_t parseId(const std::string& text) {
    try {
        size_t used = 0;
        const long long v = std::stoll(text, &used);
        return used == text.size() ? v : -1;
    } catch (...) {
        return -1;
    }
}

} // namespace

TFileInfo fileInfoFromMedia(const TMediaInfo& m) {
    TFileInfo f;
    f.FileID = m.FileID;
    f.FullName = m.FilePath.empty() ? m.FileName : m.FilePath + "/" + m.FileName;
    f.LyricFile = m.LyricFile;
    f.Album = m.Album;
    f.Artist = m.Artist;
    f.Comment = m.Comment;
    f.Title = m.Title;
    f.Track = m.Track;
    f.Valid = m.Valid;
    f.Year = m.Year;
    return f;
}

QString sizeText(std::uint64_t n) {
    double value = static_cast<double>(n);
    QString unit = QStringLiteral(" B");
    if (n > 1073741824ULL) {
        value = value / 1024 / 1024 / 1024;
        unit = QStringLiteral(" GB");
    } else if (n > 1048576ULL) {
        value = value / 1024 / 1024;
        unit = QStringLiteral(" MB");
    } else if (n > 1024ULL) {
        value = value / 1024;
        unit = QStringLiteral(" KB");
    }
    const QLocale locale;
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text + unit;
}

// ---- model ----

QString SongListModel::columnCaption(int column) {
    static const char* captions[ColumnCount] = {"编号",     "标题",   "艺术家", "专辑",
                                                "文件路径", "文件名", "比特率", "文件大小",
                                                "播放时间", "标签",   "格式"};
    return column >= 0 && column < ColumnCount ? QString::fromUtf8(captions[column]) : QString();
}

int SongListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SongListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString SongListModel::cellText(int row, int column) const {
    const Row& r = rows_[static_cast<size_t>(row)];
    switch (column) {
    case ColId:
        return QString::number(r.id);
    case ColTitle:
        return orDash(r.title);
    case ColArtist:
        return orDash(r.artist);
    case ColAlbum:
        return orDash(r.album);
    case ColPath:
        return r.folder.empty() ? QStringLiteral("-") : decodeName(r.folder);
    case ColFileName:
        return r.name.empty() ? QStringLiteral("-") : decodeName(r.name);
    case ColBitRate:
        return QString::fromStdString(getBitrateString(r.bitRate, "-"));
    case ColSize:
        return sizeText(r.size);
    case ColTime:
        return QString::fromStdString(getTimeString(r.time, "-"));
    case ColTag:
        return QString::fromStdString(getTagTypeString(r.tagType, "-"));
    case ColFormat:
        return orDash(r.musicType);
    default:
        return {};
    }
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
        return cellText(index.row(), index.column());
    return {};
}

QVariant SongListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal &&
        (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return columnCaption(section);
    return {};
}

SongListModel::Row SongListModel::makeRow(const TMediaInfo& m) {
    Row r;
    r.id = parseId(m.FileID);
    r.title = QString::fromStdString(m.Title);
    r.artist = QString::fromStdString(m.Artist);
    r.album = QString::fromStdString(m.Album);
    r.musicType = QString::fromStdString(m.MusicType);
    r.folder = m.FilePath;
    r.name = m.FileName;
    r.lyricFile = m.LyricFile;
    r.comment = m.Comment;
    r.track = m.Track;
    r.year = m.Year;
    r.bitRate = m.BitRate;
    // The record holds the size as 32 bits; read unsigned, files up to 4 GiB show right.
    r.size = static_cast<std::uint32_t>(m.FileSize);
    r.time = m.TimeLength;
    r.tagType = m.TagType;
    r.valid = m.Valid;
    return r;
}

void SongListModel::clear() {
    beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    index_.clear();
    indexDirty_ = false;
    endResetModel();
}

void SongListModel::reindex() const {
    if (!indexDirty_) return;
    index_.clear();
    index_.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i)
        index_.emplace(rows_[i].id, static_cast<int>(i));
    indexDirty_ = false;
}

bool SongListModel::contains(std::int64_t id) const {
    return rowOf(id) >= 0;
}

int SongListModel::rowOf(std::int64_t id) const {
    reindex();
    const auto it = index_.find(id);
    return it == index_.end() ? -1 : it->second;
}

void SongListModel::append(const std::vector<TMediaInfo>& records) {
    reindex();
    std::vector<Row> fresh;
    for (const TMediaInfo& m : records) {
        Row r = makeRow(m);
        if (r.id < 0 || index_.count(r.id)) continue;
        index_.emplace(r.id, static_cast<int>(rows_.size() + fresh.size()));
        fresh.push_back(std::move(r));
    }
    if (fresh.empty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
    if (rows_.empty())
        rows_ = std::move(fresh);
    else
        std::move(fresh.begin(), fresh.end(), std::back_inserter(rows_));
    endInsertRows();
}

bool SongListModel::rewrite(const TMediaInfo& media) {
    const int row = rowOf(parseId(media.FileID));
    if (row < 0) return false;
    rows_[static_cast<size_t>(row)] = makeRow(media);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

bool SongListModel::remove(std::int64_t id) {
    const int row = rowOf(id);
    if (row < 0) return false;
    beginRemoveRows({}, row, row);
    rows_.erase(rows_.begin() + row);
    indexDirty_ = true;
    endRemoveRows();
    return true;
}

std::int64_t SongListModel::idAt(int row) const {
    return rows_[static_cast<size_t>(row)].id;
}

TFileInfo SongListModel::fileInfo(int row) const {
    const Row& r = rows_[static_cast<size_t>(row)];
    TFileInfo f;
    f.FileID = std::to_string(r.id);
    f.FullName = r.folder.empty() ? r.name : r.folder + "/" + r.name;
    f.LyricFile = r.lyricFile;
    f.Album = r.album.toStdString();
    f.Artist = r.artist.toStdString();
    f.Comment = r.comment;
    f.Title = r.title.toStdString();
    f.Track = r.track;
    f.Valid = r.valid;
    f.Year = r.year;
    return f;
}

void SongListModel::sortRows(int column, bool ascending) {
    if (column < 0 || column >= ColumnCount || rows_.empty()) return;
    const size_t n = rows_.size();
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    const bool numeric =
        column == ColId || column == ColBitRate || column == ColSize || column == ColTime;
    if (numeric) {
        std::vector<double> keys(n);
        for (size_t i = 0; i < n; ++i) {
            const Row& r = rows_[i];
            keys[i] = column == ColId        ? static_cast<double>(r.id)
                      : column == ColBitRate ? r.bitRate
                      : column == ColSize    ? static_cast<double>(r.size)
                                             : static_cast<double>(r.time);
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return ascending ? keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)]
                             : keys[static_cast<size_t>(b)] < keys[static_cast<size_t>(a)];
        });
    } else {
        std::vector<QString> keys(n);
        for (size_t i = 0; i < n; ++i) {
            const Row& r = rows_[i];
            switch (column) {
            case ColTitle:
                keys[i] = r.title.toCaseFolded();
                break;
            case ColArtist:
                keys[i] = r.artist.toCaseFolded();
                break;
            case ColAlbum:
                keys[i] = r.album.toCaseFolded();
                break;
            case ColFormat:
                keys[i] = r.musicType.toCaseFolded();
                break;
            default:
                keys[i] = cellText(static_cast<int>(i), column).toCaseFolded();
            }
        }
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const int c =
                QString::compare(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
            return ascending ? c < 0 : c > 0;
        });
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRowOf(n);
    for (size_t i = 0; i < n; ++i)
        newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
    std::vector<Row> sorted;
    sorted.reserve(n);
    for (int i : order)
        sorted.push_back(std::move(rows_[static_cast<size_t>(i)]));
    rows_ = std::move(sorted);
    indexDirty_ = true;
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(newRowOf[static_cast<size_t>(i.row())], i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- view ----

SongList::SongList(QWidget* parent) : QTreeView(parent), model_(new SongListModel(this)) {
    setObjectName("DSListView");
    setAccessibleName(QStringLiteral("音乐列表"));
    setModel(model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setMinimumSectionSize(0);
    connect(header(), &QHeaderView::sectionClicked, this, &SongList::sortByColumn);
    connect(header(), &QWidget::customContextMenuRequested, this, &SongList::showColumnMenu);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectionCountChanged(selectedCount()); });
    connect(model_, &QAbstractItemModel::modelReset, this,
            [this] { emit selectionCountChanged(selectedCount()); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this,
            [this] { emit selectionCountChanged(selectedCount()); });
    rememberedWidths_.assign(SongListModel::ColumnCount, 0);
}

void SongList::clearRows() {
    clearSelection();
    model_->clear();
}

void SongList::offer(const std::vector<TMediaInfo>& records) {
    if (!condition_) return;
    std::vector<TMediaInfo> matching;
    matching.reserve(records.size());
    for (const TMediaInfo& m : records)
        if (mediaMatches(m, *condition_)) matching.push_back(m);
    model_->append(matching);
}

void SongList::updateRow(const TMediaInfo& media) {
    const std::int64_t id = parseId(media.FileID);
    if (model_->rowOf(id) < 0) return;
    // Under a node without a condition the refreshed row is kept and rewritten.
    if (condition_ && !mediaMatches(media, *condition_))
        model_->remove(id);
    else
        model_->rewrite(media);
}

void SongList::removeRow(const std::string& fileID) {
    model_->remove(parseId(fileID));
}

void SongList::refreshRows(const std::vector<std::string>& fileIDs) {
    for (const std::string& id : fileIDs) {
        const std::int64_t n = parseId(id);
        if (n < 0) continue;
        std::optional<TMediaInfo> media = db_ ? getMediaInfoFromDB(*db_, n) : std::nullopt;
        if (media)
            updateRow(*media);
        else if (db_)
            model_->remove(n);
    }
}

std::vector<TFileInfo> SongList::selectedFileInfos() const {
    std::vector<TFileInfo> out;
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    out.reserve(static_cast<size_t>(rows.size()));
    for (const QModelIndex& i : rows)
        out.push_back(model_->fileInfo(i.row()));
    return out;
}

std::vector<std::string> SongList::selectedFileIds() const {
    std::vector<std::string> out;
    for (const TFileInfo& f : selectedFileInfos())
        out.push_back(f.FileID);
    return out;
}

int SongList::selectedCount() const {
    int count = 0;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        count += r.height();
    return count;
}

std::optional<TFileInfo> SongList::currentFileInfo() const {
    const std::vector<TFileInfo> selected = selectedFileInfos();
    if (!selected.empty()) return selected.front();
    if (model_->rowCount() > 0) return model_->fileInfo(0);
    return std::nullopt;
}

std::vector<TFileInfo> SongList::allFileInfos() const {
    std::vector<TFileInfo> out;
    const int n = model_->rowCount();
    out.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out.push_back(model_->fileInfo(i));
    return out;
}

void SongList::setColumnWidths(const std::vector<int>& widths) {
    for (int i = 0; i < SongListModel::ColumnCount && i < static_cast<int>(widths.size()); ++i) {
        const int w = std::max(0, widths[static_cast<size_t>(i)]);
        if (w > 0) {
            rememberedWidths_[static_cast<size_t>(i)] = w;
            header()->setSectionHidden(i, false);
            header()->resizeSection(i, w);
        } else {
            header()->setSectionHidden(i, true);
        }
    }
}

std::vector<int> SongList::columnWidths() const {
    std::vector<int> out;
    for (int i = 0; i < SongListModel::ColumnCount; ++i)
        out.push_back(header()->isSectionHidden(i) ? 0 : header()->sectionSize(i));
    return out;
}

void SongList::sortByColumn(int column) {
    sortColumn_ = column;
    model_->sortRows(column, ascending_);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    ascending_ = !ascending_;
}

void SongList::showColumnMenu(const QPoint& pos) {
    QMenu menu(this);
    menu.setObjectName("DSPopupMenu_Columns");
    for (int i = 0; i < SongListModel::ColumnCount; ++i) {
        const bool shown = !header()->isSectionHidden(i) && header()->sectionSize(i) > 0;
        if (shown) rememberedWidths_[static_cast<size_t>(i)] = header()->sectionSize(i);
        QAction* a = menu.addAction(SongListModel::columnCaption(i));
        a->setCheckable(true);
        a->setChecked(shown);
        connect(a, &QAction::toggled, this, [this, i](bool on) {
            const int w = on ? rememberedWidths_[static_cast<size_t>(i)] : 0;
            if (w > 0) {
                header()->setSectionHidden(i, false);
                header()->resizeSection(i, w);
            } else {
                header()->setSectionHidden(i, true);
            }
            emit columnWidthsChanged();
        });
    }
    menu.exec(header()->mapToGlobal(pos));
}

void SongList::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = selectedCount() > 0 ? menuSelection_ : menuNoSelection_;
    if (menu) menu->exec(event->globalPos());
}

void SongList::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    const std::vector<TFileInfo> selected = selectedFileInfos();
    if (selected.size() == 1) emit songDoubleClicked(selected.front());
}

} // namespace velmora::app
