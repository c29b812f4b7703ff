/*
 * Builds and runs a modal Qt dialog that shows and edits one song's tags through a
 * tageditor::TagEditorModel. The constructor builds every widget once: the file line, a hidden
 * advanced panel, the use boxes, the stream facts and one tab per page. Until openSong creates the
 * model, each handler returns early. Values flow from model to widgets in pullFromModel, on load
 * and on undo, and from widgets to model in pushToModel, which runs before a copy, a file-name
 * apply or a save so the model works on what was typed. Per-page widgets sit in pages_, indexed by
 * the Page value, and codePage_ is read by reference by the ID3v1 validators and the comment
 * trimmer.
 */
#include "tag_editor_window.h"

#include "shared/qt_shown_name.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::tessaly {
namespace {

using tageditor::Field;
using tageditor::Page;

// Converts with QString::fromStdString, so the std::string bytes are read as UTF-8.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Gives the form row label for a field; buildPage also appends it to the page caption to form the
// accessible name. A value outside the switch yields an empty label.
const char* fieldLabel(Field f) {
    switch (f) {
    case Field::Title:
        return "标题";
    case Field::Artist:
        return "艺术家";
    case Field::Album:
        return "专辑";
    case Field::Year:
        return "年代";
    case Field::Genre:
        return "流派";
    case Field::Comment:
        return "注释";
    case Field::Track:
        return "音轨 #";
    case Field::Composer:
        return "作曲家";
    case Field::CopyRight:
        return "版权";
    case Field::URL:
        return "URL";
    case Field::Encoder:
        return "编码者";
    case Field::AlbumArtist:
        return "专辑艺术家";
    case Field::Disc:
        return "碟片 #";
    }
    return "";
}

// Indexes by the Page's underlying value, so the seven names must stay in the order of the Page
// enumerators.
const char* useBoxName(Page p) {
    static const char* const names[] = {"CheckBox_UseV1",  "CheckBox_UseV2",  "CheckBox_UseAPE",
                                        "CheckBox_UseWMA", "CheckBox_UseCus", "CheckBox_UseVorbis",
                                        "CheckBox_UseMP4"};
    return names[static_cast<std::size_t>(p)];
}

// Indexed like useBoxName, so the captions must keep the same order as the Page enumerators.
const char* useBoxCaption(Page p) {
    static const char* const captions[] = {"ID3v1 Tag",  "ID3v2 Tag",   "APE Tag", "WMA Tag",
                                           "自定义标签", "Vorbis 注释", "MP4 Tag"};
    return captions[static_cast<std::size_t>(p)];
}

// Holds an ID3v1 text to its byte limit in the legacy code page; a longer text the file already
// has may be shortened but not lengthened.
class ByteLimitValidator : public QValidator {
  public:
    // `codePage` is the window's, read at each check.
    ByteLimitValidator(std::size_t limit, const int& codePage, QObject* parent)
        : QValidator(parent), limit_(limit), codePage_(codePage) {}
    // The allowance is never below the limit. With a limit of 30 and a stored value of 34 bytes it
    // becomes 34, so the user can shorten that text but not grow it; with a stored value of 12
    // bytes it stays 30.
    void setAllowance(std::size_t bytes) { allowance_ = std::max(bytes, limit_); }
    // Counts the bytes of the text once converted to the code page. There is no Intermediate
    // state, so a keystroke that would pass the allowance is refused outright.
    State validate(QString& input, int&) const override {
        return tageditor::codePageBytes(input.toStdString(), codePage_) <= allowance_ ? Acceptable
                                                                                      : Invalid;
    }

  private:
    std::size_t limit_;
    // Bound to the window's member, so a code page set by openSong takes effect without rebuilding
    // the validators.
    const int& codePage_;
    std::size_t allowance_ = 0;
};

} // namespace

