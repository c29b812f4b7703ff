// The preview tool bar's controls: the six image buttons, the progress bar, the two play-mode
// check boxes and the status, title and time labels. It shows what the play control reports
// and hands the user's clicks to it.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QToolButton;

namespace velmora::play {

class TPlayControl;
class TProgressSlider;

class TPlayBar : public QWidget {
    Q_OBJECT
  public:
    explicit TPlayBar(TPlayControl& control, QWidget* parent = nullptr);

    // The stored play modes, shown without a click being reported.
    void setContinuous(bool on);
    void setRepeat(bool on);

    QToolButton* playButton() const { return play_; }
    QToolButton* pauseButton() const { return pause_; }
    QToolButton* stopButton() const { return stop_; }
    QToolButton* prevButton() const { return prev_; }
    QToolButton* nextButton() const { return next_; }
    QToolButton* eqButton() const { return eq_; }
    TProgressSlider* progress() const { return progress_; }
    QCheckBox* continuousBox() const { return continuous_; }
    QCheckBox* repeatBox() const { return repeat_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* infoLabel() const { return info_; }
    QLabel* timeLabel() const { return time_; }

  signals:
    // The user clicked a play-mode check box (to be stored in the options).
    void continuousClicked(bool on);
    void repeatClicked(bool on);
    void equalizerRequested();

  private:
    QToolButton* makeButton(const QString& name, const QIcon& icon, const char* objectName);

    TPlayControl& control_;
    QToolButton* play_;
    QToolButton* pause_;
    QToolButton* stop_;
    QToolButton* prev_;
    QToolButton* next_;
    QToolButton* eq_;
    TProgressSlider* progress_;
    QCheckBox* continuous_;
    QCheckBox* repeat_;
    QLabel* status_;
    QLabel* info_;
    QLabel* time_;
};

// The equalizer button's image: three sliders.
QIcon equalizerIcon(const QPalette& palette);

} // namespace velmora::play
