/*
 * Runs a client TLS session between the socket and its owner. Encrypted input goes from OnReceive
 * through PullRaw into m_session, and the owner draws plaintext out with Receive; Send encrypts
 * into m_session, and Flush moves the result through m_rawOut to the socket. Handle turns the
 * Progress these steps yield into states, notices and posted events. Until InitClientHandshake
 * sets m_started, data and events pass straight through. A close is held back while an established
 * session still has plaintext to read.
 */
#include "platform/core/TlsSocketLayer.h"

#include "platform/core/TextUtil.h"

std::atomic<int> CAsyncTlsSocketLayer::s_nextHandle{1};

CAsyncTlsSocketLayer::CAsyncTlsSocketLayer() = default;
CAsyncTlsSocketLayer::~CAsyncTlsSocketLayer() = default;

bool CAsyncTlsSocketLayer::SetCertStorage(const std::wstring& path) {
    return m_session.SetCertificateStore(WideToUtf8(path));
}

void CAsyncTlsSocketLayer::SetAcceptedFingerprint(const std::array<std::uint8_t, 20>& fingerprint) {
    m_session.SetAcceptedFingerprint(fingerprint);
}

bool CAsyncTlsSocketLayer::GetPeerCertificateData(TlsCertificateData& data) const {
    return m_session.GetPeerCertificate(data);
}

// TLS starts once per layer: m_started is never reset, so a second call fails. Before the socket
// is connected the result is SSL_INIT_OK, and a start that fails later shows only in the notices.
int CAsyncTlsSocketLayer::InitClientHandshake(const std::string& hostName,
                                              const CAsyncTlsSocketLayer* reuseFrom) {
    if (m_started)
        return SSL_INIT_FAILED;
    m_host = hostName;
    // Only the pointer is kept, and Begin may use it much later, so the other layer must live
    // until then.
    m_reuseFrom = reuseFrom;
    m_started = true;
    if (Attached() && Owner()->IsConnected())
        m_connected = true;
    if (m_connected) {
        Begin();
        if (m_state == TLS_STATE_FAILED)
            return SSL_INIT_FAILED;
    }
    return SSL_INIT_OK;
}

void CAsyncTlsSocketLayer::SetState(int state) {
    if (state == m_state)
        return;
    const int old = m_state;
    m_state = state;
    DoLayerCallback(LAYERCALLBACK_STATECHANGE, state, old);
}

void CAsyncTlsSocketLayer::Begin() {
    if (m_begun)
        return;
    m_begun = true;
    if (m_session.StartClient(m_host, m_reuseFrom ? &m_reuseFrom->m_session : nullptr) != 0) {
        SetState(TLS_STATE_FAILED);
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSL_FAILURE, SSL_FAILURE_INITSSL);
        return;
    }
    SetState(TLS_STATE_HANDSHAKE);
    Flush();
}

void CAsyncTlsSocketLayer::Flush() {
    // New bytes go behind the unsent rest, because TLS records must arrive in order. If 1000 bytes
    // wait and the socket takes 600, the other 400 stay at the front for the next attempt.
    m_rawOut += m_session.TakeRawOutput();
    while (!m_rawOut.empty()) {
        const int n = SendNext(m_rawOut.data(), static_cast<int>(m_rawOut.size()));
        if (n <= 0)
            return;  // would-block: the write event brings us back; errors end in a close
        m_rawOut.erase(0, static_cast<size_t>(n));
    }
}