TagEditorWindow::TagEditorWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("Form_Main");
    setWindowTitle("标签编辑器");
    setAccessibleName("标签编辑器");
    // These defaults are assigned here so that tests can swap in their own before any handler
    // runs.
    inform = [](QWidget* w, const QString& text) {
        QMessageBox::information(w, "标签编辑器", text, QMessageBox::Ok);
    };
    chooseLyricFile = [](QWidget* w, const QString& startDir) {
        return QFileDialog::getOpenFileName(w, "选择歌词文件", startDir, "lrc歌词文件 (*.lrc)");
    };

    // Everything but the buttons scrolls: with the advanced panel open the window may not fit
    // a small screen (1366×768), and 更新 must stay within reach.
    auto* outer = new QVBoxLayout(this);
    // Left without a parent until scroll_->setWidget takes it, after all rows are added.
    content_ = new QWidget;
    content_->setObjectName("Panel_Content");
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("ScrollBox_Content");
    scroll_->setAccessibleName("标签编辑器内容");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A stretch of 1 gives the scroll area all extra height, keeping the button row pinned below
    // it.
    outer->addWidget(scroll_, 1);
    buildFileLine(this, layout);
    layout->addWidget(buildAdvancedPanel());
    auto* middle = new QHBoxLayout;
    middle->addWidget(buildUseBoxes());
    middle->addWidget(buildFacts(), 1);
    layout->addLayout(middle);

    // Tabs are added in kPages order; pullFromModel hides the ones the model reports as disabled.
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("PageControl_Tag");
    tabs_->setAccessibleName("标签");
    for (Page p : tageditor::kPages)
        tabs_->addTab(buildPage(p), tageditor::pageCaption(p));
    layout->addWidget(tabs_);

    auto* buttons = new QHBoxLayout;
    undo_ = new QPushButton("撤销改变", this);
    undo_->setObjectName("Button_Undo");
    update_ = new QPushButton("更新 (&U)", this);
    update_->setObjectName("Button_Update");
    // As the default button, Enter anywhere in the dialog triggers save.
    update_->setDefault(true);
    cancel_ = new QPushButton("取消 (&C)", this);
    cancel_->setObjectName("Button_Cancel");
    for (QPushButton* b : {undo_, update_, cancel_})
        b->setAccessibleName(b->text().remove('&'));
    buttons->addWidget(undo_);
    buttons->addStretch(1);
    buttons->addWidget(update_);
    buttons->addWidget(cancel_);
    scroll_->setWidget(content_);
    outer->addLayout(buttons);
    // Runs after everything is built, with the advanced panel still hidden, so the first size
    // leaves that panel out.
    fitToScreen();
    // Undo reloads the tags from the library, which discards every unsaved edit.
    connect(undo_, &QPushButton::clicked, this, &TagEditorWindow::loadTags);
    connect(update_, &QPushButton::clicked, this, &TagEditorWindow::save);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

TagEditorWindow::~TagEditorWindow() = default;

