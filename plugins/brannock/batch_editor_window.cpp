/*
 * A dialog that works on songs picked from the library in two ways: renaming their files, or
 * writing tags parsed from their file names. setSongs loads the songs by id. An expression of %1
 * to %6 placeholders, or the lines of a names file when useNames_ is set, drives a preview: a
 * rename plan in the tree on page 0, or the fields parsed for the current file on page 1. Apply
 * hands the work to worker_ through startWork; progress reaches the gauge through queued calls,
 * and a finish callback writes outcomes back into the rows and the summary. While a run is going,
 * the widgets in lockedWhileBusy_ are disabled and Close or Escape ask the worker to stop.
 */
#include "batch_editor_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <memory>

namespace velmora::brannock {
namespace {

// Also used as a marker: refresh compares the summary text with this message to know whether the
// summary still shows it and should be cleared.
const char* const kInvalidExpression = "表达式不正确，请重新输入,！";

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A path part for display (names are bytes; invalid UTF-8 shows as replacement characters).
QString shown(const std::string& name) {
    return QFile::decodeName(QByteArray::fromStdString(name));
}

// With planned true this is a preview, so a Done row gets no word; after a run the same outcome
// gets a finished word. The final return is reached only for a value outside the four listed
// enumerators.
QString outcomeText(batch::Outcome o, bool planned) {
    switch (o) {
    case batch::Outcome::Done:
        return planned ? QString() : "已完成";
    case batch::Outcome::Unchanged:
        return "不变";
    case batch::Outcome::Skipped:
        return "跳过";
    case batch::Outcome::Failed:
        return "失败";
    }
    return {};
}

// The rows a run that never started would have worked on.
template <typename Row> void failReady(std::vector<Row>& rows, const std::string& why) {
    // Only rows still marked Done, the ones a run would have changed, turn into Failed with the
    // given reason. Rows already Unchanged, Skipped or Failed keep their own outcome and reason.
    for (Row& r : rows)
        if (r.outcome == batch::Outcome::Done) {
            r.outcome = batch::Outcome::Failed;
            r.reason = why;
        }
}

} // namespace

// Maps reasons by prefix: rfind(key, 0) == 0 is true only when reason starts with key, so extra
// detail after a known text still maps. For example, "the target exists: /a.mp3" shows the text
// for "the target exists". The map is walked in key order and the first matching prefix wins. A
// reason that starts with no key is shown as it is.
QString reasonText(const std::string& reason) {
    static const std::map<std::string, QString> texts = {
        {"the file is missing", "文件不存在"},
        {"another song gets the same name", "与另一首歌曲的新文件名相同"},
        {"the target exists", "目标文件已存在"},
        {"empty name", "新文件名为空"},
        {"name unchanged", "文件名未改变"},
        {"name starts with a dot (hidden)", "新文件名以点开头（会成为隐藏文件）"},
        {"name is . or ..", "新文件名无效"},
        {"name contains /", "新文件名含有 /"},
        {"no line in the names file", "命名文件中没有对应的行"},
        {"the name does not match the expression", "文件名与表达式不匹配"},
        {"the file type carries none of the chosen tag kinds", "文件类型不支持所选标签"},
        {"the new name is another link of the same file", "新文件名是同一文件的另一个链接"},
        {"name cut to 255 bytes", "文件名过长，已截短"},
        {"the artist is empty", "艺术家为空"},
        {"the title is empty", "标题为空"},
        {"the track is empty", "音轨为空"},
        {"the album is empty", "专辑为空"},
        {"the year is empty", "年代为空"},
        {"the comment is empty", "注释为空"},
        {batch::kStoppedReason, "已停止"},
    };
    for (const auto& [key, text] : texts)
        if (reason.rfind(key, 0) == 0) return text;
    return q(reason);
}

// Name and expression pairs for the preset box. The placeholder numbers follow the button captions
// built in the constructor: %1 artist, %2 title, %3 track, %4 album, %5 year.
const std::vector<std::pair<QString, QString>>& BatchEditorWindow::presets() {
    static const std::vector<std::pair<QString, QString>> list = {
        {"艺术家 - 标题", "%1 - %2"},
        {"标题 (艺术家)", "%2 (%1)"},
        {"音轨.标题", "%3.%2"},
        {"音轨.艺术家 - 标题", "%3.%1 - %2"},
        {"音轨.标题 (艺术家)", "%3.%2 (%1)"},
        {"艺术家.专辑.音轨.标题", "%1.%4.%3.%2"},
        {"艺术家 - 标题 (年代)", "%1 - %2 (%5)"},
    };
    return list;
}

BatchEditorWindow::BatchEditorWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("TForm_Main");
    setWindowTitle("文件信息批量修改器");
    setAccessibleName("文件信息批量修改器");
    resize(760, 540);

