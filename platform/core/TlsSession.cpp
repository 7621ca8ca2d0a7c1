/*
 * Runs a client TLS connection without touching a socket: FeedRaw puts received bytes into one
 * memory BIO, and TakeRawOutput empties the other. StartClient comes first and works once per
 * object; from then on Drive advances the handshake whenever bytes or a verification answer
 * arrive. A certificate that fails its check parks the state in AwaitingVerify until AnswerVerify
 * resumes or ends it. Write and Read work once the state is Established, and both handshake and
 * plaintext calls can leave output to send. Connections resumed from one another share a pool of
 * sessions, filled by an OpenSSL callback.
 */
#include "platform/core/TlsSession.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <deque>

#include "platform/core/TextUtil.h"

namespace {

// Converts whatever string type the entry has to UTF-8 and then to wide text. OpenSSL allocates
// the buffer, hence OPENSSL_free; a failed conversion gives an empty string.
std::wstring EntryText(X509_NAME_ENTRY* e) {
    unsigned char* utf8 = nullptr;
    const int n = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(e));
    if (n < 0)
        return L"";
    std::wstring w = Utf8ToWide(std::string_view(reinterpret_cast<char*>(utf8), static_cast<size_t>(n)));
    OPENSSL_free(utf8);
    return w;
}

// Sorts the entries of a name into fields. A repeated entry is appended, so two units "A" and "B"
// become "A, B"; a null name gives empty fields.
TlsCertificateName ReadName(X509_NAME* name) {
    TlsCertificateName out;
    if (!name)
        return out;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        X509_NAME_ENTRY* e = X509_NAME_get_entry(name, i);
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(e));
        const std::wstring text = EntryText(e);
        std::wstring* field = nullptr;
        switch (nid) {
            case NID_organizationName:
                field = &out.organization;
                break;
            case NID_organizationalUnitName:
                field = &out.unit;
                break;
            case NID_commonName:
                field = &out.commonName;
                break;
            case NID_pkcs9_emailAddress:
                field = &out.mail;
                break;
            case NID_countryName:
                field = &out.country;
                break;
            case NID_stateOrProvinceName:
                field = &out.stateProvince;
                break;
            case NID_localityName:
                field = &out.town;
                break;
            default: {
                const char* sn = OBJ_nid2sn(nid);
                if (!out.other.empty())
                    out.other += L", ";
                out.other += Utf8ToWide(sn ? sn : "?") + L"=" + text;
                // Goes on with the next entry of the for loop, as field is still null here and
                // must not reach the code below the switch. A domain component, for example, ends
                // up in other as "DC=example".
                continue;
            }
        }
        if (!field->empty())
            *field += L", ";
        *field += text;
    }
    return out;
}

TlsCertificateTime ReadTime(const ASN1_TIME* t) {
    TlsCertificateTime out;
    struct tm tm {};
    // The null test matters because ASN1_TIME_to_tm takes null to mean the current time. A missing
    // or unreadable time stays all zero. Years count from 1900 and months from 0, so 125 and 0
    // become 2025 and 1.
    if (t && ASN1_TIME_to_tm(t, &tm) == 1) {
        out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }
    return out;
}

// Accepts bare addresses such as "::1"; a bracketed "[::1]" is not recognised by inet_pton and
// counts as a name.
bool IsIpLiteral(const std::string& host) {
    in_addr a4;
    in6_addr a6;
    return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

}  // namespace

struct TlsSession::SessionPool {
    static constexpr size_t kMax = 8;
    struct Entry {
        SSL_SESSION* session;    // holds a reference
        // Compared as an identity only and not dereferenced, since the shared pool can outlive the
        // connection.
        const TlsSession* from;  // the connection that received it
    };
    std::deque<Entry> entries;  // newest last
    ~SessionPool() {
        for (const Entry& e : entries) SSL_SESSION_free(e.session);
    }
    // Takes over the caller's reference. With kMax at 8, adding a ninth session frees the oldest.
    void Add(SSL_SESSION* s, const TlsSession* from) {
        entries.push_back({s, from});
        if (entries.size() > kMax) {
            SSL_SESSION_free(entries.front().session);
            entries.pop_front();
        }
    }
    // The newest resumable session, taken out of the pool (the caller owns the reference); null when
    // there is none.
    SSL_SESSION* Take() {
        while (!entries.empty()) {
            SSL_SESSION* s = entries.back().session;
            entries.pop_back();
            if (SSL_SESSION_is_resumable(s))
                return s;
            // Sessions that can no longer be resumed are freed on the way to an older usable one.
            SSL_SESSION_free(s);
        }
        return nullptr;
    }
    // A server drops the sessions of a connection that ended without close_notify.
    void Forget(const TlsSession* from) {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->from == from) {
                SSL_SESSION_free(it->session);
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }
};

