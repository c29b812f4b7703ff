/*
 * Runs work in a forked child with core dumps off, a per-file size cap and SIGXFSZ at its default
 * action, so the first write past the cap kills it. The parent waits, retrying on EINTR, and
 * returns true only for that death; a failed fork also gives false.
 */
#include "killed_writer.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace velmora::test {

bool killedWhileWriting(std::uint64_t limitBytes, const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const rlimit size{limitBytes, limitBytes};
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::signal(SIGXFSZ, SIG_DFL);
        work();
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

} // namespace velmora::test
