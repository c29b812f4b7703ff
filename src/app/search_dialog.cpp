/*
 * Builds a TSearchConditon two ways: a toolbar with title, artist and album fields that emits
 * searchRequested on Enter or its button, and a dialog with four fields, each with an exact-match
 * box, read through condition() after it is accepted. Both start from createCondition and fill
 * only the parts whose field holds non-blank text, through setPart.
 */
#include "search_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace velmora::app {
namespace {

void setPart(TSingleConditon& entry, const QLineEdit* edit, bool exact) {
    const QString text = edit->text().trimmed();
    // A blank or whitespace-only field leaves the part as createCondition made it.
    if (text.isEmpty()) return;
    // Trimmed text, the exact flag, and the third member set true.
    entry = {text.toStdString(), exact, true};
}

QLineEdit* makeEdit(QWidget* parent, const char* name, const QString& caption) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAccessibleName(caption);
    return e;
}

} // namespace

SearchToolBar::SearchToolBar(QWidget* parent) : QToolBar(parent) {
    setObjectName("DSToolBar_Search");
    setWindowTitle(QStringLiteral("音乐搜索工具栏"));
    setAccessibleName(QStringLiteral("音乐搜索工具栏"));
    setMovable(false);
    setFloatable(false);
    auto addField = [this](const QString& caption, const char* name) {
        auto* label = new QLabel(caption, this);
        // Accessible name drops the caption's last character, the colon: "标题：" gives "标题".
        QLineEdit* edit = makeEdit(this, name, caption.chopped(1));
        // The buddy sends the label's focus to the edit.
        label->setBuddy(edit);
        edit->setMinimumWidth(90);
        edit->setMaximumWidth(200);
        addWidget(label);
        addWidget(edit);
        // Enter in any field emits the condition of all three fields.
        connect(edit, &QLineEdit::returnPressed, this,
                [this] { emit searchRequested(condition()); });
        return edit;
    };
    title_ = addField(QStringLiteral("标题："), "Edit_Title");
    artist_ = addField(QStringLiteral("艺术家："), "Edit_Artist");
    album_ = addField(QStringLiteral("专辑："), "Edit_Album");
    button_ = new QPushButton(QStringLiteral("查找"), this);
    button_->setObjectName("DSButton_Search");
    button_->setAccessibleName(QStringLiteral("查找"));
    addWidget(button_);
    connect(button_, &QPushButton::clicked, this, [this] { emit searchRequested(condition()); });
}

TSearchConditon SearchToolBar::condition() const {
    TSearchConditon c = createCondition();
    // The toolbar never asks for exact matches.
    setPart(c.SongName, title_, false);
    setPart(c.ArtistName, artist_, false);
    setPart(c.AlbumName, album_, false);
    return c;
}

SearchDialog::SearchDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TFormSearch");
    setWindowTitle(QStringLiteral("搜索音乐"));
    setAccessibleName(QStringLiteral("搜索音乐"));
    auto* grid = new QGridLayout;
    // Parallel arrays, index 0 to 3: title, artist, album, file name; condition() relies on
    // exact_[i] belonging to edits[i].
    const char* editNames[4] = {"Edit_SongName", "Edit_Artist", "Edit_Album", "Edit_FileName"};
    const char* boxNames[4] = {"CheckBox_SongName", "CheckBox_Artist", "CheckBox_Album",
                               "CheckBox_FileName"};
    const QString captions[4] = {QStringLiteral("标题："), QStringLiteral("艺术家："),
                                 QStringLiteral("专辑："), QStringLiteral("文件名：")};
    QLineEdit* edits[4];
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(captions[i], this);
        edits[i] = makeEdit(this, editNames[i], captions[i].chopped(1));
        label->setBuddy(edits[i]);
        exact_[i] = new QCheckBox(QStringLiteral("完全匹配"), this);
        exact_[i]->setObjectName(boxNames[i]);
        // E.g. "艺术家完全匹配".
        exact_[i]->setAccessibleName(captions[i].chopped(1) + QStringLiteral("完全匹配"));
        grid->addWidget(label, i, 0);
        grid->addWidget(edits[i], i, 1);
        grid->addWidget(exact_[i], i, 2);
    }
    songName_ = edits[0];
    artist_ = edits[1];
    album_ = edits[2];
    fileName_ = edits[3];
    auto* ok = new QPushButton(QStringLiteral("搜索"), this);
    ok->setObjectName("Button_OK");
    ok->setAccessibleName(QStringLiteral("搜索"));
    // Default button, so Enter in any field accepts.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName("Button_Cancel");
    cancel->setAccessibleName(QStringLiteral("取消"));
    // The dialog only collects; the caller reads condition() after accept.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

TSearchConditon SearchDialog::condition() const {
    TSearchConditon c = createCondition();
    setPart(c.SongName, songName_, exact_[0]->isChecked());
    setPart(c.ArtistName, artist_, exact_[1]->isChecked());
    setPart(c.AlbumName, album_, exact_[2]->isChecked());
    // File name is searchable only from the dialog.
    setPart(c.FileName, fileName_, exact_[3]->isChecked());
    return c;
}

} // namespace velmora::app
