/*
 * Lays out the large-list notice by hand: the note, the "显示音乐列表" button and the "不再提示" box are
 * stacked and centred again on every resize. The button's clicks and the box's toggles are passed
 * on as the panel's own signals.
 */
#include "cover_panel.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace velmora::app {

CoverPanel::CoverPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("DSPanel_Cover");
    setAccessibleName(QStringLiteral("音乐较多"));
    label_ = new QLabel(this);
    label_->setAlignment(Qt::AlignCenter);
    label_->setText(QStringLiteral("该分类中音乐较多，显示音乐列表可能需要较长时间\n\n"
                                   "建议使用查找功能查找音乐\n\n"
                                   "要显示该分类音乐列表请点击下面的按钮"));
    label_->setAccessibleName(label_->text());
    button_ = new QPushButton(QStringLiteral("显示音乐列表"), this);
    button_->setObjectName("DSSpeedButton");
    button_->setAccessibleName(QStringLiteral("显示音乐列表"));
    button_->setMinimumSize(160, 40);
    connect(button_, &QPushButton::clicked, this, &CoverPanel::showListRequested);
    noMore_ = new QCheckBox(QStringLiteral("不再提示"), this);
    noMore_->setObjectName("CheckBox_NoMoreNotice");
    noMore_->setAccessibleName(QStringLiteral("不再提示"));
    connect(noMore_, &QCheckBox::toggled, this, &CoverPanel::noMoreNoticeToggled);
}

void CoverPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void CoverPanel::layOut() {
    label_->adjustSize();
    button_->adjustSize();
    // The button is never smaller than 160 by 40, whatever its text needs.
    button_->resize(std::max(button_->width(), 160), std::max(button_->height(), 40));
    // The label and the button, with a 15-pixel gap between them, are centred as one block. For a
    // height of 400, a label 100 high and a button 40 high, top is (400 − 155) / 2 = 122 and the
    // button sits at y 237.
    const int top = (height() - label_->height() - button_->height() - 15) / 2;
    label_->move((width() - label_->width()) / 2, top);
    button_->move((width() - button_->width()) / 2, top + label_->height() + 15);
    noMore_->adjustSize();
    // The check box goes 10 pixels under the button, at y 287 in the example above.
    noMore_->move((width() - noMore_->width()) / 2, button_->y() + button_->height() + 10);
}

} // namespace velmora::app