void TagEditorWindow::buildFileLine(QWidget* parent, QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    fileName_ = new QLineEdit(parent);
    fileName_->setObjectName("Edit_FileName");
    fileName_->setReadOnly(true);
    fileName_->setAccessibleName("文件");
    // Ctrl+C copies the whole line, selected or not.
    auto* copy = new QShortcut(QKeySequence::Copy, fileName_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this,
            [this] { QApplication::clipboard()->setText(fileName_->text()); });

    setLyric_ = new QToolButton(parent);
    setLyric_->setObjectName("MenuSpeedButton_SetLyric");
    setLyric_->setText("关联歌词");
    setLyric_->setAccessibleName("关联歌词");
    setLyric_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(setLyric_);
    menu->setObjectName("PopupMenu_SetLyric");
    lyricSet_ = menu->addAction("设置关联");
    lyricSet_->setObjectName("PopupMenu_SetLyric_Set");
    lyricDel_ = menu->addAction("取消关联");
    lyricDel_->setObjectName("PopupMenu_SetLyric_Del");
    setLyric_->setMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &TagEditorWindow::updateLyricMenu);
    // The dialog opens in the folder of the current lyric file, or at its default when there is
    // none. decodeName and encodeName convert between QString and the local 8-bit file name. A
    // cancelled dialog returns an empty string, and a path that is not an existing file is
    // ignored; in both cases the association is unchanged. The menu text is refreshed either way.
    connect(lyricSet_, &QAction::triggered, this, [this] {
        if (!model_) return;
        const QString current = QFile::decodeName(QByteArray::fromStdString(model_->lyricPath()));
        const QString chosen =
            chooseLyricFile(this, current.isEmpty() ? QString() : QFileInfo(current).path());
        if (!chosen.isEmpty() && QFileInfo(chosen).isFile())
            model_->setLyricPath(QFile::encodeName(chosen).toStdString());
        updateLyricMenu();
    });
    connect(lyricDel_, &QAction::triggered, this, [this] {
        // Clearing sets an empty path, which updateLyricMenu then shows as "设置关联".
        if (model_) model_->setLyricPath({});
        updateLyricMenu();
    });

    viewAdv_ = new QPushButton("显示高级选项", parent);
    viewAdv_->setObjectName("Button_ViewAdv");
    viewAdv_->setAccessibleName("显示高级选项");
    connect(viewAdv_, &QPushButton::clicked, this, &TagEditorWindow::toggleAdvanced);

    row->addWidget(fileName_, 1);
    row->addWidget(setLyric_);
    row->addWidget(viewAdv_);
    layout->addLayout(row);
}

QWidget* TagEditorWindow::buildAdvancedPanel() {
    panelAdv_ = new QFrame(this);
    panelAdv_->setObjectName("Panel_Adv");
    panelAdv_->setFrameShape(QFrame::StyledPanel);
    auto* grid = new QGridLayout(panelAdv_);

    auto* exprLabel = new QLabel("文件名表达式", panelAdv_);
    express_ = new QLineEdit(panelAdv_);
    express_->setObjectName("Edit_Express");
    express_->setAccessibleName("文件名表达式");
    exprLabel->setBuddy(express_);
    auto* presetLabel = new QLabel("预设", panelAdv_);
    preload_ = new QComboBox(panelAdv_);
    preload_->setObjectName("ComboBox_PreLoad");
    preload_->setAccessibleName("预设");
    presetLabel->setBuddy(preload_);
    // Each preset's expression is kept as item data, and picking an item copies it into the
    // expression edit.
    for (const auto& preset : tageditor::presets())
        preload_->addItem(preset.name, QString::fromUtf8(preset.expression));
    connect(preload_, &QComboBox::activated, this,
            [this](int i) { express_->setText(preload_->itemData(i).toString()); });
    grid->addWidget(exprLabel, 0, 0);
    grid->addWidget(express_, 0, 1, 1, 3);
    grid->addWidget(presetLabel, 0, 4);
    grid->addWidget(preload_, 0, 5);

    fullPath_ = new QRadioButton("使用完整文件路径", panelAdv_);
    nameOnly_ = new QRadioButton("仅使用文件名", panelAdv_);
    fullPath_->setObjectName("RadioButton_FullPath");
    nameOnly_->setObjectName("RadioButton_FileName");
    // Using only the file name is the default source for parsing.
    nameOnly_->setChecked(true);
    for (QRadioButton* r : {fullPath_, nameOnly_})
        r->setAccessibleName(r->text());
    grid->addWidget(fullPath_, 1, 0, 1, 3);
    grid->addWidget(nameOnly_, 1, 3, 1, 3);

    // column is both the grid column and the index into names; names has six entries, so
    // placeholderButtons may yield at most six buttons.
    int column = 0;
    static const char* const names[] = {"SpeedButton_Artist", "SpeedButton_Title",
                                        "SpeedButton_Track",  "SpeedButton_Album",
                                        "SpeedButton_Year",   "SpeedButton_Comment"};
    for (const auto& [caption, placeholder] : tageditor::placeholderButtons()) {
        auto* b = new QPushButton(caption, panelAdv_);
        b->setObjectName(names[column]);
        b->setAccessibleName(caption);
        const QString text = placeholder;
        connect(b, &QPushButton::clicked, this, [this, text] { insertPlaceholder(text); });
        grid->addWidget(b, 2, column++);
    }

    static const char* const titles[] = {"艺术家：", "标　题：", "音　轨：",
                                         "专辑：",   "年代：",   "注释："};
    auto* values = new QGridLayout;
    // The six previews are laid out as two rows of three label–value pairs. For i = 4, r = 1 and c
    // = 2, so the title goes in column 2 and the value in column 3. The order of titles matches
    // the values array in preview().
    for (std::size_t i = 0; i < previewValues_.size(); ++i) {
        auto* title = new QLabel(titles[i], panelAdv_);
        previewValues_[i] = new QLabel(panelAdv_);
        previewValues_[i]->setObjectName(QString("Label_Preview%1").arg(i + 1));
        previewValues_[i]->setAccessibleName(QString(titles[i]).remove("：").remove("　"));
        previewValues_[i]->setTextInteractionFlags(Qt::TextSelectableByKeyboard |
                                                   Qt::TextSelectableByMouse);
        // Tab focus lets keyboard users reach the selectable preview text.
        previewValues_[i]->setFocusPolicy(Qt::TabFocus);
        const int r = static_cast<int>(i) / 3, c = (static_cast<int>(i) % 3) * 2;
        values->addWidget(title, r, c);
        values->addWidget(previewValues_[i], r, c + 1);
    }
    grid->addLayout(values, 3, 0, 1, 6);

    auto* previewButton = new QPushButton("预览", panelAdv_);
    previewButton->setObjectName("DSSkinButton_Preview");
    previewButton->setAccessibleName("预览");
    auto* okButton = new QPushButton("确定", panelAdv_);
    okButton->setObjectName("SpeedButton_OK");
    okButton->setAccessibleName("确定");
    connect(previewButton, &QPushButton::clicked, this, &TagEditorWindow::preview);
    connect(okButton, &QPushButton::clicked, this, &TagEditorWindow::applyFileName);
    grid->addWidget(previewButton, 4, 4);
    grid->addWidget(okButton, 4, 5);

    // Starts with the first preset's expression; an empty preset list yields an invalid QVariant
    // and so an empty text.
    express_->setText(preload_->itemData(0).toString());
    panelAdv_->hide();
    return panelAdv_;
}

