/*
 * Edits a copy of the program's options in a dialog. A tree on the left selects one of five
 * stacked pages. Each tree item stores a page index that must match the order the pages are added
 * to the stack. load() keeps the given options as base_ and fill() copies them into the controls.
 * options() starts again from base_ and writes back only what the pages show, so keys no page
 * shows (window layout, equalizer, skin, unknown keys) pass through unchanged. Column widths live
 * in widths_ and shown_ rather than in the single width spin box, which only shows the selected
 * column.
 */
#include "options_dialog.h"

#include "lyrics/lyric_download.h"
#include "shared/codepage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velmora::app {
namespace {

// The caption at index i belongs to [List] column i, so the list row equals the index given to
// item() and setItem().
const char* const kColumnCaptions[kListColumnCount] = {"编号",     "标题",   "艺术家", "专辑",
                                                       "文件路径", "文件名", "比特率", "文件大小",
                                                       "播放时间", "标签",   "格式"};

// These four are always the first rows of the double-click list, and plugin captions follow them.
// DBlClickOper stores the row index.
const char* const kDoubleClickEntries[] = {"播放音乐", "添加到音乐收藏夹", "打开文件所在目录",
                                           "用系统默认程序打开"};

// The legacy code pages old tags are commonly written in.
const std::pair<int, const char*> kCodePages[] = {
    {936, "简体中文 GBK (936)"}, {950, "繁体中文 Big5 (950)"}, {932, "日文 Shift_JIS (932)"},
    {949, "韩文 (949)"},         {1252, "西欧 (1252)"},        {1250, "中欧 (1250)"},
    {1251, "西里尔文 (1251)"},   {874, "泰文 (874)"},          {65001, "UTF-8 (65001)"},
};

// The role holds the stack index of an item's page, or -1 for the group node "外观".
constexpr int kPageRole = Qt::UserRole + 1;

template <typename W> W* named(W* w, const QString& name) {
    w->setAccessibleName(name);
    return w;
}

QCheckBox* checkBox(const char* caption) {
    auto* box = new QCheckBox(QString::fromUtf8(caption));
    box->setAccessibleName(box->text());
    return box;
}

QLabel* pageTitle(const char* caption) {
    auto* title = new QLabel(QString::fromUtf8(caption));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    return title;
}

} // namespace

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("选项"));
    setAccessibleName(QStringLiteral("选项"));

    tree_ = named(new QTreeWidget, QStringLiteral("选项分类"));
    tree_->setHeaderHidden(true);
    tree_->setFixedWidth(130);
    // Items go under parentItem, or at the top level when it is null.
    auto node = [&](QTreeWidgetItem* parentItem, const char* caption, int page) {
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tree_);
        item->setText(0, QString::fromUtf8(caption));
        item->setData(0, kPageRole, page);
        return item;
    };
    QTreeWidgetItem* look = node(nullptr, "外观", -1);
    node(look, "软件界面", SystemPage);
    node(look, "歌曲列表", ListPage);
    node(look, "歌词面板", LyricPanelPage);
    node(nullptr, "操作", OperationPage);
    node(nullptr, "歌词", LyricPage);
    tree_->expandAll();

    pages_ = new QStackedWidget;
    pages_->addWidget(buildSystemPage());
    pages_->addWidget(buildListPage());
    pages_->addWidget(buildLyricPanelPage());
    pages_->addWidget(buildOperationPage());
    pages_->addWidget(buildLyricPage());

    // Choosing the group node moves the selection to its first child. setCurrentItem emits this
    // signal again, and that second call switches the page.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item) return;
        // A node without a page (外观) stands for its first child.
        if (item->data(0, kPageRole).toInt() < 0 && item->childCount() > 0) {
            tree_->setCurrentItem(item->child(0));
            return;
        }
        pages_->setCurrentIndex(item->data(0, kPageRole).toInt());
    });

    defaultButton_ =
        named(new QPushButton(QStringLiteral("恢复到默认设置")), QStringLiteral("恢复到默认设置"));
    okButton_ = named(new QPushButton(QStringLiteral("确定")), QStringLiteral("确定"));
    cancelButton_ = named(new QPushButton(QStringLiteral("取消")), QStringLiteral("取消"));
    okButton_->setDefault(true);
    connect(defaultButton_, &QPushButton::clicked, this,
            [this] { fill(TIniOptions::CreateDefaultOptions()); });
    // accept and reject only close the dialog; reading options() afterwards is left to the caller.
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    auto* body = new QHBoxLayout;
    body->addWidget(tree_);
    body->addWidget(pages_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaultButton_);
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // The three chooser members wrap the standard dialogs. Each returns nothing or an empty text
    // when the user cancels, and the page handlers then leave the current value as it is.
    chooseFont_ = [this](const QFont& current) -> std::optional<QFont> {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, current, this, QStringLiteral("字体设定"));
        return ok ? std::optional<QFont>(f) : std::nullopt;
    };
    chooseColor_ = [this](const QColor& current) -> std::optional<QColor> {
        // QColorDialog returns an invalid colour on cancel, which becomes nullopt here.
        const QColor c = QColorDialog::getColor(current, this, QStringLiteral("背景设定"));
        return c.isValid() ? std::optional<QColor>(c) : std::nullopt;
    };
    chooseFolder_ = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, QStringLiteral("选择歌词文件夹"), start);
    };

    // Tab runs from the navigation through the pages' controls to the buttons.
    QList<QWidget*> order = {tree_,        showCategory_,   showPreview_, showSearch_,
                             showLyric_,   saveLog_,        onTop_,       toTray_,
                             codePage_,    columns_,        columnShown_, width_,
                             largeNotice_, largeThreshold_, fontButton_,  backgroundButton_,
                             doubleClick_, acceptDrag_,     lyricFolder_, browseButton_};
    // Puts the encoding combo box right after the code-page combo box.
    order.insert(order.indexOf(codePage_) + 1, id3v2Encoding_);
    for (QAbstractButton* radio : downloadSite_->buttons())
        order << radio;
    order << saveToFolder_ << defaultButton_ << okButton_ << cancelButton_;
    // Chains each widget to the next in the list.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Selecting an item with a page fires the handler above, so the first page is shown when the
    // dialog opens.
    tree_->setCurrentItem(look->child(0));
    resize(560, 400);
}

