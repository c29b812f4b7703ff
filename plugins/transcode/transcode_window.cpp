/*
 * Runs the tag code-page converter dialog: the user picks a source and target code page and the
 * tag kinds, then converts, or detects garbled fields and repairs the ticked ones. Every long job
 * goes through startWork, which runs a lambda on the worker thread against its own library
 * connection and then a second lambda back on the window's thread. Results cross between the two
 * through shared_ptr objects that the worker fills and the finishing lambda reads. updateStates is
 * called after every change of selection or busy state, so the buttons and groups always match
 * running(), the choices made and findings_.
 */
#include "transcode_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <iterator>

namespace velmora::transcode_window {

using namespace velmora::transcode;

namespace {

// These three tables run in parallel: a radio button's id in either page group is an index into
// both, so id 1 means BIG5.
constexpr int kPages[] = {kCodePageGb, kCodePageBig5, kCodePageShiftJis};
const char* const kPageItems[] = {"GB", "BIG5", "Shift_JIS"};
// Index i of kKindItems labels the check box whose bit is kKindBits[i]; kinds() depends on the two
// tables keeping the same order.
const char* const kKindItems[] = {"ID3v1",      "ID3v2",         "APETag", "WMATag",
                                  "自定义标签", "VorbisComment", "MP4Tag"};
constexpr unsigned kKindBits[] = {kKindId3v1,  kKindId3v2,  kKindApe, kKindWma,
                                  kKindCustom, kKindVorbis, kKindMP4};

QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAccessibleName(caption);
    // Turning off auto-default keeps Enter from pressing whichever button has focus.
    b->setAutoDefault(false);
    return b;
}

QGroupBox* pageGroup(const QString& title, const char* name, QButtonGroup** group,
                     QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto* grid = new QGridLayout(box);
    *group = new QButtonGroup(box);
    // Button ids 0 to 2 are what checkedId() returns; it returns -1 while nothing is picked.
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(kPageItems[i], box);
        r->setObjectName(QString(name) + "_" + kPageItems[i]);
        r->setAccessibleName(title + " " + kPageItems[i]);
        (*group)->addButton(r, i);
        grid->addWidget(r, 0, i);
    }
    return box;
}

// Gives the short name of a known page, else the number itself, e.g. 1252 becomes "1252".
QString pageName(int codePage) {
    for (int i = 0; i < 3; ++i)
        if (kPages[i] == codePage) return kPageItems[i];
    return QString::number(codePage);
}

QString countsText(const char* head, const RunCounts& n) {
    return QString("%1：完成 %2，未变 %3，跳过 %4，失败 %5")
        .arg(head)
        .arg(n.done)
        .arg(n.unchanged)
        .arg(n.skipped)
        .arg(n.failed);
}

} // namespace

TranscodeWindow::TranscodeWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("TForm_Main");
    setWindowTitle("标签内码转换");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pageGroup("源内码", "RadioGroup_Source", &source_, this));
    layout->addWidget(pageGroup("目标内码", "RadioGroup_Target", &target_, this));
    auto* kindsBox = new QGroupBox("转换标签", this);
    kindsBox->setObjectName("CheckGroup_Tags");
    auto* kindGrid = new QGridLayout(kindsBox);
    // Boxes fill a grid three to a row, so box 4 goes to row 1, column 1, and the seventh box
    // starts row 2.
    for (int i = 0; i < static_cast<int>(std::size(kKindItems)); ++i) {
        auto* c = new QCheckBox(kKindItems[i], kindsBox);
        c->setObjectName(QString("CheckBox_") + kKindItems[i]);
        c->setAccessibleName(QString("转换标签 ") + kKindItems[i]);
        kindBoxes_.push_back(c);
        kindGrid->addWidget(c, i / 3, i % 3);
        connect(c, &QCheckBox::toggled, this, &TranscodeWindow::updateStates);
    }
    layout->addWidget(kindsBox);
    connect(source_, &QButtonGroup::idClicked, this, &TranscodeWindow::updateStates);
    connect(target_, &QButtonGroup::idClicked, this, &TranscodeWindow::updateStates);

    found_ = new QTreeWidget(this);
    found_->setObjectName("TreeWidget_Garbled");
    found_->setAccessibleName("乱码检测结果");
    found_->setRootIsDecorated(false);
    found_->setHeaderLabels({"文件", "标签", "字段", "当前文本", "修复后", "原内码"});
    found_->header()->setSectionResizeMode(QHeaderView::Interactive);
    layout->addWidget(found_, 1);
    report_ = new QPlainTextEdit(this);
    report_->setObjectName("Memo_Report");
    report_->setAccessibleName("转换报告");
    report_->setReadOnly(true);
    report_->setMaximumHeight(90);
    layout->addWidget(report_);

    gauge_ = new QProgressBar(this);
    gauge_->setObjectName("Gauge_Progress");
    gauge_->setAccessibleName("转换进度");
    gauge_->setValue(0);
    status_ = new QLabel(this);
    status_->setObjectName("Label_Status");
    status_->setAccessibleName("转换状态");
    layout->addWidget(gauge_);
    layout->addWidget(status_);

    auto* buttons = new QHBoxLayout;
    detect_ = button("检测乱码", "Button_Detect", this);
    repair_ = button("修复所选", "Button_Repair", this);
    ok_ = button("确定", "Button_OK", this);
    cancel_ = button("取消", "Button_Cancel", this);
    buttons->addWidget(detect_);
    buttons->addWidget(repair_);
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(ok_, &QPushButton::clicked, this, &TranscodeWindow::convert);
    connect(cancel_, &QPushButton::clicked, this, &TranscodeWindow::reject);
    connect(detect_, &QPushButton::clicked, this, &TranscodeWindow::detect);
    connect(repair_, &QPushButton::clicked, this, &TranscodeWindow::repairSelected);
    resize(720, 560);
    // Runs once here so OK, detect and repair start disabled until there is a choice, a library
    // and findings.
    updateStates();
}

