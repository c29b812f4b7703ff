// The progress bar of the play bar: a click puts the handle where the mouse is, the bar stops
// following the play position while the button is held, and the release asks for the seek.
// Keys and the wheel seek at once.
#pragma once

#include <QSlider>

#include <cstdint>

namespace velmora::play {

class TProgressSlider : public QSlider {
    Q_OBJECT
  public:
    explicit TProgressSlider(QWidget* parent = nullptr);

    // While held, the play position is not shown (the user's choice stays where it is).
    bool held() const { return held_; }
    // The file's length in ms: the bar's range, with steps of 5 s (keys) and 30 s (pages).
    void setLength(std::int32_t ms);
    // Shows a play position; moves the handle only when it lands on another pixel.
    void showPosition(std::int32_t ms);

  signals:
    void seekRequested(std::int32_t ms);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    int valueAt(const QPoint& pos) const;
    int pixelOf(int value) const;

    bool held_ = false;
};

} // namespace velmora::play