void CAsyncTlsSocketLayer::Handle(const TlsSession::Progress& p) {
    if (p.verifyNeeded) {
        SetState(TLS_STATE_VERIFY);
        // State and handle are both set before the notice, so an answer given from inside it
        // passes the checks in SetNotifyReply.
        m_verifyHandle = s_nextHandle++;
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSL_VERIFY_CERT, m_verifyHandle);
    }
    if (p.established) {
        SetState(TLS_STATE_CONNECTED);
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSL_INFO, SSL_INFO_ESTABLISHED,
                        m_session.ProtocolName() + " " + m_session.CipherName());
        // A Send refused during the handshake still owes the owner a write event, because OnSend
        // passes none up before the session is established.
        if (m_upperWantsWrite) {
            m_upperWantsWrite = false;
            PostEvent(FD_WRITE, 0);
        }
        OfferRead();
    }
    if (p.failed) {
        SetState(TLS_STATE_FAILED);
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSL_FAILURE, p.failure);
    }
    if (p.peerClosed) {
        // The peer ended the TLS stream: answer its close_notify; the owner sees the close once it
        // has taken the plaintext before it.
        SetState(TLS_STATE_CLOSED);
        m_peerClosed = true;
        m_session.Shutdown();
        Flush();
        m_closePending = true;
    }
}

void CAsyncTlsSocketLayer::OfferRead() {
    if (m_readOffered)
        return;
    // Plaintext goes ahead of a pending close, which then waits for a later call.
    if (IsEstablished() && m_session.HasPlaintext()) {
        m_readOffered = true;
        PostEvent(FD_READ, 0);
    } else if (m_closePending && (IsEstablished() || m_state == TLS_STATE_CLOSED)) {
        CloseUp(m_closeError);
    }
}

void CAsyncTlsSocketLayer::OnPostedEvent(long event) {
    // One read event waits in the loop at a time; reads made while it waits do not post another.
    if (event == FD_READ)
        m_readOffered = false;
}

void CAsyncTlsSocketLayer::CloseUp(int error) {
    if (m_closeSent)
        return;
    m_closeSent = true;
    PostEvent(FD_CLOSE, error);
}

bool CAsyncTlsSocketLayer::Connect(const sockaddr_in& address) {
    return ConnectNext(address);
}

void CAsyncTlsSocketLayer::OnConnect(int error) {
    if (error == 0) {
        m_connected = true;
        if (m_started)
            Begin();
    }
    TriggerEvent(FD_CONNECT, error);
}

void CAsyncTlsSocketLayer::OnSend(int error) {
    if (!m_started) {
        TriggerEvent(FD_WRITE, error);
        return;
    }
    Flush();
    if (m_rawOut.empty() && IsEstablished()) {
        m_upperWantsWrite = false;
        TriggerEvent(FD_WRITE, error);
    }
}

void CAsyncTlsSocketLayer::OnReceive(int error) {
    if (!m_started) {
        TriggerEvent(FD_READ, error);
        return;
    }
    PullRaw();
}

void CAsyncTlsSocketLayer::PullRaw() {
    char buf[16384];
    bool eof = false;
    m_rawPaused = false;
    while (true) {
        // Encrypted bytes the owner has not read yet stay bounded: the socket's own read event
        // resumes only once the owner has taken most of them.
        if (m_session.BufferedRaw() >= kMaxBufferedRaw) {
            m_rawPaused = true;
            break;
        }
        const int n = ReceiveNext(buf, sizeof buf);
        if (n > 0) {
            Handle(m_session.FeedRaw(buf, static_cast<size_t>(n)));
            // A notice sent by Handle may have led the owner to detach this layer, and then the
            // socket must not be read again.
            if (!Attached())
                return;
            continue;
        }
        if (n == 0)
            eof = true;
        break;
    }
    Flush();
    if (eof) {
        m_closePending = true;
        if (!IsEstablished())
            CloseUp(0);
    }
    OfferRead();
}

void CAsyncTlsSocketLayer::OnClose(int error) {
    if (!m_started) {
        TriggerEvent(FD_CLOSE, error);
        return;
    }
    m_closePending = true;
    m_closeError = error;
    if (IsEstablished() && m_session.HasPlaintext())
        OfferRead();
    else
        CloseUp(error);
}