QWidget* TagEditorWindow::buildUseBoxes() {
    auto* group = new QGroupBox("使用标签", this);
    group->setObjectName("GroupBox_UseTag");
    auto* box = new QVBoxLayout(group);
    // Only clicked is connected, not toggled, so setChecked from pullFromModel or copyTag does not
    // write back to the model.
    for (Page p : tageditor::kPages) {
        auto* check = new QCheckBox(useBoxCaption(p), group);
        check->setObjectName(useBoxName(p));
        check->setAccessibleName(useBoxCaption(p));
        box->addWidget(check);
        widgets(p).use = check;
        connect(check, &QCheckBox::clicked, this, [this, p](bool on) {
            if (model_) model_->setChecked(p, on);
            applyUseBoxes();
        });
    }
    return group;
}

QWidget* TagEditorWindow::buildFacts() {
    auto* group = new QGroupBox("MPEG信息", this);
    group->setObjectName("GroupBox_FileInfo");
    auto* form = new QFormLayout(group);
    // These titles follow the same order as the values array in pullFromModel.
    static const char* const titles[] = {"文件大小:", "播放长度:", "版本:",   "压缩层次:",
                                         "比特率:",   "采样率:",   "总帧数:", "声音模式:"};
    for (std::size_t i = 0; i < facts_.size(); ++i) {
        facts_[i] = new QLabel(group);
        facts_[i]->setObjectName(QString("Label_Fact%1").arg(i + 1));
        facts_[i]->setAccessibleName(QString(titles[i]).remove(':'));
        form->addRow(titles[i], facts_[i]);
    }
    return group;
}

