/*
 * Plays a line-based server from a script, in clear text or over TLS. Start makes a TLS context if
 * one is needed, binds a listener and starts a thread; for each client that thread sends the
 * greeting, cuts the input into lines, records them and sends what the handler returns. m_mutex
 * guards the recorded lines and, because Send may come from another thread, the current socket and
 * TLS session. The thread reads its settings without a lock, so they must be in place before
 * Start.
 */
#include "tests/integration/support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/integration/support/PeerSupport.h"

namespace vktest {

ScriptedPeer::~ScriptedPeer() {
    Stop();
}

bool ScriptedPeer::Start(std::vector<std::string> greeting, Handler handler, bool implicitTls) {
    m_greeting = std::move(greeting);
    m_handler = std::move(handler);
    m_tls = implicitTls;
    // The context is made only here, for TLS from the first byte as well as for a later switch, so
    // a word set after Start would find no context.
    if (m_tls || !m_startTlsWord.empty()) {
        const TestCertificates& certs = Certificates();
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx, certs.serverCert.c_str());
        SSL_CTX_use_PrivateKey_file(ctx, certs.serverKey.c_str(), SSL_FILETYPE_PEM);
        m_ctx = ctx;
    }
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // sin_port is still 0, which lets the system pick a port; getsockname then writes the chosen
    // one back into the same struct.
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 4) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return false;
    m_port = ntohs(a.sin_port);
    m_thread = std::thread(&ScriptedPeer::Serve, this);
    return true;
}

void ScriptedPeer::Stop() {
    m_stop = true;
    // Serve uses the listener and the context until it ends, so both are released only after the
    // join.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listen >= 0)
        close(m_listen);
    m_listen = -1;
    if (m_ctx)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_ctx));
    m_ctx = nullptr;
}

// The caller holds m_mutex, so that m_ssl and m_conn cannot change between the test and the write.
int ScriptedPeer::Write(const std::string& bytes) {
    if (m_ssl)
        return SSL_write(static_cast<SSL*>(m_ssl), bytes.data(), static_cast<int>(bytes.size()));
    return static_cast<int>(send(m_conn, bytes.data(), bytes.size(), MSG_NOSIGNAL));
}

void ScriptedPeer::Send(const std::string& bytes) {
    std::lock_guard lock(m_mutex);
    // Between connections m_conn is -1 and the bytes are dropped. The mutex is not recursive, so
    // Send must not be called with it held.
    if (m_conn >= 0)
        Write(bytes);
}

// Both callers hold m_mutex, so a Send from another thread waits until the handshake is over.
// m_ssl is set only on success; on failure the caller still has to close fd.
bool ScriptedPeer::AcceptTls(int fd) {
    timeval tv{10, 0};  // a client that never finishes its handshake does not hold the peer
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_ctx));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        SSL_free(ssl);
        return false;
    }
    m_ssl = ssl;
    return true;
}

void ScriptedPeer::Serve() {
    // Bounded: the peer gives up after a minute whatever happens.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The minute counts from the start of the thread, for all connections together, not for each
    // one.
    while (!m_stop && std::chrono::steady_clock::now() < end) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            m_conn = fd;
            if (m_tls && !AcceptTls(fd)) {
                close(fd);
                m_conn = -1;
                continue;
            }
        }
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (const std::string& chunk : m_greeting) {
            Send(chunk);
            // Acknowledged by the client's TCP: nothing of it is left in our send queue.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            int unacked = 1;
            // SIOCOUTQ gives the bytes the client's TCP has not acknowledged yet; the loop ends at
            // 0. The 5 s limit is shared with the wait for m_chunkTaken below.
            while (ioctl(fd, SIOCOUTQ, &unacked) == 0 && unacked > 0 && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // An acknowledgement only shows that the client's TCP has the bytes, not that the
            // program has read them. The callback can tell; without one, a pause of 20 ms gives
            // the client time to read.
            if (m_chunkTaken) {
                while (!m_chunkTaken() && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        std::string pending;
        bool closeNow = false;
        while (!closeNow && !m_stop && std::chrono::steady_clock::now() < end) {
            pollfd q{fd, POLLIN, 0};
            // Decrypted bytes held by OpenSSL do not make the socket readable. If a record of 5000
            // bytes fills the 4096-byte buffer, 904 are left that poll would not report.
            const bool buffered = m_ssl && SSL_pending(static_cast<SSL*>(m_ssl)) > 0;
            if (!buffered && poll(&q, 1, 50) <= 0)
                continue;
            char buf[4096];
            const int n = m_ssl ? SSL_read(static_cast<SSL*>(m_ssl), buf, sizeof buf)
                                : static_cast<int>(recv(fd, buf, sizeof buf, 0));
            if (n <= 0)
                break;
            pending.append(buf, static_cast<size_t>(n));
            for (size_t pos; (pos = pending.find("\r\n")) != std::string::npos;) {
                const std::string line = pending.substr(0, pos);
                pending.erase(0, pos + 2);
                {
                    std::lock_guard lock(m_mutex);
                    m_lines.push_back(line);
                    if (m_ssl)
                        m_tlsLines.push_back(line);
                }
                m_cv.notify_all();
                // Called without the lock, so a handler may itself use Send or Lines. With no
                // handler the peer stays silent.
                const std::string reply = m_handler ? m_handler(line) : std::string();
                // Only this exact text closes; it is not sent, and lines still in pending are
                // dropped.
                if (reply == "close") {
                    closeNow = true;
                    break;
                }
                if (!reply.empty())
                    Send(reply);
                // The reply has gone out in clear text before the handshake starts, as the client
                // expects. The match is a case-sensitive prefix: AUTH fits "AUTH TLS" but not
                // "auth tls". Once m_ssl is set there is no second handshake.
                if (!m_ssl && !m_startTlsWord.empty() && line.rfind(m_startTlsWord, 0) == 0) {
                    std::lock_guard lock(m_mutex);
                    if (!AcceptTls(fd)) {
                        closeNow = true;
                        break;
                    }
                }
            }
        }
        // Session and socket go under one lock, so a Send from another thread sees either a live
        // connection or -1, not a freed session.
        std::lock_guard lock(m_mutex);
        if (m_ssl)
            SSL_free(static_cast<SSL*>(m_ssl));
        m_ssl = nullptr;
        close(fd);
        m_conn = -1;
    }
}

std::vector<std::string> ScriptedPeer::Lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::vector<std::string> ScriptedPeer::TlsLines() {
    std::lock_guard lock(m_mutex);
    return m_tlsLines;
}

bool ScriptedPeer::WaitForLines(size_t count, int ms) {
    std::unique_lock lock(m_mutex);
    // count is the total since Start over all connections, so lines that came in before the call
    // count too. False means the time ran out first.
    return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_lines.size() >= count; });
}

}  // namespace vktest
