/*
 * Runs the knowledge-base test server as a child process and drives it with text lines over a
 * loopback TCP connection. Start spawns the child, reads its ready line from a pipe to learn the
 * ports, connects to the control port and checks it with PING; the calls below then send a request
 * line and interpret the reply. Replies are matched to requests by order alone, so a reply left
 * unread would be taken for the answer to the next command. Stop undoes whatever part of Start was
 * reached.
 */
#include "KbServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// Takes one line, without its newline, out of pending and reads from fd only while no full line is
// there. The deadline covers the whole line, so bytes that trickle in do not extend it. Timeout,
// end of stream and a read error give "" just like an empty line; the bytes of an unfinished line
// stay in pending for a later call.
std::string ReadLineFrom(int fd, std::string& pending, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto eol = pending.find('\n');
        if (eol != std::string::npos) {
            std::string line = pending.substr(0, eol);
            pending.erase(0, eol + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return "";
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return "";
        }
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            return "";
        }
        pending.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace

CKbServerProcess::~CKbServerProcess() {
    Stop();
}

bool CKbServerProcess::Start(const std::string& dataFile) {
    Stop();
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2 makes as
    // its stdout.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        m_error = "pipe";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    const std::string path = VK_KBSERVER_PATH;
    const std::string data = dataFile.empty() ? VK_KBSERVER_DATA : dataFile;
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>("--data"),
                               const_cast<char*>(data.c_str()), nullptr};
    const int rc = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // Stored before the spawn result is checked, so after a failed spawn the next Stop still
    // closes the read end.
    m_out = pipeFds[0];
    if (rc != 0) {
        // A failed spawn leaves the pid unspecified; -1 keeps Stop from waiting for or killing
        // some other process.
        m_pid = -1;
        m_error = "cannot start " + path;
        return false;
    }
    const std::string ready = ReadLineFrom(m_out, m_pending, 10000);
    int controlPort = 0;
    // A timeout gives an empty line, for which sscanf returns EOF, so it takes the same failure
    // path as a malformed one.
    if (std::sscanf(ready.c_str(), "kbserver ready user=%d library=%d control=%d", &m_userPort,
                    &m_libraryPort, &controlPort) != 3) {
        m_error = "kbserver did not get ready: " + ready;
        Stop();
        return false;
    }
    m_control = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(controlPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_control, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        m_error = "cannot reach the control port";
        Stop();
        return false;
    }
    // From here on m_pending serves the control socket; leftover stdout bytes would otherwise be
    // read as the start of the first reply.
    m_pending.clear();
    return Command("PING") == "OK";
}

// Asks first and forces later: QUIT with up to 2 s for a reply, whose content is ignored, then
// about 2 s (200 polls of 10 ms) for the child to exit, then SIGKILL and a blocking wait so that
// no zombie stays. Each handle goes back to -1, which makes a repeated call harmless.
void CKbServerProcess::Stop() {
    if (m_control >= 0) {
        const std::string quit = "QUIT\n";
        // With MSG_NOSIGNAL a server that is already gone causes an error return, not a SIGPIPE
        // that would end the test program.
        [[maybe_unused]] ssize_t n = ::send(m_control, quit.data(), quit.size(), MSG_NOSIGNAL);
        ReadLine(2000);
        ::close(m_control);
        m_control = -1;
    }
    if (m_pid > 0) {
        int status = 0;
        for (int i = 0; i < 200 && ::waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (i == 199) {
                ::kill(m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
        }
        m_pid = -1;
    }
    if (m_out >= 0) {
        ::close(m_out);
        m_out = -1;
    }
    m_pending.clear();
}

std::string CKbServerProcess::ReadLine(int ms) {
    return ReadLineFrom(m_control, m_pending, ms);
}

// The ms of WAIT and WAITRECV is sent to the server, not applied here, so it must stay below the
// 35 s allowed for a reply; a later answer would be read by the next command.
std::string CKbServerProcess::Command(const std::string& line) {
    if (m_control < 0) {
        return "";
    }
    const std::string text = line + "\n";
    if (::send(m_control, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) {
        return "";
    }
    return ReadLine(35000);
}

bool CKbServerProcess::WaitClient(const std::string& service, int ms) {
    return Command("WAIT " + service + " " + std::to_string(ms)) == "OK";
}

bool CKbServerProcess::WaitReceived(const std::string& service, std::size_t count, int ms) {
    return Command("WAITRECV " + service + " " + std::to_string(count) + " " + std::to_string(ms)) == "OK";
}

bool CKbServerProcess::Send(const std::string& service, const std::vector<std::uint8_t>& bytes) {
    // The reply must repeat the byte count: {0x01, 0xff} for "user" sends "SEND user 01ff" and
    // expects "OK 2".
    return Command("SEND " + service + " " + ToHex(bytes)) == "OK " + std::to_string(bytes.size());
}

// The reply is a head line "OK <count>" and then one line per packet: the code in hex, length and
// session in decimal, the bytes in hex. Each of these lines has to be read here, or it would
// answer a later command.
std::vector<CKbServerProcess::Packet> CKbServerProcess::Received(const std::string& service) {
    std::vector<Packet> out;
    const std::string head = Command("RECV " + service);
    std::size_t count = 0;
    if (std::sscanf(head.c_str(), "OK %zu", &count) != 1) {
        return out;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::istringstream line(ReadLine(5000));
        Packet p;
        std::string hex;
        unsigned code = 0;
        line >> std::hex >> code >> std::dec >> p.length >> p.session >> hex;
        p.code = static_cast<std::uint16_t>(code);
        // Two digits make one byte; the k + 1 bound leaves out an odd last digit, and an empty hex
        // gives no bytes.
        for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
            p.bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
        }
        out.push_back(std::move(p));
    }
    return out;
}

bool CKbServerProcess::SetNextSession(const std::string& service, std::uint32_t value) {
    return Command("SESSION " + service + " " + std::to_string(value)) == "OK";
}

bool CKbServerProcess::Drop(const std::string& service) {
    return Command("DROP " + service) == "OK";
}

std::string CKbServerProcess::Encipher(char key, const std::string& plain) {
    const std::string reply = Command(std::string("ENCIPHER ") + key + " " +
                                      ToHex(std::vector<std::uint8_t>(plain.begin(), plain.end())));
    // The cipher text stays in hex digits, the form that Decipher sends on.
    return reply.rfind("OK ", 0) == 0 ? reply.substr(3) : "";
}

std::string CKbServerProcess::Decipher(char key, const std::string& hexText) {
    const std::string reply = Command(std::string("DECIPHER ") + key + " " + hexText);
    std::string out;
    if (reply.rfind("OK ", 0) != 0) {
        return out;
    }
    // Index 3 skips "OK ", so "OK 4142" gives "AB". A refused request and an empty plain text both
    // end as "".
    for (std::size_t k = 3; k + 1 < reply.size(); k += 2) {
        out += static_cast<char>(std::stoi(reply.substr(k, 2), nullptr, 16));
    }
    return out;
}

std::string CKbServerProcess::ToHex(const std::vector<std::uint8_t>& bytes) {
    std::string s;
    char t[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(t, sizeof t, "%02x", b);
        s += t;
    }
    return s;
}
