/*
 * Runs one TCP connection from creation to close: a connect bounded in time, whole sends, and
 * receives whose bytes pass through the frame buffer into the reply table. The order is Create,
 * Connect, then Send and OnReceive; a successful Connect also starts the read watch, whose
 * callback is OnReceive. Close may come from a reply handler in the middle of OnReceive, so the
 * two share a generation count and an in-receive flag that leave the buffer alone until the
 * framing loop has ended.
 */
#include "kb/KbSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/core/TextUtil.h"

namespace {

// A non-blocking connect that waits at most timeoutMs, running whileWaiting between short waits;
// the socket is blocking again afterwards.
bool ConnectBounded(int fd, const sockaddr_in& address, int timeoutMs,
                    const std::function<void()>& whileWaiting) {
    // The flags are kept so that the last line can put them back: Send needs a blocking socket,
    // since it takes EAGAIN for a failure.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return false;
    }
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    bool connected = rc == 0;
    if (!connected && errno == EINPROGRESS) {
        constexpr int kSliceMs = 20;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                break;  // timed out: the caller reports it as a refused connection
            }
            pollfd p{fd, POLLOUT, 0};
            // Slices of at most 20 ms let whileWaiting run in between; with 7 ms left the slice is
            // 7, so the wait does not overrun the limit by a whole slice.
            const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), kSliceMs)));
            if (n > 0) {
                int error = 0;
                socklen_t len = sizeof error;
                // A refused connect makes the socket ready too, so readiness alone proves nothing;
                // only a pending error of 0 means connected.
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
                break;
            }
            if (n < 0 && errno != EINTR) {
                break;
            }
            if (whileWaiting) {
                whileWaiting();
            }
        }
    }
    return ::fcntl(fd, F_SETFL, flags) == 0 && connected;
}

}  // namespace

CKbSocket::CKbSocket(KbService service) : m_table(KbServerCodes(service)), m_service(service) {}

void CKbSocket::SetConnectWait(int timeoutMs, std::function<void()> whileWaiting) {
    m_connectTimeoutMs = timeoutMs;
    m_whileConnecting = std::move(whileWaiting);
}

CKbSocket::~CKbSocket() {
    Close();
}

bool CKbSocket::Create() {
    Close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return m_fd >= 0;
}

bool CKbSocket::Connect(const std::wstring& host, int port) {
    if (m_fd < 0 || port <= 0 || port > 65535) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const std::string name = WideToUtf8(host);
    if (inet_pton(AF_INET, name.c_str(), &address.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
            return false;
        }
        address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    if (!ConnectBounded(m_fd, address, m_connectTimeoutMs, m_whileConnecting)) {
        return false;
    }
    // Small request packets go out at once instead of being held back until earlier data is
    // acknowledged.
    const int one = 1;
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_connected = true;
    if (m_watchFactory) {
        m_watch = m_watchFactory(m_fd, [this] { OnReceive(); });
    }
    return true;
}

bool CKbSocket::Send(const std::uint8_t* data, std::size_t size) {
    if (m_fd < 0 || !m_connected || m_readEnded) {
        return false;
    }
    std::size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL makes a send to a closed peer return an error; without it SIGPIPE would by
        // default end the process.
        const ssize_t n = ::send(m_fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void CKbSocket::Close() {
    // The watch goes before the descriptor is closed, because the system may hand the same number
    // to the next socket opened.
    m_watch.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
    m_connected = false;
    m_readEnded = false;
    // Bytes of this connection are never read as the next one's. A handler that closes the
    // connection runs inside the framing loop: the loop stops and the buffer is cleared after it.
    ++m_generation;
    if (!m_inReceive)
        m_frames.Clear();
}

void CKbSocket::OnReceive() {
    if (m_inReceive || m_fd < 0) {
        return;
    }
    m_inReceive = true;
    if (m_watch) {
        m_watch->Pause(true);
    }
    ssize_t n;
    do {
        // The socket is blocking, so MSG_DONTWAIT keeps a notification without data from freezing
        // the loop. EAGAIN then passes both tests below and only resumes the watch.
        n = ::recv(m_fd, m_frames.ReadTarget(), m_frames.ReadSpace(), MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        // The peer has gone: a level-triggered watch would call again at once, forever. The next send
        // reports the loss.
        m_readEnded = true;
        m_inReceive = false;
        m_watch.reset();
        return;
    }
    if (n > 0) {
        // If the count is 3 here and a handler calls Close, it becomes 4 and the second callback
        // answers false, even when the handler has already connected again.
        const std::uint64_t generation = m_generation;
        m_frames.Commit(
            static_cast<std::size_t>(n),
            [this](const std::uint8_t* packet, std::uint32_t length) {
                return DispatchFrame(packet, length);
            },
            [this, generation] { return m_generation == generation; });
        if (m_generation != generation)
            m_frames.Clear();
    }
    m_inReceive = false;
    // Tested anew because a handler may have closed the connection, and the watch with it, since
    // the pause above.
    if (m_watch) {
        m_watch->Pause(false);
    }
}

bool CKbSocket::DispatchFrame(const std::uint8_t* packet, std::uint32_t length) {
    return m_table.Dispatch(packet, length);
}