    auto* top = new QGridLayout;
    auto* presetLabel = new QLabel("预设");
    presets_ = new QComboBox;
    presets_->setObjectName("ComboBox_PreLoad");
    presets_->setAccessibleName("预设");
    for (const auto& [name, expression] : presets())
        presets_->addItem(name, expression);
    presetLabel->setBuddy(presets_);
    auto* expressionLabel = new QLabel("文件名表达式");
    expression_ = new QLineEdit;
    expression_->setObjectName("Edit_Express");
    expression_->setAccessibleName("文件名表达式");
    expressionLabel->setBuddy(expression_);
    top->addWidget(presetLabel, 0, 0);
    top->addWidget(presets_, 0, 1);
    top->addWidget(expressionLabel, 1, 0);
    top->addWidget(expression_, 1, 1);

    auto* buttons = new QHBoxLayout;
    const char* const captions[] = {"%1 - 艺术家", "%2 - 标题", "%3 - 音轨",
                                    "%4 - 专辑",   "%5 - 年代", "%6 - 注释"};
    for (int i = 0; i < 6; ++i) {
        auto* b = new QPushButton(captions[i]);
        b->setAccessibleName(captions[i]);
        b->setObjectName(QString("Button_Placeholder%1").arg(i + 1));
        // Keeps the button from becoming the dialog's default, which Enter would press while
        // typing in the expression.
        b->setAutoDefault(false);
        // "%%1".arg(i + 1) replaces only the %1 marker, so the leading % stays: i = 2 gives "%3".
        const QString placeholder = QString("%%1").arg(i + 1);
        connect(b, &QPushButton::clicked, this,
                [this, placeholder] { insertPlaceholder(placeholder); });
        buttons->addWidget(b);
        // Placeholder buttons are locked during a run so the expression cannot change while the
        // worker uses it.
        lockedWhileBusy_.push_back(b);
    }

    auto* jobBox = new QGroupBox;
    auto* jobLayout = new QHBoxLayout(jobBox);
    nameOnly_ = new QRadioButton("仅使用文件名");
    nameOnly_->setAccessibleName("仅使用文件名");
    fullName_ = new QRadioButton("使用完整文件路径");
    fullName_->setAccessibleName("使用完整文件路径");
    nameOnly_->setChecked(true);
    jobLayout->addWidget(nameOnly_);
    jobLayout->addWidget(fullName_);

    // Page "修改文件名".
    auto* renamePage = new QWidget;
    auto* renameLayout = new QVBoxLayout(renamePage);
    renameList_ = new QTreeWidget;
    renameList_->setObjectName("DSSkinListView_FileName");
    renameList_->setAccessibleName("修改文件名列表");
    renameList_->setRootIsDecorated(false);
    renameList_->setHeaderLabels({"当前文件名", "修改后文件名", "说明"});
    renameList_->header()->setSectionResizeMode(QHeaderView::Interactive);
    renameList_->setColumnWidth(0, 200);
    renameList_->setColumnWidth(1, 260);
    renameLayout->addWidget(renameList_);
    auto* renameButtons = new QHBoxLayout;
    fromFile_ = new QPushButton("从文件命名");
    fromFile_->setAccessibleName("从文件命名");
    fromFile_->setAutoDefault(false);
    applyRename_ = new QPushButton("应用");
    applyRename_->setAccessibleName("应用");
    applyRename_->setObjectName("Button_ApplyNames");
    applyRename_->setAutoDefault(false);
    renameButtons->addStretch();
    renameButtons->addWidget(fromFile_);
    renameButtons->addWidget(applyRename_);
    renameLayout->addLayout(renameButtons);

