// A client TLS session on OpenSSL driven through a memory-BIO pair: the caller moves the encrypted
// bytes between the session and its socket, and reads and writes plaintext. A server certificate that
// fails verification (chain against the certificate store, or host name) suspends the handshake until
// the user's answer; a verified one goes on at once.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

// Starts OpenSSL once for the process, without its clean-up at exit: an engine thread that overruns
// its stop while the program ends may still be inside a TLS call, and like the rest of the
// process-wide state OpenSSL's is never torn down under it. Runs when the program loads; every user
// of OpenSSL calls it before its first OpenSSL call as well. False when OpenSSL cannot start.
bool InitTlsLibrary();

struct TlsCertificateName {
    std::wstring organization, unit, commonName, mail, country, stateProvince, town, other;
};

struct TlsCertificateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct TlsCertificateData {
    TlsCertificateName subject;
    TlsCertificateName issuer;
    TlsCertificateTime validFrom;
    TlsCertificateTime validUntil;
    std::array<std::uint8_t, 20> fingerprint{};  // SHA-1 of the DER form
    std::array<std::uint8_t, 32> sha256{};       // SHA-256 of the DER form
    int verificationResult = 0;                  // OpenSSL's X509_V_* code; 0 verified
    int verificationDepth = 0;
};

class TlsSession {
  public:
    enum class State { Idle, Handshaking, AwaitingVerify, Established, Closed, Failed };
    // Failure codes as the engine reads them.
    enum Failure : int {
        kFailUnknown = 0,
        kFailEstablish = 1,
        kFailLoadLibrary = 2,
        kFailInit = 4,
        kFailVerify = 8,
        kFailRejected = 16,
    };
    // What happened during the last call, for the layer to turn into notices.
    struct Progress {
        bool established = false;   // handshake finished (after any verification answer)
        bool verifyNeeded = false;  // certificate awaits the user's answer
        bool failed = false;
        int failure = kFailUnknown;
        bool peerClosed = false;  // close_notify received
    };

    TlsSession();
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // The CA file to verify against. Only an absolute path is used; a store that cannot be loaded
    // leaves nothing trusted, so every certificate goes to the user.
    bool SetCertificateStore(const std::string& path);
    // Starts a client handshake for hostName (checked against the certificate); reuseFrom offers the
    // session of an established connection (data connections resume the control connection's).
    // 0 started, kFailInit when the TLS context cannot be made.
    int StartClient(const std::string& hostName, const TlsSession* reuseFrom = nullptr);
    // A certificate whose fingerprint equals this one is accepted without asking.
    void SetAcceptedFingerprint(const std::array<std::uint8_t, 20>& fingerprint);

    // Network side.
    Progress FeedRaw(const char* data, size_t length);
    bool HasRawOutput() const;
    std::string TakeRawOutput();

    // Plaintext side. Write returns bytes taken, or -1 when nothing can be taken now (handshake
    // running or failed). Read returns bytes, 0 when none are ready, -1 once the session is over.
    int Write(const void* data, int length, Progress* progress = nullptr);
    int Read(void* buffer, int length, Progress* progress = nullptr);
    bool HasPlaintext() const;
    size_t BufferedRaw() const;  // received bytes not yet decrypted and read
    void Shutdown();

    bool GetPeerCertificate(TlsCertificateData& out) const;
    // The user's answer to the pending certificate: false fails the handshake with kFailRejected.
    Progress AnswerVerify(bool accept);

    State GetState() const { return m_state; }
    bool SessionReused() const;
    std::string ProtocolName() const;
    std::string CipherName() const;
    int LastFailure() const { return m_failure; }
    // Sessions (TLS 1.3 tickets) the server has handed out on this connection so far.
    int NewSessions() const { return m_newSessions; }

  private:
    // Sessions the server handed out on a connection and the data connections resuming it: under
    // TLS 1.3 a server may take each of them once only, so every resumption takes an unused one.
    struct SessionPool;
    static int CertVerifyCallback(struct x509_store_ctx_st* ctx, void* arg);
    static int NewSessionCallback(struct ssl_st* ssl, struct ssl_session_st* session);
    Progress Drive();
    void Fail(Progress& p, int code);

    struct ssl_ctx_st* m_ctx = nullptr;
    struct ssl_st* m_ssl = nullptr;
    struct bio_st* m_in = nullptr;   // network -> OpenSSL
    struct bio_st* m_out = nullptr;  // OpenSSL -> network
    std::string m_storePath;
    bool m_storeLoaded = false;
    State m_state = State::Idle;
    int m_failure = kFailUnknown;
    enum class Verify { Unchecked, Asking, Accepted, Rejected } m_verify = Verify::Unchecked;
    bool m_hasAcceptedFingerprint = false;
    std::array<std::uint8_t, 20> m_acceptedFingerprint{};
    std::unique_ptr<TlsCertificateData> m_peer;
    std::shared_ptr<SessionPool> m_pool;
    int m_newSessions = 0;
    bool m_closedCleanly = false;  // close_notify sent or received
};
