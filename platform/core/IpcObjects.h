// What the SFTP helper channel needs of the system: shared memory blocks (memfd), manual-reset events
// (eventfd), a liveness pipe that tells a child when its parent is gone, and child processes that get
// exactly the descriptors they are handed. Every descriptor is close-on-exec; a child receives only
// those given to StartChildProcess, renumbered from 3 upwards.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

// A descriptor owned by its holder and closed with it.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release();
    void Reset(int fd = -1);

  private:
    int m_fd = -1;
};

// A block of memory two processes map: made with Create, or taken from an inherited descriptor with
// Attach. Unmapped and closed on destruction.
class SharedBlock {
  public:
    SharedBlock() = default;
    ~SharedBlock();
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    bool Create(size_t size, const char* name);
    // Maps an inherited block; false when it is smaller than size or cannot be mapped. Takes fd over.
    bool Attach(int fd, size_t size);
    unsigned char* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    int Fd() const { return m_fd.Get(); }

  private:
    void Unmap();
    UniqueFd m_fd;
    unsigned char* m_data = nullptr;
    size_t m_size = 0;
};

// A manual-reset event: set until reset, waited for without being consumed.
class ManualEvent {
  public:
    ManualEvent() = default;
    bool Create(bool initiallySet);
    // Takes an inherited event over; false when fd is not one.
    bool Attach(int fd);
    bool Set();
    bool Reset();
    bool IsSet() const;
    int Fd() const { return m_fd.Get(); }

  private:
    UniqueFd m_fd;
};

// Result of WaitForAny: the index of the first ready descriptor, or one of these.
enum : int { kWaitTimeout = -1, kWaitFailed = -2 };
// Waits at most timeoutMs (-1 without limit) until one of the descriptors is readable or hung up.
int WaitForAny(std::initializer_list<int> fds, int timeoutMs);
int WaitForAny(const std::vector<int>& fds, int timeoutMs);

// The engine keeps the write end; the child watches the read end, which reports a hang-up once the
// write end is closed, deliberately or because the engine process ended.
struct LivenessPipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
    bool Create();
};

// A started child process. Its descriptor (a pidfd) becomes readable when the child ends.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();  // ends and reaps a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with argv (argv[0] included) and the inherited descriptors placed at 3, 4, ...;
    // standard input is /dev/null, output and errors stay. Every other descriptor is closed in the
    // child. False when the program cannot be started (no such file, not executable).
    bool Start(const std::string& program, const std::vector<std::string>& argv,
               const std::vector<int>& inherited);
    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    // Readable once the child has ended; -1 when there is no child.
    int Fd() const { return m_pidFd.Get(); }
    // True when the child ended within ms (it is then reaped).
    bool WaitForExit(int ms);
    // Kills the child and reaps it.
    void Terminate();

  private:
    pid_t m_pid = -1;
    UniqueFd m_pidFd;
};
