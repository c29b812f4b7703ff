/*
 * A table model and its tree view for a list of songs. SongListModel stores each record as a
 * compact Row whose text fields are ranges in one shared buffer texts_, keeps the shown order as
 * slots of rows_ in order_, finds slots by id through a sorted IdIndex, and rebuilds the
 * slot-to-row map viewOf_ lazily after sorts and removals. SongList fills the model in one go from
 * the library (beginRefill, refillAdd, endRefill) or in batches through offer, both filtered by
 * the node's condition, and keeps rows current through updateRow, removeRow and refreshRows. The
 * view also sorts on header clicks, hides and restores columns and reports selection counts.
 */
#include "song_list.h"

#include "core/media_query.h"

#include "shared/qt_shown_name.h"
#include "shared/utils.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QStyle>

#include <algorithm>
#include <climits>
#include <numeric>

namespace velmora::app {
namespace {

// Only text that stoll consumes entirely counts: "42" gives 42, while "42a", an empty string and
// an overflowing number give -1. A negative id such as "-5" comes back as -5, which callers refuse
// through their < 0 checks.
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
    // A record without a folder gets its bare file name.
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

// Thresholds are strict: 1024 stays in bytes, and 1048576 shows as "1024 KB". For 1536 the value
// is 1.5, formatted as "1.50" and trimmed to "1.5 KB".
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
    // Zeros are trimmed only after a decimal point, so "100" is not cut to "1".
    if (text.contains(point)) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text + unit;
}

// ---- model ----

QString SongListModel::columnCaption(int column) {
    // The captions must follow the column numbering; the array size is checked against
    // ColumnCount.
    static const char* captions[ColumnCount] = {"编号",     "标题",   "艺术家", "专辑",
                                                "文件路径", "文件名", "比特率", "文件大小",
                                                "播放时间", "标签",   "格式"};
    return column >= 0 && column < ColumnCount ? QString::fromUtf8(captions[column]) : QString();
}

int SongListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: no index has children.
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int SongListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString SongListModel::cellText(int row, int column) const {
    const Row& r = rowAt(row);
    // An empty field shows as "-", which also becomes its sort key.
    auto text = [&](Field f) {
        const std::string_view s = field(r, f);
        return s.empty() ? QStringLiteral("-")
                         : QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    };
    auto name = [&](Field f) {
        const std::string_view s = field(r, f);
        return s.empty() ? QStringLiteral("-") : shownName(s);
    };
    switch (column) {
    case ColId:
        return QString::number(r.id);
    case ColTitle:
        return text(Title);
    case ColArtist:
        return text(Artist);
    case ColAlbum:
        return text(Album);
    case ColPath:
        return name(Folder);
    case ColFileName:
        return name(Name);
    case ColBitRate:
        return QString::fromStdString(getBitrateString(r.bitRate, "-"));
    case ColSize:
        return sizeText(r.size);
    case ColTime:
        return QString::fromStdString(getTimeString(r.time, "-"));
    case ColTag:
        return QString::fromStdString(getTagTypeString(r.tagType, "-"));
    case ColFormat:
        return text(MusicType);
    default:
        return {};
    }
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
    // A row beyond the shown order gives no data for any role.
    if (!index.isValid() || index.row() >= static_cast<int>(order_.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
        return cellText(index.row(), index.column());
    // Id 0 means no song is playing; the playing row gets a bold font, a play icon on its title
    // and an accessible description.
    if (playingId_ != 0 && rowAt(index.row()).id == playingId_) {
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role == Qt::DecorationRole && index.column() == ColTitle)
            return QApplication::style()->standardIcon(QStyle::SP_MediaPlay);
        if (role == Qt::AccessibleDescriptionRole) return QStringLiteral("正在播放");
    }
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
    // The order of these pointers must be the order of Field. Each field's text is appended to
    // texts_ and text[f] holds its start: with Title "ab" and an empty Artist starting at 100,
    // text[Title] is 100 and text[Artist] and text[Album] are both 102.
    const std::string* texts[FieldCount] = {&m.Title,    &m.Artist,   &m.Album,     &m.MusicType,
                                            &m.FilePath, &m.FileName, &m.LyricFile, &m.Comment,
                                            &m.Track,    &m.Year};
    for (int f = 0; f < FieldCount; ++f) {
        r.text[f] = static_cast<std::uint32_t>(texts_.size());
        texts_.insert(texts_.end(), texts[f]->begin(), texts[f]->end());
    }
    // The extra entry closes the last field, so every field ends where the next one starts.
    r.text[FieldCount] = static_cast<std::uint32_t>(texts_.size());
    r.bitRate = m.BitRate;
    // A negative file size is stored as 0.
    r.size = m.FileSize > 0 ? static_cast<std::uint64_t>(m.FileSize) : 0;
    r.time = m.TimeLength;
    r.tagType = m.TagType;
    r.valid = m.Valid;
    return r;
}

int SongListModel::IdIndex::find(std::int64_t id) const {
    const auto it =
        std::lower_bound(v_.begin(), v_.end(), std::pair<std::int64_t, int>(id, INT_MIN));
    return it != v_.end() && it->first == id ? it->second : -1;
}

bool SongListModel::IdIndex::insert(std::int64_t id, int stored) {
    // An id above the last one is appended without a search; otherwise it is inserted at its
    // place, which shifts the later pairs.
    if (v_.empty() || v_.back().first < id) {
        v_.emplace_back(id, stored);
        return true;
    }
    const auto it =
        std::lower_bound(v_.begin(), v_.end(), std::pair<std::int64_t, int>(id, INT_MIN));
    // A duplicate id is refused and keeps its first slot.
    if (it != v_.end() && it->first == id) return false;
    v_.emplace(it, id, stored);
    return true;
}

void SongListModel::IdIndex::erase(std::int64_t id) {
    const auto it =
        std::lower_bound(v_.begin(), v_.end(), std::pair<std::int64_t, int>(id, INT_MIN));
    if (it != v_.end() && it->first == id) v_.erase(it);
}

void SongListModel::clear() {
    beginResetModel();
    rows_ = {};
    texts_ = {};
    order_ = {};
    index_ = {};
    viewOf_ = {};
    viewDirty_ = false;
    endResetModel();
}

// viewOf_ maps a slot of rows_ to its shown row, -1 for emptied slots; sorts and removals shift
// order_, so it is rebuilt on the next lookup.
void SongListModel::rebuildViewIndex() const {
    if (!viewDirty_) return;
    viewOf_.assign(rows_.size(), -1);
    for (size_t i = 0; i < order_.size(); ++i)
        viewOf_[static_cast<size_t>(order_[i])] = static_cast<int>(i);
    viewDirty_ = false;
}

bool SongListModel::contains(std::int64_t id) const {
    return index_.find(id) >= 0;
}

int SongListModel::rowOf(std::int64_t id) const {
    const int stored = index_.find(id);
    if (stored < 0) return -1;
    rebuildViewIndex();
    // The id index gives the slot and viewOf_ the shown row, e.g. id 17 in slot 4 shown third
    // gives 2.
    return viewOf_[static_cast<size_t>(stored)];
}

void SongListModel::append(const std::vector<TMediaInfo>& records) {
    std::vector<Row> fresh;
    for (const TMediaInfo& m : records) {
        Row r = makeRow(m);
        // Negative ids, ids already listed and ids repeated in the batch are skipped; the first
        // record of a repeated id wins.
        if (r.id < 0 || index_.find(r.id) >= 0) continue;
        bool repeated = false;
        for (const Row& f : fresh)
            repeated = repeated || f.id == r.id;
        if (!repeated) fresh.push_back(std::move(r));
    }
    if (fresh.empty()) return;
    // New rows always go to the end of the shown order, even after a sort.
    const int first = static_cast<int>(order_.size());
    beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
    // viewOf_ must match rows_ before the loop, since each push_back adds the new slot's entry at
    // its end.
    rebuildViewIndex();
    for (Row& r : fresh) {
        const int stored = static_cast<int>(rows_.size());
        index_.insert(r.id, stored);
        rows_.push_back(std::move(r));
        viewOf_.push_back(static_cast<int>(order_.size()));
        order_.push_back(stored);
    }
    endInsertRows();
}

void SongListModel::beginRefill(size_t expected) {
    // Opens a model reset that endRefill closes; refillAdd adds rows in between without signals
    // per row. About 160 bytes of text are reserved per expected record.
    beginResetModel();
    rows_.clear();
    rows_.reserve(expected);
    texts_.clear();
    texts_.reserve(expected * 160);
    order_.clear();
    order_.reserve(expected);
    index_.clear();
    index_.reserve(expected);
    viewOf_.clear();
    viewDirty_ = false;
}

void SongListModel::refillAdd(const TMediaInfo& media) {
    const std::int64_t id = parseId(media.FileID);
    // The id is checked and indexed before the row is built; a duplicate is dropped and the first
    // record stays.
    if (id < 0 || !index_.insert(id, static_cast<int>(rows_.size()))) return;
    order_.push_back(static_cast<int>(rows_.size()));
    rows_.push_back(makeRow(media));
}

void SongListModel::endRefill() {
    // viewOf_ was emptied in beginRefill and is rebuilt on the first lookup.
    viewDirty_ = true;
    endResetModel();
}

bool SongListModel::rewrite(const TMediaInfo& media) {
    const std::int64_t id = parseId(media.FileID);
    const int row = rowOf(id);
    if (row < 0) return false;
    // The row keeps its slot and shown position; its old text stays in texts_.
    rows_[static_cast<size_t>(index_.find(id))] = makeRow(media);
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    return true;
}

bool SongListModel::remove(std::int64_t id) {
    const int row = rowOf(id);
    if (row < 0) return false;
    beginRemoveRows({}, row, row);
    const int stored = index_.find(id);
    index_.erase(id);
    // Other rows keep their slots, so index_ stays valid without renumbering; only order_ and the
    // shown rows after this one shift.
    rows_[static_cast<size_t>(stored)] = Row{}; // the slot stays until the next refill
    order_.erase(order_.begin() + row);
    viewDirty_ = true;
    endRemoveRows();
    return true;
}

std::int64_t SongListModel::totalTime() const {
    std::int64_t sum = 0;
    for (int stored : order_)
        sum += std::max(0, rows_[static_cast<size_t>(stored)].time);
    return sum;
}

std::int64_t SongListModel::idAt(int row) const {
    return rowAt(row).id;
}

TFileInfo SongListModel::fileInfo(int row) const {
    return infoOf(rowAt(row), texts_);
}

// Takes the text buffer as an argument so a snapshot's copy can be read as well as the model's
// own.
TFileInfo SongListModel::infoOf(const Row& r, const std::vector<char>& texts) {
    auto get = [&](Field f) { return std::string(fieldOf(r, f, texts)); };
    TFileInfo f;
    f.FileID = std::to_string(r.id);
    const std::string folder = get(Folder), name = get(Name);
    f.FullName = folder.empty() ? name : folder + "/" + name;
    f.LyricFile = get(LyricFile);
    f.Album = get(Album);
    f.Artist = get(Artist);
    f.Comment = get(Comment);
    f.Title = get(Title);
    f.Track = get(Track);
    f.Valid = r.valid;
    f.Year = get(Year);
    return f;
}

std::shared_ptr<const SongListModel::Snapshot> SongListModel::snapshot() const {
    auto s = std::make_shared<Snapshot>();
    // The copies leave out the id index, so later changes to the model do not reach the snapshot.
    s->rows_ = rows_;
    s->texts_ = texts_;
    s->order_ = order_;
    return s;
}

void SongListModel::setPlayingId(std::int64_t id) {
    if (id == playingId_) return;
    const int before = rowOf(playingId_);
    playingId_ = id;
    // The old and the new playing rows are repainted; a row not shown gives -1 and is skipped.
    for (int row : {before, rowOf(id)})
        if (row >= 0) emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void SongListModel::sortRows(int column, bool ascending) {
    if (column < 0 || column >= ColumnCount || order_.empty()) return;
    const size_t n = order_.size();
    // Keys by shown row; `perm` is the new order of shown rows.
    std::vector<int> perm(n);
    std::iota(perm.begin(), perm.end(), 0);
    // Numeric columns compare values; the others compare case-folded shown text.
    const bool numeric =
        column == ColId || column == ColBitRate || column == ColSize || column == ColTime;
    if (numeric) {
        std::vector<double> keys(n);
        for (size_t i = 0; i < n; ++i) {
            const Row& r = rowAt(static_cast<int>(i));
            keys[i] = column == ColId        ? static_cast<double>(r.id)
                      : column == ColBitRate ? r.bitRate
                      : column == ColSize    ? static_cast<double>(r.size)
                                             : static_cast<double>(r.time);
        }
        // A stable sort keeps equal keys in their current order, in both directions, so sorting by
        // title and then by artist keeps titles in order within each artist.
        std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
            return ascending ? keys[static_cast<size_t>(a)] < keys[static_cast<size_t>(b)]
                             : keys[static_cast<size_t>(b)] < keys[static_cast<size_t>(a)];
        });
    } else {
        std::vector<QString> keys(n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = cellText(static_cast<int>(i), column).toCaseFolded();
        std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
            const int c =
                QString::compare(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]);
            return ascending ? c < 0 : c > 0;
        });
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // newRowOf maps an old shown row to its new one. With order_ [5,2,9], keys c,a,b and ascending
    // order, perm is [1,2,0], order_ becomes [2,9,5] and newRowOf is [2,0,1].
    std::vector<int> newRowOf(n);
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i) {
        newRowOf[static_cast<size_t>(perm[i])] = static_cast<int>(i);
        order[i] = order_[static_cast<size_t>(perm[i])];
    }
    order_ = std::move(order);
    viewDirty_ = true;
    // Persistent indexes, such as the selection and the current item, are moved to their rows' new
    // positions before layoutChanged.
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
    // Header clicks reach sortByColumn instead, which calls the model's sortRows.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setMinimumSectionSize(0);
    connect(header(), &QHeaderView::sectionClicked, this, &SongList::sortByColumn);
    connect(header(), &QWidget::customContextMenuRequested, this, &SongList::showColumnMenu);
    // Resets and removals can drop selected rows, so they report the count too.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectionCountChanged(selectedCount()); });
    connect(model_, &QAbstractItemModel::modelReset, this,
            [this] { emit selectionCountChanged(selectedCount()); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this,
            [this] { emit selectionCountChanged(selectedCount()); });
    // A remembered width of 0 means none, so such a column stays hidden when ticked in the column
    // menu.
    rememberedWidths_.assign(SongListModel::ColumnCount, 0);
}

