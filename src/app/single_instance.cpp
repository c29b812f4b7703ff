#include "single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include "shared/qt_path.h"
#include "shared/utils.h"

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// A folder that is ours and that nobody else may enter.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

// Where the socket lives: the session's runtime folder when it is a private folder of ours,
// else a private folder of the data folder (made when missing).
std::string socketFolder(const std::string& dataDir) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime == '/' && isPrivateFolder(runtime))
        return runtime;
    return canonical(dataDir) + "/.larvessa-socket";
}

// Our own folder for the socket, made private when it is not (a link is never followed).
bool makePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(path.c_str(), 0700);
    return isPrivateFolder(path);
}

// Whether the other end of a connected local socket runs as this user.
bool peerIsUs(qintptr fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    return fd >= 0 &&
           ::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 &&
           size == sizeof cred && cred.uid == ::getuid();
}

} // namespace

QString SingleInstance::serverName(const std::string& dataDir) {
    QByteArray key = QByteArray::number(static_cast<qulonglong>(::getuid())) + '\0';
    key += QByteArray::fromStdString(canonical(dataDir));
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
    return pathQString(socketFolder(dataDir)) + "/velmora-" + QString::fromLatin1(hash.left(24));
}

SingleInstance::SingleInstance(const std::string& dataDir, QObject* parent)
    : QObject(parent), name_(serverName(dataDir)), folder_(socketFolder(dataDir)) {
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
    return out + '.';
}

std::vector<std::string> decodeInstanceMessage(const QByteArray& message, bool* complete) {
    std::vector<std::string> out;
    qsizetype pos = 0;
    bool ok = false;
    while (pos < message.size()) {
        if (message[pos] == '.') {
            ok = pos + 1 == message.size();
            break;
        }
        const qsizetype colon = message.indexOf(':', pos);
        if (colon < 0) break;
        bool numberOk = false;
        const qulonglong n = message.mid(pos, colon - pos).toULongLong(&numberOk);
        if (!numberOk || n > static_cast<qulonglong>(message.size() - colon - 1)) break;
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

    // Only a folder nobody else may enter keeps another user from listening in our place.
    if (!makePrivateFolder(folder_)) {
        writeLog(3, folder_ + ":not a private folder of this user; running without the "
                              "single-instance socket");
        return true;
    }
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (socket.waitForConnected(kConnectMs)) {
        // The paths go only to our own program.
        if (peerIsUs(socket.socketDescriptor())) {
            socket.write(encodeInstanceMessage(paths));
            socket.flush();
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(kConnectMs);
            return false;
        }
        writeLog(3, name_.toStdString() + ":listened to by another user; not used");
        socket.abort();
    }
    // Nobody (of ours) answers: a socket file left behind by a program that died is removed.
    QLocalServer::removeServer(name_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) return true; // cannot listen: run alone anyway
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    return true;
}

void SingleInstance::readConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!peerIsUs(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* buffer = new QByteArray;
        auto* tooLong = new bool(false);
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, tooLong] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessage) {
                *tooLong = true;
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, tooLong] {
            buffer->append(socket->readAll());
            bool complete = false;
            std::vector<std::string> paths = decodeInstanceMessage(*buffer, &complete);
            const bool whole = complete && !*tooLong;
            delete buffer;
            delete tooLong;
            socket->deleteLater();
            // A start that died while it wrote: its paths may be cut anywhere.
            if (whole)
                emit activated(paths);
            else
                writeLog(3, "single instance:an incomplete message was dropped");
        });
    }
}

} // namespace velmora::app
