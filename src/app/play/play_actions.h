// Menu actions over the play control, for menus outside the play bar (the tray menu): play or
// pause, next and previous. The play/pause action names what a click will do.
#pragma once

#include <QObject>

class QAction;
class QMenu;

namespace velmora::play {

class TPlayControl;

class TPlayActions : public QObject {
    Q_OBJECT
  public:
    explicit TPlayActions(TPlayControl& control, QObject* parent = nullptr);

    QAction* playPause() const { return playPause_; }
    QAction* next() const { return next_; }
    QAction* previous() const { return previous_; }
    // Adds the three actions to `menu`, in the order play/pause, next, previous.
    void addTo(QMenu* menu) const;

  private:
    void refresh();

    TPlayControl& control_;
    QAction* playPause_;
    QAction* next_;
    QAction* previous_;
};

} // namespace velmora::play
