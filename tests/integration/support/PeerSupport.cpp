/*
 * Provides what tests need to talk to real peers: temporary folders, ports, files, certificates
 * and server processes. VsftpdServer ties them together: Start writes a configuration into its own
 * folder, takes five ports from FreePort, adds certificates for the TLS modes and passes the
 * program to StartServerProcess, which returns once the port accepts connections. Stop ends that
 * process, KillSessions cuts only its descendants, and Commands reads the client's commands back
 * from the log. Ports stay claimed and certificates stay on disk until the test process ends.
 */
#include "tests/integration/support/PeerSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace vktest {

TempDir::TempDir(const std::string& prefix) {
    std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
    // mkdtemp fills in the X characters in place and creates the folder. On failure the path stays
    // empty, which callers can test and the destructor respects.
    if (mkdtemp(tmpl.data()))
        m_path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, ec);
}

namespace {

// Binds (probe = false) or connects (probe = true) a loopback TCP socket to port; true on success.
bool TryPort(int port, bool probe) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto* sa = reinterpret_cast<sockaddr*>(&a);
    // No SO_REUSEADDR here, so a port with connections still in TIME_WAIT counts as taken. The
    // socket is closed right away, so the answer holds only for this moment.
    const bool ok = (probe ? connect(fd, sa, sizeof a) : bind(fd, sa, sizeof a)) == 0;
    close(fd);
    return ok;
}
bool PortFree(int port) {
    return TryPort(port, false);
}
bool Connectable(int port) {
    return TryPort(port, true);
}

