// The TLS layer of the socket kit: a client TLS session (TlsSession) between a socket and its owner.
// The owner sends and receives plaintext; the layer reports its progress as layer notices: state
// changes, established, shut down, failure (with a failure code), and a certificate that awaits the
// user's answer (SetNotifyReply), during which the handshake stays suspended.
#pragma once
#include <atomic>
#include <string>

#include "platform/core/AsyncSocket.h"
#include "platform/core/TlsSession.h"

// nParam1 of a LAYERCALLBACK_LAYERSPECIFIC notice of the TLS layer, and what nParam2 then holds.
enum : int {
    SSL_INFO = 0,             // nParam2: SSL_INFO_ESTABLISHED or SSL_INFO_SHUTDOWNCOMPLETE
    SSL_FAILURE = 1,          // nParam2: one of the SSL_FAILURE_* codes
    SSL_VERIFY_CERT = 2,      // nParam2: the handle to answer with SetNotifyReply
    SSL_VERBOSE_WARNING = 3,  // str: the text
    SSL_VERBOSE_INFO = 4,
};
enum : int { SSL_INFO_ESTABLISHED = 0, SSL_INFO_SHUTDOWNCOMPLETE = 1 };
enum : int {
    SSL_FAILURE_UNKNOWN = TlsSession::kFailUnknown,
    SSL_FAILURE_ESTABLISH = TlsSession::kFailEstablish,
    SSL_FAILURE_LOADDLLS = TlsSession::kFailLoadLibrary,
    SSL_FAILURE_INITSSL = TlsSession::kFailInit,
    SSL_FAILURE_VERIFYCERT = TlsSession::kFailVerify,
    SSL_FAILURE_CERTREJECTED = TlsSession::kFailRejected,
};
// Results of InitClientHandshake.
enum : int { SSL_INIT_OK = 0, SSL_INIT_LOADDLLS = 2, SSL_INIT_FAILED = 4 };
// Layer states reported by LAYERCALLBACK_STATECHANGE (nParam1 new, nParam2 old).
enum : int {
    TLS_STATE_IDLE = 0,
    TLS_STATE_HANDSHAKE = 1,
    TLS_STATE_VERIFY = 2,
    TLS_STATE_CONNECTED = 3,
    TLS_STATE_CLOSED = 4,
    TLS_STATE_FAILED = 5
};

class CAsyncTlsSocketLayer : public CAsyncSocketKitLayer {
  public:
    CAsyncTlsSocketLayer();
    ~CAsyncTlsSocketLayer() override;

    // The CA file certificates are verified against; only an absolute path that loads counts, and
    // without one every certificate is left to the user.
    bool SetCertStorage(const std::wstring& path);
    // Starts the client handshake, at once when the socket is connected, else when it connects.
    // hostName is checked against the certificate; reuseFrom offers its TLS session for resumption.
    int InitClientHandshake(const std::string& hostName, const CAsyncTlsSocketLayer* reuseFrom = nullptr);
    // The certificate the user accepted on the control connection passes without a question.
    void SetAcceptedFingerprint(const std::array<std::uint8_t, 20>& fingerprint);
    bool GetPeerCertificateData(TlsCertificateData& data) const;
    // The answer to an SSL_VERIFY_CERT notice: 0 rejects, anything else lets the handshake go on.
    void SetNotifyReply(int handle, int command, int reply);

    bool IsUsingSSL() const { return m_started; }
    bool IsEstablished() const { return m_session.GetState() == TlsSession::State::Established; }
    // The peer ended the stream with close_notify: only then did all it sent arrive unaltered.
    bool CloseNotifyReceived() const { return m_peerClosed; }
    bool SessionReused() const { return m_session.SessionReused(); }
    int NewSessionsReceived() const { return m_session.NewSessions(); }
    std::string GetProtocolName() const { return m_session.ProtocolName(); }
    std::string GetCipherName() const { return m_session.CipherName(); }
    // Received bytes held in the layer until the owner reads them (bounded to about 1 MiB).
    size_t BufferedBytes() const { return m_session.BufferedRaw(); }

  protected:
    bool Connect(const sockaddr_in& address) override;
    int Receive(void* buffer, int length) override;
    int Send(const void* data, int length) override;
    bool ShutDown(int how) override;
    void Close() override;
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

  private:
    // Encrypted bytes taken from the socket and not yet decrypted: about two full records. More would
    // only be moved again inside the memory BIO at every write into it.
    static constexpr size_t kMaxBufferedRaw = 2 * (16384 + 512);
    void OnPostedEvent(long event) override;
    void Begin();
    void PullRaw();
    void Flush();
    void Handle(const TlsSession::Progress& p);
    void SetState(int state);
    void OfferRead();
    void CloseUp(int error);

    TlsSession m_session;
    std::string m_host;
    const CAsyncTlsSocketLayer* m_reuseFrom = nullptr;
    bool m_started = false;    // TLS requested
    bool m_begun = false;      // handshake bytes under way
    bool m_connected = false;  // the socket below is connected
    std::string m_rawOut;      // encrypted bytes the socket did not take yet
    bool m_upperWantsWrite = false;
    bool m_readOffered = false;   // a read event is up and not yet answered with a Receive
    bool m_closePending = false;  // the socket closed; the close goes up once the plaintext is taken
    int m_closeError = 0;
    bool m_closeSent = false;
    bool m_peerClosed = false;  // close_notify received
    bool m_rawPaused = false;   // stopped reading the socket until the owner takes buffered data
    int m_state = TLS_STATE_IDLE;
    int m_verifyHandle = 0;
    static std::atomic<int> s_nextHandle;  // layers of several engine threads draw from it
};
