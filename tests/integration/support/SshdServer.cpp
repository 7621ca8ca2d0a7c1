/*
 * Runs a private sshd for the SFTP tests inside a mount namespace of its own. Start makes the host
 * key if it is missing, writes copies of the system's account files with the test users added,
 * then launches unshare, whose shell binds the copies over /etc and becomes sshd by exec. Stop,
 * Pause and Resume act on the process set that Processes works out from /proc. Port, host key and
 * extra config lines outlive a Stop, so a later Start brings the same server back.
 */
#include "tests/integration/support/SshdServer.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vktest {

namespace {

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Gives -1 when the process is gone, which matches no pid in the list that Processes builds.
pid_t ParentOf(pid_t pid) {
    // A process may end while its entry is read; the stream would throw then, a plain read just fails.
    std::string text;
    const int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[512];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    // The command name stands in parentheses and may itself hold spaces or ')', so the fields are
    // counted from the last ')'. In "812 (sshd) S 640 ..." the text from close + 2 is "S 640 ...",
    // which gives state S and parent 640.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

}  // namespace

SshdServer::SshdServer() : m_dir("vk_sshd") {
    // The server's users must reach their home below the private folder.
    chmod(m_dir.Path().c_str(), 0755);
    m_home = m_dir.Path() + "/home";
    m_log = m_dir.Path() + "/sshd.log";
    mkdir(m_home.c_str(), 0755);
    GiveToUser(m_home);
}

SshdServer::~SshdServer() {
    // A stopped process acts on SIGTERM only once it is continued, so a paused server must be
    // resumed before Stop.
    Resume();
    Stop();
}

// The binds hide the whole system files, so each copy starts from the system's own entries, which
// sshd still needs for its privilege-separation user, and the test users are appended.
bool SshdServer::WriteAccounts() {
    const std::string& d = m_dir.Path();
    const std::string hash = Output(std::string("openssl passwd -6 -salt vktestsalt '") + kPassword + "'");
    if (hash.empty())
        return false;
    const std::string uid = std::to_string(kUid);
    std::string passwd = ReadFile("/etc/passwd"), shadow = ReadFile("/etc/shadow"),
                group = ReadFile("/etc/group");
    // Both users share one uid, group and home, so files given to kUid belong to either of them.
    for (const char* user : {kUser, kKeyboardUser}) {
        passwd += std::string(user) + ":x:" + uid + ":" + uid + "::" + m_home + ":/bin/sh\n";
        shadow += std::string(user) + ":" + hash + ":19000:0:99999:7:::\n";
    }
    group += std::string(kUser) + ":x:" + uid + ":\n";
    const std::string pam =
        "auth required pam_unix.so nodelay\naccount required pam_unix.so\nsession required pam_permit.so\n"
        "password required pam_deny.so\n";
    bool ok = WriteFile(d + "/passwd", passwd) && WriteFile(d + "/shadow", shadow) &&
              WriteFile(d + "/group", group) && WriteFile(d + "/pam_sshd", pam);
    // A bind mount shows the permissions of its source file, so the copies need the right modes
    // themselves: shadow for its owner alone, the others readable by everyone.
    chmod((d + "/shadow").c_str(), 0600);
    chmod((d + "/passwd").c_str(), 0644);
    chmod((d + "/group").c_str(), 0644);
    chmod((d + "/pam_sshd").c_str(), 0644);
    return ok;
}

bool SshdServer::Start(const std::vector<std::string>& extraConfig) {
    const std::string& d = m_dir.Path();
    // An empty list keeps the lines of the last Start, so a plain restart runs with the same
    // config.
    if (!extraConfig.empty())
        m_extra = extraConfig;
    // The privilege-separation folder that the server's package makes at boot.
    mkdir("/run/sshd", 0755);
    const std::string key = d + "/ssh_host_ed25519_key";
    if (access(key.c_str(), R_OK) != 0 && !ReplaceHostKey())
        return false;
    if (!WriteAccounts())
        return false;
    if (!m_port)
        m_port = FreePort();  // a restart keeps its port, and with it its known_hosts entry
    std::string config =
        "Port " + std::to_string(m_port) + "\nListenAddress 127.0.0.1\nHostKey " + key + "\nPidFile " + d +
        "/sshd.pid\nUsePAM yes\nPasswordAuthentication yes\nKbdInteractiveAuthentication yes\n"
        "PubkeyAuthentication no\nPermitRootLogin no\nStrictModes no\nUseDNS no\n"
        "AuthorizedKeysFile none\nSubsystem sftp internal-sftp\nLogLevel VERBOSE\n"
        "MaxStartups 100\nMaxSessions 100\n";
    // These lines must come before the Match block, which runs to the end of the file and would
    // limit them to the keyboard user. For most keywords sshd keeps the first value it reads, so
    // they add settings rather than override those above.
    for (const std::string& line : m_extra) config += line + "\n";
    config +=
        std::string("Match User ") + kKeyboardUser + "\n    AuthenticationMethods keyboard-interactive\n";
    if (!WriteFile(d + "/sshd_config", config))
        return false;
    // The && chain ends the shell at the first bind that fails, so sshd does not start with the
    // machine's own accounts. Each exec keeps the pid, and -D keeps sshd in the foreground under
    // it.
    const std::string mounts =
        "mount --bind " + d + "/passwd /etc/passwd && mount --bind " + d +
        "/shadow /etc/shadow && mount --bind " + d + "/group /etc/group && mount --bind " + d +
        "/pam_sshd /etc/pam.d/sshd && exec /usr/sbin/sshd -D -e -f " + d + "/sshd_config";
    return StartServerProcess({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", mounts},
                              m_log, m_port, m_pid);
}

void SshdServer::Stop() {
    // Sessions are signalled while the server still runs: once it ends they get another parent and
    // can no longer be found through it.
    for (pid_t p : Processes())
        if (p != m_pid)
            kill(p, SIGTERM);
    StopServerProcess(m_pid);
}

bool SshdServer::ReplaceHostKey() {
    const std::string key = m_dir.Path() + "/ssh_host_ed25519_key";
    // ssh-keygen asks before it overwrites a key, so the old pair is removed first.
    unlink(key.c_str());
    unlink((key + ".pub").c_str());
    return RunCommand("ssh-keygen -q -t ed25519 -N '' -f " + key + " >/dev/null 2>&1");
}

std::vector<pid_t> SshdServer::Processes() const {
    std::vector<pid_t> out;
    if (m_pid <= 0)
        return out;
    out.push_back(m_pid);
    // Session processes may leave the server's process group: find them by their parents.
    DIR* proc = opendir("/proc");
    if (!proc)
        return out;
    std::vector<pid_t> all;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Only names made wholly of digits are processes; "meminfo" and the like fail here.
        if (end && *end == 0 && pid > 0)
            all.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    // A child can be listed before its parent, so passes repeat until one adds nothing. With
    // server 900, 130 its child and 120 a child of 130, the first pass adds 130, the second 120,
    // and the third ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (pid_t p : all) {
            if (std::find(out.begin(), out.end(), p) != out.end())
                continue;
            if (std::find(out.begin(), out.end(), ParentOf(p)) != out.end()) {
                out.push_back(p);
                grew = true;
            }
        }
    }
    return out;
}

void SshdServer::Pause() {
    for (pid_t p : Processes()) kill(p, SIGSTOP);
}

void SshdServer::Resume() {
    for (pid_t p : Processes()) kill(p, SIGCONT);
}

std::string SshdServer::LogText() const {
    return ReadFile(m_log);
}

bool SshdServer::Put(const std::string& relative, const std::string& content) {
    const std::filesystem::path path = std::filesystem::path(m_home) / relative;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (!WriteFile(path.string(), content))
        return false;
    // Folders made on the way belong to the user running the test, so the whole home is given away
    // and not just the new file.
    GiveToUser(m_home);
    return true;
}

void SshdServer::GiveToUser(const std::string& path) {
    std::error_code ec;
    // lchown changes a symbolic link itself and not its target. When the first change is refused
    // the rest is not tried.
    if (lchown(path.c_str(), kUid, kUid) != 0)
        return;
    if (!std::filesystem::is_directory(path, ec))
        return;
    for (const auto& e : std::filesystem::recursive_directory_iterator(path, ec))
        lchown(e.path().c_str(), kUid, kUid);
}

}  // namespace vktest
