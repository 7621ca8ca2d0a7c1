// Test helpers for real peers on 127.0.0.1: private folders, free ports, certificates made at test
// time with the openssl tool, and a vsftpd server in plain, explicit-TLS or implicit-TLS mode.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace vktest {

// A folder made with mkdtemp, removed with everything in it on destruction.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "vk_test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

// A TCP port on 127.0.0.1 that was free a moment ago; count > 1 asks for that many consecutive ports.
int FreePort(int count = 1);

// A TCP socket listening on 127.0.0.1 on a port the system picks (written to port); -1 on failure.
int ListenLoopback(int& port, int backlog = 4);

// Runs a shell command; true when it exits 0.
bool RunCommand(const std::string& command);
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& text);

// Starts a server program (argv[0] its path) in a process group of its own, its output going to
// outFile, and waits until it takes connections on port; false (pid -1) when it ended or did not
// listen in time.
bool StartServerProcess(const std::vector<std::string>& argv, const std::string& outFile, int port,
                        pid_t& pid);
// Stops the process group started by StartServerProcess and waits for it.
void StopServerProcess(pid_t& pid);

// Certificates made once per test program into a private folder.
struct TestCertificates {
    std::string caFile;      // the test CA, as a certificate store
    std::string serverCert;  // signed by the CA, names localhost and 127.0.0.1
    std::string serverKey;
    std::string selfSignedCert;  // self-signed, names 127.0.0.1
    std::string selfSignedKey;
    std::string wrongNameCert;  // signed by the CA, names only wrong.example
    std::string wrongNameKey;
    bool ok = false;
};
const TestCertificates& Certificates();

// A vsftpd on 127.0.0.1 with anonymous logons checked against a password list, its protocol log
// on, its own passive port range and its config in a private folder. Stopped on destruction.
class VsftpdServer {
  public:
    enum class Mode { Plain, ExplicitTls, ImplicitTls };
    static constexpr const char* kUser = "anonymous";
    static constexpr const char* kPassword = "velkor@test.example";

    VsftpdServer();
    ~VsftpdServer();
    // certFile/keyFile default to the CA-signed test certificate; extra lines go into the config.
    bool Start(Mode mode, const std::vector<std::string>& extraConfig = {}, const std::string& certFile = "",
               const std::string& keyFile = "");
    void Stop();
    // Kills the running sessions (the control connections drop), leaving the server listening;
    // the number killed.
    int KillSessions();
    int Port() const { return m_port; }
    const std::string& Root() const { return m_root; }  // the anonymous root folder
    std::string LogText() const;
    // Commands the server received, in order, as written in its protocol log.
    std::vector<std::string> Commands() const;

  private:
    TempDir m_dir;
    std::string m_root;
    std::string m_log;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace vktest
