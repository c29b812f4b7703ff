/*
 * Builds the about box: a 64-pixel program icon beside the version, maker and contact lines, with
 * one OK button under them that accepts the dialog. The contact label opens its link through the
 * desktop's handler and also lets the user select its text. OK is the default button, so Enter
 * closes the box. Each label's accessible name repeats its visible text.
 */
#include "about_dialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::app {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TFormAbout");
    setWindowTitle(QStringLiteral("关于Velmora"));
    setAccessibleName(QStringLiteral("关于Velmora"));
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/velmora/velmora.svg").pixmap(64, 64));
    icon->setAccessibleName(QStringLiteral("程序图标"));
    auto* version = new QLabel(QStringLiteral("Velmora Version 4.1.0.0"), this);
    version->setAccessibleName(version->text());
    auto* maker = new QLabel(QStringLiteral("Quorral 工作室出品"), this);
    maker->setAccessibleName(maker->text());
    auto* link = new QLabel(QStringLiteral("联系我们：<a href=\"mailto:support@quorral.example\">"
                                           "support@quorral.example</a>"),
                            this);
    link->setOpenExternalLinks(true);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    link->setAccessibleName(QStringLiteral("联系我们"));
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName("Button_OK");
    ok->setAccessibleName(QStringLiteral("确定"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(version);
    text->addWidget(maker);
    text->addWidget(link);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);
}

} // namespace velmora::app
