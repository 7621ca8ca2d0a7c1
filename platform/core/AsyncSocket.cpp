/*
 * Gives a non-blocking IPv4 stream socket the event style of Winsock on top of POSIX calls and a
 * thread loop. Calls go from the owner down through the layers to the raw socket functions, while
 * events start at the bottom layer and climb to the owner's handlers. Descriptor readiness is
 * turned into connect, read, write, accept and close events, and reading or accepting arms the
 * next such event. A call that can't finish at once fails with WSAEWOULDBLOCK and an event
 * follows. Handlers may destroy the socket, so queued work and event code check a shared alive
 * flag before touching it again.
 */
#include "platform/core/AsyncSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <idna.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/TextUtil.h"

namespace {
// Each thread has its own last error, as with Winsock, so a failure on one thread can't overwrite
// what another is about to read.
thread_local int t_lastError = 0;
}

int WSAGetLastError() {
    return t_lastError;
}
void WSASetLastError(int error) {
    t_lastError = error;
}

// Maps errno to the Winsock codes that callers compare with. EAGAIN and EINPROGRESS both become
// WSAEWOULDBLOCK, so one test covers a full send buffer and a connect under way. EPIPE counts as a
// reset connection.
int ErrnoToWsaError(int err) {
    switch (err) {
        case 0:
            return 0;
        case EAGAIN:
            return WSAEWOULDBLOCK;
        case EINPROGRESS:
            return WSAEWOULDBLOCK;
        case EALREADY:
            return WSAEALREADY;
        case EACCES:
            return WSAEACCES;
        case EINVAL:
            return WSAEINVAL;
        case EBADF:
        case ENOTSOCK:
            return WSAENOTSOCK;
        case EMSGSIZE:
            return WSAEMSGSIZE;
        case EADDRINUSE:
            return WSAEADDRINUSE;
        case EADDRNOTAVAIL:
            return WSAEADDRNOTAVAIL;
        case ENETDOWN:
            return WSAENETDOWN;
        case ENETUNREACH:
            return WSAENETUNREACH;
        case ECONNABORTED:
            return WSAECONNABORTED;
        case ECONNRESET:
        case EPIPE:
            return WSAECONNRESET;
        case ENOBUFS:
        case ENOMEM:
            return WSAENOBUFS;
        case EISCONN:
            return WSAEISCONN;
        case ENOTCONN:
            return WSAENOTCONN;
        case ESHUTDOWN:
            return WSAESHUTDOWN;
        case ETIMEDOUT:
            return WSAETIMEDOUT;
        case ECONNREFUSED:
            return WSAECONNREFUSED;
        case EHOSTUNREACH:
            return WSAEHOSTUNREACH;
        default:
            // Unlisted values are shifted into the Winsock range, so errno 4 becomes 10004. The
            // result is nonzero for any positive errno and still reads as an error.
            return 10000 + err;
    }
}

// Turns an international name into its ASCII form, so "bücher.de" becomes "xn--bcher-kva.de". If
// the conversion fails, the host comes back unchanged and the later name lookup decides.
std::wstring ConvertDomainNameToAscii(const std::wstring& host) {
    const std::string utf8 = WideToUtf8(host);
    if (utf8.empty())
        return host;
    char* out = nullptr;
    if (idna_to_ascii_8z(utf8.c_str(), &out, IDNA_ALLOW_UNASSIGNED) != IDNA_SUCCESS || !out) {
        std::free(out);
        return host;
    }
    std::wstring result = Utf8ToWide(out);
    // The IDNA library allocates the result with malloc, so it is released with free after it has
    // been copied.
    std::free(out);
    return result;
}

// A name lookup running on its own thread; the result is queued to the socket's loop unless the
// socket has let go of it meanwhile.
struct CAsyncSocketKit::Lookup {
    // Guards loop, which the lookup thread reads and Close sets to null. A null loop means that
    // the result is no longer wanted.
    std::mutex mutex;
    ThreadLoop* loop = nullptr;
};

CAsyncSocketKit::CAsyncSocketKit() : m_alive(std::make_shared<bool>(true)) {}

// The flag is cleared before closing, so work still queued in the loop finds the socket gone and
// returns without using it.
CAsyncSocketKit::~CAsyncSocketKit() {
    *m_alive = false;
    Close();
}