void SongList::clearRows() {
    clearSelection();
    model_->clear();
}

void SongList::offer(const std::vector<TMediaInfo>& records) {
    // Without a condition nothing is offered: the list only changes through a refill.
    if (!condition_) return;
    std::vector<TMediaInfo> matching;
    matching.reserve(records.size());
    for (const TMediaInfo& m : records)
        if (mediaMatches(m, *condition_)) matching.push_back(m);
    model_->append(matching);
}

void SongList::listFromLibrary(const TSearchConditon& condition, int expected) {
    clearSelection();
    condition_ = condition;
    // A negative count asks the library; the count only sizes the reservations.
    if (expected < 0 && db_) expected = getMediaNumFromDBByConditon(*db_, condition);
    model_->beginRefill(expected > 0 ? static_cast<size_t>(expected) : 0);
    if (db_) {
        forEachMediaByConditon(*db_, condition, [&](TMediaInfo& m) {
            // Records are checked against the condition again before they are added; returning
            // true continues the walk.
            if (mediaMatches(m, condition)) model_->refillAdd(m);
            return true;
        });
    }
    model_->endRefill();
}

void SongList::updateRow(const TMediaInfo& media) {
    const std::int64_t id = parseId(media.FileID);
    // Songs not listed are ignored, even when they now match.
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
        // Ids that are not whole numbers are skipped; a record gone from the library removes its
        // row, and without a library nothing changes.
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
    // Sorted by shown row, since selectedRows follows the order of selection.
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
    // Rows selected as whole rows are counted once per range row.
    for (const QItemSelectionRange& r : selectionModel()->selection())
        count += r.height();
    return count;
}