// Object names are built from the page key and field name, such as "Edit_" + key + name, and
// control<T>() finds widgets by these names. Fields a page lacks are skipped. pullFromModel and
// pushToModel use genre and comment on every page without a null check.
QWidget* TagEditorWindow::buildPage(Page p) {
    PageWidgets& w = widgets(p);
    const QString key = tageditor::pageKey(p);
    const QString caption = tageditor::pageCaption(p);
    w.tab = new QWidget;
    w.tab->setObjectName(QString("TabSheet_") + key);
    auto* outer = new QVBoxLayout(w.tab);
    w.panel = new QWidget(w.tab);
    w.panel->setObjectName(QString("Panel_") + key);
    outer->addWidget(w.panel);
    auto* form = new QFormLayout(w.panel);
    // Vorbis and MP4 keep "3/12" counts and whole dates.
    const bool free = tageditor::pageTakesFreeNumbers(p);
    // QRegularExpressionValidator matches the whole text. On ID3v1, track and disc take at most 3
    // digits and the year at most 4. On free-number pages a track like "3/12" passes and the year
    // takes any text. Other pages take digits only.
    const auto digits = QRegularExpression(p == Page::ID3v1 ? "[0-9]{0,3}"
                                           : free           ? "[0-9]*(/[0-9]*)?"
                                                            : "[0-9]*");
    const auto yearDigits = QRegularExpression(p == Page::ID3v1 ? "[0-9]{0,4}"
                                               : free           ? ".*"
                                                                : "[0-9]*");

    // The edits first (track beside the year), then the genre and the comment, then the rest.
    static const Field order[] = {
        Field::Title,     Field::Artist,  Field::Album,       Field::Year, Field::Track,
        Field::Genre,     Field::Comment, Field::AlbumArtist, Field::Disc, Field::Composer,
        Field::CopyRight, Field::URL,     Field::Encoder};
    for (Field f : order) {
        if (!tageditor::pageHasField(p, f)) continue;
        const QString name = tageditor::fieldName(f);
        const QString accessible = caption + " " + fieldLabel(f);
        if (f == Field::Genre) {
            w.genre = new QComboBox(w.panel);
            w.genre->setObjectName("ComboBox_" + key + name);
            w.genre->setAccessibleName(accessible);
            // The ID3v1 genre list is fixed and starts with an empty entry, so the positions that
            // id3v1GenrePosition uses line up with these indexes. Other pages accept free genre
            // text.
            if (p == Page::ID3v1)
                w.genre->addItem(QString());
            else
                w.genre->setEditable(true);
            for (const std::string& g : tageditor::genreNames())
                w.genre->addItem(qs(g));
            // Starts with no genre selected until pullFromModel sets one.
            w.genre->setCurrentIndex(-1);
            form->addRow(fieldLabel(f), w.genre);
        } else if (f == Field::Comment) {
            w.comment = new QPlainTextEdit(w.panel);
            w.comment->setObjectName("Memo_" + key + name);
            w.comment->setAccessibleName(accessible);
            w.comment->setTabChangesFocus(true);
            w.comment->setFixedHeight(60);
            if (p == Page::ID3v1) {
                // The memo has no validator: an over-long text is cut back at a whole character.
                connect(w.comment, &QPlainTextEdit::textChanged, this, [this, c = w.comment] {
                    const std::string text = c->toPlainText().toStdString();
                    const std::size_t limit = tageditor::id3v1Limit(Field::Comment);
                    if (tageditor::codePageBytes(text, codePage_) <= limit) return;
                    if (model_ && text == model_->field(Page::ID3v1, Field::Comment)) return;
                    c->setPlainText(qs(tageditor::fitToCodePage(text, limit, codePage_)));
                    c->moveCursor(QTextCursor::End);
                });
            }
            form->addRow(fieldLabel(f), w.comment);
        } else {
            auto* edit = new QLineEdit(w.panel);
            edit->setObjectName("Edit_" + key + name);
            edit->setAccessibleName(accessible);
            // Track and disc get the digit rule, and year the year rule. Other ID3v1 text fields
            // get the byte limit, while other pages' text fields have no validator.
            if (f == Field::Track || f == Field::Disc)
                edit->setValidator(new QRegularExpressionValidator(digits, edit));
            else if (f == Field::Year)
                edit->setValidator(new QRegularExpressionValidator(yearDigits, edit));
            else if (p == Page::ID3v1)
                edit->setValidator(
                    new ByteLimitValidator(tageditor::id3v1Limit(f), codePage_, edit));
            // Only fields the page has end up in edits, keyed by Field, and pushToModel and
            // pullFromModel walk exactly these.
            w.edits[f] = edit;
            form->addRow(fieldLabel(f), edit);
        }
    }

    auto* copyRow = new QHBoxLayout;
    copyRow->addWidget(new QLabel("复制到", w.panel));
    // One copy button per target that copyTargets returns, keyed by target so pullFromModel can
    // hide the ones for disabled pages.
    for (Page to : tageditor::copyTargets(p)) {
        auto* b = new QPushButton(tageditor::pageCaption(to), w.panel);
        b->setObjectName(QString("Button_") + key + "To" + tageditor::pageKey(to));
        b->setAccessibleName(caption + " 复制到 " + tageditor::pageCaption(to));
        connect(b, &QPushButton::clicked, this, [this, p, to] { copyTag(p, to); });
        copyRow->addWidget(b);
        w.copies[to] = b;
    }
    copyRow->addStretch(1);
    form->addRow(copyRow);
    return w.tab;
}