QWidget* OptionsDialog::buildSystemPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(pageTitle("系统"));
    showCategory_ = checkBox("显示分类导航栏");
    showPreview_ = checkBox("显示音乐预览工具栏");
    showSearch_ = checkBox("显示音乐搜索工具栏");
    showLyric_ = checkBox("显示歌词");
    saveLog_ = checkBox("允许记录系统错误日志");
    onTop_ = checkBox("总在最前");
    toTray_ = checkBox("最小化到系统托盘");
    for (QCheckBox* box :
         {showCategory_, showPreview_, showSearch_, showLyric_, saveLog_, onTop_, toTray_})
        v->addWidget(box);
    codePage_ = named(new QComboBox, QStringLiteral("旧标签代码页"));
    for (const auto& [number, caption] : kCodePages)
        if (isKnownCodePage(number)) codePage_->addItem(QString::fromUtf8(caption), number);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("旧标签代码页："));
    label->setBuddy(codePage_);
    row->addWidget(label);
    row->addWidget(codePage_, 1);
    v->addLayout(row);
    // Items hold the options file's texts.
    id3v2Encoding_ = named(new QComboBox, QStringLiteral("ID3v2 文字编码"));
    // The item data is the exact text stored in the options file, so fill() can match it with
    // findData.
    id3v2Encoding_->addItem(QStringLiteral("UTF-16（所有播放器都能正确显示）"),
                            QStringLiteral("UTF-16"));
    id3v2Encoding_->addItem(QStringLiteral("旧标签代码页（兼容旧播放器）"),
                            QStringLiteral("Legacy"));
    auto* encodingRow = new QHBoxLayout;
    auto* encodingLabel = new QLabel(QStringLiteral("ID3v2 文字编码："));
    encodingLabel->setBuddy(id3v2Encoding_);
    encodingRow->addWidget(encodingLabel);
    encodingRow->addWidget(id3v2Encoding_, 1);
    v->addLayout(encodingRow);
    v->addStretch(1);
    return page;
}

