/*
 * Fetches data over HTTP/1.1 GET, plain or under TLS, on a blocking IPv4 socket whose waits are
 * bounded by socket time-outs. A caller chooses TLS, formats the request and connects; SendRequest
 * sends it and reads the response header, after which status, fields and lines are taken from the
 * stored header and the body comes through Receive. Plain and encrypted traffic share RawSend and
 * RawReceive, which choose by whether a TLS session exists. Failures are return values, with the
 * reason kept in m_error. FetchHttpToFile runs the whole sequence for one address and leaves a
 * complete file or an error.
 */
#include "kb/HttpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/core/TlsSession.h"

namespace {

constexpr const char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)";
// A connect or handshake that nobody bounded would wait as long as the system lets it.
constexpr int kDefaultConnectTimeoutMs = 15000;

// Appends the oldest entry of OpenSSL's error queue, if there is one, to the given text. The queue
// belongs to the thread and outlives the failing call, so it is emptied here; otherwise a later
// failure would be reported with this one's reason.
std::string OpenSslError(const char* what) {
    std::string text = what;
    const unsigned long e = ERR_get_error();
    if (e) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    ERR_clear_error();
    return text;
}

// Handshake uses this to decide whether the certificate must match an IP address or a host name.
bool IsDottedAddress(const char* host) {
    in_addr a{};
    return inet_pton(AF_INET, host, &a) == 1;
}

// A write to a socket the peer has closed raises SIGPIPE; it is held back on this thread so that the
// failure arrives as a return value in any program.
class SigpipeGuard {
  public:
    SigpipeGuard() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGPIPE);
        // Records whether a SIGPIPE was already waiting before this guard, so that the destructor
        // can tell it from one raised inside the scope.
        sigpending(&m_pendingBefore);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    ~SigpipeGuard() {
        sigset_t pending;
        sigpending(&pending);
        // Takes away only a SIGPIPE that arose within the scope; one that was pending earlier
        // stays for whoever expects it. This must come before the old mask is restored, since
        // unblocking would deliver the signal at once. The zero time-out makes sigtimedwait
        // collect it without waiting.
        if (sigismember(&pending, SIGPIPE) && !sigismember(&m_pendingBefore, SIGPIPE)) {
            timespec zero{};
            sigtimedwait(&m_set, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

  private:
    sigset_t m_set, m_old, m_pendingBefore;
};

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The unsigned casts matter: std::tolower is undefined for negative values, which a plain
        // char above 127 can give.
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y))
            return false;
    }
    return true;
}

}  // namespace

CHttpSocket::CHttpSocket() {
    std::memset(m_requestHeader, 0, sizeof m_requestHeader);
    std::memset(m_responseHeader, 0, sizeof m_responseHeader);
    std::memset(m_address, 0, sizeof m_address);
}

CHttpSocket::CHttpSocket(const CHttpSocket& other) : CHttpSocket() {
    CopyFrom(other);
}

CHttpSocket& CHttpSocket::operator=(const CHttpSocket& other) {
    if (this != &other) {
        // CopyFrom sets m_socket to -1, so the own connection has to be closed first or its
        // descriptor would be lost.
        CloseSocket();
        CopyFrom(other);
    }
    return *this;
}

// Two objects closing one descriptor would close whatever the number names by then, so the copy
// keeps the texts and settings and opens a socket of its own when asked.
void CHttpSocket::CopyFrom(const CHttpSocket& other) {
    std::memcpy(m_requestHeader, other.m_requestHeader, sizeof m_requestHeader);
    std::memcpy(m_responseHeader, other.m_responseHeader, sizeof m_responseHeader);
    std::memcpy(m_address, other.m_address, sizeof m_address);
    m_port = other.m_port;
    m_readPosition = other.m_readPosition;
    m_headerRead = other.m_headerRead;
    m_headerLength = other.m_headerLength;
    m_headerComplete = other.m_headerComplete;
    m_requestLength = other.m_requestLength;
    m_tls = other.m_tls;
    m_caFile = other.m_caFile;
    m_connected = 0;
    m_socket = -1;
}