    // Page "修改标签".
    auto* tagPage = new QWidget;
    auto* tagLayout = new QHBoxLayout(tagPage);
    fileList_ = new QListWidget;
    fileList_->setObjectName("DSSkinListBox_FileName");
    fileList_->setAccessibleName("文件列表");
    tagLayout->addWidget(fileList_, 1);
    auto* right = new QVBoxLayout;
    auto* fieldBox = new QGroupBox("解析结果");
    auto* fieldGrid = new QGridLayout(fieldBox);
    const char* const fieldCaptions[] = {"艺术家：", "标　题：", "音　轨：",
                                         "专　辑：", "年　代：", "注　释："};
    for (int i = 0; i < 6; ++i) {
        auto* caption = new QLabel(fieldCaptions[i]);
        fields_[i] = new QLabel;
        fields_[i]->setAccessibleName(fieldCaptions[i]);
        fields_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        fieldGrid->addWidget(caption, i, 0);
        fieldGrid->addWidget(fields_[i], i, 1);
    }
    fieldGrid->setColumnStretch(1, 1);
    right->addWidget(fieldBox);
    auto* kindsRow = new QHBoxLayout;
    kindsRow->addWidget(new QLabel("应用到"));
    const char* const kindCaptions[] = {"ID3v1",      "ID3v2",  "APE", "WMA",
                                        "自定义标签", "Vorbis", "MP4"};
    // The index order here, ID3v1 at 0 through MP4 at 6, is the order applyTags reads the boxes to
    // fill TagKinds.
    for (std::size_t i = 0; i < kinds_.size(); ++i) {
        kinds_[i] = new QCheckBox(kindCaptions[i]);
        kinds_[i]->setAccessibleName(kindCaptions[i]);
        kindsRow->addWidget(kinds_[i]);
    }
    right->addLayout(kindsRow);
    applyTags_ = new QPushButton("应用");
    applyTags_->setAccessibleName("应用");
    applyTags_->setObjectName("Button_ApplyTags");
    applyTags_->setAutoDefault(false);
    auto* tagButtons = new QHBoxLayout;
    tagButtons->addStretch();
    tagButtons->addWidget(applyTags_);
    right->addStretch();
    right->addLayout(tagButtons);
    tagLayout->addLayout(right, 1);

    pages_ = new QTabWidget;
    pages_->setAccessibleName("页面");
    pages_->addTab(renamePage, "修改文件名");
    pages_->addTab(tagPage, "修改标签");

    summary_ = new QLabel;
    summary_->setAccessibleName("结果");
    summary_->setWordWrap(true);
    gauge_ = new QProgressBar;
    gauge_->setObjectName("Gauge_Progress");
    gauge_->setAccessibleName("进度");
    gauge_->setValue(0);
    close_ = new QPushButton("关闭");
    close_->setObjectName("Button_Close");
    close_->setAccessibleName("关闭");
    close_->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(summary_, 1);
    bottom->addWidget(gauge_);
    bottom->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
    layout->addWidget(jobBox);
    layout->addWidget(pages_, 1);
    layout->addLayout(bottom);

    // activated fires only on a user choice. Setting the text fires textChanged, which then
    // refreshes the preview.
    connect(presets_, &QComboBox::activated, this,
            [this](int i) { expression_->setText(presets_->itemData(i).toString()); });
    // Any edit drops a loaded names file, so the rename preview follows the expression again.
    connect(expression_, &QLineEdit::textChanged, this, [this] {
        useNames_ = false;
        refresh();
    });
    // The two radio buttons are auto-exclusive inside jobBox, so checking either one toggles
    // nameOnly_. This one connection covers both.
    connect(nameOnly_, &QRadioButton::toggled, this, &BatchEditorWindow::refresh);
    connect(pages_, &QTabWidget::currentChanged, this, &BatchEditorWindow::pageChanged);
    connect(fileList_, &QListWidget::currentRowChanged, this, &BatchEditorWindow::refreshFields);
    connect(fromFile_, &QPushButton::clicked, this, &BatchEditorWindow::chooseNamesFile);
    connect(applyRename_, &QPushButton::clicked, this, &BatchEditorWindow::applyRenames);
    connect(applyTags_, &QPushButton::clicked, this, &BatchEditorWindow::applyTags);
    // While a run is going, the close button acts as stop, and updateStates relabels it to match.
    connect(close_, &QPushButton::clicked, this, [this] {
        if (running())
            worker_.requestStop();
        else
            accept();
    });
    // Disabling pages_ also disables every widget inside it, the apply buttons and lists among
    // them.
    lockedWhileBusy_.insert(lockedWhileBusy_.end(), {presets_, expression_, jobBox, pages_});

