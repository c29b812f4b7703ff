// A tiny HTTP/1.1 server on 127.0.0.1 living on the test's own thread: the code under test runs
// asynchronously on the same event loop, so answers arrive while the test waits with QTest.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace velmora::test {

struct LocalReply {
    int status = 200;
    QByteArray body;
    bool hang = false; // read the request and never answer
};

class LocalHttpServer : public QObject {
  public:
    using Handler = std::function<LocalReply(const QByteArray& path)>;
    explicit LocalHttpServer(Handler handler);
    QString url() const; // "http://127.0.0.1:PORT"
    int requestCount() const { return requests_; }

  private:
    void serve(QTcpSocket* socket);
    Handler handler_;
    QTcpServer* server_;
    int requests_ = 0;
};

} // namespace velmora::test