std::optional<TFileInfo> SongList::currentFileInfo() const {
    const std::vector<TFileInfo> selected = selectedFileInfos();
    if (!selected.empty()) return selected.front();
    // Without a selection the first shown row is used.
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
        // Zero or negative widths hide the column and keep its remembered width; extra entries are
        // ignored, and columns without an entry stay as they are.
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
    // A column sorts ascending first; clicking it again turns the order round.
    ascending_ = sortColumn_ == column && header()->isSortIndicatorShown() ? !ascending_ : true;
    sortColumn_ = column;
    model_->sortRows(column, ascending_);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, ascending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void SongList::showColumnMenu(const QPoint& pos) {
    QMenu menu(this);
    menu.setObjectName("DSPopupMenu_Columns");
    for (int i = 0; i < SongListModel::ColumnCount; ++i) {
        // A section of width 0 counts as hidden; shown widths are remembered now so a column
        // ticked back on returns at its last width.
        const bool shown = !header()->isSectionHidden(i) && header()->sectionSize(i) > 0;
        if (shown) rememberedWidths_[static_cast<size_t>(i)] = header()->sectionSize(i);
        QAction* a = menu.addAction(SongListModel::columnCaption(i));
        a->setCheckable(true);
        a->setChecked(shown);
        connect(a, &QAction::toggled, this, [this, i](bool on) {
            // A column never shown at a positive width has no width to return to and stays hidden.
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
    // exec blocks until the menu closes; the actions and their connections go with the menu.
    menu.exec(header()->mapToGlobal(pos));
}

void SongList::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = selectedCount() > 0 ? menuSelection_ : menuNoSelection_;
    // Either menu may be unset, in which case nothing opens.
    if (menu) menu->exec(event->globalPos());
}

void SongList::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    const std::vector<TFileInfo> selected = selectedFileInfos();
    // Only a double click that leaves exactly one row selected plays a song.
    if (selected.size() == 1) emit songDoubleClicked(selected.front());
}

} // namespace velmora::app
