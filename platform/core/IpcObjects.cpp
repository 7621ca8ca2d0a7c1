/*
 * Wraps the Linux descriptors used to work with a child process: a memfd block that both sides
 * map, an eventfd that stays readable until reset, a pipe, and a pidfd. What can be waited for is
 * a descriptor, so WaitForAny, built on poll, serves events and the end of a child alike. The side
 * that makes an object uses Create, the side that inherits its descriptor uses Attach. Ownership
 * rests in UniqueFd, which closes what it holds when it is replaced or destroyed.
 */
#include "platform/core/IpcObjects.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

// The caller must close the returned descriptor; this holder is left at -1 and its destructor then
// closes nothing.
int UniqueFd::Release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
}

// ---------------------------------------------------------------------------------------------

SharedBlock::~SharedBlock() {
    Unmap();
}

// Clearing both fields makes a second call harmless. The descriptor stays open in m_fd.
void SharedBlock::Unmap() {
    if (m_data)
        munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

bool SharedBlock::Create(size_t size, const char* name) {
    Unmap();
    // Held in a local first, so that each early return closes the new descriptor. A memfd starts
    // at size 0 and must be enlarged before its memory is used.
    UniqueFd fd(static_cast<int>(syscall(SYS_memfd_create, name, MFD_CLOEXEC)));
    if (!fd.Valid() || ftruncate(fd.Get(), static_cast<off_t>(size)) != 0)
        return false;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (p == MAP_FAILED)
        return false;
    m_fd = std::move(fd);
    m_data = static_cast<unsigned char*>(p);
    m_size = size;
    return true;
}

bool SharedBlock::Attach(int fd, size_t size) {
    Unmap();
    // Taken over before the checks, so fd belongs to this object even when the result is false.
    m_fd.Reset(fd);
    struct stat st {};
    // mmap would accept a file that is too short, but touching a page beyond its end raises
    // SIGBUS.
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(size))
        return false;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED)
        return false;
    m_data = static_cast<unsigned char*>(p);
    m_size = size;
    return true;
}

// ---------------------------------------------------------------------------------------------

bool ManualEvent::Create(bool initiallySet) {
    m_fd.Reset(eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK));
    return m_fd.Valid();
}

bool ManualEvent::Attach(int fd) {
    m_fd.Reset(fd);
    // An eventfd reads as 8 bytes; make sure reads never block, whatever flags came with it.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return false;
    // Close-on-exec belongs to this descriptor alone, while O_NONBLOCK is shared with every
    // duplicate of it.
    const int fdFlags = fcntl(fd, F_GETFD);
    return fdFlags >= 0 && fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) == 0;
}

// Adds 1 to the eventfd's counter; any count above 0 makes it readable.
bool ManualEvent::Set() {
    const std::uint64_t one = 1;
    for (;;) {
        const ssize_t n = write(m_fd.Get(), &one, sizeof one);
        if (n == sizeof one)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        // EAGAIN: the counter is at its limit, which means set anyway.
        return n < 0 && errno == EAGAIN;
    }
}

// One read returns the whole count and sets it to 0, so three calls of Set need a single Reset.
// EAGAIN means the count was 0 already.
bool ManualEvent::Reset() {
    std::uint64_t value = 0;
    for (;;) {
        const ssize_t n = read(m_fd.Get(), &value, sizeof value);
        if (n == sizeof value || (n < 0 && errno == EAGAIN))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Polls without reading, so the event stays set for other waiters.
bool ManualEvent::IsSet() const {
    return WaitForAny({m_fd.Get()}, 0) == 0;
}

// ---------------------------------------------------------------------------------------------

int WaitForAny(const std::vector<int>& fds, int timeoutMs) {
    std::vector<pollfd> p(fds.size());
    for (size_t i = 0; i < fds.size(); ++i) p[i] = pollfd{fds[i], POLLIN, 0};
    // Fixed once, so that signals cannot stretch the wait: 100 ms interrupted after 40 go on with
    // 60. With -1 this value is not used.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Held at 0 at the least, because poll takes a negative time as no limit.
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        const int n = poll(p.data(), p.size(), wait);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return kWaitFailed;
        if (n == 0)
            return kWaitTimeout;
        // The lowest ready index wins, so the order of fds sets the priority when several are
        // ready. A number that is not open counts as a failure if no earlier one is ready.
        for (size_t i = 0; i < p.size(); ++i) {
            if (p[i].revents & POLLNVAL)
                return kWaitFailed;
            if (p[i].revents & (POLLIN | POLLHUP | POLLERR))
                return static_cast<int>(i);
        }
    }
}

int WaitForAny(std::initializer_list<int> fds, int timeoutMs) {
    return WaitForAny(std::vector<int>(fds), timeoutMs);
}

bool LivenessPipe::Create() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return true;
}

// ---------------------------------------------------------------------------------------------

ChildProcess::~ChildProcess() {
    if (Running())
        Terminate();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& argv,
                         const std::vector<int>& inherited) {
    if (Running() || access(program.c_str(), X_OK) != 0)
        return false;
    // Copies far above the target numbers, so that placing one never overwrites another's source.
    std::vector<UniqueFd> high;
    // With {4, 3}, placing 4 at 3 directly would destroy the old 3 before it reached 4.
    // F_DUPFD_CLOEXEC picks a free number from 100 up.
    for (int fd : inherited) {
        UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, 100));
        if (!copy.Valid())
            return false;
        high.push_back(std::move(copy));
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (size_t i = 0; i < high.size(); ++i)
        posix_spawn_file_actions_adddup2(&actions, high[i].Get(), static_cast<int>(3 + i));
    // Must follow the dup2 actions, since it closes their sources too: with two descriptors 3 and
    // 4 stay and everything from 5 up goes.
    posix_spawn_file_actions_addclosefrom_np(&actions, static_cast<int>(3 + high.size()));
    sigset_t none, defaults;
    // Blocked and ignored signals survive exec, so the child gets an empty mask and default
    // handling of these two.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number directly, 0 for success. The pointers in args lead into
    // argv's strings, which outlive the call.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    m_pid = pid;
    // Without a pidfd the start still counts as done; Fd() is then -1 and WaitForExit polls
    // instead.
    m_pidFd.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    if (m_pidFd.Valid()) {
        const int flags = fcntl(m_pidFd.Get(), F_GETFD);
        fcntl(m_pidFd.Get(), F_SETFD, flags | FD_CLOEXEC);
    }
    return true;
}

bool ChildProcess::WaitForExit(int ms) {
    if (!Running())
        return true;
    if (m_pidFd.Valid() && WaitForAny({m_pidFd.Get()}, ms) != 0)
        return false;
    if (!m_pidFd.Valid()) {
        // Without a pidfd: poll the child's state.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // 0 means still running; a call that finds the child ended also reaps it.
        while (waitpid(m_pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            usleep(5000);
        }
    } else {
        // The pidfd has reported the end, so this only collects the exit status and does not wait
        // for the child to finish.
        while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
    m_pidFd.Reset();
    return true;
}

void ChildProcess::Terminate() {
    if (!Running())
        return;
    // SIGKILL cannot be caught, so the wait below ends. Until the child is reaped its number
    // cannot go to another process, hence m_pid is cleared only afterwards.
    kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    m_pidFd.Reset();
}