CHttpSocket::~CHttpSocket() {
    // Ends the session before its context is released; the context itself is kept across
    // reconnects.
    CloseSocket();
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

// Call this before the first TLS connect. Handshake reads the certificate file only when it
// creates the context, and later connects of the same object reuse that context. An empty caFile
// selects OpenSSL's default certificate paths.
void CHttpSocket::UseTls(bool on, const std::string& caFile) {
    m_tls = on;
    m_caFile = caFile;
}

// Returns 1 when an unconnected socket is ready, whether new or left from an earlier call, and 0
// when the object is already connected or no socket can be made. Calling it before Connect gives
// SetTimeout a descriptor to work on.
int CHttpSocket::Socket() {
    if (m_connected)
        return 0;
    if (m_socket >= 0)
        return 1;
    const protoent* proto = getprotobyname("tcp");
    m_socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, proto ? proto->p_proto : 0);
    if (m_socket < 0) {
        m_error = std::string("socket: ") + std::strerror(errno);
        return 0;
    }
    // On Linux the send time-out also bounds connect(), so this is what limits a connect to 15
    // seconds unless SetTimeout replaces it.
    timeval tv{kDefaultConnectTimeoutMs / 1000, 0};
    setsockopt(m_socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    return 1;
}

// Reuses a socket that is open but not connected, which keeps time-outs set on it beforehand. A
// connected object is closed first and gets a new socket, so its earlier time-outs are gone and
// must be set again. Success means the TCP connect and, with TLS on, the handshake both succeeded.
int CHttpSocket::Connect(const char* host, int port) {
    if (!host || !*host) {
        m_error = "no host";
        return 0;
    }
    if (m_connected)
        CloseSocket();
    if (m_socket < 0 && !Socket())
        return 0;
    m_port = port;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
        m_error = std::string("cannot resolve ") + host;
        return 0;
    }
    // Only the first resolved address is tried. The hints ask for AF_INET, which is what makes the
    // cast to sockaddr_in valid; the address is copied because the list is freed next.
    sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(res->ai_addr);
    freeaddrinfo(res);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const auto* b = reinterpret_cast<const unsigned char*>(&addr.sin_addr);
    std::snprintf(m_address, sizeof m_address, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    if (connect(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        m_error = std::string("cannot connect to ") + host + ":" + std::to_string(port) + ": " +
                  std::strerror(errno);
        return 0;
    }
    m_connected = 1;
    // Forgets the header of an earlier connection, so that GetServerState and GetField answer -1
    // until a new response has been read.
    m_headerRead = 0;
    m_headerLength = -1;
    m_headerComplete = false;
    m_readPosition = 0;
    if (m_tls && !Handshake(host)) {
        CloseSocket();
        return 0;
    }
    return 1;
}

// Runs the TLS handshake on the connected socket and checks the peer's certificate chain and name.
// On failure no session remains and m_error holds the reason; closing the socket is left to
// Connect.
bool CHttpSocket::Handshake(const char* host) {
    if (!m_ctx) {
        InitTlsLibrary();
        m_ctx = SSL_CTX_new(TLS_client_method());
        if (!m_ctx) {
            m_error = OpenSslError("TLS unavailable");
            return false;
        }
        SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION);
        // With SSL_VERIFY_PEER a certificate that does not verify makes SSL_connect fail, so no
        // request is sent to such a peer.
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
        const bool loaded = m_caFile.empty()
                                ? SSL_CTX_set_default_verify_paths(m_ctx) == 1
                                : SSL_CTX_load_verify_locations(m_ctx, m_caFile.c_str(), nullptr) == 1;
        if (!loaded) {
            m_error = OpenSslError("cannot load the trusted certificates");
            // The context is dropped again so that the next attempt retries loading; a kept one
            // would pass the check above with no certificates loaded.
            SSL_CTX_free(m_ctx);
            m_ctx = nullptr;
            return false;
        }
    }
    m_ssl = SSL_new(m_ctx);
    if (!m_ssl) {
        m_error = OpenSslError("TLS unavailable");
        return false;
    }
    // Lets SSL_read carry on by itself after records without application data. On this blocking
    // socket a "want read" result therefore points to an expired time-out, which is how RawReceive
    // reports it.
    SSL_set_mode(m_ssl, SSL_MODE_AUTO_RETRY);
    // An IP address is matched against the addresses in the certificate and is not sent as server
    // name, because that TLS extension carries only DNS names. A host name is both sent, so that
    // the server can pick its certificate, and set as the name to verify.
    if (IsDottedAddress(host)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), host);
    } else {
        SSL_set_tlsext_host_name(m_ssl, host);
        SSL_set1_host(m_ssl, host);
    }
    SSL_set_fd(m_ssl, m_socket);
    // The handshake waits for the peer; bound it like the connect unless the caller set a time-out.
    timeval old{};
    socklen_t len = sizeof old;
    getsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &old, &len);
    if (old.tv_sec == 0 && old.tv_usec == 0) {
        timeval tv{kDefaultConnectTimeoutMs / 1000, 0};
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    int r;
    {
        SigpipeGuard guard;
        r = SSL_connect(m_ssl);
    }
    // Puts the caller's receive time-out back, including zero, which means waiting without limit;
    // the default above applies to the handshake alone.
    setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &old, sizeof old);
    if (r != 1) {
        // A verification failure is reported as such, since the general OpenSSL text would not say
        // what was wrong with the certificate.
        const long verify = SSL_get_verify_result(m_ssl);
        if (verify != X509_V_OK)
            m_error =
                std::string("certificate of ") + host + " refused: " + X509_verify_cert_error_string(verify);
        else
            m_error = OpenSslError("TLS handshake failed");
        ERR_clear_error();
        DropTls();
        return false;
    }
    return true;
}

