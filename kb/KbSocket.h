// One knowledge-base connection: a blocking IPv4 stream socket with whole sends, the framing loop of
// its read notification and dispatch into its table of reply handlers. Read notifications come from
// a watch that the owner's loop provides (the GUI loop in the client); without one the owner calls
// OnReceive itself. No GUI header here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kb/KbFraming.h"
#include "platform/core/SocketReadWatch.h"

class CKbSocket {
  public:
    explicit CKbSocket(KbService service);
    virtual ~CKbSocket();
    CKbSocket(const CKbSocket&) = delete;
    CKbSocket& operator=(const CKbSocket&) = delete;

    KbService Service() const { return m_service; }

    // Where read notifications come from; set before Connect.
    void SetReadWatchFactory(SocketReadWatchFactory factory) { m_watchFactory = std::move(factory); }

    // A new stream socket (any local port); closes a previous one.
    bool Create();
    // How long Connect waits at most, and what it runs every few milliseconds meanwhile (the owner's
    // loop keeps its windows painted); set before Connect.
    static constexpr int kDefaultConnectTimeoutMs = 10000;
    void SetConnectWait(int timeoutMs, std::function<void()> whileWaiting);
    // Connect to an IPv4 address or host name, waiting at most the connect time-out; a connection
    // that is not made by then fails as a refused one does. The read watch starts on success.
    bool Connect(const std::wstring& host, int port);
    // Sends every byte, going on after partial sends; false when the socket fails first or the peer
    // has closed its end.
    bool Send(const std::uint8_t* data, std::size_t size);
    void Close();
    bool IsConnected() const { return m_connected; }
    int Fd() const { return m_fd; }

    // The read notification: one receive of at most 2048 bytes, then the framing loop. A second
    // notification while one runs (a handler's modal loop) waits for the first to end.
    void OnReceive();
    bool InReceive() const { return m_inReceive; }

    // True when the packet at the start of the buffer is consumed, false to discard all held bytes.
    virtual bool DispatchFrame(const std::uint8_t* packet, std::uint32_t length);

    CKbDispatchTable& Table() { return m_table; }
    const CKbFrameBuffer& Buffer() const { return m_frames; }

  protected:
    CKbDispatchTable m_table;

  private:
    KbService m_service;
    int m_fd = -1;
    bool m_connected = false;
    bool m_inReceive = false;
    bool m_readEnded = false;        // end of stream or a receive error seen
    std::uint64_t m_generation = 0;  // counts closes: a framing loop stops when its connection ends
    CKbFrameBuffer m_frames;
    int m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    std::function<void()> m_whileConnecting;
    SocketReadWatchFactory m_watchFactory;
    std::unique_ptr<CSocketReadWatch> m_watch;
};
