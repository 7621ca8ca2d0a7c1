// The asynchronous socket kit: non-blocking IPv4 stream sockets whose events (read, write,
// out-of-band, accept, connect, close) are delivered as virtual calls on the ThreadLoop of the thread
// that created them. Errors are reported with Windows socket error numbers (10035 would-block, ...)
// through GetLastError, as the engine's logic expects. A chain of layers (the TLS layer) may sit
// between the socket and its owner.
#pragma once
#include <netinet/in.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ThreadLoop.h"

// Event bits for Create and AsyncSelect.
enum : long {
    FD_READ = 0x01,
    FD_WRITE = 0x02,
    FD_OOB = 0x04,
    FD_ACCEPT = 0x08,
    FD_CONNECT = 0x10,
    FD_CLOSE = 0x20,
    FD_ALL_EVENTS = 0x3F,
};

// Windows socket error numbers used at the kit's boundary.
enum : int {
    WSAEACCES = 10013,
    WSAEINVAL = 10022,
    WSAEWOULDBLOCK = 10035,
    WSAEINPROGRESS = 10036,
    WSAEALREADY = 10037,
    WSAENOTSOCK = 10038,
    WSAEMSGSIZE = 10040,
    WSAEADDRINUSE = 10048,
    WSAEADDRNOTAVAIL = 10049,
    WSAENETDOWN = 10050,
    WSAENETUNREACH = 10051,
    WSAECONNABORTED = 10053,
    WSAECONNRESET = 10054,
    WSAENOBUFS = 10055,
    WSAEISCONN = 10056,
    WSAENOTCONN = 10057,
    WSAESHUTDOWN = 10058,
    WSAETIMEDOUT = 10060,
    WSAECONNREFUSED = 10061,
    WSAEHOSTUNREACH = 10065,
    WSAHOST_NOT_FOUND = 11001,
};

int WSAGetLastError();  // of the calling thread's last kit call
void WSASetLastError(int error);
int ErrnoToWsaError(int err);

// The ASCII (IDNA) form of a host name, unassigned code points allowed; the name unchanged when it
// cannot be converted.
std::wstring ConvertDomainNameToAscii(const std::wstring& host);

// Notices a layer sends to the socket's owner (OnLayerCallback).
enum : int { LAYERCALLBACK_STATECHANGE = 0, LAYERCALLBACK_LAYERSPECIFIC = 1 };

class CAsyncSocketKitLayer;

struct t_callbackMsg {
    CAsyncSocketKitLayer* pLayer = nullptr;
    int nType = 0;
    int nParam1 = 0;
    int nParam2 = 0;
    std::string str;
};

class CAsyncSocketKit {
  public:
    CAsyncSocketKit();
    virtual ~CAsyncSocketKit();
    CAsyncSocketKit(const CAsyncSocketKit&) = delete;
    CAsyncSocketKit& operator=(const CAsyncSocketKit&) = delete;

    // A stream socket bound to port (0 any) on address (empty any), selecting events; its events go to
    // the loop of the calling thread (or the one given with UseLoop).
    bool Create(unsigned port = 0, long events = FD_ALL_EVENTS, const std::string& address = "");
    bool AsyncSelect(long events = FD_ALL_EVENTS);
    void UseLoop(ThreadLoop* loop);
    ThreadLoop* Loop() const { return m_loop; }

    bool Bind(unsigned port, const std::string& address = "");
    bool Listen(int backlog = 5);
    // Takes a waiting connection into the given (not created) socket, which gets this one's events.
    bool Accept(CAsyncSocketKit& connection);

    // By name: the lookup runs in the background and the connect event reports the outcome (11001
    // when the host is not found). Both forms return false with 10035 while the connect is under way.
    virtual bool Connect(const std::string& host, unsigned port);
    virtual bool Connect(const sockaddr_in& address);
    virtual int Receive(void* buffer, int length);  // -1 with GetLastError on failure, 0 closed
    virtual int Send(const void* data, int length);
    virtual bool ShutDown(int how = 1);  // 0 receive, 1 send, 2 both
    virtual void Close();

    // Queues an event for delivery on the loop, as if the socket had raised it.
    bool TriggerEvent(long event, int error = 0);

