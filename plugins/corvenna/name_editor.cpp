/*
 * Builds the "设定名称" dialog: a name edit, a three-column grid of six placeholder buttons and an
 * "确定" button that accepts. Each button inserts its two-character code at the edit's cursor and
 * gives the focus back to the edit. edit() loads the given text, selects all of it and runs the
 * dialog modally, so typing replaces the old name at once. It returns the text only when the
 * dialog was accepted.
 */
#include "name_editor.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <optional>

namespace velmora::corvenna {

namespace {
const char* const kPlaceholders[] = {"%1 - 艺术家", "%2 - 标题", "%3 - 音轨",
                                     "%4 - 专辑",   "%5 - 年代", "%6 - 注释"};
}

NameEditor::NameEditor(QWidget* parent) : QDialog(parent) {
    setObjectName("TForm_NameEditor");
    setWindowTitle("设定名称");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("名称", this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("Edit_Name");
    edit_->setAccessibleName("名称");
    label->setBuddy(edit_);
    layout->addWidget(label);
    layout->addWidget(edit_);
    auto* grid = new QGridLayout;
    int i = 0;
    for (const char* caption : kPlaceholders) {
        auto* b = new QPushButton(caption, this);
        b->setAccessibleName(caption);
        // Not auto-default, so Enter in the edit reaches "确定", the dialog's default button,
        // instead of inserting a placeholder.
        b->setAutoDefault(false);
        // left(2) keeps the code in front of the caption: "%3 - 音轨" gives "%3". The lambda
        // captures this copy by value.
        const QString placeholder = QString(caption).left(2);
        connect(b, &QPushButton::clicked, this, [this, placeholder] {
            edit_->insert(placeholder);
            edit_->setFocus();
        });
        // i / 3 and i % 3 lay the six buttons out in two rows of three: i = 4 goes to row 1,
        // column 1.
        grid->addWidget(b, i / 3, i % 3);
        ++i;
    }
    layout->addLayout(grid);
    auto* ok = new QPushButton("确定", this);
    ok->setObjectName("Button_OK");
    ok->setAccessibleName("确定");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

std::optional<QString> NameEditor::edit(const QString& text) {
    edit_->setText(text);
    edit_->selectAll();
    edit_->setFocus();
    // Any close other than accept, such as Esc, gives nullopt, and the caller keeps its old text.
    if (exec() != QDialog::Accepted) return std::nullopt;
    return edit_->text();
}

} // namespace velmora::corvenna
