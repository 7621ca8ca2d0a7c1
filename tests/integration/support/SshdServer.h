// An OpenSSH server on 127.0.0.1 for the SFTP tests: its own host key, config and log in a private
// folder, and two test users whose accounts exist only for it. The users, their password and the
// PAM stack (pam_unix against the private shadow file) are bind-mounted over the system's files in a
// mount namespace of the server's own, so nothing outside the test changes.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/integration/support/PeerSupport.h"

namespace vktest {

class SshdServer {
  public:
    // Logs on with a password (or keyboard-interactive).
    static constexpr const char* kUser = "vksftp";
    // Logs on with keyboard-interactive only (PAM asks for the password).
    static constexpr const char* kKeyboardUser = "vkkbd";
    static constexpr const char* kPassword = "Velkor-sftp-test-1";
    static constexpr uid_t kUid = 64123;

    SshdServer();
    ~SshdServer();
    // Makes the host key on first use; extra lines go at the end of the config.
    bool Start(const std::vector<std::string>& extraConfig = {});
    void Stop();
    // A new host key of the same type; the next Start serves it.
    bool ReplaceHostKey();
    // Stops (SIGSTOP) or continues the server and every process it started.
    void Pause();
    void Resume();

    int Port() const { return m_port; }
    // The users' home folder, which is what they see first.
    const std::string& Home() const { return m_home; }
    std::string LogText() const;
    // Writes a file below the home folder (folders on the way made) owned by the test user.
    bool Put(const std::string& relative, const std::string& content);
    // Gives everything below the home folder to the test user.
    void GiveToUser(const std::string& path);

  private:
    bool WriteAccounts();
    std::vector<pid_t> Processes() const;

    TempDir m_dir;
    std::string m_home;
    std::string m_log;
    std::vector<std::string> m_extra;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace vktest