QWidget* OptionsDialog::buildListPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(pageTitle("音乐列表"));
    auto* items = new QLabel(QStringLiteral("显示项目"));
    columns_ = named(new QListWidget, QStringLiteral("显示项目"));
    items->setBuddy(columns_);
    for (const char* caption : kColumnCaptions)
        columns_->addItem(QString::fromUtf8(caption));
    columnGroup_ = new QGroupBox(QStringLiteral("项目设定"));
    columnShown_ = checkBox("在列表中显示");
    widthLabel_ = new QLabel(QStringLiteral("显示宽度"));
    width_ = named(new QSpinBox, QStringLiteral("显示宽度"));
    // A stored width above 2000 shows as 2000. widths_ keeps the stored value, because
    // settingWidth_ blocks the update, unless the user edits the width.
    width_->setRange(0, 2000);
    widthLabel_->setBuddy(width_);
    pixelLabel_ = new QLabel(QStringLiteral("像素"));
    auto* g = new QVBoxLayout(columnGroup_);
    g->addWidget(columnShown_);
    auto* w = new QHBoxLayout;
    w->addWidget(widthLabel_);
    w->addWidget(width_);
    w->addWidget(pixelLabel_);
    w->addStretch(1);
    g->addLayout(w);
    g->addStretch(1);
    auto* h = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(items);
    left->addWidget(columns_);
    h->addLayout(left, 1);
    h->addWidget(columnGroup_, 1);
    v->addLayout(h, 1);
    // The notice that stands in for a long list: whether it shows, and above how many songs.
    largeNotice_ = checkBox("分类中音乐较多时提示");
    largeThreshold_ = named(new QSpinBox, QStringLiteral("提示的音乐数"));
    // setValue clamps to this range, so a stored threshold above 1000000 is saved as 1000000 after
    // OK.
    largeThreshold_->setRange(1, 1000000);
    auto* thresholdLabel = new QLabel(QStringLiteral("音乐数超过："));
    thresholdLabel->setBuddy(largeThreshold_);
    auto* notice = new QHBoxLayout;
    notice->addWidget(largeNotice_);
    notice->addWidget(thresholdLabel);
    notice->addWidget(largeThreshold_);
    notice->addWidget(new QLabel(QStringLiteral("首")));
    notice->addStretch(1);
    v->addLayout(notice);
    // The threshold can be edited only while the notice check box is on.
    connect(largeNotice_, &QCheckBox::toggled, largeThreshold_, &QWidget::setEnabled);
    // The group's controls stay hidden until a column row is selected.
    for (QWidget* c :
         std::initializer_list<QWidget*>{columnShown_, widthLabel_, width_, pixelLabel_})
        c->setVisible(false);
    connect(columns_, &QListWidget::currentRowChanged, this, [this] { columnSelected(); });
    connect(columnShown_, &QCheckBox::toggled, this, &OptionsDialog::shownToggled);
    connect(width_, &QSpinBox::valueChanged, this, &OptionsDialog::widthEdited);
    return page;
}

QWidget* OptionsDialog::buildLyricPanelPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(pageTitle("歌词"));
    auto* font = fontButton_ =
        named(new QPushButton(QStringLiteral("字体设定")), QStringLiteral("字体设定"));
    auto* background = backgroundButton_ =
        named(new QPushButton(QStringLiteral("背景设定")), QStringLiteral("背景设定"));
    auto* row = new QHBoxLayout;
    row->addWidget(font);
    row->addWidget(background);
    row->addStretch(1);
    v->addLayout(row);
    v->addWidget(new QLabel(QStringLiteral("效果预览")));
    preview_ = new QLabel(QStringLiteral("歌词显示预览Aa123"));
    preview_->setAccessibleName(QStringLiteral("效果预览"));
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setAutoFillBackground(true);
    preview_->setMinimumHeight(60);
    v->addWidget(preview_);
    v->addStretch(1);
    // The chosen font only changes previewFont_, which options() reads back.
    connect(font, &QPushButton::clicked, this, [this] {
        if (auto f = chooseFont_(previewFont_)) {
            previewFont_ = *f;
            updatePreview();
        }
    });
    connect(background, &QPushButton::clicked, this, [this] {
        if (auto c = chooseColor_(previewBackground_)) {
            previewBackground_ = *c;
            updatePreview();
        }
    });
    return page;
}