    // Setting the first preset fires textChanged and so refresh. pageChanged then sets the job
    // radios for page 0. At this point library_ is unset and songs_ is empty, so the plan is
    // empty.
    expression_->setText(presets_->itemData(0).toString());
    pageChanged();
}

BatchEditorWindow::~BatchEditorWindow() {
    // Stops the worker before the members, worker_ among them, are destroyed, since the worker's
    // callbacks capture this.
    stopWork();
}

// Escape and the window's close button come through here; during a run they only request a stop
// and the dialog stays open.
void BatchEditorWindow::reject() {
    if (running()) {
        worker_.requestStop(); // the worker ends after the song at hand
        return;
    }
    QDialog::reject();
}

void BatchEditorWindow::updateStates() {
    // Called when a run starts and from the finish callback, so the locks follow running().
    const bool busy = running();
    for (QWidget* w : lockedWhileBusy_)
        w->setEnabled(!busy);
    close_->setText(busy ? "停止" : "关闭");
    close_->setAccessibleName(close_->text());
}

// Clears runError_ and resets the gauge to 0 of 1 before each run. work gets the Database that
// worker_ opens at library_->path(), plus a RunControl whose stop points at the worker's flag.
// Progress is posted to this object with a queued call, so the gauge is set from this object's
// thread rather than the worker's.
void BatchEditorWindow::startWork(std::function<void(Database&, const batch::RunControl&)> work,
                                  std::function<void()> done) {
    runError_.clear();
    gauge_->setRange(0, 1);
    gauge_->setValue(0);
    worker_.start(
        library_->path(),
        [this, work = std::move(work)](Database& db) {
            batch::RunControl control;
            control.stop = &worker_.stopFlag();
            control.progress = [this](std::size_t n, std::size_t total) {
                QMetaObject::invokeMethod(
                    this,
                    [this, n, total] {
                        // max(total, 1) keeps the range from becoming 0 to 0 when total is 0,
                        // since a 0 to 0 range turns the bar into a busy indicator.
                        gauge_->setRange(0, static_cast<int>(std::max<std::size_t>(total, 1)));
                        gauge_->setValue(static_cast<int>(n));
                    },
                    Qt::QueuedConnection);
            };
            work(db, control);
        },
        [this, done = std::move(done)](const std::string& error) {
            // runError_ is set before done() runs, so done can mark the unstarted rows Failed.
            // updateStates comes after done so the controls unlock with the results already shown.
            if (!error.empty()) runError_ = "the library could not be opened: " + error;
            done();
            updateStates();
        });
    updateStates();
}

void BatchEditorWindow::stopWork() {
    worker_.stop();
}

// Each selection line is trimmed and must parse as a positive 64-bit id: "12 " gives 12, while
// "abc" and "0" are dropped. Without a library, songs_ ends up empty. A loaded names file is
// forgotten, and the file list is rebuilt from the loaded songs.
void BatchEditorWindow::setSongs(Database* library, const QStringList& selection, int codePage) {
    library_ = library;
    codePage_ = codePage;
    std::vector<std::int64_t> ids;
    for (const QString& line : selection) {
        bool ok = false;
        const qint64 id = line.trimmed().toLongLong(&ok);
        if (ok && id > 0) ids.push_back(id);
    }
    songs_ = library_ ? batch::loadSongs(*library_, ids, codePage_) : std::vector<batch::Song>{};
    useNames_ = false;
    names_.clear();
    summary_->clear();
    fileList_->clear();
    for (const batch::Song& s : songs_)
        fileList_->addItem(shown(s.name));
    refresh();
}

void BatchEditorWindow::pageChanged() {
    // The tag job's choice only matters on the tag page.
    const bool tags = pages_->currentIndex() == 1;
    nameOnly_->setEnabled(tags);
    fullName_->setEnabled(tags);
    refresh();
}

bool BatchEditorWindow::checkExpression() {
    return fileops::expressionValid(expression_->text().toStdString());
}

