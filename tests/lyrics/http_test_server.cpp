/*
 * A loopback HTTP server for tests whose QTcpServer lives on a thread of its own. The constructor
 * and destructor create and delete the server on that thread and block until it is done. Each
 * connection buffers bytes until the header ends, records the request under the mutex, and asks
 * the handler for a reply. The reply is then sent whole, never sent, or sent as a body that never
 * ends.
 */
#include "http_test_server.h"

#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace velmora::test {

// A stack QObject moved to thread_ gives invokeMethod a target on that thread. The blocking
// connection waits until listen has run, so port_ is set when the constructor returns.
HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {
    thread_.start();
    QObject anchor;
    anchor.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &anchor,
        [this] {
            server_ = new QTcpServer;
            QObject::connect(server_, &QTcpServer::newConnection, server_, [this] { accept(); });
            // Port 0 lets the system pick a free port, which serverPort then reports.
            server_->listen(QHostAddress::LocalHost, 0);
            port_ = server_->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

// The server is deleted on its own thread before the thread stops, and the sockets it parents go
// with it.
HttpTestServer::~HttpTestServer() {
    QObject anchor;
    anchor.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &anchor, [this] { delete server_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QString HttpTestServer::url() const {
    return QString("http://127.0.0.1:%1").arg(port_);
}

QList<HttpRequest> HttpTestServer::requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

void HttpTestServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Parenting the socket to the server ties the socket's lifetime to the server's.
        socket->setParent(server_);
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket] { onData(socket); });
    }
}

void HttpTestServer::onData(QTcpSocket* socket) {
    // readyRead can deliver the head in pieces, so the bytes received so far are kept in a dynamic
    // property on the socket.
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    socket->setProperty("buffered", buffered);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    // Nothing happens until the blank line that ends the headers arrives. The answered flag stops
    // later data on the same connection from producing a second reply.
    if (end < 0 || socket->property("answered").toBool()) return;
    socket->setProperty("answered", true);

    const QList<QByteArray> lines = buffered.left(end).split('\n');
    HttpRequest request;
    // The request target is the second word of the request line.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.url = QUrl::fromEncoded(first.value(1));
    for (const QByteArray& line : lines) {
        // mid(11) skips the 11 characters of "user-agent:".
        if (line.toLower().startsWith("user-agent:")) request.userAgent = line.mid(11).trimmed();
    }
    {
        QMutexLocker lock(&mutex_);
        requests_.append(request);
    }
    // The handler runs on the server thread, not on the thread that built the server.
    const HttpReply reply = handler_(request);
    if (reply.hang) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) +
                      " X\r\nContent-Type: " + reply.contentType + "\r\nConnection: close\r\n";
    if (reply.drip) {
        // The reply announces a million bytes while the timer writes one byte every 50 ms, so a
        // client reading to the end waits indefinitely.
        socket->write(head + "Content-Length: 1000000\r\n\r\n");
        auto* timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(50);
        return;
    }
    socket->write(head + "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n");
    socket->write(reply.body);
    socket->disconnectFromHost();
}

} // namespace velmora::test
