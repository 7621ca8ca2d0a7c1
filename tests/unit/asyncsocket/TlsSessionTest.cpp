/*
 * Drives TlsSession as a client against an OpenSSL server in the same thread, with memory buffers
 * in place of sockets. Ciphertext moves only inside MemoryServer::Pump, so each test starts the
 * client, pumps, checks the reported progress and state, and pumps again after every Send, Write
 * or AnswerVerify. Plaintext that reaches the server collects in its received string, while
 * ReadAll drains the client's side. The cases cover a certificate the store vouches for,
 * certificates that suspend the handshake until answered, and a second connection that resumes the
 * first one's session.
 */
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "platform/core/TlsSession.h"
#include "tests/integration/support/PeerSupport.h"

namespace {

// A TLS server on memory BIOs, pumped against the client session in the same thread.
class MemoryServer {
  public:
    MemoryServer(const std::string& cert, const std::string& key) {
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(m_ctx, cert.c_str());
        SSL_CTX_use_PrivateKey_file(m_ctx, key.c_str(), SSL_FILETYPE_PEM);
        // The server resumes a session only under the session id context it was created with.
        // Setting it on the shared SSL_CTX gives every connection the same one. The length is
        // passed explicitly, so the terminating zero is not part of it.
        SSL_CTX_set_session_id_context(m_ctx, reinterpret_cast<const unsigned char*>("vk"), 2);
        NewConnection();
    }
    ~MemoryServer() {
        // This also frees m_in and m_out, because SSL_set_bio handed their ownership to m_ssl.
        // Freeing them separately would be a double free.
        SSL_free(m_ssl);
        SSL_CTX_free(m_ctx);
    }
    // Replaces the connection but keeps m_ctx, whose ticket keys and session cache let a later
    // client resume. The received text is kept too, so it accumulates over connections.
    void NewConnection() {
        if (m_ssl)
            SSL_free(m_ssl);
        m_ssl = SSL_new(m_ctx);
        // An empty memory BIO created this way reports "retry" rather than end of file, so the
        // server waits for more bytes instead of seeing a closed connection.
        m_in = BIO_new(BIO_s_mem());
        m_out = BIO_new(BIO_s_mem());
        SSL_set_bio(m_ssl, m_in, m_out);
        SSL_set_accept_state(m_ssl);
    }
    // Moves bytes both ways until neither side has anything to say; collects the client's progress.
    TlsSession::Progress Pump(TlsSession& client) {
        TlsSession::Progress all;
        // The bound keeps a handshake that never settles from hanging the test; normally the loop
        // leaves through the check for a round without movement.
        for (int round = 0; round < 20; ++round) {
            bool moved = false;
            if (client.HasRawOutput()) {
                const std::string bytes = client.TakeRawOutput();
                BIO_write(m_in, bytes.data(), static_cast<int>(bytes.size()));
                moved = true;
            }
            // The result is ignored on purpose: the call returns an error whenever it still needs
            // client bytes, and the next round simply tries again.
            if (!SSL_is_init_finished(m_ssl))
                SSL_do_handshake(m_ssl);
            char buf[4096];
            int n;
            // Reading starts only once the handshake is finished and stops when SSL_read has no
            // complete record left, which leaves n at zero or below.
            while (SSL_is_init_finished(m_ssl) && (n = SSL_read(m_ssl, buf, sizeof buf)) > 0)
                received.append(buf, n);
            if (BIO_ctrl_pending(m_out) > 0) {
                std::string bytes(BIO_ctrl_pending(m_out), '\0');
                BIO_read(m_out, bytes.data(), static_cast<int>(bytes.size()));
                TlsSession::Progress p = client.FeedRaw(bytes.data(), bytes.size());
                // The flags are sticky across rounds, so an event reported early, such as
                // verifyNeeded, is still set in the result when later rounds report nothing.
                all.established |= p.established;
                all.verifyNeeded |= p.verifyNeeded;
                if (p.failed) {
                    all.failed = true;
                    all.failure = p.failure;
                }
                moved = true;
            }
            if (!moved)
                break;
        }
        return all;
    }
    // Only encrypts into m_out. The client sees the text after the next Pump.
    void Send(const std::string& text) { SSL_write(m_ssl, text.data(), static_cast<int>(text.size())); }
    bool Reused() const { return SSL_session_reused(m_ssl) == 1; }
    std::string received;

