#include "single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace velmora::app {
namespace {

constexpr int kConnectMs = 1000;
constexpr qsizetype kMaxMessage = 16 << 20;

std::string canonical(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    return path;
}

} // namespace

QString SingleInstance::serverName(const std::string& dataDir) {
    QByteArray key = QByteArray::number(static_cast<qulonglong>(::getuid())) + '\0';
    key += QByteArray::fromStdString(canonical(dataDir));
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("velmora-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash.left(24)));
}

SingleInstance::SingleInstance(const std::string& dataDir, QObject* parent)
    : QObject(parent), name_(serverName(dataDir)) {
    qRegisterMetaType<std::vector<std::string>>();
    lockPath_ = canonical(dataDir) + "/.larvessa-instance.lock";
}

SingleInstance::~SingleInstance() = default;

QByteArray encodeInstanceMessage(const std::vector<std::string>& paths) {
    QByteArray out;
    for (const std::string& p : paths) {
        out += QByteArray::number(static_cast<qulonglong>(p.size())) + ':';
        out += QByteArray::fromStdString(p);
    }
    return out;
}

std::vector<std::string> decodeInstanceMessage(const QByteArray& message, bool* complete) {
    std::vector<std::string> out;
    qsizetype pos = 0;
    bool ok = true;
    while (pos < message.size()) {
        const qsizetype colon = message.indexOf(':', pos);
        if (colon < 0) {
            ok = false;
            break;
        }
        bool numberOk = false;
        const qulonglong n = message.mid(pos, colon - pos).toULongLong(&numberOk);
        if (!numberOk || n > static_cast<qulonglong>(message.size() - colon - 1)) {
            ok = false;
            break;
        }
        out.emplace_back(message.constData() + colon + 1, static_cast<size_t>(n));
        pos = colon + 1 + static_cast<qsizetype>(n);
    }
    if (complete) *complete = ok;
    return out;
}

bool SingleInstance::claim(const std::vector<std::string>& paths) {
    QLockFile lock(QString::fromLocal8Bit(lockPath_.c_str()));
    lock.setStaleLockTime(10000);
    lock.tryLock(5000);

    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(kConnectMs)) {
        socket.write(encodeInstanceMessage(paths));
        socket.flush();
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState)
            socket.waitForDisconnected(kConnectMs);
        return false;
    }
    // Nobody answers: a socket file left behind by a program that died is removed.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) return true; // cannot listen: run alone anyway
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    return true;
}

void SingleInstance::readConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto* buffer = new QByteArray;
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessage) socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            bool complete = false;
            std::vector<std::string> paths = decodeInstanceMessage(*buffer, &complete);
            delete buffer;
            socket->deleteLater();
            emit activated(paths);
        });
    }
}

} // namespace velmora::app