// Stops the worker while the window's members still exist, because the worker's callbacks use
// this.
TranscodeWindow::~TranscodeWindow() {
    stopWork();
}

// Each id line is trimmed and parsed; lines that are not numbers or are not above zero are
// dropped, so " 42 " gives 42 while "0" and "abc" give nothing. Results from an earlier opening
// are cleared.
void TranscodeWindow::openSongs(Database& library, const QStringList& ids, int legacyCodePage) {
    db_ = &library;
    legacy_ = legacyCodePage;
    ids_.clear();
    for (const QString& line : ids) {
        bool ok = false;
        const qlonglong id = line.trimmed().toLongLong(&ok);
        if (ok && id > 0) ids_.push_back(id);
    }
    found_->clear();
    findings_.clear();
    report_->clear();
    gauge_->setValue(0);
    status_->setText(QString("已选择 %1 首歌曲").arg(ids_.size()));
    updateStates();
}

// ORs together the bits of the ticked boxes; the result is 0 when none is ticked.
unsigned TranscodeWindow::kinds() const {
    unsigned k = 0;
    for (std::size_t i = 0; i < kindBoxes_.size(); ++i)
        if (kindBoxes_[i]->isChecked()) k |= kKindBits[i];
    return k;
}

// OK needs both pages and at least one kind; detect needs a library and songs; repair needs
// findings. While busy, Cancel becomes "停止" and every group box is locked, so the choices cannot
// change mid-run.
void TranscodeWindow::updateStates() {
    const bool busy = running();
    ok_->setEnabled(!busy && source_->checkedId() >= 0 && target_->checkedId() >= 0 &&
                    kinds() != 0);
    detect_->setEnabled(!busy && db_ && !ids_.empty());
    repair_->setEnabled(!busy && !findings_.empty());
    cancel_->setText(busy ? "停止" : "取消");
    cancel_->setAccessibleName(cancel_->text());
    for (auto* box : findChildren<QGroupBox*>())
        box->setEnabled(!busy);
}

void TranscodeWindow::progress(int done, int total) {
    // The floor of 1 keeps the range from being 0 to 0, which QProgressBar shows as a busy
    // indicator when there are no songs.
    gauge_->setRange(0, std::max(total, 1));
    gauge_->setValue(done);
}

// `done` runs first, then any error from opening the library replaces the status it set, and
// updateStates runs again once running() is false.
void TranscodeWindow::startWork(std::function<void(Database&)> work, std::function<void()> done) {
    worker_.start(db_->path(), std::move(work),
                  [this, done = std::move(done)](const std::string& error) {
                      done();
                      if (!error.empty())
                          status_->setText("无法打开媒体库：" + QString::fromStdString(error));
                      updateStates();
                  });
    updateStates();
}

void TranscodeWindow::stopWork() {
    worker_.stop();
}

void TranscodeWindow::convert() {
    // The check of ok_ also guarantees both checkedId() values are at least 0 before they index
    // kPages.
    if (!db_ || running() || !ok_->isEnabled()) return;
    ConvertSettings s;
    s.legacyCodePage = legacy_;
    s.source = kPages[source_->checkedId()];
    s.target = kPages[target_->checkedId()];
    s.kinds = kinds();
    report_->clear();
    status_->setText("正在转换");
    // The worker fills lines and counts, and the finishing lambda reads them on the window's
    // thread.
    auto lines = std::make_shared<QStringList>();
    auto counts = std::make_shared<RunCounts>();
    startWork(
        [this, s, lines, counts](Database& db) {
            ConvertRun run(db, s);
            const int total = static_cast<int>(ids_.size());
            // A stop request is seen between songs, so the song being converted always finishes.
            for (int i = 0; i < total && !worker_.stopRequested(); ++i) {
                const SongConversion c = run.convert(ids_[static_cast<std::size_t>(i)]);
                // A song is named by its path, or by its id when it has no path.
                QString name = QString::fromStdString(c.path.empty() ? c.id : c.path);
                if (c.outcome == SongOutcome::Skipped || c.outcome == SongOutcome::Failed)
                    lines->append(name + "：" + songOutcomeText(c.outcome) + "，" +
                                  QString::fromStdString(c.reason));
                for (const FieldLeft& f : c.left)
                    lines->append(name + "：" + QString::fromStdString(f.kind + " " + f.field) +
                                  " 未转换（" + QString::fromStdString(f.reason) + "）");
                // Progress is queued to the window's thread, because widgets must not be touched
                // from the worker.
                QMetaObject::invokeMethod(
                    this, [this, i, total] { progress(i + 1, total); }, Qt::QueuedConnection);
            }
            *counts = run.counts();
        },
        [this, lines, counts] {
            counts_ = *counts;
            report_->setPlainText(lines->join('\n'));
            status_->setText(
                countsText(worker_.stopRequested() ? "已停止转换" : "转换完毕", counts_));
        });
}

