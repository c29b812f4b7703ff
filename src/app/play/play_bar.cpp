/*
 * Builds the preview toolbar's row of controls and wires it to the play control in both
 * directions. The buttons, the progress slider and the two check boxes pass clicks and seeks to
 * the control. The control's status, info, time, length and position signals update the labels and
 * the slider, which are filled in from the control at construction so they are right before the
 * first signal. Check-box clicks also reach the window as continuousClicked and repeatClicked,
 * while setContinuous and setRepeat apply stored modes without emitting.
 */
#include "play_bar.h"

#include "play_control.h"
#include "progress_slider.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QToolButton>

namespace velmora::play {

QIcon equalizerIcon(const QPalette& palette) {
    // The icon is drawn once at 32 px, and QIcon scales it to the button.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The ink comes from the palette passed in, so the image keeps that colour even if the palette
    // later changes.
    const QColor ink = palette.color(QPalette::ButtonText);
    // These are the knobs' vertical centres: the tracks stand at x 7, 16 and 25 from y 4 to 28,
    // and the first knob, 5 px tall, spans y 17.5 to 22.5.
    const int knobs[] = {20, 9, 15};
    for (int i = 0; i < 3; ++i) {
        const int x = 7 + i * 9;
        p.setPen(QPen(ink, 2));
        p.drawLine(x, 4, x, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(x - 3.5, knobs[i] - 2.5, 7, 5), 1.5, 1.5);
    }
    return QIcon(pixmap);
}

QToolButton* TPlayBar::makeButton(const QString& name, const QIcon& icon, const char* objectName) {
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(objectName));
    button->setIcon(icon);
    button->setAccessibleName(name);
    button->setToolTip(name);
    button->setAutoRaise(true);
    // StrongFocus lets the buttons take focus both by Tab and by click.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

TPlayBar::TPlayBar(TPlayControl& control, QWidget* parent) : QWidget(parent), control_(control) {
    QStyle* s = style();
    play_ = makeButton(QStringLiteral("播放"), s->standardIcon(QStyle::SP_MediaPlay),
                       "DSSpeedButton_Play");
    pause_ = makeButton(QStringLiteral("暂停"), s->standardIcon(QStyle::SP_MediaPause),
                        "DSSpeedButton_Pause");
    stop_ = makeButton(QStringLiteral("停止"), s->standardIcon(QStyle::SP_MediaStop),
                       "DSSpeedButton_Stop");
    prev_ = makeButton(QStringLiteral("上一首"), s->standardIcon(QStyle::SP_MediaSkipBackward),
                       "DSSpeedButton_Prev");
    next_ = makeButton(QStringLiteral("下一首"), s->standardIcon(QStyle::SP_MediaSkipForward),
                       "DSSpeedButton_Next");
    eq_ = makeButton(QStringLiteral("均衡器"), equalizerIcon(palette()), "DSSpeedButton_EQ");

    progress_ = new TProgressSlider(this);
    progress_->setObjectName(QStringLiteral("DSTrackBar_Progress"));
    progress_->setAccessibleName(QStringLiteral("播放进度"));
    // The slider takes what the toolbar has to spare: a longer slider seeks more finely.
    progress_->setMinimumWidth(100);
    // The slider grows horizontally but keeps a fixed height.
    progress_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    continuous_ = new QCheckBox(QStringLiteral("连续播放"), this);
    continuous_->setObjectName(QStringLiteral("DSCheckRadioBox_Continous"));
    repeat_ = new QCheckBox(QStringLiteral("全部循环"), this);
    repeat_->setObjectName(QStringLiteral("DSCheckRadioBox_Repeat"));

    auto label = [this](const char* objectName, const QString& description, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(objectName));
        l->setAccessibleDescription(description);
        return l;
    };
    status_ = label("DSStdLabel_Status", QStringLiteral("播放状态"), control.statusText());
    info_ = label("DSStdLabel_Info", QStringLiteral("正在播放的歌曲"), control.infoText());
    time_ = label("DSStdLabel_Time", QStringLiteral("播放时间"), control.timeText());
    info_->setMinimumWidth(80);
    // With the Ignored policy a long title does not widen the bar, so the label takes only the
    // width the layout gives it, but never less than 80 px.
    info_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // The bar fills the toolbar's width (a toolbar gives its spare room to expanding widgets).
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(2);
    for (QWidget* w :
         {static_cast<QWidget*>(play_), static_cast<QWidget*>(pause_), static_cast<QWidget*>(stop_),
          static_cast<QWidget*>(prev_), static_cast<QWidget*>(next_), static_cast<QWidget*>(eq_)}) {
        row->addWidget(w);
    }
    row->addSpacing(6);
    // The stretch factors split spare width 2 to 1 between the slider and the title label, so 90
    // spare pixels give 60 to the slider and 30 to the title.
    row->addWidget(progress_, 2);
    row->addSpacing(6);
    row->addWidget(continuous_);
    row->addWidget(repeat_);
    row->addSpacing(6);
    row->addWidget(status_);
    row->addSpacing(6);
    row->addWidget(info_, 1);
    row->addWidget(time_);

    connect(play_, &QToolButton::clicked, &control, &TPlayControl::Play);
    connect(pause_, &QToolButton::clicked, &control, &TPlayControl::Pause);
    connect(stop_, &QToolButton::clicked, &control, &TPlayControl::Stop);
    connect(prev_, &QToolButton::clicked, &control, &TPlayControl::Previous);
    connect(next_, &QToolButton::clicked, &control, &TPlayControl::Next);
    connect(eq_, &QToolButton::clicked, this, &TPlayBar::equalizerRequested);
    // The slider's seek request goes straight to the control's Seek slot.
    connect(progress_, &TProgressSlider::seekRequested, &control, &TPlayControl::Seek);
    // QCheckBox::clicked fires only on user clicks, not on setChecked; the control is updated
    // before the window is told to store the mode.
    connect(continuous_, &QCheckBox::clicked, this, [this](bool on) {
        control_.setContinuous(on);
        emit continuousClicked(on);
    });
    connect(repeat_, &QCheckBox::clicked, this, [this](bool on) {
        control_.setRepeat(on);
        emit repeatClicked(on);
    });

    connect(&control, &TPlayControl::statusChanged, status_, &QLabel::setText);
    connect(&control, &TPlayControl::infoChanged, info_, &QLabel::setText);
    connect(&control, &TPlayControl::timeChanged, time_, &QLabel::setText);
    // The slider takes its range from lengthChanged and follows the control's position reports.
    connect(&control, &TPlayControl::lengthChanged, progress_, &TProgressSlider::setLength);
    connect(&control, &TPlayControl::positionChanged, progress_, &TProgressSlider::showPosition);
    // The current length is applied now, since lengthChanged may not come until the next song.
    progress_->setLength(control.length());
}

void TPlayBar::setContinuous(bool on) {
    // setChecked does not emit clicked, so the control is set directly here and no
    // continuousClicked is sent.
    continuous_->setChecked(on);
    control_.setContinuous(on);
}

void TPlayBar::setRepeat(bool on) {
    // Works the same way as setContinuous: the box is checked without a click signal, and the
    // control gets the mode directly.
    repeat_->setChecked(on);
    control_.setRepeat(on);
}

} // namespace velmora::play
