/*
 * Runs a real proftpd for tests out of a private folder. Start fills that folder with a root
 * folder, a password file, a group file and a config, then launches the server and waits for its
 * port. A failed check on the way ends Start before a process exists. The server writes its logs
 * into the same folder, and LogText and Commands get their results by reading those files back.
 */
#include "tests/integration/support/ProftpdServer.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace vktest {

ProftpdServer::ProftpdServer() : m_dir("vk_proftpd") {}

ProftpdServer::~ProftpdServer() {
    Stop();
}

bool ProftpdServer::Available() {
    const std::string p = kPrefix;
    // The config loads both modules in every mode, TLS even for Plain, so the server is of use
    // only when all three files are there.
    return access((p + "/usr/sbin/proftpd").c_str(), X_OK) == 0 &&
           access((p + "/usr/lib/proftpd/mod_deflate.so").c_str(), R_OK) == 0 &&
           access((p + "/usr/lib/proftpd/mod_tls.so").c_str(), R_OK) == 0;
}

bool ProftpdServer::Start(Mode mode, const std::vector<std::string>& extraConfig) {
    if (m_dir.Path().empty() || !Available())
        return false;
    const std::string d = m_dir.Path();
    m_root = d + "/root";
    mkdir(m_root.c_str(), 0755);
    // The session runs as the "ftp" account (falling back to nobody), which must own its root.
    const passwd* pw = getpwnam("ftp");
    if (!pw)
        pw = getpwnam("nobody");
    if (!pw)
        return false;
    const unsigned uid = pw->pw_uid, gid = pw->pw_gid;
    const std::string account = pw->pw_name;
    const group* gr = getgrgid(gid);
    if (!gr)
        return false;
    const std::string groupName = gr->gr_name;
    // mkdtemp makes its folder with mode 0700, so without the chmod the session account could not
    // pass through it to the root. Giving the root to another account needs root rights; a run
    // without them ends here.
    if (chown(m_root.c_str(), uid, gid) != 0 || chmod(d.c_str(), 0755) != 0)
        return false;
    if (!RunCommand("openssl passwd -6 '" + std::string(kPassword) + "' > " + d + "/hash 2>/dev/null"))
        return false;
    // The hash goes into the middle of a passwd line, where the newline printed by openssl would
    // cut the record in two.
    std::string hash = ReadFile(d + "/hash");
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    // The record carries the account's own uid and gid, so the session can write to the root
    // folder, and its home field is the folder that DefaultRoot ~ confines the session to.
    WriteFile(d + "/passwd", std::string(kUser) + ":" + hash + ":" + std::to_string(uid) + ":" +
                                 std::to_string(gid) + "::" + m_root + ":/bin/sh\n");
    WriteFile(d + "/group", "velkortest:x:" + std::to_string(gid) + ":\n");
    chmod((d + "/passwd").c_str(), 0600);
    chmod((d + "/group").c_str(), 0600);

    // One control port and four passive ones: if FreePort gives 40000, the server listens there
    // and offers 40001 to 40004 for data.
    m_port = FreePort(5);
    if (!m_port)
        return false;
    const std::string mods = std::string(kPrefix) + "/usr/lib/proftpd";
    std::ostringstream c;
    c << "ServerType standalone\nServerName \"VelkorKm test\"\nDefaultServer on\nPort " << m_port << "\n"
      << "DefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\nUseReverseDNS off\n"
      << "PidFile " << d << "/proftpd.pid\nScoreboardFile " << d << "/proftpd.scoreboard\n"
      << "DelayEngine off\nWtmpLog off\nUser " << account << "\nGroup " << groupName << "\n"
      << "ModulePath " << mods << "\nLoadModule mod_deflate.c\nLoadModule mod_tls.c\n"
      << "AuthOrder mod_auth_file.c\nAuthUserFile " << d << "/passwd\nAuthGroupFile " << d << "/group\n"
      << "RequireValidShell off\nDefaultRoot ~\nPassivePorts " << m_port + 1 << " " << m_port + 4 << "\n"
      << "SystemLog " << d << "/system.log\nExtendedLog " << d << "/commands.log ALL\n"
      << "AllowOverwrite on\nAllowStoreRestart on\nAllowRetrieveRestart on\nTimeoutIdle 60\n"
      << "<IfModule mod_deflate.c>\nDeflateEngine on\nDeflateLog " << d << "/deflate.log\n</IfModule>\n";
    // Both TLS modes share this block and differ only in UseImplicitSSL. With TLSRequired off, a
    // client in explicit mode may also log on without TLS.
    if (mode != Mode::Plain) {
        const TestCertificates& certs = Certificates();
        c << "<IfModule mod_tls.c>\nTLSEngine on\nTLSLog " << d << "/tls.log\nTLSProtocol TLSv1.2 TLSv1.3\n"
          << "TLSECCertificateFile " << certs.serverCert << "\nTLSECCertificateKeyFile " << certs.serverKey
          << "\nTLSRequired off\nTLSVerifyClient off\n"
          << (mode == Mode::ImplicitTls ? "TLSOptions UseImplicitSSL\n" : "") << "</IfModule>\n";
    }
    for (const std::string& line : extraConfig) c << line << "\n";
    const std::string conf = c.str();
    const std::string confFile = d + "/proftpd.conf";
    WriteFile(confFile, conf);
    chmod(confFile.c_str(), 0600);

    // -n keeps proftpd from detaching, so m_pid stays the process that Stop has to end.
    return StartServerProcess({std::string(kPrefix) + "/usr/sbin/proftpd", "-n", "-q", "-c", confFile},
                              d + "/proftpd.out", m_port, m_pid);
}

void ProftpdServer::Stop() {
    StopServerProcess(m_pid);
}

std::string ProftpdServer::LogText() const {
    const std::string d = m_dir.Path();
    return ReadFile(d + "/system.log") + ReadFile(d + "/tls.log") + ReadFile(d + "/deflate.log");
}

std::vector<std::string> ProftpdServer::Commands() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(m_dir.Path() + "/commands.log"));
    for (std::string line; std::getline(in, line);) {
        // The command stands in quotes after the bracketed time. In a line ending in ] "PWD" 257 -
        // the text starts at open + 3, the P, and runs 3 characters up to the closing quote.
        const size_t open = line.find("] \"");
        if (open == std::string::npos)
            continue;
        // Searched from the right, so a quote and space inside a file name do not end the command
        // early.
        const size_t close = line.rfind("\" ");
        if (close == std::string::npos || close <= open + 3)
            continue;
        out.push_back(line.substr(open + 3, close - open - 3));
    }
    return out;
}

}  // namespace vktest
