// Runs the built larvessa-cli as a black box: arguments in, stdout, stderr and exit code out.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace velmora::test {

struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QList<QByteArray> lines() const {
        QList<QByteArray> l = out.split('\n');
        if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
        return l;
    }
};

inline QString cliPath() { return QString(VELMORA_BINARY_DIR) + "/src/cli/larvessa-cli"; }

inline CliRun runCli(const QStringList& args, const QString& dataDir = {}, int timeoutMs = 60000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!dataDir.isEmpty()) env.insert("VELMORA_HOME", dataDir);
    p.setProcessEnvironment(env);
    p.start(cliPath(), args);
    p.closeWriteChannel();
    CliRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace velmora::test
