// The panel that stands in for the song list when a node holds more songs than the threshold
// (200 unless changed in the options): a note, the button "显示音乐列表", which lists them anyway,
// and the check box "不再提示", which turns the notice off for good ([Option] LargeListNotice).
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace velmora::app {

// Above this many songs a node shows the cover panel instead of its list (the default of the
// threshold in the options).
inline constexpr int kCoverThreshold = 200;

class CoverPanel : public QWidget {
    Q_OBJECT
  public:
    explicit CoverPanel(QWidget* parent = nullptr);
    QPushButton* showListButton() const { return button_; }
    QCheckBox* noMoreNoticeBox() const { return noMore_; }

  signals:
    void showListRequested();
    // "不再提示" was ticked (true) or cleared.
    void noMoreNoticeToggled(bool noMore);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layOut();
    QLabel* label_;
    QPushButton* button_;
    QCheckBox* noMore_;
};

} // namespace velmora::app