// OpenSSL calls this for each session the server issues. Under TLS 1.3 that happens after the
// handshake, so usually from within Read.
int TlsSession::NewSessionCallback(SSL* ssl, SSL_SESSION* session) {
    auto* self = static_cast<TlsSession*>(SSL_get_app_data(ssl));
    if (!self || !self->m_pool)
        return 0;
    self->m_pool->Add(session, self);
    ++self->m_newSessions;
    return 1;  // the pool keeps the reference
}

bool InitTlsLibrary() {
    // A function-local static is initialised once even when threads race for it: the others wait,
    // and later calls get the remembered result.
    static const bool started = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT | OPENSSL_INIT_LOAD_SSL_STRINGS |
                                                     OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                                                 nullptr) == 1;
    return started;
}

namespace {
// Before any other code of the program can make the first OpenSSL call.
[[maybe_unused]] const bool g_tlsLibraryStarted = InitTlsLibrary();
}  // namespace

TlsSession::TlsSession() {
    InitTlsLibrary();
}

TlsSession::~TlsSession() {
    // Without a close_notify in either direction the sessions from this connection are withdrawn,
    // so that connections sharing the pool do not offer them.
    if (m_pool && !m_closedCleanly)
        m_pool->Forget(this);
    if (m_ssl)
        SSL_free(m_ssl);  // frees both BIOs
    if (m_ctx)
        SSL_CTX_free(m_ctx);
}

// Forgets the previous store before checking the new one, so a failed call leaves none set. The
// path takes effect in StartClient, which loads it into the context.
bool TlsSession::SetCertificateStore(const std::string& path) {
    m_storePath.clear();
    m_storeLoaded = false;
    if (path.empty() || path[0] != '/')
        return false;
    // Checked now so that a missing store is known before any connection is made.
    X509_STORE* probe = X509_STORE_new();
    const bool ok = probe && X509_STORE_load_file(probe, path.c_str()) == 1;
    if (probe)
        X509_STORE_free(probe);
    // SSL_get_error also looks at the thread's error queue, so an entry left over from this probe
    // could make a later, unrelated TLS call look failed.
    ERR_clear_error();
    if (!ok)
        return false;
    m_storePath = path;
    m_storeLoaded = true;
    return true;
}

void TlsSession::SetAcceptedFingerprint(const std::array<std::uint8_t, 20>& fingerprint) {
    m_acceptedFingerprint = fingerprint;
    m_hasAcceptedFingerprint = true;
}

int TlsSession::StartClient(const std::string& hostName, const TlsSession* reuseFrom) {
    if (m_ssl)
        return kFailInit;
    m_ctx = SSL_CTX_new(TLS_client_method());
    if (!m_ctx)
        return kFailInit;
    SSL_CTX_set_verify(m_ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(m_ctx, &TlsSession::CertVerifyCallback, this);
    // Client caching must be on for the new-session callback to be called. OpenSSL's own store is
    // switched off because the pool holds the sessions.
    SSL_CTX_set_session_cache_mode(m_ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(m_ctx, &TlsSession::NewSessionCallback);
    if (m_storeLoaded && SSL_CTX_load_verify_locations(m_ctx, m_storePath.c_str(), nullptr) != 1) {
        m_storeLoaded = false;  // fails closed: nothing trusted
    }
    ERR_clear_error();
    m_ssl = SSL_new(m_ctx);
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_in || !m_out) {
        if (m_in && !m_ssl)
            BIO_free(m_in);
        if (m_out && !m_ssl)
            BIO_free(m_out);
        m_in = m_out = nullptr;
        return kFailInit;
    }
    // An empty input BIO must mean "more may come", not end of stream; Drive and Read then see
    // SSL_ERROR_WANT_READ instead of a broken connection.
    BIO_set_mem_eof_return(m_in, -1);
    // Ownership of both BIOs passes to m_ssl here; m_in and m_out are plain borrowed pointers from
    // now on.
    SSL_set_bio(m_ssl, m_in, m_out);
    // Lets SSL_write return after part of the data, and lets a repeated write pass the same bytes
    // from a different address.
    SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (!hostName.empty()) {
        // An address is checked against the certificate's IP entries and sent without a server
        // name, because that TLS extension carries DNS names only.
        if (IsIpLiteral(hostName)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), hostName.c_str());
        } else {
            SSL_set_tlsext_host_name(m_ssl, hostName.c_str());
            SSL_set1_host(m_ssl, hostName.c_str());
        }
    }
    // NewSessionCallback finds this object through the app data, so it has to be set before the
    // handshake starts.
    SSL_set_app_data(m_ssl, this);
    if (reuseFrom && reuseFrom->m_ssl) {
        // A fresh session from the pool this connection shares with the one it resumes, else the
        // session of that connection itself (TLS 1.2 sessions may be resumed again and again).
        m_pool = reuseFrom->m_pool;
        SSL_SESSION* s = m_pool ? m_pool->Take() : nullptr;
        if (!s)
            s = SSL_get1_session(reuseFrom->m_ssl);
        if (s) {
            SSL_set_session(m_ssl, s);
            // Both sources above hand over a reference, and SSL_set_session takes one of its own,
            // so ours is released in either case.
            SSL_SESSION_free(s);
        }
    }
    if (!m_pool)
        m_pool = std::make_shared<SessionPool>();
    SSL_set_connect_state(m_ssl);
    // Has to precede Drive, which does nothing in any other state. The ClientHello then waits in
    // m_out for TakeRawOutput.
    m_state = State::Handshaking;
    Drive();  // produces the ClientHello
    return 0;
}