QWidget* OptionsDialog::buildOperationPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(pageTitle("操作"));
    auto* label = new QLabel(QStringLiteral("双击音乐时"));
    doubleClick_ = named(new QListWidget, QStringLiteral("双击音乐时"));
    label->setBuddy(doubleClick_);
    v->addWidget(label);
    v->addWidget(doubleClick_, 1);
    acceptDrag_ = checkBox("支持文件拖拽");
    v->addWidget(acceptDrag_);
    // Called with no plugins, this fills in the four built-in entries and selects the first.
    setDoubleClickPluginEntries({});
    return page;
}

QWidget* OptionsDialog::buildLyricPage() {
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    v->addWidget(pageTitle("歌词"));
    auto* label = new QLabel(QStringLiteral("歌词文件夹"));
    lyricFolder_ = named(new QLineEdit, QStringLiteral("歌词文件夹"));
    label->setBuddy(lyricFolder_);
    auto* browse = browseButton_ =
        named(new QPushButton(QStringLiteral("浏览(&B)...")), QStringLiteral("浏览"));
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(lyricFolder_, 1);
    row->addWidget(browse);
    v->addLayout(row);
    auto* hint =
        new QLabel(QStringLiteral("如果在以上文件夹中未找到匹配的歌词，自动从以下位置下载歌词"));
    hint->setWordWrap(true);
    v->addWidget(hint);
    auto* group = new QGroupBox(QStringLiteral("自动下载位置"));
    group->setAccessibleName(group->title());
    auto* g = new QVBoxLayout(group);
    downloadSite_ = new QButtonGroup(this);
    // The button id is the AutoDownloadSite value: 0 means no download and 1 to kLyricSourceCount
    // name a source.
    for (int i = 0; i <= kLyricSourceCount; ++i) {
        auto* radio = new QRadioButton(i == 0 ? QStringLiteral("不下载") : lyricSourceName(i));
        radio->setAccessibleName(radio->text());
        downloadSite_->addButton(radio, i);
        g->addWidget(radio);
    }
    v->addWidget(group);
    saveToFolder_ = checkBox("将已下载的歌词保存到歌词文件夹");
    v->addWidget(saveToFolder_);
    v->addStretch(1);
    // Saving downloaded lyrics can be chosen only while the folder box holds text.
    connect(lyricFolder_, &QLineEdit::textChanged, this, &OptionsDialog::updateSaveEnabled);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString current = lyricFolder_->text().trimmed();
        // The folder chooser starts in the typed folder only if that folder exists.
        const QString start = !current.isEmpty() && QDir(current).exists() ? current : QString();
        const QString chosen = chooseFolder_(start);
        if (!chosen.isEmpty()) lyricFolder_->setText(chosen);
    });
    return page;
}

void OptionsDialog::setDoubleClickPluginEntries(const QStringList& captions) {
    pluginEntries_ = captions;
    // The selected row is kept across the rebuild. If it no longer exists, row 0 is selected.
    const int current = doubleClick_->currentRow();
    doubleClick_->clear();
    for (const char* entry : kDoubleClickEntries)
        doubleClick_->addItem(QString::fromUtf8(entry));
    doubleClick_->addItems(pluginEntries_);
    doubleClick_->setCurrentRow(current >= 0 && current < doubleClick_->count() ? current : 0);
}

void OptionsDialog::addDoubleClickPluginEntry(const QString& caption) {
    // Rebuilds the whole list with the new caption added at the end.
    setDoubleClickPluginEntries(pluginEntries_ + QStringList{caption});
}

void OptionsDialog::load(const TIniOptions& options) {
    // Kept so that options() can return the values no page edits.
    base_ = options;
    fill(options);
}

