/*
 * Serves each accepted loopback connection by buffering its bytes until the blank line that ends
 * the headers. It then passes the request target to the handler and writes a plain-text reply
 * closed by disconnecting, unless the handler asks it to hang. Sockets are parented to the server,
 * so they live until it is destroyed.
 */
#include "local_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace velmora::test {

LocalHttpServer::LocalHttpServer(Handler handler)
    : handler_(std::move(handler)), server_(new QTcpServer(this)) {
    server_->listen(QHostAddress::LocalHost);
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    });
}

QString LocalHttpServer::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(server_->serverPort());
}

void LocalHttpServer::serve(QTcpSocket* socket) {
    // Requests are small: wait until the header block is complete.
    QByteArray request = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", request);
    if (!request.contains("\r\n\r\n")) return;
    ++requests_;
    // For "GET /a HTTP/1.1\r\n..." the second space-separated field is "/a". value(1) gives an
    // empty array when the request has no space.
    const QByteArray path = request.split(' ').value(1);
    const LocalReply reply = handler_(path);
    if (reply.hang) return;
    const QByteArray reason = reply.status == 200 ? "OK" : "Other";
    socket->write(
        "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
        "\r\nConnection: close\r\n\r\n" + reply.body);
    socket->disconnectFromHost();
}

} // namespace velmora::test
