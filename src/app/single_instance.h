// One running program per user and data folder. The first start listens on a local socket
// named from the user and the canonical data folder, in a folder only the user may enter (the
// session's $XDG_RUNTIME_DIR, else a 0700 folder of the data folder); a later start connects,
// checks that the program listening runs as the same user, hands over its file and folder
// arguments (bytes, as given) and exits. A socket left by a program that died is removed; a
// message cut short is dropped. A lock file beside the library keeps two starts at the same
// moment from both becoming the first.
#pragma once

#include <QLockFile>
#include <QObject>

#include <memory>
#include <string>
#include <vector>

class QLocalServer;

namespace velmora::app {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    explicit SingleInstance(const std::string& dataDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket's path for this user and data folder.
    static QString serverName(const std::string& dataDir);

    // True when this process is the first: it now listens. False when another one runs: the
    // paths were handed to it (it raises its window and adds them).
    bool claim(const std::vector<std::string>& paths);

  signals:
    // A later start asked to be let in: raise the window and add `paths`.
    void activated(const std::vector<std::string>& paths);

  private:
    void readConnection();
    QString name_;
    std::string folder_; // the socket's folder
    std::string lockPath_;
    QLocalServer* server_ = nullptr;
};

// Encodes and decodes the message of a later start: each path as its length in decimal,
// ":" and its bytes, then "." (so that a message cut between two paths is not taken as whole).
QByteArray encodeInstanceMessage(const std::vector<std::string>& paths);
std::vector<std::string> decodeInstanceMessage(const QByteArray& message, bool* complete = nullptr);

} // namespace velmora::app

Q_DECLARE_METATYPE(std::vector<std::string>)
