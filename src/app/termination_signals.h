// SIGTERM, SIGINT and SIGHUP as a Qt signal: the handler only writes the signal's number into a
// pipe (all a signal handler may safely do), and a QSocketNotifier on the event loop reads it,
// so the window closes in order, as "退出" does (runs stopped, library closed, options written).
#pragma once

#include <QObject>

class QSocketNotifier;

namespace velmora::app {

class TerminationSignals : public QObject {
    Q_OBJECT
  public:
    // Installs the handlers (once per process; a second object installs nothing and never
    // fires). A signal that arrives before the event loop runs waits in the pipe.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override; // the default actions come back

  signals:
    void received(int signalNumber);

  private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace velmora::app