// Each call builds a fresh model, dropping the previous one and any unsaved edits. codePage_ is
// set first, and the model gets that value.
void TagEditorWindow::openSong(Database& library, std::int64_t mediaId, int codePage) {
    library_ = &library;
    mediaId_ = mediaId;
    codePage_ = codePage;
    model_ = std::make_unique<tageditor::TagEditorModel>(library, codePage_);
    loadTags();
}

// Reloads mediaId_ into the model and then the widgets. Focus goes to 更新 so Enter saves.
void TagEditorWindow::loadTags() {
    if (!model_) return;
    model_->load(mediaId_);
    pullFromModel();
    update_->setFocus();
}

// 更新 is disabled whenever the model reports itself invalid.
void TagEditorWindow::pullFromModel() {
    const bool valid = model_->valid();
    fileName_->setText(shownName(model_->fileLine()));
    update_->setEnabled(valid);
    for (Page p : tageditor::kPages) {
        PageWidgets& w = widgets(p);
        w.use->setEnabled(model_->enabled(p));
        w.use->setChecked(model_->checked(p));
        // The newer kinds show only for the file types that carry them.
        if (tageditor::pageTakesFreeNumbers(p)) w.use->setVisible(model_->enabled(p));
        for (auto& [to, button] : w.copies)
            if (tageditor::pageTakesFreeNumbers(to)) button->setVisible(model_->enabled(to));
        tabs_->setTabVisible(tabs_->indexOf(w.tab), model_->enabled(p));
        for (auto& [field, edit] : w.edits) {
            const QString text = qs(model_->field(p, field));
            // QLineEdit::setText bypasses the validator, so the allowance only governs later
            // typing. It is sized to the stored value's bytes so that value can be edited down.
            if (auto* v =
                    dynamic_cast<ByteLimitValidator*>(const_cast<QValidator*>(edit->validator())))
                v->setAllowance(tageditor::codePageBytes(text.toStdString(), codePage_));
            edit->setText(text);
        }
        if (p == Page::ID3v1) {
            // ID3v1 picks the genre by list position. Other pages look for an exact match: an
            // empty genre leaves no selection, and an unlisted genre is shown as edit text with
            // index -1.
            w.genre->setCurrentIndex(model_->id3v1GenrePosition());
        } else {
            const QString genre = qs(model_->field(p, Field::Genre));
            const int at = genre.isEmpty() ? -1 : w.genre->findText(genre, Qt::MatchExactly);
            w.genre->setCurrentIndex(at);
            if (at < 0) w.genre->setEditText(genre);
        }
        w.comment->setPlainText(qs(model_->field(p, Field::Comment)));
    }
    const tageditor::StreamFacts f = model_->facts();
    const std::string* values[] = {&f.fileSize, &f.length,     &f.version, &f.layer,
                                   &f.bitRate,  &f.sampleRate, &f.frames,  &f.channelMode};
    for (std::size_t i = 0; i < facts_.size(); ++i)
        facts_[i]->setText(qs(*values[i]));
    applyUseBoxes();
    updateLyricMenu();
}