int CAsyncTlsSocketLayer::Receive(void* buffer, int length) {
    if (!m_started)
        return ReceiveNext(buffer, length);
    TlsSession::Progress p;
    const int n = m_session.Read(buffer, length, &p);
    Handle(p);
    Flush();  // reading may have produced protocol bytes (key updates, alerts)
    // Reading resumes below half the limit, 16896 bytes. The paused loop may have left bytes in
    // the socket, so they are fetched here without waiting for a new event.
    if (m_rawPaused && m_session.BufferedRaw() < kMaxBufferedRaw / 2)
        PullRaw();
    if (n > 0) {
        // Only one read event is posted at a time, so the rest needs a new one: after 4096 of
        // 10000 bytes are read, the other 5904 are announced here. Once nothing is left, this
        // raises a pending close instead.
        OfferRead();
        return n;
    }
    if (n < 0 && m_session.GetState() == TlsSession::State::Failed) {
        // A bad record (forged, cut, MAC failure) is an error, never the end of the data.
        if (m_closePending)
            CloseUp(m_closeError);
        WSASetLastError(WSAECONNABORTED);
        return -1;
    }
    // The end: close_notify, or a socket that closed with no complete record left to read (the
    // owner tells the two apart by CloseNotifyReceived).
    if (n < 0 || (m_closePending && !m_rawPaused)) {
        if (m_closePending)
            CloseUp(m_closeError);
        return 0;
    }
    WSASetLastError(WSAEWOULDBLOCK);
    return -1;
}

int CAsyncTlsSocketLayer::Send(const void* data, int length) {
    if (!m_started)
        return SendNext(data, length);
    if (m_state == TLS_STATE_FAILED || m_state == TLS_STATE_CLOSED) {
        WSASetLastError(WSAECONNABORTED);
        return -1;
    }
    if (!IsEstablished() || !m_rawOut.empty()) {
        m_upperWantsWrite = true;
        WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    TlsSession::Progress p;
    const int n = m_session.Write(data, length, &p);
    Handle(p);
    if (n < 0) {
        WSASetLastError(p.failed ? WSAECONNABORTED : WSAEWOULDBLOCK);
        return -1;
    }
    // The result counts plaintext the session took, even if its encrypted form is still in
    // m_rawOut; OnSend sends the remainder.
    Flush();
    return n;
}

bool CAsyncTlsSocketLayer::ShutDown(int how) {
    if (!m_started)
        return ShutDownNext(how);
    if (IsEstablished()) {
        // Encrypted bytes still waiting for the socket would be cut off by the TCP shut-down: the
        // caller tries again at the next write event.
        Flush();
        if (!m_rawOut.empty()) {
            m_upperWantsWrite = true;
            WSASetLastError(WSAEWOULDBLOCK);
            return false;
        }
        m_session.Shutdown();
        Flush();
        if (!m_rawOut.empty()) {
            m_upperWantsWrite = true;
            WSASetLastError(WSAEWOULDBLOCK);
            return false;
        }
        DoLayerCallback(LAYERCALLBACK_LAYERSPECIFIC, SSL_INFO, SSL_INFO_SHUTDOWNCOMPLETE);
    }
    return ShutDownNext(how);
}

// Nothing is sent on close. A close_notify goes out only from ShutDown or as the answer to the
// peer's, so an owner that wants one calls ShutDown first.
void CAsyncTlsSocketLayer::Close() {}

void CAsyncTlsSocketLayer::SetNotifyReply(int handle, int command, int reply) {
    if (command != SSL_VERIFY_CERT || handle != m_verifyHandle || m_state != TLS_STATE_VERIFY)
        return;
    // Clearing the handle makes a repeated answer fail the check above. The state returns to
    // handshake before Handle runs, because Handle may move it on to connected or failed.
    m_verifyHandle = 0;
    SetState(TLS_STATE_HANDSHAKE);
    Handle(m_session.AnswerVerify(reply != 0));
    Flush();
}
