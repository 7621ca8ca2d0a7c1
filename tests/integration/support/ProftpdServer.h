// A proftpd on 127.0.0.1 for the tests that need MODE Z (its mod_deflate) or its TLS module: unpacked
// by scripts/setup into /opt/velkorkm-peers/proftpd, run in the foreground with its config, logs and
// user file in a private folder. One user, whose home is the root folder. Stopped on destruction.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/integration/support/PeerSupport.h"

namespace vktest {

class ProftpdServer {
  public:
    enum class Mode { Plain, ExplicitTls, ImplicitTls };
    static constexpr const char* kUser = "velkor";
    static constexpr const char* kPassword = "velkor-test";
    static constexpr const char* kPrefix = "/opt/velkorkm-peers/proftpd";

    ProftpdServer();
    ~ProftpdServer();
    // True when the unpacked server and its modules are there.
    static bool Available();
    // Extra lines go into the config.
    bool Start(Mode mode = Mode::Plain, const std::vector<std::string>& extraConfig = {});
    void Stop();
    int Port() const { return m_port; }
    const std::string& Root() const { return m_root; }
    // Its system, TLS and compression logs, for the message of a failing test.
    std::string LogText() const;
    // Commands the server received, in order, from its command log (PASS shows as "PASS (hidden)").
    std::vector<std::string> Commands() const;

  private:
    TempDir m_dir;
    std::string m_root;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace vktest