// Has to come before Create to take effect there; otherwise Create takes the loop of the calling
// thread.
void CAsyncSocketKit::UseLoop(ThreadLoop* loop) {
    m_loop = loop;
}

// Opens the socket and binds it if a port or an address is given. It fails when a descriptor is
// already open or no loop can be found, since events could not be delivered without one.
bool CAsyncSocketKit::Create(unsigned port, long events, const std::string& address) {
    if (m_fd >= 0) {
        WSASetLastError(WSAEINVAL);
        return false;
    }
    if (!m_loop)
        m_loop = ThreadLoop::Current();
    if (!m_loop) {
        WSASetLastError(WSAENETDOWN);
        return false;
    }
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        WSASetLastError(ErrnoToWsaError(errno));
        return false;
    }
    m_state = State::Created;
    m_events = events;
    m_readArmed = true;
    m_writeWanted = false;
    m_closeDelivered = false;
    if ((port != 0 || !address.empty()) && !Bind(port, address)) {
        // Close may change the last error, so the reason for the failed bind is saved across it.
        const int e = WSAGetLastError();
        Close();
        WSASetLastError(e);
        return false;
    }
    return true;
}

// The mask filters what reaches the owner's handlers. Layers still get every event, because
// Deliver does not test it.
bool CAsyncSocketKit::AsyncSelect(long events) {
    m_events = events;
    UpdateInterest();
    return m_fd >= 0;
}

bool CAsyncSocketKit::Bind(unsigned port, const std::string& address) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // An empty address binds to all interfaces. A given one must be a numeric IPv4 address, as
    // inet_pton does not resolve names.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        WSASetLastError(WSAEINVAL);
        return false;
    }
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        WSASetLastError(ErrnoToWsaError(errno));
        return false;
    }
    return true;
}

bool CAsyncSocketKit::Listen(int backlog) {
    if (listen(m_fd, backlog) != 0) {
        WSASetLastError(ErrnoToWsaError(errno));
        return false;
    }
    // The state is set before arming, because UpdateInterest chooses what to watch from it.
    m_state = State::Listening;
    ArmRead();
    return true;
}

bool CAsyncSocketKit::Accept(CAsyncSocketKit& connection) {
    // Arming comes before the accept, so a failed accept also leaves the socket ready to report
    // the next connection.
    ArmRead();
    const int fd = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        WSASetLastError(ErrnoToWsaError(errno));
        return false;
    }
    // Whatever the target object held is closed first. It then takes over the listener's loop and
    // event mask, and the state is in place before UpdateInterest starts the watch.
    connection.Close();
    connection.m_fd = fd;
    connection.m_loop = m_loop;
    connection.m_events = m_events;
    connection.m_state = State::Connected;
    connection.m_readArmed = true;
    connection.m_closeDelivered = false;
    connection.UpdateInterest();
    return true;
}

// A numeric address connects directly. A name is looked up on another thread first, and the call
// returns false with WSAEWOULDBLOCK, which means pending; the outcome comes as FD_CONNECT.
bool CAsyncSocketKit::Connect(const std::string& host, unsigned port) {
    if (m_fd < 0) {
        WSASetLastError(WSAENOTSOCK);
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1)
        return Connect(a);

    m_state = State::Resolving;
    auto lookup = std::make_shared<Lookup>();
    lookup->loop = m_loop;
    m_lookup = lookup;
    std::weak_ptr<bool> alive = m_alive;
    // getaddrinfo blocks, so it runs off the loop. The thread works on copies and merely passes
    // self along; the members are touched in the task that runs on the loop.
    std::thread([lookup, alive, host, port, self = this] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        sockaddr_in found{};
        const bool ok = getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0 && res;
        if (ok)
            found = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
        if (res)
            freeaddrinfo(res);
        found.sin_port = htons(static_cast<uint16_t>(port));
        // The lock is held from the test until Invoke has returned, so Close can't drop the loop
        // in between.
        std::lock_guard lock(lookup->mutex);
        if (!lookup->loop)
            return;
        lookup->loop->Invoke([lookup, alive, ok, found, self] {
            auto a = alive.lock();
            // Comparing the lookup rejects a stale answer: after a Close and a new Connect,
            // m_lookup holds another object and the old result is ignored.
            if (!a || !*a || self->m_lookup != lookup)
                return;
            self->m_lookup.reset();
            if (!ok) {
                self->m_state = State::Created;
                // Level m_layers.size() addresses the bottom layer, so a failed lookup climbs
                // through the layers like any other connect result.
                self->Deliver(self->m_layers.size(), FD_CONNECT, WSAHOST_NOT_FOUND);
                return;
            }
            // Success and WSAEWOULDBLOCK are reported later by OnReady. Any other error has no
            // readiness event behind it, so it is delivered here, provided the socket still
            // exists.
            if (!self->Connect(found) && WSAGetLastError() != WSAEWOULDBLOCK && *a)
                self->Deliver(self->m_layers.size(), FD_CONNECT, WSAGetLastError());
        });
    }).detach();
    WSASetLastError(WSAEWOULDBLOCK);
    return false;
}