// Replaces OpenSSL's certificate check. An undecided certificate brings it here twice: the first
// call stores the details and suspends the handshake, and the second, after AnswerVerify(true),
// returns success at once from m_verify.
int TlsSession::CertVerifyCallback(X509_STORE_CTX* ctx, void* arg) {
    auto* self = static_cast<TlsSession*>(arg);
    if (self->m_verify == Verify::Accepted)
        return 1;
    if (self->m_verify == Verify::Rejected)
        return 0;
    const int ok = X509_verify_cert(ctx);
    X509* cert = X509_STORE_CTX_get0_cert(ctx);
    auto data = std::make_unique<TlsCertificateData>();
    if (cert) {
        data->subject = ReadName(X509_get_subject_name(cert));
        data->issuer = ReadName(X509_get_issuer_name(cert));
        data->validFrom = ReadTime(X509_get0_notBefore(cert));
        data->validUntil = ReadTime(X509_get0_notAfter(cert));
        unsigned int len = 0;
        X509_digest(cert, EVP_sha1(), data->fingerprint.data(), &len);
        X509_digest(cert, EVP_sha256(), data->sha256.data(), &len);
    }
    data->verificationResult = ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    // A failed check may still carry the code for success; it is replaced so that 0 in
    // verificationResult means verified and nothing else.
    if (data->verificationResult == X509_V_OK && ok != 1)
        data->verificationResult = X509_V_ERR_UNSPECIFIED;
    data->verificationDepth = X509_STORE_CTX_get_error_depth(ctx);
    // A match lets the handshake go on although verification failed; verificationResult keeps the
    // original error code.
    const bool fingerprintAccepted =
        self->m_hasAcceptedFingerprint && data->fingerprint == self->m_acceptedFingerprint;
    self->m_peer = std::move(data);
    ERR_clear_error();
    if (ok == 1 || fingerprintAccepted) {
        self->m_verify = Verify::Accepted;
        return 1;
    }
    self->m_verify = Verify::Asking;
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    // Suspends the handshake; OpenSSL calls back again once the user's answer restarts it.
    SSL_set_retry_verify(ssl);
    // Together with the retry request this positive value suspends instead of accepting, and Drive
    // sees SSL_ERROR_WANT_RETRY_VERIFY.
    return 1;
}

void TlsSession::Fail(Progress& p, int code) {
    m_state = State::Failed;
    m_failure = code;
    p.failed = true;
    p.failure = code;
    ERR_clear_error();
}

// Takes the handshake as far as the bytes in m_in allow. Wanting more input is no error: the state
// stays Handshaking until the next FeedRaw.
TlsSession::Progress TlsSession::Drive() {
    Progress p;
    if (m_state != State::Handshaking)
        return p;
    const int r = SSL_do_handshake(m_ssl);
    if (r == 1) {
        m_state = State::Established;
        p.established = true;
        return p;
    }
    switch (SSL_get_error(m_ssl, r)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            break;
        case SSL_ERROR_WANT_RETRY_VERIFY:
            m_state = State::AwaitingVerify;
            p.verifyNeeded = true;
            break;
        default:
            Fail(p, m_verify == Verify::Rejected ? kFailRejected : kFailEstablish);
            break;
    }
    return p;
}