void TranscodeWindow::detect() {
    if (!db_ || running()) return;
    // With no kind ticked, detection checks every tag kind.
    const unsigned k = kinds() ? kinds() : kKindAll;
    found_->clear();
    findings_.clear();
    status_->setText("正在检测乱码");
    auto result = std::make_shared<std::vector<GarbledField>>();
    startWork(
        [this, k, result](Database& db) {
            GarbleDetector detector(legacy_);
            const int total = static_cast<int>(ids_.size());
            for (int i = 0; i < total && !worker_.stopRequested(); ++i) {
                auto f =
                    findGarbledFields(db, detector, ids_[static_cast<std::size_t>(i)], k, legacy_);
                result->insert(result->end(), f.begin(), f.end());
                QMetaObject::invokeMethod(
                    this, [this, i, total] { progress(i + 1, total); }, Qt::QueuedConnection);
            }
        },
        [this, result] {
            findings_ = *result;
            for (const GarbledField& f : findings_) {
                // The file's name (bytes, shown decoded), its path on hover.
                const QByteArray path = QByteArray::fromStdString(f.path);
                // Only the part after the last '/' is shown; a path without '/' gives -1 + 1 = 0,
                // so the whole path is kept.
                const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
                auto* row = new QTreeWidgetItem(
                    {name.isEmpty() ? QString::fromStdString(f.id) : name,
                     QString::fromStdString(f.kind), QString::fromStdString(f.field),
                     QString::fromStdString(f.current), QString::fromStdString(f.repaired),
                     pageName(f.codePage)});
                row->setToolTip(0, QFile::decodeName(path));
                // Every finding starts ticked, so "修复所选" repairs all of them unless the user
                // clears some.
                row->setCheckState(0, Qt::Checked);
                found_->addTopLevelItem(row);
            }
            status_->setText(QString("检测完毕：%1 个字段疑似乱码").arg(findings_.size()));
        });
}

void TranscodeWindow::repairSelected() {
    if (!db_ || running() || findings_.empty()) return;
    // Rows are added in findings_ order and sorting is never enabled, so row i is findings_[i].
    // Checked findings are grouped by song id, so each song gets a single repair call with all its
    // fields, in ascending id order.
    std::map<std::int64_t, std::vector<GarbledField>> bySong;
    for (int i = 0; i < found_->topLevelItemCount(); ++i)
        if (found_->topLevelItem(i)->checkState(0) == Qt::Checked)
            bySong[std::stoll(findings_[static_cast<std::size_t>(i)].id)].push_back(
                findings_[static_cast<std::size_t>(i)]);
    auto counts = std::make_shared<RunCounts>();
    auto lines = std::make_shared<QStringList>();
    status_->setText("正在修复");
    startWork(
        [this, bySong, counts, lines](Database& db) {
            // Only the legacy page is set; each repair uses the fields and code pages recorded in
            // the findings.
            ConvertSettings s;
            s.legacyCodePage = legacy_;
            ConvertRun run(db, s);
            for (const auto& [id, fields] : bySong) {
                if (worker_.stopRequested()) break;
                const SongConversion c = run.repair(id, fields);
                // Only songs with a problem get a report line: skipped, failed, or with some
                // fields left unrepaired.
                if (c.outcome == SongOutcome::Skipped || c.outcome == SongOutcome::Failed ||
                    !c.left.empty())
                    lines->append(QString::fromStdString(c.path.empty() ? c.id : c.path) + "：" +
                                  QString::fromStdString(c.reason));
            }
            *counts = run.counts();
        },
        [this, counts, lines] {
            counts_ = *counts;
            // The findings are cleared after a repair, so the list has to be detected again before
            // repairing more.
            findings_.clear();
            found_->clear();
            report_->setPlainText(lines->join('\n'));
            status_->setText(countsText("修复完毕", counts_));
        });
}

// While a job runs, Cancel and Escape only ask it to stop and the dialog stays open; once idle
// they close it.
void TranscodeWindow::reject() {
    if (running()) {
        worker_.requestStop(); // the worker ends after its current song
        return;
    }
    QDialog::reject();
}

} // namespace velmora::transcode_window