// The first layer gets the call and may pass it on with ConnectNext; the last one reaches
// RawConnect. Without layers it goes there directly.
bool CAsyncSocketKit::Connect(const sockaddr_in& address) {
    if (!m_layers.empty())
        return m_layers.front()->Connect(address);
    return RawConnect(address);
}

bool CAsyncSocketKit::RawConnect(const sockaddr_in& address) {
    if (m_fd < 0) {
        WSASetLastError(WSAENOTSOCK);
        return false;
    }
    if (connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        // Connected at once: the events still come later, as for any connect.
        m_state = State::Connecting;
        UpdateInterest();
        return true;
    }
    const int e = errno;
    if (e != EINPROGRESS) {
        // Back to Created, so the same descriptor is not treated as connecting and no watch is set
        // for it.
        m_state = State::Created;
        WSASetLastError(ErrnoToWsaError(e));
        return false;
    }
    m_state = State::Connecting;
    UpdateInterest();
    WSASetLastError(WSAEWOULDBLOCK);
    return false;
}

int CAsyncSocketKit::Receive(void* buffer, int length) {
    if (!m_layers.empty())
        return m_layers.front()->Receive(buffer, length);
    return RawReceive(buffer, length);
}

// Returns the bytes read, 0 when the peer has ended its side, or -1 with the last error set. A
// negative length is treated as 0.
int CAsyncSocketKit::RawReceive(void* buffer, int length) {
    if (m_fd < 0) {
        WSASetLastError(WSAENOTSOCK);
        return -1;
    }
    // Each read arms the next FD_READ, so a handler may take part of the data and is called again
    // for the rest. After the close event nothing is armed, which keeps it from being delivered
    // twice.
    if (!m_closeDelivered)
        ArmRead();
    const ssize_t n = recv(m_fd, buffer, static_cast<size_t>(length < 0 ? 0 : length), 0);
    if (n < 0) {
        WSASetLastError(ErrnoToWsaError(errno));
        return -1;
    }
    return static_cast<int>(n);
}

int CAsyncSocketKit::Send(const void* data, int length) {
    if (!m_layers.empty())
        return m_layers.front()->Send(data, length);
    return RawSend(data, length);
}

int CAsyncSocketKit::RawSend(const void* data, int length) {
    if (m_fd < 0) {
        WSASetLastError(WSAENOTSOCK);
        return -1;
    }
    if (m_state != State::Connected) {
        // While connecting, the caller is told to wait, because OnReady sends FD_WRITE once the
        // connection is up. In other states no such event would come, so the error is final.
        WSASetLastError(m_state == State::Connecting ? WSAEWOULDBLOCK : WSAENOTCONN);
        return -1;
    }
    // MSG_NOSIGNAL makes a send to a closed connection fail with EPIPE instead of raising SIGPIPE,
    // which would end the process by default.
    const ssize_t n = send(m_fd, data, static_cast<size_t>(length < 0 ? 0 : length), MSG_NOSIGNAL);
    if (n < 0) {
        const int e = ErrnoToWsaError(errno);
        if (e == WSAEWOULDBLOCK && !m_writeWanted) {
            m_writeWanted = true;
            UpdateInterest();
        }
        WSASetLastError(e);
        return -1;
    }
    // A partial send means the buffer is full: the write event tells when the rest can go.
    if (n < length && !m_writeWanted) {
        m_writeWanted = true;
        UpdateInterest();
    }
    return static_cast<int>(n);
}

