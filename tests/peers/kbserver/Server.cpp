/*
 * Runs a single-threaded poll loop over three loopback listeners and the connections accepted from
 * them. Bytes from service clients are cut into packets, answered by the user or library handlers
 * and then queued on the connection, where control commands wait for them, read them and forget
 * them. Control lines act on the newest client of the service they name, and a wait that cannot be
 * answered yet is kept for a later round. Connections, waits, keys and session counters are shared
 * without locks, so all of it belongs on the loop's thread. Start must succeed before Run, since
 * it loads the data and opens the listeners.
 */
#include "Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "Des.h"
#include "Wire.h"

namespace kbs {
namespace {

// Indexed by the numeric value of Svc, so the order must follow that enum.
const char* const kSvcNames[2] = {"user", "library"};

// The keys both sides use when nothing else is configured (see the client's settings).
const char* const kDefaultKeyA = "566B4B6D53656E";
const char* const kDefaultKeyB = "566B4B6D526376";

// Uses the steady clock so that a change of the system time cannot stretch or cut short a wait's
// deadline.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Turns each pair of digits into one byte, so "566B" gives 0x56 0x6B. An odd number of digits is
// refused; empty text succeeds with no bytes. After a failure out may hold the bytes parsed so
// far.
bool ParseHex(const std::string& hex, std::string& out) {
    out.clear();
    if (hex.size() % 2 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &v) != 1) {
            return false;
        }
        out += static_cast<char>(v);
    }
    return true;
}

std::string ToHex(const std::uint8_t* p, std::size_t n) {
    std::string s;
    char t[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, "%02x", p[i]);
        s += t;
    }
    return s;
}

// Fourteen digits fill the first seven bytes and the eighth stays zero. On failure key is left
// untouched, because the text is parsed into a local string first.
bool ParseKey(const std::string& text, std::uint8_t key[8]) {
    std::string bytes;
    if (text.size() != 14 || !ParseHex(text, bytes)) {
        return false;
    }
    std::memset(key, 0, 8);
    std::memcpy(key, bytes.data(), 7);
    return true;
}

// Leaves svc unchanged when the name is not a service, so callers must look at the result first.
bool ParseSvc(const std::string& name, Svc& svc) {
    if (name == "user") {
        svc = Svc::User;
    } else if (name == "library") {
        svc = Svc::Library;
    } else {
        return false;
    }
    return true;
}

// Returns the listening descriptor, or -1 with the socket closed again. Port 0 lets the system
// pick a free port, which is why bound is read back with getsockname instead of being copied from
// port.
int Listen(int port, int& bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    // Lets a restarted server bind the same port while connections of the previous run are still
    // in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    bound = ntohs(a.sin_port);
    return fd;
}

}  // namespace

// The data file comes first because the library service, the stored messages, the keys and the
// session counters are all set up from m_data. An empty dataPath skips loading, and the defaults
// below then apply. The listeners are opened last, so no client can connect to a half-configured
// server.
bool Server::Start(const Options& options, std::string& error) {
    if (!options.dataPath.empty() && !m_data.Load(options.dataPath, error)) {
        return false;
    }
    m_library.Load(m_data);
    LoadStoredMessages();
    const Section* server = m_data.First("server");
    const std::string keyA = server ? server->Get("keyA", kDefaultKeyA) : kDefaultKeyA;
    const std::string keyB = server ? server->Get("keyB", kDefaultKeyB) : kDefaultKeyB;
    if (!ParseKey(keyA, m_keyA) || !ParseKey(keyB, m_keyB)) {
        error = "keyA and keyB take 14 hexadecimal digits";
        return false;
    }
    // These are the next values to hand out, not the last ones used: with the defaults the first
    // user session is 71001 and the second 71002.
    m_nextSession[0] = static_cast<std::uint32_t>(server ? server->GetInt("userSession", 71001) : 71001);
    m_nextSession[1] = static_cast<std::uint32_t>(server ? server->GetInt("librarySession", 82001) : 82001);
    // The position in this array is the meaning of a listener everywhere else: 0 is user, 1 is
    // library, 2 is control. Accept and Port depend on it.
    const int ports[3] = {options.userPort, options.libraryPort, options.controlPort};
    for (int i = 0; i < 3; ++i) {
        m_listeners[i] = Listen(ports[i], m_ports[i]);
        if (m_listeners[i] < 0) {
            error = "cannot listen on 127.0.0.1:" + std::to_string(ports[i]);
            return false;
        }
    }
    return true;
}

