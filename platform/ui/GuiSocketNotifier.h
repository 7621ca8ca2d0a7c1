// Readiness of a socket on the GUI loop: calls back on the GUI thread whenever the descriptor has
// something to read (bytes, end of stream or an error). Level-triggered: it keeps calling while
// data waits, unless paused.
#pragma once
#include <functional>
#include <memory>

#include "platform/core/SocketReadWatch.h"

class wxEventLoopSource;

class CGuiSocketNotifier {
  public:
    CGuiSocketNotifier(int fd, std::function<void()> onReadable);
    ~CGuiSocketNotifier();
    CGuiSocketNotifier(const CGuiSocketNotifier&) = delete;
    CGuiSocketNotifier& operator=(const CGuiSocketNotifier&) = delete;

    bool IsOk() const { return m_source != nullptr; }
    // A paused notifier stops watching the descriptor until resumed.
    void Pause(bool paused);

  private:
    class Handler;
    int m_fd;
    std::unique_ptr<Handler> m_handler;
    wxEventLoopSource* m_source = nullptr;
};

// Read watches on the GUI loop, for the owners of sockets that the GUI thread serves.
SocketReadWatchFactory GuiSocketWatches();