bool CAsyncSocketKit::ShutDown(int how) {
    if (!m_layers.empty())
        return m_layers.front()->ShutDown(how);
    return RawShutDown(how);
}

bool CAsyncSocketKit::RawShutDown(int how) {
    // 0 ends receiving, 1 ends sending, and any other value ends both.
    if (m_fd < 0 || shutdown(m_fd, how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR) != 0) {
        WSASetLastError(m_fd < 0 ? WSAENOTSOCK : ErrnoToWsaError(errno));
        return false;
    }
    return true;
}

// Can be called repeatedly and on a socket that was not opened. Layers are closed while still
// attached, then detached, and a running lookup is told to drop its result.
void CAsyncSocketKit::Close() {
    for (CAsyncSocketKitLayer* layer : m_layers) layer->Close();
    RemoveAllLayers();
    if (m_lookup) {
        std::lock_guard lock(m_lookup->mutex);
        m_lookup->loop = nullptr;
    }
    m_lookup.reset();
    if (m_fd >= 0) {
        // The watch ends before the descriptor is closed, since the system may give the same
        // number to the next file or socket opened.
        if (m_watching && m_loop)
            m_loop->UnwatchFd(m_fd);
        ::close(m_fd);
    }
    m_watching = false;
    m_fd = -1;
    m_state = State::None;
    m_writeWanted = false;
}

// Queues an event for the owner alone, bypassing the layers. It runs later from the loop, so the
// alive flag is checked then; false means that there is no loop or it did not take the task.
bool CAsyncSocketKit::TriggerEvent(long event, int error) {
    if (!m_loop)
        return false;
    std::weak_ptr<bool> alive = m_alive;
    return m_loop->Invoke(
        [alive, this, event, error] {
            auto a = alive.lock();
            if (a && *a)
                DeliverToOwner(event, error);
        },
        this);
}

namespace {
bool AddressText(const sockaddr_in& a, std::string& address, unsigned& port) {
    char buf[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf))
        return false;
    address = buf;
    port = ntohs(a.sin_port);
    return true;
}
}  // namespace