void OptionsDialog::fill(const TIniOptions& o) {
    showCategory_->setChecked(o.ShowCategory);
    showPreview_->setChecked(o.ShowPreview);
    showSearch_->setChecked(o.ShowSearchTool);
    showLyric_->setChecked(o.ShowLyric);
    saveLog_->setChecked(o.SaveErrorLog);
    onTop_->setChecked(o.AlwaysOnTop);
    toTray_->setChecked(o.MiniToTray);
    // A code page that is not listed is appended as "代码页 N" and selected. A later fill() finds
    // that item by its data, so it is not added twice.
    int cp = codePage_->findData(o.CodePage);
    if (cp < 0) {
        codePage_->addItem(QStringLiteral("代码页 %1").arg(o.CodePage), o.CodePage);
        cp = codePage_->count() - 1;
    }
    codePage_->setCurrentIndex(cp);
    // Text that matches no item gives -1, which selects the first item, UTF-16.
    id3v2Encoding_->setCurrentIndex(std::max(0, id3v2Encoding_->findData(o.ID3v2TextEncoding)));

    for (int i = 0; i < kListColumnCount; ++i) {
        // A width of 0 means hidden. A hidden column's stored width is 0, so checking it again
        // shows 0 until the user enters a width.
        widths_[i] = o.item(i);
        shown_[i] = widths_[i] > 0;
    }
    // Refreshes the check box and width box for the row that is already selected.
    columnSelected();
    largeNotice_->setChecked(o.LargeListNotice);
    largeThreshold_->setValue(o.LargeListThreshold);
    largeThreshold_->setEnabled(o.LargeListNotice);

    // A non-positive size gives the font size 9.
    previewFont_ = QFont(o.FontName, o.FontSize > 0 ? o.FontSize : 9);
    previewFont_.setBold(o.FontBold);
    previewFont_.setItalic(o.FontItalic);
    previewFont_.setUnderline(o.FontUnderline);
    previewFont_.setStrikeOut(o.FontStrikeOut);
    previewColor_ = colorFromText(o.FontColor);
    // Colour texts that colorFromText rejects show green text on a black background.
    if (!previewColor_.isValid()) previewColor_ = Qt::green;
    previewBackground_ = colorFromText(o.BgColor);
    if (!previewBackground_.isValid()) previewBackground_ = Qt::black;
    updatePreview();

    // A stored choice beyond the list's entries selects the first.
    const int dbl = o.DBlClickOper;
    doubleClick_->setCurrentRow(dbl >= 0 && dbl < doubleClick_->count() ? dbl : 0);
    acceptDrag_->setChecked(o.AcceptDrag);

    // The source captions show their addresses, which are options too.
    const LyricSourceConfig sources = o.lyricSettings().Sources;
    for (int i = 1; i <= kLyricSourceCount; ++i) {
        QAbstractButton* radio = downloadSite_->button(i);
        // The captions include each source's address, so they are rebuilt from the options on each
        // fill.
        radio->setText(lyricSourceCaption(i, sources));
        radio->setAccessibleName(radio->text());
    }
    lyricFolder_->setText(o.LyricFolder);
    const int site = o.AutoDownloadSite;
    // An out-of-range site checks "不下载".
    downloadSite_->button(site >= 0 && site <= kLyricSourceCount ? site : 0)->setChecked(true);
    saveToFolder_->setChecked(o.SaveToFolder);
    // Called directly because setText does not emit textChanged when the text stays the same.
    updateSaveEnabled();
}

