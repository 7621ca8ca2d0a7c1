/*
 * Plays an FTP server whose PASV reply can name an address of the test's choosing. Start opens the
 * listener and a thread, which takes one client at a time and answers its commands by verb; PASV
 * opens a data listener and LIST uses it up. The test reads the commands and the data peer through
 * getters that copy under m_mutex. The thread looks at the stop flag between short waits, so Stop,
 * which joins it, can take up to five seconds while a LIST waits for its data connection.
 */
#include "tests/integration/support/ScriptedFtpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "tests/integration/support/PeerSupport.h"

namespace vktest {

namespace {

// Waits at most ms for fd to become readable.
bool Readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) and an error (-1) both count as not readable. A hangup does count as readable,
    // so the recv that follows sees the end of the connection.
    return poll(&p, 1, ms) > 0;
}

void SendText(int fd, const std::string& text) {
    // Without MSG_NOSIGNAL, writing to a client that has already gone would raise SIGPIPE and end
    // the whole test program.
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

}  // namespace

ScriptedFtpPeer::ScriptedFtpPeer() = default;

ScriptedFtpPeer::~ScriptedFtpPeer() {
    Stop();
}

bool ScriptedFtpPeer::Start(const std::string& pasvHost, const std::string& listing) {
    m_pasvHost = pasvHost;
    m_listing = listing;
    m_listenFd = ListenLoopback(m_port);
    if (m_listenFd < 0)
        return false;
    // The thread reads the host, the listing and the listening socket without a lock, so they have
    // to be set before it starts.
    m_thread = std::thread([this] { Run(); });
    return true;
}

void ScriptedFtpPeer::Stop() {
    // The thread is joined before the socket is closed, because Run still polls that descriptor.
    // The flag is not set back, so one object is good for one Start.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        close(m_listenFd);
    m_listenFd = -1;
}

std::vector<std::string> ScriptedFtpPeer::Commands() const {
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::string ScriptedFtpPeer::LastDataPeer() const {
    std::lock_guard lock(m_mutex);
    return m_lastDataPeer;
}

void ScriptedFtpPeer::Run() {
    while (!m_stop) {
        if (!Readable(m_listenFd, 100))
            continue;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Serve(fd);
        close(fd);
    }
}

void ScriptedFtpPeer::Serve(int fd) {
    SendText(fd, "220 scripted peer ready\r\n");
    std::string pending;
    int dataListen = -1;
    int dataPort = 0;
    while (!m_stop) {
        if (!Readable(fd, 100))
            continue;
        char buf[1024];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        // TCP may split or join commands. If "USER a", CR LF and "PA" arrive together, USER a is
        // handled and PA stays in pending until its rest comes.
        pending.append(buf, static_cast<size_t>(n));
        size_t eol;
        while ((eol = pending.find("\r\n")) != std::string::npos) {
            const std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 2);
            {
                // Recorded before the answer goes out, so a client that has the reply can rely on
                // Commands() holding the command.
                std::lock_guard lock(m_mutex);
                m_commands.push_back(line);
            }
            // Without a space find gives npos and the whole line is the verb. Only this copy is
            // put in upper case; the recorded line keeps its spelling.
            std::string verb = line.substr(0, line.find(' '));
            std::transform(verb.begin(), verb.end(), verb.begin(), ::toupper);
            if (verb == "USER") {
                SendText(fd, "331 password please\r\n");
            } else if (verb == "PASS") {
                SendText(fd, "230 logged on\r\n");
            } else if (verb == "SYST") {
                SendText(fd, "215 UNIX Type: L8\r\n");
            } else if (verb == "FEAT") {
                SendText(fd, "211-Features:\r\n UTF8\r\n211 End\r\n");
            } else if (verb == "PWD") {
                SendText(fd, "257 \"/\" is the current directory\r\n");
            } else if (verb == "CWD" || verb == "TYPE" || verb == "OPTS" || verb == "CLNT") {
                SendText(fd, "200 OK\r\n");
            } else if (verb == "PASV") {
                // A second PASV without a LIST in between keeps the open listener and names the
                // same port again.
                if (dataListen < 0)
                    dataListen = ListenLoopback(dataPort);
                std::string host = m_pasvHost;
                std::replace(host.begin(), host.end(), '.', ',');
                SendText(fd, "227 Entering Passive Mode (" + host + "," + std::to_string(dataPort / 256) +
                                 "," + std::to_string(dataPort % 256) + ")\r\n");
            } else if (verb == "LIST" && dataListen >= 0) {
                SendText(fd, "150 Here comes the listing\r\n");
                if (Readable(dataListen, 5000)) {
                    sockaddr_in peer{};
                    socklen_t len = sizeof peer;
                    const int data =
                        accept4(dataListen, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
                    if (data >= 0) {
                        ++m_dataConnections;
                        char text[INET_ADDRSTRLEN] = {};
                        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
                        {
                            std::lock_guard lock(m_mutex);
                            m_lastDataPeer = text;
                        }
                        SendText(data, m_listing);
                        // Closing the data connection is what marks the end of the listing for the
                        // client, so it comes before the 226.
                        close(data);
                    }
                    SendText(fd, "226 Transfer complete\r\n");
                } else {
                    SendText(fd, "425 No data connection\r\n");
                }
                // Each PASV is good for one LIST; a further LIST without a new PASV falls through
                // to the 500 reply.
                close(dataListen);
                dataListen = -1;
            } else if (verb == "QUIT") {
                SendText(fd, "221 Bye\r\n");
                return;
            } else {
                SendText(fd, "500 Unknown command\r\n");
            }
        }
    }
    if (dataListen >= 0)
        close(dataListen);
}

}  // namespace vktest