bool CAsyncSocketKit::GetPeerName(std::string& address, unsigned& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (m_fd < 0 || getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    return AddressText(a, address, port);
}

bool CAsyncSocketKit::GetSockName(std::string& address, unsigned& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (m_fd < 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    return AddressText(a, address, port);
}

// A layer belongs to at most one socket. New layers go to the bottom: after adding A and then B, A
// has level 0 and B level 1, so a send runs A, B, raw socket and an event runs B, A, owner.
bool CAsyncSocketKit::AddLayer(CAsyncSocketKitLayer* layer) {
    if (!layer || layer->m_owner)
        return false;
    layer->m_owner = this;
    m_layers.push_back(layer);
    for (size_t i = 0; i < m_layers.size(); ++i) m_layers[i]->m_level = i;
    return true;
}

void CAsyncSocketKit::RemoveAllLayers() {
    // With the owner cleared, later calls from a detached layer return at once instead of reaching
    // this socket.
    for (CAsyncSocketKitLayer* layer : m_layers) layer->m_owner = nullptr;
    m_layers.clear();
}

void CAsyncSocketKit::DeliverToOwner(long event, int error) {
    if (!(m_events & event))
        return;
    switch (event) {
        case FD_READ:
            OnReceive(error);
            break;
        case FD_WRITE:
            OnSend(error);
            break;
        case FD_OOB:
            OnOutOfBandData(error);
            break;
        case FD_ACCEPT:
            OnAccept(error);
            break;
        case FD_CONNECT:
            OnConnect(error);
            break;
        case FD_CLOSE:
            OnClose(error);
            break;
        default:
            break;
    }
}

// The level is one more than the index of the receiving layer. With two layers, 2 goes to
// m_layers[1], 1 to m_layers[0], and 0 to the owner.
void CAsyncSocketKit::Deliver(size_t level, long event, int error) {
    if (level == 0 || level > m_layers.size()) {
        DeliverToOwner(event, error);
        return;
    }
    CAsyncSocketKitLayer* layer = m_layers[level - 1];
    switch (event) {
        case FD_READ:
            layer->OnReceive(error);
            break;
        case FD_WRITE:
            layer->OnSend(error);
            break;
        case FD_OOB:
            layer->OnOutOfBandData(error);
            break;
        case FD_ACCEPT:
            layer->OnAccept(error);
            break;
        case FD_CONNECT:
            layer->OnConnect(error);
            break;
        case FD_CLOSE:
            layer->OnClose(error);
            break;
        default:
            break;
    }
}

// Derives the loop's watch from the current state and flags, so it has to be called after each
// change to them.
void CAsyncSocketKit::UpdateInterest() {
    if (m_fd < 0 || !m_loop)
        return;
    unsigned interest = 0;
    bool watch = true;
    switch (m_state) {
        case State::Connecting:
            // The system signals the end of a connect, good or bad, by making the descriptor
            // writable.
            interest = ThreadLoop::kWrite;
            break;
        case State::Listening:
            interest = m_readArmed ? unsigned{ThreadLoop::kRead} : 0u;
            break;
        case State::Connected:
            if (m_readArmed && !m_closeDelivered)
                interest |= ThreadLoop::kRead;
            if (m_writeWanted)
                interest |= ThreadLoop::kWrite;
            // Errors and hang-ups are always reported; without interest they would spin the loop.
            watch = interest != 0;
            break;
        default:
            watch = false;
            break;
    }
    if (!watch) {
        if (m_watching)
            m_loop->UnwatchFd(m_fd);
        m_watching = false;
        return;
    }
    // The handler holds a plain this pointer, which relies on Close, also run by the destructor,
    // removing the watch first.
    m_watching = m_loop->WatchFd(m_fd, interest, [this](int, unsigned events) { OnReady(events); });
}

// Turns one readiness report into events. Flags and state are updated before each delivery, since
// a handler may call back into the socket, close it or destroy it.
void CAsyncSocketKit::OnReady(unsigned events) {
    std::weak_ptr<bool> alive = m_alive;
    auto gone = [&] {
        auto a = alive.lock();
        return !a || !*a;
    };
    const size_t bottom = m_layers.size();
    if (m_state == State::Connecting) {
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR holds the result of the non-blocking connect: 0 for success, otherwise the
        // errno value to report.
        getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0 && !(events & (ThreadLoop::kWrite | ThreadLoop::kError | ThreadLoop::kHangup)))
            return;
        if (err != 0) {
            m_state = State::Created;
            UpdateInterest();
            Deliver(bottom, FD_CONNECT, ErrnoToWsaError(err));
            return;
        }
        m_state = State::Connected;
        m_readArmed = true;
        UpdateInterest();
        Deliver(bottom, FD_CONNECT, 0);
        // gone() has to be tested first, because reading m_state of a destroyed socket would be
        // invalid.
        if (gone() || m_state != State::Connected)
            return;
        // FD_WRITE follows the connect even if nothing was sent yet, so data held back until now
        // can go out.
        Deliver(bottom, FD_WRITE, 0);
        return;
    }
    if (m_state == State::Listening) {
        if (m_readArmed && (events & ThreadLoop::kRead)) {
            // Disarming gives one FD_ACCEPT per arming. Accept arms it again, so further waiting
            // connections are reported one by one.
            m_readArmed = false;
            UpdateInterest();
            Deliver(bottom, FD_ACCEPT, 0);
        }
        return;
    }
    if (m_state != State::Connected)
        return;
    if (m_readArmed && !m_closeDelivered &&
        (events & (ThreadLoop::kRead | ThreadLoop::kHangup | ThreadLoop::kError))) {
        // Peeking one byte tells data from the end of the stream without consuming it. If 500
        // bytes arrive before the peer closes, FD_READ comes first, and recv gives 0 once they
        // have been read.
        char probe;
        const ssize_t n = recv(m_fd, &probe, 1, MSG_PEEK);
        if (n > 0) {
            m_readArmed = false;
            UpdateInterest();
            Deliver(bottom, FD_READ, 0);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // All data has been taken; only now does the close event go up.
            const int err = n == 0 ? 0 : ErrnoToWsaError(errno);
            // Marked before delivery, so a Receive inside the close handler doesn't arm reading
            // again.
            m_closeDelivered = true;
            m_writeWanted = false;
            UpdateInterest();
            Deliver(bottom, FD_CLOSE, err);
        }
        if (gone() || m_state != State::Connected)
            return;
    } else if (!m_readArmed && (events & (ThreadLoop::kHangup | ThreadLoop::kError)) && !m_writeWanted) {
        // With reading disarmed and no write wanted, the interest is empty, so this removes the
        // watch and a lasting hang-up can't keep waking the loop. Reading arms it again later.
        UpdateInterest();
    }
    if (m_writeWanted && (events & ThreadLoop::kWrite)) {
        // Cleared before delivery, so a send inside the handler that fills the buffer again can
        // ask for the next write event.
        m_writeWanted = false;
        UpdateInterest();
        Deliver(bottom, FD_WRITE, 0);
    }
}

// Hands a layer's message to the owner later, from the loop, so the owner's callback does not run
// inside the layer's own code.
void CAsyncSocketKit::SendNotice(t_callbackMsg msg) {
    if (!m_loop)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_loop->Invoke([alive, this, msg] {
        auto a = alive.lock();
        // A layer removed meanwhile (the connection closed) has nothing more to say.
        if (!a || !*a || std::find(m_layers.begin(), m_layers.end(), msg.pLayer) == m_layers.end())
            return;
        std::list<t_callbackMsg> list{msg};
        OnLayerCallback(list);
    });
}

// Passes the connect to the next layer down, or to the raw socket from the last one. With layers
// at 0 and 1, level 0 calls layer 1, and level 1 calls RawConnect.
bool CAsyncSocketKitLayer::ConnectNext(const sockaddr_in& address) {
    if (!m_owner)
        return false;
    if (m_level + 1 < m_owner->m_layers.size())
        return m_owner->m_layers[m_level + 1]->Connect(address);
    return m_owner->RawConnect(address);
}

// Gets data from below in the same way as ConnectNext. A detached layer gets -1 and the last error
// is left as it was.
int CAsyncSocketKitLayer::ReceiveNext(void* buffer, int length) {
    if (!m_owner)
        return -1;
    if (m_level + 1 < m_owner->m_layers.size())
        return m_owner->m_layers[m_level + 1]->Receive(buffer, length);
    return m_owner->RawReceive(buffer, length);
}

int CAsyncSocketKitLayer::SendNext(const void* data, int length) {
    if (!m_owner)
        return -1;
    if (m_level + 1 < m_owner->m_layers.size())
        return m_owner->m_layers[m_level + 1]->Send(data, length);
    return m_owner->RawSend(data, length);
}

bool CAsyncSocketKitLayer::ShutDownNext(int how) {
    if (!m_owner)
        return false;
    if (m_level + 1 < m_owner->m_layers.size())
        return m_owner->m_layers[m_level + 1]->ShutDown(how);
    return m_owner->RawShutDown(how);
}

// Sends the event up at once. Deliver takes m_level as the index plus one of the layer above, so
// level 1 reaches layer 0 and level 0 reaches the owner.
void CAsyncSocketKitLayer::TriggerEvent(long event, int error) {
    if (m_owner)
        m_owner->Deliver(m_level, event, error);
}

// Like TriggerEvent, but run later from the loop, for events that must not be handled inside the
// current call.
void CAsyncSocketKitLayer::PostEvent(long event, int error) {
    if (!m_owner || !m_owner->m_loop)
        return;
    CAsyncSocketKit* owner = m_owner;
    std::weak_ptr<bool> alive = owner->m_alive;
    CAsyncSocketKitLayer* self = this;
    owner->m_loop->Invoke(
        [alive, owner, self, event, error] {
            auto a = alive.lock();
            // The list search compares pointers without following them, so self is used only after
            // it is known to be still attached to a living owner.
            if (!a || !*a ||
                std::find(owner->m_layers.begin(), owner->m_layers.end(), self) == owner->m_layers.end())
                return;
            self->OnPostedEvent(event);
            // The level is read when the task runs, not when it was queued, so it fits the layers
            // as they are then.
            owner->Deliver(self->m_level, event, error);
        },
        owner);
}

void CAsyncSocketKitLayer::DoLayerCallback(int type, int param1, int param2, const std::string& text) {
    if (!m_owner)
        return;
    t_callbackMsg msg;
    // The layer pointer identifies the sender, and SendNotice uses it to drop the message if the
    // layer has been removed by then.
    msg.pLayer = this;
    msg.nType = type;
    msg.nParam1 = param1;
    msg.nParam2 = param2;
    msg.str = text;
    m_owner->SendNotice(msg);
}