// With an invalid expression, the apply button for tags is off and the one for renames stays on
// only while a names file is in use. The message is shown in red and no preview is built. Once the
// expression is valid, only that message is cleared; other summary text, such as a run's result,
// stays.
void BatchEditorWindow::refresh() {
    const bool valid = checkExpression();
    applyRename_->setEnabled(valid || useNames_);
    applyTags_->setEnabled(valid);
    if (!valid) {
        summary_->setText(kInvalidExpression);
        summary_->setStyleSheet("color: #c00000");
        return;
    }
    if (summary_->text() == kInvalidExpression) {
        summary_->clear();
        summary_->setStyleSheet({});
    }
    if (pages_->currentIndex() == 0)
        refreshNames();
    else
        refreshFields();
}

void BatchEditorWindow::refreshNames() {
    plan_ = useNames_ ? batch::planRenameByNames(songs_, names_)
                      : batch::planRenameByExpression(songs_, expression_->text().toStdString());
    renameList_->clear();
    QList<QTreeWidgetItem*> items;
    for (const batch::RenameRow& r : plan_) {
        QString note = outcomeText(r.outcome, true);
        // A cut row with no reason of its own gets the cut text; a row that has a reason shows
        // only that reason.
        const std::string reason = r.cut && r.reason.empty() ? "name cut to 255 bytes" : r.reason;
        // A Done row has an empty outcome word in a preview, so it shows just the reason. Other
        // rows join the word and the reason with a full-width colon, for example a Skipped row
        // with "the target exists".
        if (!reason.empty()) note += (note.isEmpty() ? "" : "：") + reasonText(reason);
        // The new name column is filled only for rows that will actually be renamed.
        const bool moves = r.outcome == batch::Outcome::Done;
        items << new QTreeWidgetItem(
            QStringList{shown(r.currentName), moves ? shown(r.newName) : QString(), note});
    }
    renameList_->addTopLevelItems(items);
}

void BatchEditorWindow::refreshFields() {
    // Off the tag page, or with an invalid expression, the labels keep whatever they last showed.
    if (pages_->currentIndex() != 1 || !checkExpression()) return;
    for (QLabel* l : fields_)
        l->clear();
    if (songs_.empty()) return;
    // currentRow is -1 when nothing is selected, which falls back to row 0. The row indexes songs_
    // because fileList_ is always filled from songs_ in the same order.
    const int row = std::max(0, fileList_->currentRow());
    const batch::Song& s = songs_[static_cast<std::size_t>(row)];
    const auto tag =
        batch::parseFileName(s.name, expression_->text().toStdString(), fullName_->isChecked());
    // When the name does not fit the expression, the labels stay cleared.
    if (!tag) return;
    // Same order as the field captions, so values[i] fills the label captioned fieldCaptions[i].
    const std::string* values[] = {&tag->Artist, &tag->Title, &tag->Track,
                                   &tag->Album,  &tag->Year,  &tag->Comment};
    for (int i = 0; i < 6; ++i)
        fields_[i]->setText(q(*values[i]));
}

void BatchEditorWindow::insertPlaceholder(const QString& placeholder) {
    expression_->insert(placeholder); // replaces the selected text
    expression_->setFocus();
}

bool BatchEditorWindow::loadNamesFile(const QString& path) {
    std::string error;
    // The path goes through QFile::encodeName so non-ASCII names reach the reader as file-system
    // bytes. The lines are decoded with codePage_.
    auto lines = batch::readNamesFile(QFile::encodeName(path).toStdString(), codePage_, &error);
    if (!lines) {
        // On failure, names_ and useNames_ keep their earlier values.
        summary_->setText("无法读取命名文件：" + q(error));
        return false;
    }
    names_ = std::move(*lines);
    useNames_ = true;
    // Switching to page 0 fires pageChanged, which refreshes; the refresh below also covers the
    // case where page 0 was already shown.
    pages_->setCurrentIndex(0);
    refresh();
    return true;
}

void BatchEditorWindow::chooseNamesFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, "选择命名文件", {}, "文本文件 (*.txt);;所有文件 (*)");
    // An empty path means the file dialog was cancelled.
    if (!path.isEmpty()) loadNamesFile(path);
}

