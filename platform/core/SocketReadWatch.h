// Readiness of a socket for reading, as the owner's loop offers it: a watch calls back on that loop
// while the descriptor has something to read and can be paused while a notification runs.
#pragma once
#include <functional>
#include <memory>

class CSocketReadWatch {
  public:
    virtual ~CSocketReadWatch() = default;
    virtual void Pause(bool paused) = 0;
};

// Makes the watch of one descriptor; onReadable runs on the loop that the factory belongs to.
using SocketReadWatchFactory =
    std::function<std::unique_ptr<CSocketReadWatch>(int fd, std::function<void()> onReadable)>;