void CHttpSocket::DropTls() {
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
}

// Builds the GET request in m_requestHeader, where SendRequest finds it, and returns that buffer.
// Null with length 0 means a missing host or object, or a request that does not fit; nothing is
// then left to send. The returned text is valid until the next call or copy into this object.
const char* CHttpSocket::FormatRequestHeader(const char* host, const char* object, long& length,
                                             const char* cookie, const char* referer, long rangeStart,
                                             long rangeEnd, int /*reserved*/) {
    std::memset(m_requestHeader, 0, sizeof m_requestHeader);
    m_requestLength = 0;
    length = 0;
    if (!host || !object)
        return nullptr;
    std::string h;
    h.reserve(256);
    h += "GET ";
    h += object;
    h += " HTTP/1.1\r\nHost:";
    h += host;
    h += "\r\n";
    if (referer && *referer) {
        h += "Referer:";
        h += referer;
        h += "\r\n";
    }
    h += "Accept:*/*\r\nUser-Agent:";
    h += kUserAgent;
    h += "\r\nConnection:Keep-Alive\r\n";
    if (cookie && *cookie) {
        h += "Set-Cookie:0";
        h += cookie;
        h += "\r\n";
    }
    // A start of 0 or less sends no Range line, so the whole object is requested. For example, 100
    // and 200 give "bytes=100-200", while 100 and 0 give the open range "bytes=100-".
    if (rangeStart > 0) {
        h += "Range: bytes=" + std::to_string(rangeStart) + "-";
        if (rangeStart < rangeEnd)
            h += std::to_string(rangeEnd);
        h += "\r\n";
    }
    h += "\r\n";
    // A header cut to fit would be a different request; and the buffer keeps its terminator.
    if (h.size() >= sizeof m_requestHeader || h.find_first_of(std::string_view("\0", 1)) != std::string::npos)
        return nullptr;
    std::memcpy(m_requestHeader, h.data(), h.size());
    m_requestLength = static_cast<long>(h.size());
    length = m_requestLength;
    return m_requestHeader;
}