void BatchEditorWindow::showSummary(const batch::RunCounts& c) {
    // The four counts come first, then one line per reason with its count. The text turns red when
    // the counts are not clean.
    QString text = QString("完成 %1，不变 %2，跳过 %3，失败 %4")
                       .arg(c.done)
                       .arg(c.unchanged)
                       .arg(c.skipped)
                       .arg(c.failed);
    for (const auto& [reason, n] : c.reasons)
        text += QString("\n%1：%2").arg(reasonText(reason)).arg(n);
    summary_->setStyleSheet(c.clean() ? QString() : QString("color: #c00000"));
    summary_->setText(text);
}

void BatchEditorWindow::applyRenames() {
    // Ignored without a library or during a run; the apply buttons are locked then as well.
    if (!library_ || running()) return;
    // With a names file in use, the expression does not have to be valid.
    if (!useNames_ && !checkExpression()) {
        summary_->setText(kInvalidExpression);
        expression_->selectAll();
        expression_->setFocus();
        return;
    }
    // Planned again right before the work: files may have changed since the preview.
    refreshNames();
    // The worker and the finish callback share rows and reloaded through shared pointers, so both
    // stay alive until both have run and the worker never touches plan_.
    auto rows = std::make_shared<std::vector<batch::RenameRow>>(plan_);
    auto reloaded = std::make_shared<std::vector<batch::Song>>();
    std::vector<std::int64_t> ids;
    for (const batch::Song& s : songs_)
        ids.push_back(s.id);
    summary_->setStyleSheet({});
    summary_->setText("正在修改文件名…");
    startWork(
        [this, rows, reloaded, ids](Database& db, const batch::RunControl& control) {
            batch::applyRename(db, *rows, control);
            // The songs now carry their new names: a second "应用" finds nothing to do.
            *reloaded = batch::loadSongs(db, ids, codePage_);
        },
        [this, rows, reloaded] {
            plan_ = *rows;
            // If the library could not be opened, the work never ran and reloaded is still empty,
            // so songs_ is kept as it was instead of being emptied.
            if (!runError_.empty()) {
                failReady(plan_, runError_);
                *reloaded = songs_;
            }
            // Only the note column is rewritten, and the bound checks both counts in case the tree
            // and the plan differ in length.
            for (int i = 0; i < renameList_->topLevelItemCount() && i < int(plan_.size()); ++i) {
                const batch::RenameRow& r = plan_[static_cast<std::size_t>(i)];
                QString note = outcomeText(r.outcome, false);
                if (!r.reason.empty()) note += "：" + reasonText(r.reason);
                renameList_->topLevelItem(i)->setText(2, note);
            }
            songs_ = std::move(*reloaded);
            fileList_->clear();
            for (const batch::Song& s : songs_)
                fileList_->addItem(shown(s.name));
            // A names file serves one run; afterwards the preview goes back to the expression.
            useNames_ = false;
            showSummary(batch::countRows(plan_));
        });
}

void BatchEditorWindow::applyTags() {
    if (!library_ || running()) return;
    if (!checkExpression()) {
        summary_->setText(kInvalidExpression);
        expression_->selectAll();
        expression_->setFocus();
        return;
    }
    TagKinds kinds;
    kinds.id3v1 = kinds_[0]->isChecked();
    kinds.id3v2 = kinds_[1]->isChecked();
    kinds.ape = kinds_[2]->isChecked();
    kinds.wma = kinds_[3]->isChecked();
    kinds.custom = kinds_[4]->isChecked();
    kinds.vorbis = kinds_[5]->isChecked();
    kinds.mp4 = kinds_[6]->isChecked();
    // With no tag kind checked, nothing starts and only the message is shown.
    if (!kinds.any()) {
        summary_->setText("请选择要写入的标签类型");
        return;
    }
    const std::string expression = expression_->text().toStdString();
    // The plan is built on this thread from the current songs. The expression is copied into the
    // work closure so later edits cannot reach the worker.
    auto rows = std::make_shared<std::vector<batch::TagRow>>(
        batch::planTagsFromName(songs_, expression, fullName_->isChecked()));
    summary_->setStyleSheet({});
    summary_->setText("正在修改标签…");
    startWork(
        [this, rows, expression, kinds](Database& db, const batch::RunControl& control) {
            batch::applyTagsFromName(db, *rows, expression, kinds, codePage_, control);
        },
        [this, rows] {
            // Without an error, the worker has already set each row's outcome, and the summary
            // counts those.
            if (!runError_.empty()) failReady(*rows, runError_);
            showSummary(batch::countRows(*rows));
        });
}

} // namespace velmora::brannock