// Every test program on the machine hands out ports from the same range, and a port that was free
// when checked may be taken by another program before its server binds it; that server would then
// fail while the other program's one answers on the port. So each port handed out is also claimed
// for the life of this process by a lock on a file named after it, which the other programs respect.
bool ClaimPort(int port) {
    static const std::string dir = [] {
        const std::string d = "/tmp/vk-test-ports";
        mkdir(d.c_str(), 01777);
        return d;
    }();
    // O_CLOEXEC keeps a started server from inheriting the descriptor, which would hold the claim
    // after this process has ended.
    const int fd = open((dir + "/" + std::to_string(port)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The lock belongs to the open file, not to the process, so a second claim of the same port
    // from this process fails as well. That keeps a port from being handed out twice after the
    // search wraps around. LOCK_NB makes a taken port fail at once instead of waiting.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    return true;  // the descriptor stays open, and the lock held, until the process ends
}

}  // namespace

int FreePort(int count) {
    // Below the kernel's ephemeral range (32768 up), where outgoing connections take their ports.
    constexpr int kFirst = 20000;
    constexpr int kLast = 32000;
    static std::mutex m;
    // Zero means not yet seeded. Process id 12345, for example, starts at 20000 + 345 * 10 =
    // 23450.
    static int next = 0;
    std::lock_guard lock(m);
    // Spread by process id so parallel test programs rarely try the same ports first.
    if (next == 0)
        next = kFirst + static_cast<int>(getpid() % 1000) * 10;
    for (int tries = 0; tries < 2000; ++tries) {
        const int base = next;
        // Moves on before the block is tested, so a failed block isn't tried again at once. With
        // count 5 and next at 31996, the sum 32001 passes kLast and the search returns to kFirst.
        next += count;
        if (next + count > kLast)
            next = kFirst;
        bool all = true;
        // Claimed first and checked second, so no other test program can take the port between the
        // check and its use. Ports claimed before a later one in the block fails stay claimed.
        for (int i = 0; i < count && all; ++i) all = ClaimPort(base + i) && PortFree(base + i);
        if (all)
            return base;
    }
    return 0;
}

int ListenLoopback(int& port, int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port is left at 0, so the kernel picks a free one, and getsockname reads it back into
    // the same structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

bool RunCommand(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

std::string ReadFile(const std::string& path) {
    // A file that can't be opened reads as empty text. KillSessions relies on this when a process
    // ends before its stat file is read.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

const TestCertificates& Certificates() {
    static TempDir dir("vk_certs");
    static TestCertificates certs;
    static std::once_flag once;
    // The certificates are made once per process, and other threads calling meanwhile wait for
    // them. The static folder keeps the files until the program exits.
    std::call_once(once, [] {
        const std::string d = dir.Path();
        const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        auto signedCert = [&](const std::string& name, const std::string& cn, const std::string& san) {
            // openssl x509 -req doesn't copy extensions from the request by default, so the
            // alternative names come from this file.
            WriteFile(d + "/" + name + ".ext", "subjectAltName=" + san + "\n");
            return RunCommand("cd " + d + " && openssl req -new" + key + " -keyout " + name + ".key -out " +
                              name + ".csr -subj '/CN=" + cn + "' >/dev/null 2>&1 && openssl x509 -req -in " +
                              name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out " + name +
                              ".pem -extfile " + name + ".ext >/dev/null 2>&1");
        };
        bool ok =
            RunCommand("cd " + d + " && openssl req -x509" + key +
                       " -keyout ca.key -out ca.pem -days 2 -subj '/CN=VelkorKm Test CA' >/dev/null 2>&1");
        ok = ok && signedCert("server", "localhost", "DNS:localhost,IP:127.0.0.1");
        // Signed by the same CA as the server certificate, so only the name is wrong; the
        // self-signed one below has the right address but no CA behind it.
        ok = ok && signedCert("wrong", "wrong.example", "DNS:wrong.example");
        ok = ok && RunCommand("cd " + d + " && openssl req -x509" + key +
                              " -keyout self.key -out self.pem -days 2 -subj '/CN=127.0.0.1/O=Self Signed' "
                              "-addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1");
        // The paths are filled in even when openssl failed; ok tells whether the files can be
        // used.
        certs.caFile = d + "/ca.pem";
        certs.serverCert = d + "/server.pem";
        certs.serverKey = d + "/server.key";
        certs.selfSignedCert = d + "/self.pem";
        certs.selfSignedKey = d + "/self.key";
        certs.wrongNameCert = d + "/wrong.pem";
        certs.wrongNameKey = d + "/wrong.key";
        certs.ok = ok;
    });
    return certs;
}

bool StartServerProcess(const std::vector<std::string>& argv, const std::string& outFile, int port,
                        pid_t& pid) {
    pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // A process group of its own lets StopServerProcess signal the server together with
        // children still in that group.
        setpgid(0, 0);
        freopen(outFile.c_str(), "w", stdout);
        freopen(outFile.c_str(), "w", stderr);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the static destructors copied from the
        // parent, which would otherwise delete folders the parent still uses, such as the
        // certificates.
        _exit(127);
    }
    // Up to 100 rounds with 50 ms pauses, about 5 seconds. A server that exits early is noticed
    // and reaped by waitpid, and pid becomes -1 so that nobody signals a number the system may
    // reuse.
    for (int i = 0; i < 100; ++i) {
        if (Connectable(port))
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    StopServerProcess(pid);
    return false;
}

void StopServerProcess(pid_t& pid) {
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    // Signalled directly as well, in case the child hasn't reached setpgid yet and its group
    // doesn't exist.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // Makes a second call do nothing, so the destructor may follow an explicit Stop.
    pid = -1;
}

VsftpdServer::VsftpdServer() : m_dir("vk_vsftpd") {}

VsftpdServer::~VsftpdServer() {
    Stop();
}

bool VsftpdServer::Start(Mode mode, const std::vector<std::string>& extraConfig, const std::string& certFile,
                         const std::string& keyFile) {
    if (m_dir.Path().empty())
        return false;
    const std::string d = m_dir.Path();
    m_root = d + "/root";
    m_log = d + "/vsftpd.log";
    mkdir(m_root.c_str(), 0755);
    mkdir("/var/run/vsftpd", 0755);
    mkdir("/var/run/vsftpd/empty", 0755);
    // With secure_email_list_enable, vsftpd accepts an anonymous login only with a password listed
    // in this file, so tests can have a login refused without any system account.
    WriteFile(d + "/passwords", std::string(kPassword) + "\n");
    // One port for control and four for passive data: a base of 23450 listens there and offers
    // 23451 to 23454.
    m_port = FreePort(5);
    if (!m_port)
        return false;
    std::ostringstream c;
    c << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << m_port << "\nbackground=NO\n"
      << "anonymous_enable=YES\nlocal_enable=NO\nanon_root=" << m_root << "\nno_anon_password=NO\n"
      << "secure_email_list_enable=YES\nemail_password_file=" << d << "/passwords\n"
      << "seccomp_sandbox=NO\nallow_writeable_chroot=YES\npasv_enable=YES\npasv_address=127.0.0.1\n"
      << "pasv_min_port=" << m_port + 1 << "\npasv_max_port=" << m_port + 4 << "\n"
      << "secure_chroot_dir=/var/run/vsftpd/empty\nftp_username=ftp\nconnect_from_port_20=NO\n"
      << "log_ftp_protocol=YES\nxferlog_enable=YES\nxferlog_std_format=NO\nvsftpd_log_file=" << m_log << "\n"
      << "dirmessage_enable=NO\nidle_session_timeout=60\ndata_connection_timeout=30\n";
    if (mode != Mode::Plain) {
        const TestCertificates& certs = Certificates();
        c << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=NO\nforce_anon_data_ssl=NO\n"
          << "ssl_tlsv1=YES\nssl_sslv2=NO\nssl_sslv3=NO\n"
          << "rsa_cert_file=" << (certFile.empty() ? certs.serverCert : certFile) << "\n"
          << "rsa_private_key_file=" << (keyFile.empty() ? certs.serverKey : keyFile) << "\n"
          << "implicit_ssl=" << (mode == Mode::ImplicitTls ? "YES" : "NO") << "\n";
    }
    // Written last, so an extra line can override a setting given above.
    for (const std::string& line : extraConfig) c << line << "\n";
    const std::string conf = d + "/vsftpd.conf";
    WriteFile(conf, c.str());
    chmod(conf.c_str(), 0600);

    // background=NO keeps vsftpd in the foreground, so m_pid is the server itself, as Stop and
    // KillSessions need.
    return StartServerProcess({"/usr/sbin/vsftpd", conf}, d + "/vsftpd.out", m_port, m_pid);
}

void VsftpdServer::Stop() {
    StopServerProcess(m_pid);
}

int VsftpdServer::KillSessions() {
    if (m_pid <= 0)
        return 0;
    // The sessions are the server's descendants (each runs in a session of its own): walk the
    // parent links in /proc.
    std::map<pid_t, pid_t> parentOf;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = ReadFile(entry.path().string() + "/stat");
        // The command name stands in parentheses and may itself contain spaces or parentheses, so
        // parsing starts after the last one: "812 (a) b) S 700" gives state S and parent 700.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        parentOf[static_cast<pid_t>(std::stol(name))] = parent;
    }
    int killed = 0;
    for (const auto& [pid, parent] : parentOf) {
        // Climbs from each process towards the server. With the server at 700, process 710 under
        // it and 715 under 710, both 710 and 715 are killed. The server is spared, as its own
        // climb starts at its parent. An unknown parent ends the climb, and the depth limit stops
        // a loop in links read at different moments.
        pid_t up = parent;
        for (int depth = 0; up > 1 && up != m_pid && depth < 16; ++depth)
            up = parentOf.count(up) ? parentOf[up] : 0;
        if (up == m_pid && kill(pid, SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

std::string VsftpdServer::LogText() const {
    return ReadFile(m_log);
}

std::vector<std::string> VsftpdServer::Commands() const {
    std::vector<std::string> out;
    std::istringstream in(LogText());
    const std::string marker = "FTP command: Client \"";
    for (std::string line; std::getline(in, line);) {
        const size_t p = line.find(marker);
        if (p == std::string::npos)
            continue;
        const size_t q = line.find("\", \"", p + marker.size());
        if (q == std::string::npos)
            continue;
        std::string cmd = line.substr(q + 4);
        if (!cmd.empty() && cmd.back() == '"')
            cmd.pop_back();
        out.push_back(cmd);
    }
    return out;
}

}  // namespace vktest