  private:
    SSL_CTX* m_ctx = nullptr;
    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;
    BIO* m_out = nullptr;
};

// Drains the decrypted text until Read returns zero or less, so it also returns an empty string
// when nothing has arrived.
std::string ReadAll(TlsSession& s) {
    std::string out;
    char buf[1024];
    int n;
    while ((n = s.Read(buf, sizeof buf)) > 0) out.append(buf, n);
    return out;
}

TEST(TlsSession, CertificateStorePathMustBeAbsoluteAndLoadable) {
    const auto& certs = vktest::Certificates();
    ASSERT_TRUE(certs.ok);
    TlsSession s;
    EXPECT_TRUE(s.SetCertificateStore(certs.caFile));
    EXPECT_FALSE(s.SetCertificateStore("cacert.pem"));
    EXPECT_FALSE(s.SetCertificateStore("/nonexistent/cacert.pem"));
}

TEST(TlsSession, TrustedCertificateEstablishesWithoutQuestionAndCarriesData) {
    const auto& certs = vktest::Certificates();
    MemoryServer server(certs.serverCert, certs.serverKey);
    TlsSession client;
    ASSERT_TRUE(client.SetCertificateStore(certs.caFile));
    ASSERT_EQ(client.StartClient("127.0.0.1"), 0);
    EXPECT_EQ(client.Write("x", 1), -1);  // nothing goes before the handshake is done
    TlsSession::Progress p = server.Pump(client);
    EXPECT_TRUE(p.established);
    EXPECT_FALSE(p.verifyNeeded);
    EXPECT_EQ(client.GetState(), TlsSession::State::Established);
    EXPECT_FALSE(client.ProtocolName().empty());
    EXPECT_EQ(client.Write("USER anonymous\r\n", 16), 16);
    server.Send("220 欢迎\r\n");
    server.Pump(client);
    EXPECT_EQ(server.received, "USER anonymous\r\n");
    EXPECT_EQ(ReadAll(client), "220 欢迎\r\n");
    TlsCertificateData data;
    ASSERT_TRUE(client.GetPeerCertificate(data));
    EXPECT_EQ(data.subject.commonName, L"localhost");
    EXPECT_EQ(data.issuer.commonName, L"VelkorKm Test CA");
    EXPECT_EQ(data.verificationResult, 0);
    EXPECT_GE(data.validUntil.year, 2020);
}

// Certificates the store does not vouch for, for the given host: each suspends the handshake.
TEST(TlsSession, UnverifiedCertificatesAskTheUser) {
    const auto& certs = vktest::Certificates();
    struct Case {
        const char* what;
        std::string cert, key, store, host;
    } cases[] = {
        {"self-signed", certs.selfSignedCert, certs.selfSignedKey, certs.caFile, "127.0.0.1"},
        {"host-name mismatch", certs.wrongNameCert, certs.wrongNameKey, certs.caFile, "127.0.0.1"},
        {"name for another host", certs.serverCert, certs.serverKey, certs.caFile, "ftp.other.example"},
        {"no store loaded", certs.serverCert, certs.serverKey, "relative.pem", "127.0.0.1"},
    };
    for (const Case& c : cases) {
        for (bool accept : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (accept ? " accepted" : " rejected"));
            MemoryServer server(c.cert, c.key);
            TlsSession client;
            // The result is not checked because "relative.pem" is meant to be refused. The
            // handshake must still start then and end in a question to the user.
            client.SetCertificateStore(c.store);
            ASSERT_EQ(client.StartClient(c.host), 0);
            TlsSession::Progress p = server.Pump(client);
            EXPECT_TRUE(p.verifyNeeded);
            EXPECT_FALSE(p.established);
            EXPECT_EQ(client.GetState(), TlsSession::State::AwaitingVerify);
            TlsCertificateData data;
            ASSERT_TRUE(client.GetPeerCertificate(data));
            EXPECT_NE(data.verificationResult, 0);
            // A rejection is reported by this call itself, while an acceptance may complete only
            // after more bytes are pumped. That is why the accepted branch looks at both p and
            // rest.
            p = client.AnswerVerify(accept);
            TlsSession::Progress rest = server.Pump(client);
            if (accept) {
                EXPECT_TRUE(p.established || rest.established);
                EXPECT_EQ(client.GetState(), TlsSession::State::Established);
            } else {
                EXPECT_TRUE(p.failed);
                EXPECT_EQ(p.failure, TlsSession::kFailRejected);
                EXPECT_EQ(client.GetState(), TlsSession::State::Failed);
                EXPECT_EQ(client.Write("x", 1), -1);
            }
        }
    }
}

TEST(TlsSession, AcceptedFingerprintAndSessionReuse) {
    const auto& certs = vktest::Certificates();
    MemoryServer server(certs.selfSignedCert, certs.selfSignedKey);
    // No certificate store is set here, so the self-signed certificate must stop at AwaitingVerify
    // before it can be accepted.
    TlsSession control;
    ASSERT_EQ(control.StartClient("127.0.0.1"), 0);
    server.Pump(control);
    ASSERT_EQ(control.GetState(), TlsSession::State::AwaitingVerify);
    TlsCertificateData data;
    control.GetPeerCertificate(data);
    control.AnswerVerify(true);
    server.Pump(control);
    server.Send("220 ok\r\n");  // carries the session ticket along
    server.Pump(control);
    EXPECT_EQ(ReadAll(control), "220 ok\r\n");

    // A data connection: the control connection's certificate goes through, the session resumes.
    server.NewConnection();
    TlsSession data1;
    // Without the fingerprint this session would stop with a question as control did, since it has
    // no store either.
    data1.SetAcceptedFingerprint(data.fingerprint);
    ASSERT_EQ(data1.StartClient("127.0.0.1", &control), 0);
    TlsSession::Progress p = server.Pump(data1);
    EXPECT_TRUE(p.established);
    EXPECT_FALSE(p.verifyNeeded);
    // Both ends are asked, so a full handshake that merely succeeded would not pass for a
    // resumption.
    EXPECT_TRUE(data1.SessionReused());
    EXPECT_TRUE(server.Reused());
}

}  // namespace