// Sends all bytes or fails: a single write may take only part, so the loop continues from the
// unsent rest. The guard is needed for SSL_write, which writes to the socket without the
// MSG_NOSIGNAL flag used on the plain path.
bool CHttpSocket::RawSend(const char* data, long size) {
    SigpipeGuard guard;
    long sent = 0;
    while (sent < size) {
        long n;
        if (m_ssl) {
            n = SSL_write(m_ssl, data + sent, static_cast<int>(size - sent));
            if (n <= 0) {
                m_error = OpenSslError("TLS send failed");
                return false;
            }
        } else {
            n = send(m_socket, data + sent, static_cast<size_t>(size - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_error = std::string("send failed: ") + std::strerror(errno);
                return false;
            }
        }
        sent += n;
    }
    return true;
}

// Returns the number of bytes read, which may be fewer than asked, 0 when the peer ended the
// stream in order, and -1 with m_error set on failure or time-out. Under TLS only the peer's
// closing notice counts as an orderly end.
long CHttpSocket::RawReceive(char* buffer, long size) {
    if (m_ssl) {
        const int n = SSL_read(m_ssl, buffer, static_cast<int>(std::min<long>(size, 1 << 30)));
        if (n > 0)
            return n;
        const int e = SSL_get_error(m_ssl, n);
        ERR_clear_error();
        if (e == SSL_ERROR_ZERO_RETURN)
            return 0;
        m_error = e == SSL_ERROR_WANT_READ || errno == EAGAIN ? "receive timed out" : "TLS receive failed";
        return -1;
    }
    for (;;) {
        const ssize_t n = recv(m_socket, buffer, static_cast<size_t>(size), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            m_error = errno == EAGAIN || errno == EWOULDBLOCK
                          ? "receive timed out"
                          : std::string("receive failed: ") + std::strerror(errno);
        return static_cast<long>(n);
    }
}

// Sends the given text, or the formatted request when text is null, then waits for the response
// header. A result of 1 says only that a complete header arrived; a 404 also gives 1, so the
// caller must check GetServerState.
int CHttpSocket::SendRequest(const char* text, long length) {
    if (!m_connected) {
        m_error = "not connected";
        return 0;
    }
    if (!text) {
        text = m_requestHeader;
        if (length <= 0)
            length = m_requestLength;
    } else if (length <= 0) {
        length = static_cast<long>(std::strlen(text));
    }
    if (length <= 0) {
        m_error = "no request";
        return 0;
    }
    if (!RawSend(text, length))
        return 0;
    // Marks the stored header as stale; without this GetResponseHeader would hand back the
    // previous response.
    m_headerRead = 0;
    m_headerLength = -1;
    int headerLength = 0;
    GetResponseHeader(headerLength);
    if (!m_headerComplete) {
        if (m_error.empty())
            m_error = "no complete response header";
        return 0;
    }
    return 1;
}

// Reads the header from the connection once and returns the stored text on later calls, until
// SendRequest or Connect resets it. The text may be incomplete when the connection ends early or
// the buffer fills up.
const char* CHttpSocket::GetResponseHeader(int& length) {
    if (!m_headerRead) {
        std::memset(m_responseHeader, 0, sizeof m_responseHeader);
        int n = 0;
        m_headerComplete = false;
        m_error.clear();
        // The last byte stays zero so that the header is always a terminated text.
        while (m_connected && n < kResponseBufferSize - 1) {
            char c;
            // One byte at a time, so that reading stops exactly after the blank line and the first
            // body byte is still there for Receive.
            if (RawReceive(&c, 1) != 1)
                break;
            m_responseHeader[n++] = c;
            if (n >= 4 && std::memcmp(m_responseHeader + n - 4, "\r\n\r\n", 4) == 0) {
                m_headerComplete = true;
                break;
            }
        }
        if (!m_headerComplete && m_error.empty())
            m_error = n >= kResponseBufferSize - 1 ? "response header too long" : "connection closed";
        m_headerLength = n;
        m_headerRead = 1;
        m_readPosition = 0;
    }
    length = m_headerLength;
    return m_responseHeader;
}

// Hands out the stored header line by line, each with its line break and without a terminating
// zero; the result is the byte count. A line longer than size comes in several pieces. At the end
// it returns -1 and rewinds, so the next call starts at the first line again.
int CHttpSocket::GetResponseLine(char* destination, int size) {
    if (!m_headerRead || !destination || size <= 0 || m_readPosition >= m_headerLength) {
        m_readPosition = 0;
        return -1;
    }
    int n = 0;
    while (m_readPosition < m_headerLength && n < size) {
        const char c = m_responseHeader[m_readPosition++];
        destination[n++] = c;
        if (c == '\n')
            break;
    }
    return n;
}

// Takes the status from fixed positions: in "HTTP/1.1 200 OK" index 8 is the space and 9 to 11 are
// the digits, giving 2*100 + 0*10 + 0 = 200. Twelve characters are the shortest line that holds
// them. Anything of another shape gives -1.
int CHttpSocket::GetServerState() const {
    if (!m_headerRead || m_headerLength < 12 || std::strncmp(m_responseHeader, "HTTP/", 5) != 0)
        return -1;
    const char* p = m_responseHeader + 9;
    for (int i = 0; i < 3; ++i)
        if (p[i] < '0' || p[i] > '9')
            return -1;
    if (m_responseHeader[8] != ' ' || (m_headerLength > 12 && p[3] != ' ' && p[3] != '\r'))
        return -1;
    return (p[0] - '0') * 100 + (p[1] - '0') * 10 + (p[2] - '0');
}

// Returns the length of the value, or -1 when the field is absent, in which case value is left
// untouched. "Content-Length: 42" gives "42" and 2; a field with nothing after the colon gives 0.
// Names compare without case, and the first of several equal fields wins.
int CHttpSocket::GetField(const std::string& name, std::string& value, int /*reserved*/) const {
    if (!m_headerRead || name.empty())
        return -1;
    const std::string_view header(m_responseHeader, static_cast<size_t>(std::max(m_headerLength, 0)));
    // Fields begin after the status line; each one at the start of a line, ended by a colon.
    size_t line = header.find('\n');
    while (line != std::string_view::npos && line + 1 < header.size()) {
        const size_t start = line + 1;
        const size_t end = header.find('\n', start);
        std::string_view text =
            header.substr(start, (end == std::string_view::npos ? header.size() : end) - start);
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        const size_t colon = text.find(':');
        if (colon != std::string_view::npos && EqualNoCase(text.substr(0, colon), name)) {
            std::string_view v = text.substr(colon + 1);
            while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
            value.assign(v);
            return static_cast<int>(value.size());
        }
        line = end;
    }
    return -1;
}

// Reads body bytes. The end of the stream or a failure closes the connection, so calls after that
// return 0; the bytes received have to be counted against the expected length to know whether the
// body is whole.
long CHttpSocket::Receive(char* buffer, long size) {
    if (!m_connected || !buffer || size <= 0)
        return 0;
    const long n = RawReceive(buffer, size);
    if (n <= 0)
        CloseSocket();
    return n;
}

// Kind 0 sets the receive time-out, any other value the send time-out. It needs an open socket and
// returns 0 without one.
int CHttpSocket::SetTimeout(int milliseconds, int kind) {
    if (m_socket < 0 || milliseconds < 0)
        return 0;
    // Splits into seconds and microseconds: 1500 ms becomes 1 s and 500000 µs. Zero turns the
    // limit off.
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    return setsockopt(m_socket, SOL_SOCKET, kind == 0 ? SO_RCVTIMEO : SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// Copies at most size bytes of the request and returns their number; no terminating zero is added.
int CHttpSocket::GetRequestHeader(char* destination, int size) const {
    if (!destination || size <= 0)
        return 0;
    const int n = std::min<int>(size, static_cast<int>(m_requestLength));
    std::memcpy(destination, m_requestHeader, static_cast<size_t>(n));
    return n;
}

// Can be called repeatedly and on an object that was never opened. The TLS part comes first
// because its closing notice still travels over the descriptor, which SSL_free leaves open for the
// close below.
int CHttpSocket::CloseSocket() {
    if (m_ssl) {
        // A closing notice for a peer that still reads; never waits for its answer.
        SigpipeGuard guard;
        if (m_connected)
            SSL_shutdown(m_ssl);
        ERR_clear_error();
        DropTls();
    }
    if (m_socket >= 0) {
        if (close(m_socket) != 0 && errno != EINTR)
            return 0;
        m_socket = -1;
    }
    m_connected = 0;
    return 1;
}

// Splits an http or https address into host, port and object; out is written only on success.
// After the scheme, "host:8443?x=1#top" gives "host", 8443 and "/?x=1".
bool ParseHttpUrl(const std::string& url, HttpUrl& out) {
    HttpUrl u;
    std::string_view rest(url);
    auto startsNoCase = [&](std::string_view p) {
        return rest.size() >= p.size() && EqualNoCase(rest.substr(0, p.size()), p);
    };
    if (startsNoCase("https://")) {
        u.https = true;
        u.port = 443;
        rest.remove_prefix(8);
    } else if (startsNoCase("http://")) {
        rest.remove_prefix(7);
    } else {
        return false;
    }
    const size_t slash = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, slash);
    std::string_view object = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (authority.find('@') != std::string_view::npos)
        return false;  // no credentials in update addresses
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view p = authority.substr(colon + 1);
        // At most five digits keeps std::stoi within range; the check below then rejects values
        // such as 0 or 70000.
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        u.port = std::stoi(std::string(p));
        if (u.port < 1 || u.port > 65535)
            return false;
        authority = authority.substr(0, colon);
    }
    // Host and object go into the request header unchanged, so a space or line break in either
    // would alter its lines. Brackets mark IPv6 literals, which the IPv4 socket cannot use.
    if (authority.empty() || authority.find_first_of(" \t\r\n[]") != std::string_view::npos)
        return false;
    u.host.assign(authority);
    // The fragment has meaning only for the client and is not part of a request.
    const size_t hash = object.find('#');
    if (hash != std::string_view::npos)
        object = object.substr(0, hash);
    if (object.find_first_of(" \t\r\n") != std::string_view::npos)
        return false;
    u.object = object.empty() ? "/" : (object[0] == '?' ? "/" + std::string(object) : std::string(object));
    out = u;
    return true;
}

// Downloads one address into a file. Only status 200 with a plain Content-Length of at most cap
// bytes is accepted, so redirects and replies without a length fail. On failure r.stage tells how
// far the fetch came and r.error why.
HttpFetchResult FetchHttpToFile(const std::string& url, const std::string& file, std::uint64_t cap,
                                const std::string& caFile, int timeoutMs, const std::atomic<bool>* cancel) {
    HttpFetchResult r;
    HttpUrl u;
    if (!ParseHttpUrl(url, u)) {
        r.error = "not an http address: " + url;
        return r;
    }
    CHttpSocket http;
    http.UseTls(u.https, caFile);
    long requestLength = 0;
    if (!http.FormatRequestHeader(u.host.c_str(), u.object.c_str(), requestLength)) {
        r.error = "address too long: " + url;
        return r;
    }
    r.stage = HttpFetchResult::Stage::Connect;
    // The order matters: SetTimeout needs the descriptor that Socket opens, and Connect keeps that
    // socket, so both limits already hold during connect and handshake.
    if (!http.Socket() || !http.SetTimeout(timeoutMs, 0) || !http.SetTimeout(timeoutMs, 1) ||
        !http.Connect(u.host.c_str(), u.port)) {
        r.error = http.LastError();
        return r;
    }
    r.stage = HttpFetchResult::Stage::Send;
    if (!http.SendRequest()) {
        r.error = http.LastError();
        return r;
    }
    r.stage = HttpFetchResult::Stage::Response;
    r.status = http.GetServerState();
    if (r.status != 200) {
        r.error = "server answered " + std::to_string(r.status) + " for " + url;
        return r;
    }
    std::string field;
    std::uint64_t length = 0;
    // Nineteen digits are at most 9999999999999999999, which still fits 64 bits, so std::stoull
    // below cannot overflow.
    if (http.GetField("Content-Length", field) <= 0 || field.size() > 19 ||
        field.find_first_not_of("0123456789") != std::string::npos) {
        r.error = "no length given for " + url;
        return r;
    }
    length = std::stoull(field);
    if (length > cap) {
        r.error = url + " is larger than allowed (" + field + " bytes)";
        return r;
    }
    r.stage = HttpFetchResult::Stage::Body;
    // An existing file is truncated only here, after the response has been accepted; earlier
    // failures leave it as it was.
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) {
        r.error = "cannot write " + file + ": " + std::strerror(errno);
        return r;
    }
    std::uint64_t got = 0;
    char buf[16384];
    bool writeFailed = false;
    // The cancel flag is looked at between receives, so a blocked receive delays it until data
    // arrives or the time-out expires. Cancelling leaves got below length and ends in the "ended
    // after" error. A length of 0 skips the loop and succeeds with an empty file.
    while (got < length && !(cancel && cancel->load())) {
        const long want = static_cast<long>(std::min<std::uint64_t>(sizeof buf, length - got));
        const long n = http.Receive(buf, want);
        if (n <= 0)
            break;
        if (std::fwrite(buf, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
            writeFailed = true;
            break;
        }
        got += static_cast<std::uint64_t>(n);
    }
    // Buffered data may reach the disk only at fclose, so its result counts as a write result too.
    const bool closed = std::fclose(f) == 0;
    if (writeFailed || !closed) {
        r.error = "cannot write " + file;
    } else if (got < length) {
        r.error = url + " ended after " + std::to_string(got) + " of " + std::to_string(length) + " bytes";
    } else {
        r.ok = true;
        r.length = got;
        return r;
    }
    // Reached only on failure: a partial file must not be mistaken for a finished download.
    std::remove(file.c_str());
    return r;
}