TlsSession::Progress TlsSession::FeedRaw(const char* data, size_t length) {
    Progress p;
    if (!m_ssl || length == 0)
        return p;
    // The bytes are buffered in whatever state the session is. While the user is being asked they
    // wait in m_in, and once established they wait there for Read.
    BIO_write(m_in, data, static_cast<int>(length));
    return Drive();
}

bool TlsSession::HasRawOutput() const {
    return m_out && BIO_ctrl_pending(m_out) > 0;
}

// Empties m_out, so the caller must send or keep everything returned; a lost piece would break the
// record stream.
std::string TlsSession::TakeRawOutput() {
    std::string out;
    if (!m_out)
        return out;
    out.resize(BIO_ctrl_pending(m_out));
    if (!out.empty())
        out.resize(
            static_cast<size_t>(std::max(0, BIO_read(m_out, out.data(), static_cast<int>(out.size())))));
    return out;
}

// May take fewer bytes than offered, and the caller then passes the rest. -1 covers both "not now"
// and failure; progress is filled in only for a failure.
int TlsSession::Write(const void* data, int length, Progress* progress) {
    if (m_state != State::Established || length <= 0)
        return -1;
    const int r = SSL_write(m_ssl, data, length);
    if (r > 0)
        return r;
    const int e = SSL_get_error(m_ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        Progress p;
        Fail(p, kFailUnknown);
        if (progress)
            *progress = p;
    }
    return -1;
}

int TlsSession::Read(void* buffer, int length, Progress* progress) {
    if (m_state == State::Closed || m_state == State::Failed)
        return -1;
    if (m_state != State::Established || length <= 0)
        return 0;
    // This also processes records without application data, such as session tickets, so it can
    // return nothing readable and still change the pool or leave output in m_out.
    const int r = SSL_read(m_ssl, buffer, length);
    if (r > 0)
        return r;
    Progress p;
    const int e = SSL_get_error(m_ssl, r);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
        return 0;
    // The peer's close_notify marks an orderly end, so the destructor leaves this connection's
    // sessions in the pool.
    if (e == SSL_ERROR_ZERO_RETURN) {
        m_state = State::Closed;
        m_closedCleanly = true;
        p.peerClosed = true;
    } else {
        Fail(p, kFailUnknown);
    }
    if (progress)
        *progress = p;
    return -1;
}

// A hint rather than a promise: when m_in holds just part of a record this is true, yet Read
// returns 0.
bool TlsSession::HasPlaintext() const {
    return m_ssl && m_state == State::Established && (SSL_pending(m_ssl) > 0 || BIO_ctrl_pending(m_in) > 0);
}

size_t TlsSession::BufferedRaw() const {
    return m_in ? BIO_ctrl_pending(m_in) : 0;
}

void TlsSession::Shutdown() {
    // After the peer's close_notify this sends ours, which some servers wait for before closing.
    if (m_ssl && (m_state == State::Established || m_state == State::Closed)) {
        // Only places the close_notify in m_out; the caller still has to fetch it with
        // TakeRawOutput and send it.
        SSL_shutdown(m_ssl);
        m_closedCleanly = true;
    }
    ERR_clear_error();
}

bool TlsSession::GetPeerCertificate(TlsCertificateData& out) const {
    // Filled by CertVerifyCallback, which does not run when a session is resumed, so a resumed
    // connection has no certificate to give.
    if (!m_peer)
        return false;
    out = *m_peer;
    return true;
}

TlsSession::Progress TlsSession::AnswerVerify(bool accept) {
    Progress p;
    if (m_state != State::AwaitingVerify)
        return p;
    if (!accept) {
        m_verify = Verify::Rejected;
        // The handshake is not driven again after a refusal; the Failed state makes later Drive
        // calls do nothing.
        Fail(p, kFailRejected);
        return p;
    }
    // Both values must be set before Drive: the state lets it run, and m_verify makes the repeated
    // callback accept.
    m_verify = Verify::Accepted;
    m_state = State::Handshaking;
    return Drive();
}

bool TlsSession::SessionReused() const {
    return m_ssl && SSL_session_reused(m_ssl) == 1;
}

std::string TlsSession::ProtocolName() const {
    return m_ssl ? SSL_get_version(m_ssl) : "";
}

std::string TlsSession::CipherName() const {
    // No cipher is agreed early in the handshake, so the name is empty until then.
    const SSL_CIPHER* c = m_ssl ? SSL_get_current_cipher(m_ssl) : nullptr;
    return c ? SSL_CIPHER_get_name(c) : "";
}