// Hands out the stored value and then advances it, so a value set by SESSION is the very next one
// a client gets.
std::uint32_t Server::NextSession(Svc svc) {
    return m_nextSession[static_cast<int>(svc)]++;
}

std::string Server::ToWire(const std::string& utf8) const {
    return Recode("GBK", "UTF-8", utf8);
}

// Accept appends, so walking backwards finds the newest connection first. The pointer survives
// growth of m_conns, because the vector holds unique_ptrs, but not the cleanup at the end of a Run
// round.
Conn* Server::Latest(Svc svc, bool evenClosed) {
    for (auto it = m_conns.rbegin(); it != m_conns.rend(); ++it) {
        if (!(*it)->control && (*it)->svc == svc && ((*it)->fd >= 0 || evenClosed)) {
            return it->get();
        }
    }
    return nullptr;
}

// which is the listener's index and decides the kind of connection. A control connection also gets
// Svc::User, so code looking for clients has to test control as well as svc.
void Server::Accept(int listener, int which) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    const int one = 1;
    // Sends small packets at once instead of letting Nagle's algorithm hold them back for an
    // acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->control = which == 2;
    c->svc = which == 1 ? Svc::Library : Svc::User;
    m_conns.push_back(std::move(c));
}

// Repeats send until every byte is out, since one call may take just a part. The sockets are
// blocking, so a peer that stops reading holds up the whole loop here. A failed send closes the
// connection, so callers must expect c.fd to be -1 afterwards. MSG_NOSIGNAL turns a broken
// connection into an error instead of SIGPIPE.
void Server::Write(Conn& c, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (c.fd >= 0 && sent < bytes.size()) {
        const ssize_t n = ::send(c.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            CloseConn(c, false);
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void Server::Reply(Conn& c, const std::string& text) {
    const std::string line = text + "\n";
    Write(c, std::vector<std::uint8_t>(line.begin(), line.end()));
}

// Closes the descriptor but keeps the Conn, because RECV may still want its queue; Run removes it
// later. A descriptor of -1 marks it as closed, which makes a second call harmless.
void Server::CloseConn(Conn& c, bool reset) {
    if (c.fd < 0) {
        return;
    }
    if (reset) {
        // Lingering with a zero timeout makes close discard unsent data and send a reset instead
        // of an orderly end.
        const linger l{1, 0};
        setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(c.fd);
    c.fd = -1;
}

// Does one recv per call, as poll reports the socket again if more is waiting. A result of zero
// means the peer has finished; an incomplete packet or line left in c.in is then never handled.
void Server::OnReadable(Conn& c) {
    char buf[4096];
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) {
        if (n < 0 && errno == EINTR) {
            return;
        }
        CloseConn(c, false);
        return;
    }
    c.in.append(buf, static_cast<std::size_t>(n));
    if (!c.control) {
        Frame(c);
        return;
    }
    // One read may bring several lines or part of one. Each complete line is removed before it is
    // handled, and a tail without a newline waits for the next read.
    for (std::size_t eol; (eol = c.in.find('\n')) != std::string::npos;) {
        std::string line = c.in.substr(0, eol);
        c.in.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        OnControlLine(c, line);
    }
}

// A packet starts with a 16-bit code and a 32-bit little-endian length that counts these six bytes
// too. With ten bytes buffered and a length of 6, one packet is taken and four bytes stay until
// more arrive.
void Server::Frame(Conn& c) {
    while (c.in.size() >= 6) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(c.in.data());
        const std::uint32_t length = ReadLe<std::uint32_t>(p + 2);
        // A length of 0 would remove nothing from the buffer and loop for ever. After a bad length
        // the start of the next packet is unknown, so the whole buffer goes, while the connection
        // stays open.
        if (length < 6 || length > 4096) {
            std::fprintf(stderr, "kbserver: %s client sent a length of %u; dropping what it sent\n",
                         kSvcNames[static_cast<int>(c.svc)], length);
            c.in.clear();
            return;
        }
        if (c.in.size() < length) {
            return;
        }
        Received r;
        r.code = ReadLe<std::uint16_t>(p);
        r.length = length;
        // p points into c.in, so the bytes must be copied before the erase below.
        r.bytes.assign(p, p + length);
        c.in.erase(0, length);
        OnPacket(c, std::move(r));
    }
}

// The packet is queued after its handler has run. A wait on received therefore ends only once the
// reply has been written, and packets left unanswered are recorded too.
void Server::OnPacket(Conn& c, Received packet) {
    if (c.svc == Svc::User) {
        OnUserPacket(c, packet);
    } else {
        OnLibraryPacket(c, packet);
    }
    c.received.push_back(std::move(packet));
}

// Handles what comes before a session exists, matching code and length together. A greeting gets a
// new session value, sent as decimal text enciphered with key B; anything else goes to the session
// handler.
void Server::OnUserPacket(Conn& c, const Received& p) {
    if (p.code == 0x0000 && p.length == 10) {
        Write(c, Packet(0x0000, 6).bytes);
    } else if (p.code == 0x0050 && p.length == 6) {
        c.session = NextSession(Svc::User);
        c.greeted = true;
        Packet reply(0x0051, 56);
        reply.PutText(6, 50, EncipherText(std::to_string(c.session), m_keyB));
        Write(c, reply.bytes);
    } else {
        OnUserSessionPacket(c, p);
    }
}

void Server::OnLibraryPacket(Conn& c, const Received& p) {
    if (p.code == 0x0000 && p.length == 10) {
        Write(c, Packet(0x0000, 6).bytes);
    } else if (p.code == 0x0200 && p.length == 132) {
        // Texts from the client are deciphered with key A, while the session text in the reply
        // uses key B.
        const std::string access = DecipherText(FieldText(p.bytes, 11, 121), m_keyA);
        const int library = m_library.FindByAccess(access);
        if (library < 0) {
            std::fprintf(stderr, "kbserver: library login with an unknown access text\n");
            return;
        }
        m_library.OnLogin(c, library);
        c.session = NextSession(Svc::Library);
        Packet reply(0x0201, 56);
        reply.PutText(6, 50, EncipherText(std::to_string(c.session), m_keyB));
        Write(c, reply.bytes);
    } else if (p.code == 0x0202 && p.length == 10) {
        Write(c, Packet(0x0202, 10).bytes);
    } else {
        m_library.OnPacket(c, p);
    }
}

// Returns true when the wait has been answered and must not be checked again. The condition is
// tested before the deadline, so a wait fulfilled in the round in which it expires still gets OK.
bool Server::CheckWait(const Wait& w, bool expired) {
    // A client that has already closed still counts for its packets, but not for "client", which
    // asks for an open connection.
    Conn* c = Latest(w.svc, w.kind != "client");
    bool done = false;
    if (w.kind == "client") {
        done = c != nullptr;
    } else if (w.kind == "last") {
        // Everything the client sent before that packet has been answered.
        done = c != nullptr && !c->received.empty() && c->received.back().code == w.count;
    } else {
        done = c != nullptr && c->received.size() >= w.count;
    }
    if (done || expired) {
        Reply(*w.control, done ? "OK" : "ERR timeout");
        return true;
    }
    return false;
}

// Control lines (answers are one line, "OK ..." or "ERR ..."; RECV adds one line a packet):
//   PING                       -> OK
//   WAIT <svc> <ms>            -> OK once a client of the service is connected
//   WAITRECV <svc> <n> <ms>    -> OK once the latest client has sent n packets not yet read
//   WAITLAST <svc> <code hex> <ms> -> OK once the latest client's last packet has that code
//   SEND <svc> <hex>           -> the bytes go to the latest client in one write; OK <count>
//   RECV <svc>                 -> OK <n>, then n lines "<code hex> <length> <session> <hex>"; forgets them
//   SESSION <svc> <value>      -> the next session value that service hands out
//   DROP <svc>                 -> resets the latest client's connection
//   ENCIPHER <A|B> <hex bytes> -> OK <hex text>;  DECIPHER <A|B> <hex text> -> OK <hex bytes>
//   QUIT                       -> OK, and the server ends
void Server::OnControlLine(Conn& c, const std::string& line) {
    std::istringstream in(line);
    std::string cmd;
    std::string arg;
    in >> cmd >> arg;
    // Only a placeholder when arg names no service; the branches that use svc test hasSvc first.
    Svc svc = Svc::User;
    const bool hasSvc = ParseSvc(arg, svc);
    if (cmd == "PING") {
        Reply(c, "OK");
    } else if (cmd == "QUIT") {
        Reply(c, "OK");
        m_quit = true;
    } else if ((cmd == "WAIT" || cmd == "WAITRECV" || cmd == "WAITLAST") && hasSvc) {
        // Holds a packet count for WAITRECV and a packet code for WAITLAST. The code is read as
        // hexadecimal and the stream then set back to decimal: "WAITLAST user 1004 5000" means
        // code 0x1004 and 5000 milliseconds.
        std::size_t count = 0;
        std::int64_t ms = 0;
        if (cmd == "WAITRECV") {
            in >> count;
        } else if (cmd == "WAITLAST") {
            in >> std::hex >> count >> std::dec;
        }
        in >> ms;
        // The time is limited to 0 to 30000 milliseconds, so a mistyped value cannot keep a wait
        // pending for longer than half a minute.
        Wait w{&c,
               cmd == "WAIT"       ? "client"
               : cmd == "WAITRECV" ? "packets"
                                   : "last",
               svc, count, NowMs() + std::clamp<std::int64_t>(ms, 0, 30000)};
        // Checked at once, because the condition may already hold and no further event need come
        // to wake the loop.
        if (!CheckWait(w, false)) {
            m_waits.push_back(w);
        }
    } else if (cmd == "SEND" && hasSvc) {
        std::string hex;
        std::string bytes;
        in >> hex;
        Conn* target = Latest(svc);
        if (!ParseHex(hex, bytes)) {
            Reply(c, "ERR bad hex");
        } else if (target == nullptr) {
            Reply(c, "ERR no client");
        } else {
            // One write, so that the client sees the bytes arrive together.
            const ssize_t n = ::send(target->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            Reply(c, n == static_cast<ssize_t>(bytes.size()) ? "OK " + std::to_string(n) : "ERR short write");
        }
    } else if (cmd == "RECV" && hasSvc) {
        // Includes closed clients, so a test can read what was sent before a disconnect. Swapping
        // the queue out reports each packet once and lets Run remove a closed connection
        // afterwards. Without any client the answer is "OK 0".
        Conn* target = Latest(svc, true);
        std::deque<Received> got;
        if (target != nullptr) {
            got.swap(target->received);
        }
        std::string out = "OK " + std::to_string(got.size());
        for (const Received& r : got) {
            char head[64];
            // The session value sits at offset 6, so packets shorter than ten bytes have none and
            // are shown with 0.
            const std::uint32_t session = r.length >= 10 ? ReadLe<std::uint32_t>(r.bytes.data() + 6) : 0;
            std::snprintf(head, sizeof head, "\n%04x %u %u ", r.code, r.length, session);
            out += head + ToHex(r.bytes.data(), r.bytes.size());
        }
        Reply(c, out);
    } else if (cmd == "SESSION" && hasSvc) {
        std::uint32_t value = 0;
        in >> value;
        m_nextSession[static_cast<int>(svc)] = value;
        Reply(c, "OK");
    } else if (cmd == "DROP" && hasSvc) {
        Conn* target = Latest(svc);
        if (target == nullptr) {
            Reply(c, "ERR no client");
        } else {
            CloseConn(*target, true);
            Reply(c, "OK");
        }
    } else if ((cmd == "ENCIPHER" || cmd == "DECIPHER") && (arg == "A" || arg == "B")) {
        const std::uint8_t* key = arg == "A" ? m_keyA : m_keyB;
        std::string rest;
        // Takes the rest of the line, since >> would cut an enciphered text at its first blank.
        // Only the one separating blank is removed.
        std::getline(in, rest);
        if (!rest.empty() && rest[0] == ' ') {
            rest.erase(0, 1);
        }
        if (cmd == "ENCIPHER") {
            std::string bytes;
            if (!ParseHex(rest, bytes)) {
                Reply(c, "ERR bad hex");
            } else {
                Reply(c, "OK " + EncipherText(bytes, key));
            }
        } else {
            const std::string plain = DecipherText(rest, key);
            Reply(c, "OK " + ToHex(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
        }
    } else if (!OnUserControlLine(c, line) && !m_library.OnControl(c, cmd, arg, in)) {
        // Reached when neither the user service nor the library service took the line, which
        // includes service commands with a wrong service name.
        Reply(c, "ERR unknown command");
    }
}

// Each round polls, accepts, reads, settles the waits and then removes closed connections. QUIT
// takes effect at the end of its round, so its answer is written first. Returns 1 when poll fails
// for a reason other than a signal.
int Server::Run() {
    while (!m_quit) {
        // Rebuilt every round: the three listeners first, then m_conns in order, so entry i
        // belongs to connection i - 3. Closed connections keep their place with a descriptor of
        // -1, which poll ignores.
        std::vector<pollfd> fds;
        for (int l : m_listeners) {
            fds.push_back(pollfd{l, POLLIN, 0});
        }
        for (const auto& c : m_conns) {
            fds.push_back(pollfd{c->fd, POLLIN, 0});
        }
        // -1 blocks until something happens. With waits pending, the nearest deadline counts: 500
        // and 200 milliseconds left give 200, and an overdue wait gives 0.
        int timeout = -1;
        const std::int64_t now = NowMs();
        for (const Wait& w : m_waits) {
            const int left = static_cast<int>(std::max<std::int64_t>(0, w.deadline - now));
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            return 1;
        }
        for (int i = 0; i < 3; ++i) {
            if (fds[i].revents & POLLIN) {
                Accept(m_listeners[i], i);
            }
        }
        // Connections accepted just now are polled next round.
        for (std::size_t i = 3; i < fds.size(); ++i) {
            Conn& c = *m_conns[i - 3];
            // The descriptor is tested again because a DROP or a failed write earlier in this
            // round may have closed the connection after poll returned.
            if (c.fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                OnReadable(c);
            }
        }
        const std::int64_t after = NowMs();
        // Comes before the removal of connections, because a wait holds a plain pointer to its
        // control connection. A wait whose control connection is closed is dropped without an
        // answer.
        std::erase_if(m_waits,
                      [&](const Wait& w) { return w.control->fd < 0 || CheckWait(w, after >= w.deadline); });
        std::erase_if(m_conns, [&](const std::unique_ptr<Conn>& c) {
            if (c->fd >= 0) {
                return false;
            }
            // Keep a dropped client while a test may still read what it sent.
            return c->control || c->received.empty();
        });
    }
    return 0;
}

}  // namespace kbs
