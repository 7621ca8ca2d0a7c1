// The maker's update site for tests: the Python HTTP(S) server of tests/peers/httpserver on
// 127.0.0.1, serving a private folder, with a signing key made per site so that tests can publish
// signed update lists. Requests are logged so that a test can tell whether one was made.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/integration/support/PeerSupport.h"

namespace vktest {

class UpdateSite {
  public:
    UpdateSite();
    ~UpdateSite();
    UpdateSite(const UpdateSite&) = delete;
    UpdateSite& operator=(const UpdateSite&) = delete;

    // tls: HTTPS with the CA-signed test certificate (names localhost and 127.0.0.1) unless another
    // certificate is given.
    bool Start(bool tls = true, const std::string& certFile = "", const std::string& keyFile = "");
    void Stop();
    int Port() const { return m_port; }
    bool Tls() const { return m_tls; }
    std::string Host() const { return "localhost:" + std::to_string(m_port); }
    std::string Url(const std::string& path) const;

    // Writes a file below the site's root ("/NetUpload/4.00.txt" and so on).
    bool Publish(const std::string& path, const std::string& bytes);
    // Publishes a file and its detached signature (path + ".sig", base64) with this site's key.
    bool PublishSigned(const std::string& path, const std::string& bytes);
    // Publishes a file with its signature (sign 1), with none (0), or with a signature of other
    // bytes (-1).
    bool PublishWithSignature(const std::string& path, const std::string& bytes, int sign);
    // The JSON object of rules for one path (see update_server.py); "" removes them.
    void SetRule(const std::string& path, const std::string& json);
    // Request paths in order, and how many asked for path.
    std::vector<std::string> Requests() const;
    int RequestCount(const std::string& path) const;
    void ClearRequests();

    // The site's public key (base64 of its 32 raw bytes), and a signature of bytes (base64).
    const std::string& PublicKey() const { return m_publicKey; }
    std::string Sign(const std::string& bytes) const;
    const std::string& Root() const { return m_root; }

  private:
    void WriteRules();
    TempDir m_dir;
    std::string m_root, m_log;
    int m_port = 0;
    bool m_tls = false;
    pid_t m_pid = -1;
    void* m_key = nullptr;
    std::string m_publicKey;
    std::vector<std::pair<std::string, std::string>> m_rules;
};

// Lower-case hex SHA-256, computed here rather than with the client's code.
std::string Sha256Hex(const std::string& bytes);

}  // namespace vktest