// Disabled pages are skipped. The use box, the edits, the comment and then the genre are written
// in that order. The first failing setField is returned at once, and whatever was already written
// into the model stays there.
Result TagEditorWindow::pushToModel() {
    if (!model_) return Result::failure(tageditor::kNoFile);
    for (Page p : tageditor::kPages) {
        PageWidgets& w = widgets(p);
        if (!model_->enabled(p)) continue;
        model_->setChecked(p, w.use->isChecked());
        for (auto& [field, edit] : w.edits)
            if (Result r = model_->setField(p, field, edit->text().toStdString()); !r) return r;
        if (Result r = model_->setField(p, Field::Comment, w.comment->toPlainText().toStdString());
            !r)
            return r;
        if (p == Page::ID3v1)
            model_->setId3v1GenrePosition(w.genre->currentIndex());
        else if (Result r = model_->setField(p, Field::Genre, w.genre->currentText().toStdString());
                 !r)
            return r;
    }
    return Result::success();
}

// A page's fields are enabled only while its use box is checked; the tab itself stays visible.
void TagEditorWindow::applyUseBoxes() {
    for (Page p : tageditor::kPages) {
        PageWidgets& w = widgets(p);
        w.panel->setEnabled(w.use->isChecked());
    }
}

// Widgets are pushed first so the model copies the source as typed; on a failed push, the error is
// shown and nothing is copied. The target's use box is checked because it now holds copied values.
void TagEditorWindow::copyTag(Page from, Page to) {
    if (!model_ || !model_->enabled(to)) return;
    if (Result r = pushToModel(); !r) {
        inform(this, qs(r.error));
        return;
    }
    model_->copyTag(from, to);
    // Only the target changes: refresh its page, keep what the user has typed elsewhere.
    PageWidgets& w = widgets(to);
    w.use->setChecked(true);
    for (auto& [field, edit] : w.edits)
        edit->setText(qs(model_->field(to, field)));
    if (to == Page::ID3v1) {
        w.genre->setCurrentIndex(model_->id3v1GenrePosition());
    } else {
        const QString genre = qs(model_->field(to, Field::Genre));
        const int at = genre.isEmpty() ? -1 : w.genre->findText(genre, Qt::MatchExactly);
        w.genre->setCurrentIndex(at);
        if (at < 0) w.genre->setEditText(genre);
    }
    w.comment->setPlainText(qs(model_->field(to, Field::Comment)));
    applyUseBoxes();
}

tageditor::NameSource TagEditorWindow::nameSource() const {
    return fullPath_->isChecked() ? tageditor::NameSource::FullPath
                                  : tageditor::NameSource::FileNameOnly;
}

// The pattern is checked statically before any parsing. When it fails, the text is selected and
// focused so it can be retyped.
bool TagEditorWindow::checkPattern() {
    if (tageditor::TagEditorModel::checkPattern(express_->text().toStdString())) return true;
    inform(this, tageditor::kBadExpression);
    express_->selectAll();
    express_->setFocus();
    return false;
}

// The preview labels are filled from the parsed tag, or all cleared when the result is not Valid.
void TagEditorWindow::preview() {
    if (!model_ || !checkPattern()) return;
    const TBaseTag t = model_->tagFromFileName(express_->text().toStdString(), nameSource());
    const std::string* values[] = {&t.Artist, &t.Title, &t.Track, &t.Album, &t.Year, &t.Comment};
    for (std::size_t i = 0; i < previewValues_.size(); ++i)
        previewValues_[i]->setText(t.Valid ? qs(*values[i]) : QString());
}