TIniOptions OptionsDialog::options() const {
    // Fields that no page shows come from base_ unchanged, including the window layout, equalizer,
    // skin and Unknown.
    TIniOptions o = base_;
    o.ShowCategory = showCategory_->isChecked();
    o.ShowPreview = showPreview_->isChecked();
    o.ShowSearchTool = showSearch_->isChecked();
    o.ShowLyric = showLyric_->isChecked();
    o.SaveErrorLog = saveLog_->isChecked();
    o.AlwaysOnTop = onTop_->isChecked();
    o.MiniToTray = toTray_->isChecked();
    o.CodePage = codePage_->currentData().toInt();
    o.ID3v2TextEncoding = id3v2Encoding_->currentData().toString();
    for (int i = 0; i < kListColumnCount; ++i)
        o.setItem(i, shown_[i] ? widths_[i] : 0);
    o.LargeListNotice = largeNotice_->isChecked();
    o.LargeListThreshold = largeThreshold_->value();
    o.FontName = previewFont_.family();
    o.FontColor = colorToText(previewColor_);
    // pointSize() is -1 for a font sized in pixels, and in that case the loaded size is kept.
    o.FontSize = previewFont_.pointSize() > 0 ? previewFont_.pointSize() : o.FontSize;
    o.FontBold = previewFont_.bold();
    o.FontItalic = previewFont_.italic();
    o.FontUnderline = previewFont_.underline();
    o.FontStrikeOut = previewFont_.strikeOut();
    o.BgColor = colorToText(previewBackground_);
    // With no row selected, currentRow() is -1, which is stored as 0.
    o.DBlClickOper = std::max(0, doubleClick_->currentRow());
    o.AcceptDrag = acceptDrag_->isChecked();
    const QString folder = lyricFolder_->text().trimmed();
    // A folder that does not exist is stored as empty text.
    o.LyricFolder = !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
    // checkedId() is -1 when no button is checked, which is stored as 0, no download.
    o.AutoDownloadSite = std::max(0, downloadSite_->checkedId());
    // Choosing another download source here is the user's leave to download.
    if (o.AutoDownloadSite > 0 && o.AutoDownloadSite != base_.AutoDownloadSite) o.AllowDownload = 1;
    o.SaveToFolder = saveToFolder_->isChecked();
    return o;
}

void OptionsDialog::showPage(Page page) {
    // Selecting the matching tree item also runs the page-switch handler. The explicit
    // setCurrentIndex below covers the case where no tree item holds that page.
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if ((*it)->data(0, kPageRole).toInt() == page) {
            tree_->setCurrentItem(*it);
            break;
        }
    pages_->setCurrentIndex(page);
}

OptionsDialog::Page OptionsDialog::currentPage() const {
    // The cast relies on the stack index matching the Page values, which is the order the pages
    // were added.
    return static_cast<Page>(pages_->currentIndex());
}

void OptionsDialog::columnSelected() {
    const int column = columns_->currentRow();
    const bool any = column >= 0;
    for (QWidget* c :
         std::initializer_list<QWidget*>{columnShown_, widthLabel_, width_, pixelLabel_})
        c->setVisible(any);
    if (!any) return;
    // Blocks toggled so that shownToggled runs exactly once, through the direct call below, even
    // when the check state does not change.
    const QSignalBlocker block(columnShown_);
    columnShown_->setChecked(shown_[column]);
    shownToggled(shown_[column]);
}

void OptionsDialog::shownToggled(bool checked) {
    const int column = columns_->currentRow();
    if (column < 0) return;
    widthLabel_->setEnabled(checked);
    width_->setEnabled(checked);
    pixelLabel_->setEnabled(checked);
    settingWidth_ = true; // shown here, not an edit: the stored width stays
    // A hidden column shows 0 here without overwriting its kept width in widths_.
    width_->setValue(checked ? widths_[column] : 0);
    settingWidth_ = false;
    // Stored after the spin box update so that the later check of shown_ sees the new state.
    shown_[column] = checked;
}

void OptionsDialog::widthEdited(int value) {
    const int column = columns_->currentRow();
    // Ignores values set by shownToggled and changes made while no column is selected. Only the
    // user's edits reach widths_.
    if (settingWidth_ || column < 0) return;
    widths_[column] = value;
}

void OptionsDialog::updatePreview() {
    preview_->setFont(previewFont_);
    QPalette p = preview_->palette();
    p.setColor(QPalette::WindowText, previewColor_);
    // The Window colour shows because the label was given autoFillBackground when it was built.
    p.setColor(QPalette::Window, previewBackground_);
    preview_->setPalette(p);
}

void OptionsDialog::updateSaveEnabled() {
    // Whitespace alone counts as empty, which matches the trimming in options().
    saveToFolder_->setEnabled(!lyricFolder_->text().trimmed().isEmpty());
}

} // namespace velmora::app
