// A small HTTP/1.1 server on 127.0.0.1 for the download tests, running on a thread of its own so
// that it answers whichever thread the client runs on.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace velmora::test {

struct HttpReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool hang = false; // read the request, never answer
    bool drip = false; // send the headers, then one body byte every 50 ms, never finishing
};

struct HttpRequest {
    QUrl url; // path and query as received, relative to the server
    QByteArray userAgent;
};

class HttpTestServer {
  public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;
    explicit HttpTestServer(Handler handler);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    QString url() const; // "http://127.0.0.1:PORT"
    QList<HttpRequest> requests() const;

  private:
    void accept();
    void onData(QTcpSocket* socket);

    Handler handler_;
    QThread thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    QList<HttpRequest> requests_;
};

} // namespace velmora::test
