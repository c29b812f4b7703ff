/*
 * Builds a modal progress dialog with a label and two buttons whose clicks are forwarded as
 * signals. begin clears finishing_ and shows it, finish sets finishing_ and hides it; closeEvent
 * accepts only while finishing_ is set, so a close from the window manager between begin and
 * finish is ignored.
 */
#include "processing_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::app {

ProcessingDialog::ProcessingDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TForm_Processing");
    setWindowTitle(QStringLiteral("正在处理中"));
    setAccessibleName(QStringLiteral("正在处理中"));
    // A title bar without close, minimize or maximize buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Blocks input to every window while shown, yet begin uses show(), so the caller keeps
    // running.
    setWindowModality(Qt::ApplicationModal);

    label_ = new QLabel(this);
    label_->setObjectName("DSStdLabel");
    label_->setAccessibleName(QStringLiteral("进度"));
    label_->setMinimumWidth(420);
    // No wrapping: setText shortens long text instead.
    label_->setWordWrap(false);
    label_->setTextFormat(Qt::PlainText);
    background_ = new QPushButton(QStringLiteral("后台处理"), this);
    background_->setObjectName("DSButton_Background");
    background_->setAccessibleName(QStringLiteral("后台处理"));
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName("DSButton_Cancel");
    cancel_->setAccessibleName(QStringLiteral("取消"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(background_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    layout->addLayout(buttons);

    connect(background_, &QPushButton::clicked, this, &ProcessingDialog::backgroundRequested);
    connect(cancel_, &QPushButton::clicked, this, &ProcessingDialog::cancelRequested);
}

void ProcessingDialog::begin(const QString& text) {
    finishing_ = false;
    setText(text);
    show();
    raise();
}

void ProcessingDialog::setText(const QString& text) {
    // A long path is shortened in the middle so the dialog keeps its size.
    const QString shown = label_->fontMetrics().elidedText(text, Qt::ElideMiddle, 560);
    label_->setText(shown);
    label_->setToolTip(text);
}

QString ProcessingDialog::text() const {
    // The tooltip, since the label may hold only the shortened text.
    return label_->toolTip();
}

void ProcessingDialog::finish() {
    // Set before hide so a close event during hiding is accepted.
    finishing_ = true;
    hide();
}

void ProcessingDialog::closeEvent(QCloseEvent* event) {
    if (finishing_)
        event->accept();
    else
        event->ignore();
}

} // namespace velmora::app
