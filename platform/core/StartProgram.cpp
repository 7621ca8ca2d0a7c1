/*
 * Launches a program through two forks and returns once the outcome of the exec is known. The
 * middle child exits at once and is reaped here, its status telling whether the second fork
 * worked; the grandchild becomes the program, and the pipe tells whether its exec failed.
 */
#include "platform/core/StartProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

bool StartProgram(const std::string& path, std::string& error) {
    // The grandchild reports a failed exec through the pipe; a successful one closes it unseen.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot start ") + path + ": " + std::strerror(errno);
        return false;
    }
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    const pid_t child = fork();
    if (child < 0) {
        error = std::string("cannot start ") + path + ": " + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        // Only calls that are safe after fork in a threaded program, up to the exec.
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0)
            _exit(grandchild < 0 ? 1 : 0);
        // A blocked signal mask and ignored signals survive an exec, so the program would
        // otherwise inherit the caller's.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        execve(path.c_str(), argv, environ);
        const int e = errno;
        (void)!write(fds[1], &e, sizeof e);
        _exit(127);
    }
    // With this end left open, the read below would never see end of file after a successful exec.
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int execError = 0;
    ssize_t n;
    while ((n = read(fds[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    close(fds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "cannot start " + path;
        return false;
    }
    // Zero bytes mean that the exec closed the pipe; a whole int is the errno of its failure.
    if (n == static_cast<ssize_t>(sizeof execError)) {
        error = "cannot start " + path + ": " + std::strerror(execError);
        return false;
    }
    return true;
}
