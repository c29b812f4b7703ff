/*
 * A horizontal slider that jumps to the click point, stops following playback while the left
 * button is held, and reports seeks through seekRequested: once on release for the mouse, and at
 * once for keys and the wheel when they change the value. showPosition is ignored while held, so
 * the user's chosen value stays until release.
 */
#include "progress_slider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace velmora::play {

TProgressSlider::TProgressSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(0, 100);
    setFocusPolicy(Qt::StrongFocus);
    setTracking(true);
}

// Measures along the groove less the handle width, centred on the handle: a 210 px groove with a
// 10 px handle gives span 200, and a click 105 px into the groove gives x 100, the middle of the
// range. span is kept at least 1.
int TProgressSlider::valueAt(const QPoint& pos) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const int span = groove.width() - handle.width();
    const int x = pos.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), x, std::max(span, 1),
                                           option.upsideDown);
}

void TProgressSlider::setLength(std::int32_t ms) {
    setRange(0, std::max(ms, 0));
    setSingleStep(5000);
    setPageStep(30000);
}

// Uses the widget width, not the groove, to judge whether two values land on the same pixel.
int TProgressSlider::pixelOf(int v) const {
    return QStyle::sliderPositionFromValue(minimum(), maximum(), v, std::max(width(), 1));
}

void TProgressSlider::showPosition(std::int32_t ms) {
    if (held_) return;
    const int v = std::clamp(ms, minimum(), maximum());
    // Redraw only when the handle moves; the value follows on every visible step.
    if (v == value() || (pixelOf(v) == pixelOf(value()) && v != maximum() && v != minimum()))
        return;
    setValue(v);
}

void TProgressSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    held_ = true;
    setValue(valueAt(event->position().toPoint()));
    // The handle is now under the mouse: the base class starts dragging it.
    QSlider::mousePressEvent(event);
}

// The base class ends its drag first, so value() holds the final drag position when it is emitted.
void TProgressSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && held_) {
        held_ = false;
        emit seekRequested(value());
    }
}

void TProgressSlider::keyPressEvent(QKeyEvent* event) {
    const int before = value();
    QSlider::keyPressEvent(event);
    if (value() != before) emit seekRequested(value());
}

void TProgressSlider::wheelEvent(QWheelEvent* event) {
    const int before = value();
    QSlider::wheelEvent(event);
    if (value() != before) emit seekRequested(value());
}

} // namespace velmora::play