    bool GetPeerName(std::string& address, unsigned& port) const;
    bool GetSockName(std::string& address, unsigned& port) const;
    int GetSocketHandle() const { return m_fd; }
    bool IsConnected() const { return m_state == State::Connected; }

    // Layers: the first added is the one the owner talks to; the last added talks to the socket.
    // Layers are not owned; RemoveAllLayers detaches them.
    bool AddLayer(CAsyncSocketKitLayer* layer);
    void RemoveAllLayers();
    bool HasLayers() const { return !m_layers.empty(); }

  protected:
    virtual void OnReceive(int /*error*/) {}
    virtual void OnSend(int /*error*/) {}
    virtual void OnOutOfBandData(int /*error*/) {}
    virtual void OnAccept(int /*error*/) {}
    virtual void OnConnect(int /*error*/) {}
    virtual void OnClose(int /*error*/) {}
    // Notices of the layers, in the order sent; return value unused.
    virtual int OnLayerCallback(std::list<t_callbackMsg>& /*callbacks*/) { return 0; }

  private:
    friend class CAsyncSocketKitLayer;
    enum class State { None, Created, Resolving, Connecting, Connected, Listening, Closed };

    // Raw socket operations below every layer.
    bool RawConnect(const sockaddr_in& address);
    int RawReceive(void* buffer, int length);
    int RawSend(const void* data, int length);
    bool RawShutDown(int how);

    // Delivers an event to the level above `level` (level = index of a layer, or size for the owner).
    void Deliver(size_t level, long event, int error);
    void DeliverToOwner(long event, int error);
    void OnReady(unsigned events);
    void UpdateInterest();
    void ArmRead() {
        m_readArmed = true;
        UpdateInterest();
    }
    void SendNotice(t_callbackMsg msg);

    struct Lookup;
    int m_fd = -1;
    ThreadLoop* m_loop = nullptr;
    long m_events = 0;
    State m_state = State::None;
    bool m_readArmed = true;
    bool m_writeWanted = false;
    bool m_closeDelivered = false;
    bool m_watching = false;
    std::shared_ptr<Lookup> m_lookup;
    std::shared_ptr<bool> m_alive;  // cleared on destruction; queued deliveries check it
    std::vector<CAsyncSocketKitLayer*> m_layers;
};

// A layer between a socket and its owner. Calls from above arrive in the virtual operations and go on
// with the *Next calls; events from below arrive in the On* handlers and go up with TriggerEvent.
class CAsyncSocketKitLayer {
  public:
    CAsyncSocketKitLayer() = default;
    virtual ~CAsyncSocketKitLayer() = default;

  protected:
    friend class CAsyncSocketKit;
    virtual bool Connect(const sockaddr_in& address) { return ConnectNext(address); }
    virtual int Receive(void* buffer, int length) { return ReceiveNext(buffer, length); }
    virtual int Send(const void* data, int length) { return SendNext(data, length); }
    virtual bool ShutDown(int how) { return ShutDownNext(how); }
    virtual void Close() {}
    virtual void OnReceive(int error) { TriggerEvent(FD_READ, error); }
    virtual void OnSend(int error) { TriggerEvent(FD_WRITE, error); }
    virtual void OnConnect(int error) { TriggerEvent(FD_CONNECT, error); }
    virtual void OnClose(int error) { TriggerEvent(FD_CLOSE, error); }
    virtual void OnAccept(int error) { TriggerEvent(FD_ACCEPT, error); }
    virtual void OnOutOfBandData(int error) { TriggerEvent(FD_OOB, error); }

    bool ConnectNext(const sockaddr_in& address);
    int ReceiveNext(void* buffer, int length);
    int SendNext(const void* data, int length);
    bool ShutDownNext(int how);
    // Passes an event to the layer or owner above, at once (inside this handler).
    void TriggerEvent(long event, int error);
    // Queues an event for the layer or owner above, delivered later on the loop.
    void PostEvent(long event, int error);
    // Told just before an event it posted goes up.
    virtual void OnPostedEvent(long /*event*/) {}
    void DoLayerCallback(int type, int param1, int param2, const std::string& text = "");
    CAsyncSocketKit* Owner() const { return m_owner; }
    bool Attached() const { return m_owner != nullptr; }

  private:
    CAsyncSocketKit* m_owner = nullptr;
    size_t m_level = 0;
};
