/*
 * Runs a Python HTTP(S) server over a private folder and prepares what it serves. Published files,
 * signatures and the rules are plain writes below m_root, while the requests are read back from
 * the log file that the server is given. The constructor makes the Ed25519 key that Sign uses and
 * whose public half tests hand to the client. Start picks the port, so addresses must be asked for
 * after it.
 */
#include "tests/integration/support/UpdateSite.h"

#include <openssl/evp.h>

#include <filesystem>
#include <sstream>

#ifndef VK_SOURCE_DIR_FALLBACK
// The build can define the source folder; a VK_SOURCE_DIR variable that is set and not empty goes
// before it.
#define VK_SOURCE_DIR_FALLBACK ""
#endif

namespace vktest {

namespace {

std::string Base64(const unsigned char* data, size_t n) {
    // EVP_EncodeBlock writes four characters for each three bytes begun, then a zero byte that the
    // resize below drops. A 64-byte signature needs 4 * 22 + 1 = 89 bytes and keeps 88.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
    out.resize(static_cast<size_t>(len));
    return out;
}

std::string ServerScript() {
    const char* src = std::getenv("VK_SOURCE_DIR");
    const std::string top = src && *src ? src : VK_SOURCE_DIR_FALLBACK;
    return top + "/tests/peers/httpserver/update_server.py";
}

}  // namespace

UpdateSite::UpdateSite() : m_dir("vk_update_site") {
    m_root = m_dir.Path() + "/root";
    m_log = m_dir.Path() + "/requests.log";
    std::filesystem::create_directories(m_root);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // When a step fails, m_publicKey stays empty.
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_keygen(ctx, &key) == 1) {
        unsigned char pub[32];
        size_t len = sizeof pub;
        if (EVP_PKEY_get_raw_public_key(key, pub, &len) == 1)
            m_publicKey = Base64(pub, len);
    }
    EVP_PKEY_CTX_free(ctx);
    // Owned from here on and freed in the destructor; the void pointer keeps OpenSSL out of the
    // header.
    m_key = key;
}

UpdateSite::~UpdateSite() {
    Stop();
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_key));
}

bool UpdateSite::Start(bool tls, const std::string& certFile, const std::string& keyFile) {
    // The old process must end before m_port and m_pid are overwritten.
    Stop();
    m_tls = tls;
    m_port = FreePort();
    if (!m_port)
        return false;
    // Emptied so that requests of an earlier run are not counted.
    WriteFile(m_log, "");
    std::vector<std::string> argv = {"/usr/bin/python3", ServerScript(),         "--root", m_root,
                                     "--port",           std::to_string(m_port), "--log",  m_log};
    if (tls) {
        const TestCertificates& c = Certificates();
        if (!c.ok)
            return false;
        // Certificate and key fall back separately, so a test that passes its own certificate must
        // pass the matching key too.
        argv.insert(argv.end(), {"--cert", certFile.empty() ? c.serverCert : certFile, "--key",
                                 keyFile.empty() ? c.serverKey : keyFile});
    }
    return StartServerProcess(argv, m_dir.Path() + "/server.out", m_port, m_pid);
}

void UpdateSite::Stop() {
    StopServerProcess(m_pid);
}

std::string UpdateSite::Url(const std::string& path) const {
    // Nothing is put between port and path, so path must begin with '/'. Publish joins its path to
    // the root in the same way.
    return (m_tls ? "https://" : "http://") + Host() + path;
}

bool UpdateSite::Publish(const std::string& path, const std::string& bytes) {
    const std::filesystem::path p = m_root + path;
    std::filesystem::create_directories(p.parent_path());
    return WriteFile(p.string(), bytes);
}

std::string UpdateSite::Sign(const std::string& bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t len = sizeof sig;
    std::string out;
    // Ed25519 does its own hashing: the digest must be null and the data signed in one call. A
    // failure gives an empty string.
    if (ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(m_key)) == 1 &&
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) ==
            1)
        out = Base64(sig, len);
    EVP_MD_CTX_free(ctx);
    return out;
}

bool UpdateSite::PublishSigned(const std::string& path, const std::string& bytes) {
    return Publish(path, bytes) && Publish(path + ".sig", Sign(bytes) + "\n");
}

bool UpdateSite::PublishWithSignature(const std::string& path, const std::string& bytes, int sign) {
    if (sign == 1)
        return PublishSigned(path, bytes);
    std::error_code ec;
    // A signature left by an earlier publish must go first, or sign 0 would still serve one.
    std::filesystem::remove(m_root + path + ".sig", ec);
    // The extra "x" gives a well-formed signature by the right key that does not match the
    // published bytes.
    return Publish(path, bytes) && (sign == 0 || Publish(path + ".sig", Sign(bytes + "x") + "\n"));
}

void UpdateSite::SetRule(const std::string& path, const std::string& json) {
    // Each path has at most one rule, so the old one goes before the new one is added.
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it)
        if (it->first == path) {
            m_rules.erase(it);
            break;
        }
    if (!json.empty())
        m_rules.emplace_back(path, json);
    WriteRules();
}

void UpdateSite::WriteRules() {
    std::string json = "{";
    // Path and rule are written unescaped: the path must hold no quotes or backslashes, and the
    // rule must be valid JSON. Two rules give {"/a":{...},"/b":{...}}.
    for (size_t i = 0; i < m_rules.size(); ++i)
        json += (i ? ",\"" : "\"") + m_rules[i].first + "\":" + m_rules[i].second;
    WriteFile(m_root + "/.rules.json", json + "}");
}

std::vector<std::string> UpdateSite::Requests() const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(m_log));
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

int UpdateSite::RequestCount(const std::string& path) const {
    int n = 0;
    // A request counts only when its whole logged line equals path.
    for (const std::string& r : Requests()) n += r == path;
    return n;
}

void UpdateSite::ClearRequests() {
    WriteFile(m_log, "");
}

std::string Sha256Hex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < n; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        s += hex[md[i] >> 4];
        s += hex[md[i] & 15];
    }
    return s;
}

}  // namespace vktest