// Edits are pushed first so applyFileName starts from the current values. Afterwards only the text
// edits and comments of the listed pages are refreshed; genres and use boxes are left as they
// were.
void TagEditorWindow::applyFileName() {
    if (!model_ || !checkPattern()) return;
    if (Result r = pushToModel(); !r) {
        inform(this, qs(r.error));
        return;
    }
    model_->applyFileName(express_->text().toStdString(), nameSource());
    for (Page p : {Page::ID3v1, Page::ID3v2, Page::APE, Page::Custom, Page::Vorbis, Page::MP4}) {
        PageWidgets& w = widgets(p);
        for (auto& [field, edit] : w.edits)
            edit->setText(qs(model_->field(p, field)));
        w.comment->setPlainText(qs(model_->field(p, Field::Comment)));
    }
}

// Focus returns to the expression so that several placeholders can be added in a row.
void TagEditorWindow::insertPlaceholder(const QString& placeholder) {
    express_->insert(placeholder); // replaces the selection, else inserts at the caret
    express_->setFocus();
}

void TagEditorWindow::toggleAdvanced() {
    // isHidden is true after the explicit hide in buildAdvancedPanel, so the first click shows the
    // panel.
    const bool show = panelAdv_->isHidden();
    panelAdv_->setVisible(show);
    viewAdv_->setText(show ? "隐藏高级选项" : "显示高级选项");
    viewAdv_->setAccessibleName(viewAdv_->text());
    fitToScreen();
}

// Width is the content width plus the scroll bar and the side margins, capped at the screen width.
// Height is the content height plus the button row and the top and bottom margins, capped at the
// available height minus 40. For example, a content height of 700, a button row of 30 + 6 and
// margins of 22 give 758; on an available height of 728 the window becomes 688 high and the rest
// scrolls. The fallback 1366×768 is used when no screen is known yet.
void TagEditorWindow::fitToScreen() {
    content_->adjustSize();
    const QSize content = content_->sizeHint();
    const int margins = layout()->contentsMargins().top() + layout()->contentsMargins().bottom();
    const int buttons = update_->sizeHint().height() + layout()->spacing();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The whole content when it fits; else the screen's height, the rest scrolled to.
    QRect available(0, 0, 1366, 768);
    if (QScreen* s = screen()) available = s->availableGeometry();
    const int frame = 40; // the title bar the window manager adds
    const int width = content.width() + scrollBar + layout()->contentsMargins().left() +
                      layout()->contentsMargins().right();
    const int height = std::min(content.height() + buttons + margins, available.height() - frame);
    // The minimum width reserves room for the vertical scroll bar, because horizontal scrolling is
    // turned off and the content would otherwise be clipped.
    scroll_->setMinimumWidth(content.width() + scrollBar);
    resize(std::min(width, available.width()), height);
}

// With no model or no lyric path, the action reads "设置关联"; otherwise it shows the associated file
// through shownName.
void TagEditorWindow::updateLyricMenu() {
    const std::string path = model_ ? model_->lyricPath() : std::string();
    lyricSet_->setText(path.empty() ? QString("设置关联") : shownName(path));
}

// A failed push is reported with the kSaveFailed prefix. A successful save closes the dialog as
// accepted. On a failed save, if the model is now invalid, the window shows kNoFile and disables
// 更新 before the error is shown.
void TagEditorWindow::save() {
    if (!model_) return;
    if (Result r = pushToModel(); !r) {
        inform(this, QString(tageditor::kSaveFailed) + qs(r.error));
        return;
    }
    const Result r = model_->save();
    if (r) {
        accept();
        return;
    }
    if (!model_->valid()) {
        // The file is gone: show it as the load would, and save nothing.
        fileName_->setText(tageditor::kNoFile);
        update_->setEnabled(false);
    }
    inform(this, qs(r.error));
}

} // namespace velmora::tessaly
