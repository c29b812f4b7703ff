// Runs the built larvessa-cli as a black box: arguments in, stdout, stderr and exit code out.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace velmora::test {

// exitCode stays -1 when the run timed out, did not start or ended by a signal.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QList<QByteArray> lines() const {
        // Output ending in a newline splits into a trailing empty element, dropped here, so two
        // printed lines give two entries and no output gives none.
        QList<QByteArray> l = out.split('\n');
        if (!l.isEmpty() && l.last().isEmpty()) l.removeLast();
        return l;
    }
};

inline QString cliPath() {
    return QString(VELMORA_BINARY_DIR) + "/src/cli/larvessa-cli";
}

inline CliRun runCli(const QStringList& args, const QString& dataDir = {}, int timeoutMs = 60000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // VELMORA_HOME is set only when a data folder is passed.
    if (!dataDir.isEmpty()) env.insert("VELMORA_HOME", dataDir);
    p.setProcessEnvironment(env);
    p.start(cliPath(), args);
    // Closing the child's stdin gives it end of input at once, so a command that reads stdin
    // cannot wait on it.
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

// Runs larvessa-cli with arguments given as raw bytes (file names that are not UTF-8 cannot go
// through QProcess); stdout and stderr are collected whole.
inline CliRun runCliBytes(const std::vector<std::string>& args, int timeoutSeconds = 60) {
    // mkstemp fills in the XXXXXX in place, and the filled-in names are what is unlinked at the
    // end.
    char outName[] = "/tmp/velmora-cli-outXXXXXX";
    char errName[] = "/tmp/velmora-cli-errXXXXXX";
    const int out = ::mkstemp(outName);
    const int err = ::mkstemp(errName);
    const std::string program = cliPath().toStdString();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes to files rather than pipes, so it cannot block on a full pipe while the
    // parent only polls.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    pid_t pid = -1;
    CliRun r;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Polls every 10 ms; timeoutSeconds * 100 polls is about the timeout, e.g. 6000 polls for
        // 60 seconds, after which the child is killed and reaped.
        for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; ++waited) {
            if (waited == timeoutSeconds * 100) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            ::usleep(10000);
        }
        // A killed child is not WIFEXITED and gives -1; if the spawn failed, exitCode keeps its
        // -1.
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    auto slurp = [](int fd) {
        QByteArray all;
        char buf[65536];
        ::lseek(fd, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            all.append(buf, n);
        ::close(fd);
        return all;
    };
    r.out = slurp(out);
    r.err = slurp(err);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}

} // namespace velmora::test
