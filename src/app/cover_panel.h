// The panel that stands in for the song list when a node holds more than 200 songs: a note and
// the button "显示音乐列表", which lists them anyway.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace velmora::app {

// Above this many songs a node shows the cover panel instead of its list.
inline constexpr int kCoverThreshold = 200;

class CoverPanel : public QWidget {
    Q_OBJECT
  public:
    explicit CoverPanel(QWidget* parent = nullptr);
    QPushButton* showListButton() const { return button_; }

  signals:
    void showListRequested();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layOut();
    QLabel* label_;
    QPushButton* button_;
};

} // namespace velmora::app
