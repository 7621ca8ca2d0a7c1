/*
 * Drives one FTP control connection as an event-driven state machine. Received bytes are gathered
 * into lines in m_RecvBuffer; a finished reply posts FTE_THREAD_CONTINUE, and DispatchReply hands
 * the front line to the operation named by m_Operation. A command sent while a reply is
 * outstanding waits in m_sendBuffer until that reply is dispatched. Operations end in
 * ResetOperation, which reports the result; a lost connection goes through DoClose, which calls
 * ResetOperation and then clears what was negotiated with the server. Connect comes first, as it
 * creates the socket and the TLS layer the rest relies on.
 */
#include "transfer/engine/FtpControlSocket.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "platform/core/ProgramPath.h"
#include "platform/core/ResourceStrings.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineClock.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/FtpListResult.h"
#include "transfer/engine/MainThread.h"
#include "transfer/engine/SpeedLimit.h"

namespace {

// Status texts by string-table id.
enum : UINT {
    IDS_STATUSMSG_CONNECTED = 5000,
    IDS_STATUSMSG_CONNECTEDWITH = 5001,
    IDS_STATUSMSG_CONNECTEDWITHSSL = 5003,
    IDS_STATUSMSG_CONNECTING = 5004,
    IDS_STATUSMSG_DISCONNECTED = 5006,
    IDS_STATUSMSG_SSLESTABLISHED = 5019,
    IDS_ERRORMSG_CANTCONNECT = 5100,
    IDS_ERRORMSG_CANTESTABLISHSSLCONNECTION = 5103,
    IDS_ERRORMSG_CANTINITSSL = 5108,
    IDS_ERRORMSG_CANTLOADSSLDLLS = 5109,
    IDS_ERRORMSG_CANTRESOLVEHOST = 5114,
    IDS_ERRORMSG_CANTSENDCOMMAND = 5117,
    IDS_ERRORMSG_CERTREJECTED = 5119,
    IDS_ERRORMSG_INTERRUPTED = 5128,
    IDS_ERRORMSG_TIMEOUT = 5153,
    IDS_ERRORMSG_SSLUNKNOWN = 5161,
    IDS_ERRORMSG_SSLCERTVERIFY = 5162,
};

const char* const kIdleCommands[4] = {"PWD", "REST 0", "TYPE A", "TYPE I"};

// The explicit length of 3 keeps the NUL in the search set, where a plain literal would stop at
// it. NUL belongs there because, like CR and LF, it ends a line in OnReceive.
bool HoldsLineBreak(const std::wstring& s) {
    return s.find_first_of(std::wstring(L"\r\n\0", 3)) != std::wstring::npos;
}

// Widens byte by byte without decoding, which is enough for the ASCII feature names it is compared
// with. The unsigned char keeps toupper defined for bytes above 127.
std::wstring Upper(const std::string& bytes) {
    std::wstring w;
    for (unsigned char c : bytes) w += static_cast<wchar_t>(std::toupper(c));
    return w;
}

CertificateName ToName(const TlsCertificateName& n) {
    return CertificateName{n.organization, n.unit,          n.commonName, n.mail,
                           n.country,      n.stateProvince, n.town,       n.other};
}

CertificateDateTime ToTime(const TlsCertificateTime& t) {
    return CertificateDateTime{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

}  // namespace

// The owner may be null; then no event loop is attached, and the other methods test m_pOwner
// before they post or report to it.
CFtpControlSocket::CFtpControlSocket(CMainThread* owner) : CControlSocket(owner) {
    m_randomState = static_cast<unsigned>(std::time(nullptr));
    if (owner)
        UseLoop(&owner->Loop());
}

CFtpControlSocket::~CFtpControlSocket() {
    DoClose(0);
}

// One step of a linear congruential generator. The unsigned state wraps by design, and bits 16 to
// 30 form the result, so it lies in 0 to 32767.
int CFtpControlSocket::NextRandom() {
    m_randomState = m_randomState * 214013u + 2531011u;
    return static_cast<int>((m_randomState >> 16) & 0x7FFF);
}

int CFtpControlSocket::KeepAliveInterval() {
    // One value for every connection of the run, drawn by whichever engine thread gets here first.
    static const int interval = [] {
        const unsigned seed = static_cast<unsigned>(std::time(nullptr));
        const int r = static_cast<int>(((seed * 214013u + 2531011u) >> 16) & 0x7FFF);
        // r lies in 0 to 32767, so the interval is 10 to 19 seconds. For r = 16384 the division
        // gives 4 and the interval is 14.
        return 10 + r * 9 / 32767;
    }();
    return interval;
}

bool CFtpControlSocket::Create() {
    return CAsyncSocketKit::Create(0, FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE);
}

// ---------------------------------------------------------------------------------------------
// Connecting and logging on

bool CFtpControlSocket::PrepareConnection() {
    const ServerRecord server = GetCurrentServer();
    m_bAnnouncesClnt = false;
    // UTF-8 is assumed from the start unless the record forbids it with mode 2. In automatic mode,
    // a reply that is not valid UTF-8 or a refused logon can switch it off later.
    m_bUTF8 = server.utf8Mode != 2;
    if (m_pOwner && m_pOwner->IsConnected()) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_WARNING,
                   L"Internal error: Connect called while still connected");
        // Without a mode, ResetOperation would mask the critical error out of the result. Connect
        // mode makes it report a failed connect.
        if (!m_Operation.nOpMode)
            m_Operation.nOpMode = CSMODE_CONNECT;
        DoClose(FTE_CRITICAL_ERROR);
        return false;
    }
    if (m_pTlsLayer) {
        DoClose(FTE_CRITICAL_ERROR);
        return false;
    }
    // All three TLS kinds get the layer here, before the socket is created; they differ in when
    // the handshake starts: ahead of connecting for implicit TLS, after the AUTH reply for the
    // other two.
    if (server.serverType & (SERVER_FTP_SSL_IMPLICIT | SERVER_FTP_SSL_EXPLICIT | SERVER_FTP_TLS_EXPLICIT)) {
        m_pTlsLayer = std::make_unique<CAsyncTlsSocketLayer>();
        AddLayer(m_pTlsLayer.get());
        // The CA file beside the program; a program path without a folder sets no store, and then
        // no certificate is taken as verified.
        const std::wstring module = GetModuleFilePath();
        const size_t slash = module.rfind(L'/');
        if (slash != std::wstring::npos)
            m_pTlsLayer->SetCertStorage(module.substr(0, slash + 1) + L"cacert.pem");
    }
    return true;
}

// Starts the connection and returns without waiting; OnConnect and the replies carry the logon on.
// Calling it during another operation is an error that drops the connection and is reported as a
// failed connect.
void CFtpControlSocket::Connect(const ServerRecord& server) {
    if (m_Operation.nOpMode) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_WARNING,
                   L"Internal error: m_Operation.nOpMode not zero in Connect");
        m_Operation.nOpMode = CSMODE_CONNECT;
        DoClose(FTE_CRITICAL_ERROR);
        return;
    }
    m_Operation.nOpMode = CSMODE_CONNECT;
    SetCurrentServer(server);
    if (!PrepareConnection())
        return;
    if (!Create()) {
        DoClose(0);
        return;
    }
    AsyncSelect(FD_ALL_EVENTS);
    m_Operation.nOpState = LOGON_WELCOME;

    const std::string asciiHost = WideToUtf8(ConvertDomainName(server.host));
    if (server.serverType & SERVER_FTP_SSL_IMPLICIT) {
        if (!m_pTlsLayer) {
            DoClose(FTE_CRITICAL_ERROR);
            return;
        }
        // With implicit TLS the handshake is set up before connecting, because the server expects
        // TLS from the first byte. Each failure ends in DoClose, so the caller learns of it
        // through the operation's result.
        const int res = m_pTlsLayer->InitClientHandshake(asciiHost);
        if (res == SSL_INIT_LOADDLLS) {
            ShowStatus(IDS_ERRORMSG_CANTLOADSSLDLLS, FZ_STATUS_ERROR);
            DoClose(0);
            return;
        }
        if (res == SSL_INIT_FAILED) {
            ShowStatus(IDS_ERRORMSG_CANTINITSSL, FZ_STATUS_ERROR);
            DoClose(0);
            return;
        }
        if (res) {
            DoClose(0);
            return;
        }
        if (m_pOwner)
            m_pOwner->PostReply(FTE_REPLY_SECURE_STATE, 1, 0);
    }
    // Port 21 is the FTP default and is left out of the shown name, so port 2121 gives "host:2121"
    // while port 21 gives "host".
    std::wstring display = server.host;
    if (server.port != 21)
        display += L":" + std::to_wstring(server.port);
    LogMessage(__FILE__, __LINE__, this, FZ_LOG_STATUS, LoadResourceString(IDS_STATUSMSG_CONNECTING).c_str(),
               display.c_str());
    // For explicit TLS the welcome reply has to be answered with AUTH instead of USER, so the
    // state is changed before any reply can arrive.
    if (server.serverType & (SERVER_FTP_SSL_EXPLICIT | SERVER_FTP_TLS_EXPLICIT))
        m_Operation.nOpState = LOGON_AUTH_WAIT;

    // The socket does not block, so WSAEWOULDBLOCK means that the connect is under way and counts
    // as success. Both clocks start here; otherwise the time-out would be measured from an earlier
    // connection.
    if (CAsyncSocketKit::Connect(asciiHost, static_cast<unsigned>(server.port)) ||
        WSAGetLastError() == WSAEWOULDBLOCK) {
        m_ServerName = display;
        m_LastRecvTime = m_LastSendTime = EngineTimeNow();
        return;
    }
    DoClose(0);
}

// An event that arrives with no operation running belongs to an attempt that has already ended. It
// closes the socket unless the owner counts as connected.
void CFtpControlSocket::OnConnect(int error) {
    if (!m_Operation.nOpMode) {
        if (m_pOwner && !m_pOwner->IsConnected())
            DoClose(0);
        return;
    }
    if (error == 0) {
        // OnReceive marks the connection in the same way when data is handled before this event.
        // Testing IsConnected keeps the second of the two from announcing it again.
        if (m_pOwner && !m_pOwner->IsConnected()) {
            m_MultiLine.clear();
            m_pOwner->SetConnected(true);
            LogMessage(
                __FILE__, __LINE__, this, FZ_LOG_STATUS,
                LoadResourceString(m_pTlsLayer ? IDS_STATUSMSG_CONNECTEDWITHSSL : IDS_STATUSMSG_CONNECTEDWITH)
                    .c_str(),
                m_ServerName.c_str());
        }
        return;
    }
    // A failed host lookup gets its own text. Other errors are covered by the general message that
    // ResetOperation shows for a failed connect.
    if (error == WSAHOST_NOT_FOUND)
        ShowStatus(IDS_ERRORMSG_CANTRESOLVEHOST, FZ_STATUS_ERROR);
    DoClose(0);
}

// ASCII text has the same bytes in UTF-8 and in the local charset, so repeating a logon in the
// other charset makes sense just when this returns false.
bool CFtpControlSocket::LogonDataIsAscii() const {
    const ServerRecord s = GetCurrentServer();
    for (const std::wstring* t : {&s.user, &s.password, &s.account})
        for (wchar_t c : *t)
            if (static_cast<unsigned>(c) > 0x7F)
                return false;
    return true;
}

// Takes the logon one step on for each reply: AUTH and the handshake for explicit TLS, then USER,
// with PASS and ACCT as the server asks, SYST, FEAT, CLNT and OPTS UTF8 where they apply, and PBSZ
// and PROT for TLS servers. The state names the step whose reply is being handled. Blocks that
// change it without returning fall through to a later block in the same call.
void CFtpControlSocket::AdvanceLogon() {
    const ServerRecord server = GetCurrentServer();
    const bool tlsType =
        server.serverType & (SERVER_FTP_SSL_IMPLICIT | SERVER_FTP_SSL_EXPLICIT | SERVER_FTP_TLS_EXPLICIT);
    // This refers into m_Operation, which a failed SendCommand resets. Several steps therefore
    // write the new state just after a successful send, so that they do not overwrite the reset
    // one.
    int& state = m_Operation.nOpState;
    const int digit = ReplyDigit();

    if (state == LOGON_AUTH_WAIT) {
        if (SendCommand((server.serverType & SERVER_FTP_SSL_EXPLICIT) ? L"AUTH SSL" : L"AUTH TLS"))
            state = LOGON_AUTH_SENT;
        return;
    }
    if (state == LOGON_AUTH_SENT) {
        // A server that refuses AUTH ends the logon; going on to USER would send the password in
        // the clear.
        if (digit != 2 && digit != 3) {
            DoClose(0);
            return;
        }
        if (!m_pTlsLayer) {
            DoClose(FTE_CRITICAL_ERROR);
            return;
        }
        const int res = m_pTlsLayer->InitClientHandshake(WideToUtf8(ConvertDomainName(server.host)));
        if (res == SSL_INIT_LOADDLLS) {
            ShowStatus(IDS_ERRORMSG_CANTLOADSSLDLLS, FZ_STATUS_ERROR);
            DoClose(0);
        } else if (res == SSL_INIT_FAILED) {
            ShowStatus(IDS_ERRORMSG_CANTINITSSL, FZ_STATUS_ERROR);
            DoClose(0);
        } else if (res) {
            DoClose(0);
        } else {
            state = LOGON_HANDSHAKE;
            // Whatever came behind this reply came in the clear: a line injected there must never be
            // taken for the answer to a command sent over TLS.
            m_RecvBuffer.erase(m_RecvBuffer.begin() + 1, m_RecvBuffer.end());
            // The answered line stays at the front because DispatchReply removes it after this
            // call. The new empty string behind it collects the next line.
            m_RecvBuffer.emplace_back();
            m_MultiLine.clear();
        }
        return;
    }
    // The layer callback leads here once TLS is up, so there is no new reply to judge. The test of
    // the reply digit further down applies to states from 0 up.
    if (state == LOGON_HANDSHAKE)
        state = LOGON_WELCOME;  // on to USER below
    // The answer to PBSZ is not judged; the reply to PROT P decides whether data will be
    // protected.
    if (state == LOGON_PBSZ) {
        if (SendCommand(L"PROT P"))
            state = LOGON_PROT;
        return;
    }
    if (state == LOGON_PROT) {
        if (digit == 2 || digit == 3) {
            m_bProtP = true;
            LogonComplete();
        } else {
            // Data connections would travel in clear on a connection meant to be protected.
            LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR,
                       L"Server refused PROT P, data would not be protected");
            DoClose(0);
        }
        return;
    }
    if (state == LOGON_FEAT) {
        // By now NoteFeatureLine has seen the lines of the FEAT reply, so both flags reflect what
        // the server offers. CLNT goes ahead of OPTS UTF8 when the server announces it.
        if (m_bUTF8) {
            if (m_bAnnouncesClnt) {
                if (SendCommand(L"CLNT VelkorKm"))
                    state = LOGON_CLNT;
            } else if (SendCommand(L"OPTS UTF8 ON")) {
                state = LOGON_OPTS;
            }
            return;
        }
        // Without UTF-8 there is nothing to send, so the state moves on and the LOGON_OPTS block
        // below runs in this same call.
        state = LOGON_OPTS;
    } else if (state == LOGON_CLNT) {
        if (SendCommand(L"OPTS UTF8 ON"))
            state = LOGON_OPTS;
        return;
    } else if (state == LOGON_SYST) {
        const std::string line = m_RecvBuffer.empty() ? std::string() : m_RecvBuffer.front();
        // The comparison starts at column 3, right behind the reply code, so "215 MVS is the
        // operating system" sets the first hint.
        if (digit == 2 && line.size() > 7 && line.compare(3, 4, " MVS") == 0)
            m_bMvsHint = true;
        else if (line.size() >= 11 && line.compare(3, 8, " BS-2000") == 0)
            m_bBs2000Hint = true;
        if (SendCommand(L"FEAT"))
            state = LOGON_FEAT;
        return;
    }
    // Reached with any answer to OPTS UTF8 ON: a refusal does not end the logon.
    if (state == LOGON_OPTS) {
        if (tlsType) {
            state = LOGON_PBSZ;
            SendCommand(L"PBSZ 0");
        } else {
            LogonComplete();
        }
        return;
    }

    // The welcome reply, or the reply to USER, PASS or ACCT.
    if (digit != 2 && digit != 3 && state >= 0) {
        // In automatic mode, a refusal may come from the encoding, so the logon starts again from
        // USER in the local charset. m_bUTF8 is then false, so a second refusal takes the other
        // branch and this cannot loop.
        if (m_bUTF8 && server.utf8Mode != 1 && !LogonDataIsAscii()) {
            LogMessage(
                __FILE__, __LINE__, this, FZ_LOG_STATUS,
                L"Login data contains non-ascii characters and server might not be UTF-8 aware. Trying local "
                L"charset.");
            m_bUTF8 = false;
            state = LOGON_WELCOME;
        } else {
            // A 5xx reply to PASS is reported as critical, which sets refused logon data apart
            // from other failures, such as a 421 at the welcome stage for states from 0 up.
            DoClose((digit == 5 && state == LOGON_PASS) ? FTE_CRITICAL_ERROR : 0);
            return;
        }
    }
    if (state >= 0) {
        // 100 stands for logged on and -100 for failed. A 2xx reply skips the remaining steps: 331
        // after USER leads to PASS, while 230 leads straight to SYST.
        int next;
        if (state == LOGON_USER)
            next = digit == 2 ? 100 : LOGON_PASS;
        else if (state == LOGON_PASS)
            next = digit == 2 ? 100 : LOGON_ACCT;
        else
            next = digit == 2 ? 100 : -100;  // 3xx after ACCT: failure
        if (next == 100) {
            if (SendCommand(L"SYST"))
                state = LOGON_SYST;
            return;
        }
        if (next == -100) {
            DoClose(0);
            return;
        }
        state = next;
    } else {
        state = LOGON_USER;
    }
    switch (state) {
        case LOGON_USER:
            SendCommand(L"USER " + server.user);
            break;
        case LOGON_PASS:
            SendCommand(L"PASS " + server.password);
            break;
        case LOGON_ACCT:
            SendCommand(server.account.empty() ? L"ACCT default" : L"ACCT " + server.account);
            break;
        default:
            break;
    }
}

void CFtpControlSocket::LogonComplete() {
    ShowStatus(IDS_STATUSMSG_CONNECTED, FZ_STATUS_STATUS);
    if (m_pOwner)
        m_pOwner->SetConnected(true);
    ResetOperation(FTE_OK);
}

// Gets the lines inside a multi-line reply from CompleteLine and looks at them just while FEAT is
// being answered. The leading blank is part of the match, as feature lines are indented. rfind
// with position 0 is a prefix test, and its trailing blank lets " MODE Z LEVEL" count but not "
// MODE ZX".
void CFtpControlSocket::NoteFeatureLine(const std::string& line) {
    if (m_Operation.nOpMode != CSMODE_CONNECT || m_Operation.nOpState != LOGON_FEAT)
        return;
    const std::wstring text = Upper(line);
    if (text == L" MODE Z" || text.rfind(L" MODE Z ", 0) == 0)
        m_bModeZOffered = true;
    else if (text == L" UTF8" && GetCurrentServer().utf8Mode != 2)
        m_bUTF8 = true;
    else if (text == L" CLNT" || text.rfind(L" CLNT ", 0) == 0)
        m_bAnnouncesClnt = true;
}

int CFtpControlSocket::OnLayerCallback(std::list<t_callbackMsg>& callbacks) {
    for (const t_callbackMsg& msg : callbacks) {
        // The layer is tested for every message because handling an earlier one may have closed
        // the connection and destroyed it.
        if (!m_pTlsLayer || msg.pLayer != m_pTlsLayer.get())
            continue;
        if (msg.nType == LAYERCALLBACK_STATECHANGE)
            continue;
        switch (msg.nParam1) {
            case SSL_INFO:
                if (msg.nParam2 == SSL_INFO_ESTABLISHED) {
                    ShowStatus(IDS_STATUSMSG_SSLESTABLISHED, FZ_STATUS_STATUS);
                    if (m_pOwner)
                        m_pOwner->PostReply(FTE_REPLY_SECURE_STATE, 1, 0);
                    if (m_Operation.nOpMode == CSMODE_CONNECT && m_Operation.nOpState == LOGON_HANDSHAKE)
                        AdvanceLogon();
                }
                break;
            case SSL_FAILURE:
                switch (msg.nParam2) {
                    case SSL_FAILURE_UNKNOWN:
                        ShowStatus(IDS_ERRORMSG_SSLUNKNOWN, FZ_STATUS_ERROR);
                        break;
                    case SSL_FAILURE_ESTABLISH:
                        ShowStatus(IDS_ERRORMSG_CANTESTABLISHSSLCONNECTION, FZ_STATUS_ERROR);
                        break;
                    case SSL_FAILURE_LOADDLLS:
                        ShowStatus(IDS_ERRORMSG_CANTLOADSSLDLLS, FZ_STATUS_ERROR);
                        break;
                    case SSL_FAILURE_INITSSL:
                        ShowStatus(IDS_ERRORMSG_CANTINITSSL, FZ_STATUS_ERROR);
                        break;
                    case SSL_FAILURE_VERIFYCERT:
                        ShowStatus(IDS_ERRORMSG_SSLCERTVERIFY, FZ_STATUS_ERROR);
                        break;
                    case SSL_FAILURE_CERTREJECTED:
                        ShowStatus(IDS_ERRORMSG_CERTREJECTED, FZ_STATUS_ERROR);
                        // OnClose reads this flag to report the end as cancelled instead of as a
                        // plain failure.
                        m_bCertRejected = true;
                        break;
                    default:
                        break;
                }
                // Leaves the teardown to OnClose, which chooses the result.
                TriggerEvent(FD_CLOSE, 0);
                break;
            case SSL_VERIFY_CERT: {
                TlsCertificateData data;
                if (!m_pTlsLayer->GetPeerCertificateData(data)) {
                    // Without the certificate's data there is nothing to ask the user about, so
                    // the operation fails.
                    ResetOperation(FTE_ERROR);
                    break;
                }
                auto request = std::make_unique<CVerifyCertRequestData>();
                request->nRequestID = m_pOwner ? m_pOwner->GetNextAsyncRequestID() : 0;
                request->certData = std::make_unique<CertificateDetails>();
                CertificateDetails& d = *request->certData;
                d.subject = ToName(data.subject);
                d.issuer = ToName(data.issuer);
                d.validFrom = ToTime(data.validFrom);
                d.validUntil = ToTime(data.validUntil);
                d.fingerprint = data.fingerprint;
                d.sha256 = data.sha256;
                d.host = GetCurrentServer().host;
                d.port = GetCurrentServer().port;
                d.verificationResult = data.verificationResult;
                d.verificationDepth = data.verificationDepth;
                // The handle travels with the question and back, so that AnswerCertificate can
                // tell the layer which request is being answered.
                d.handle = msg.nParam2;
                // The user may take longer to answer than the server is given to reply, so the
                // time-out is off until AnswerCertificate or DoClose turns it on again.
                m_bCheckForTimeout = false;
                if (!m_pOwner ||
                    !m_pOwner->PostReplyRecord<CAsyncRequestData>(
                        FTE_REPLY_ASYNC_REQUEST, FTE_ASYNCREQUEST_VERIFYCERT, std::move(request)))
                    ResetOperation(FTE_ERROR);
                break;
            }
            default:
                LogText(FZ_LOG_INFO, Utf8ToWide(msg.str));
                break;
        }
    }
    return 0;
}

// An answer that comes after the connection or the operation has ended is ignored.
void CFtpControlSocket::AnswerCertificate(int answer, const CertificateDetails& certificate) {
    if (!m_pTlsLayer || !m_Operation.nOpMode)
        return;
    m_bCheckForTimeout = true;
    if (answer)
        m_acceptedCert = certificate.fingerprint;
    m_pTlsLayer->SetNotifyReply(static_cast<int>(certificate.handle), SSL_VERIFY_CERT, answer);
    // Restarts the time-out clock; otherwise the time spent on the question would count as silence
    // of the server.
    m_LastRecvTime = EngineTimeNow();
}

// Each cast relies on nRequestType matching the real type of the record. The record is not freed
// here.
void CFtpControlSocket::SetAsyncRequestResult(int answer, CAsyncRequestData* request) {
    if (!request)
        return;
    switch (request->nRequestType) {
        case FTE_ASYNCREQUEST_OVERWRITE:
            ApplyFileExistsAnswer(answer, static_cast<COverwriteRequestData*>(request));
            break;
        case FTE_ASYNCREQUEST_VERIFYCERT: {
            auto* cert = static_cast<CVerifyCertRequestData*>(request);
            if (cert->certData)
                AnswerCertificate(answer, *cert->certData);
            break;
        }
        // These types need no action and are listed to keep them out of the warning below.
        case 3:
        case 4:
        case 8:
            break;
        default:
            LogMessage(__FILE__, __LINE__, this, FZ_LOG_WARNING, L"Unknown request reply %d",
                       request->nRequestType);
    }
}

// ---------------------------------------------------------------------------------------------
// Receiving replies

bool CFtpControlSocket::IsValidUtf8(const char* data, size_t length) {
    // Replies and listings must agree on what counts as UTF-8, so both use the listing parser's test.
    if (length > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    return CFtpListResult::IsValidUtf8(data, static_cast<int>(length));
}

// Decides for each line on its own: an invalid line is read in the local code page even while
// UTF-8 is on. Switching UTF-8 off for good is left to CompleteLine and FrontReplyText.
std::wstring CFtpControlSocket::DecodeLine(const std::string& line) {
    if (m_bUTF8 && IsValidUtf8(line.data(), line.size()))
        return Utf8ToWide(line);
    return CodePageToWide(line, CP_ACP);
}

void CFtpControlSocket::OnReceive(int) {
    m_LastRecvTime = EngineTimeNow();
    if (m_pOwner)
        m_pOwner->PostReply(FTE_REPLY_SOCKET_ACTIVITY, 0, 0);
    // Data can be handled before the connect event. With an operation running, the first data
    // marks the connection as made; without one, the data belongs to a closed connection and is
    // ignored.
    if (m_pOwner && !m_pOwner->IsConnected()) {
        if (!m_Operation.nOpMode) {
            LogMessage(__FILE__, __LINE__, this, FZ_LOG_DEBUG,
                       L"Socket has been closed, don't process receive");
            return;
        }
        m_MultiLine.clear();
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_STATUS,
                   LoadResourceString(IDS_STATUSMSG_CONNECTEDWITH).c_str(), m_ServerName.c_str());
        m_pOwner->SetConnected(true);
    }
    char buffer[4096];
    const int n = Receive(buffer, sizeof buffer);
    if (n < 0) {
        if (WSAGetLastError() == WSAEWOULDBLOCK)
            return;
        ShowStatus(IDS_STATUSMSG_DISCONNECTED, FZ_STATUS_ERROR);
        DoClose(0);
        return;
    }
    if (n == 0) {
        ShowStatus(IDS_STATUSMSG_DISCONNECTED, FZ_STATUS_ERROR);
        DoClose(0);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const char c = buffer[i];
        // CR, LF and NUL each end a line and empty lines are skipped, so the pair CR LF yields one
        // line and not two.
        if (c != '\r' && c != '\n' && c != '\0') {
            if (m_RecvBuffer.empty())
                m_RecvBuffer.emplace_back();
            // Characters beyond kMaxLineLength are dropped while reading goes on to the line's
            // end, so a server that sends no line break cannot make the buffer grow without bound.
            if (m_RecvBuffer.back().size() < kMaxLineLength)
                m_RecvBuffer.back() += c;
            continue;
        }
        if (m_RecvBuffer.empty() || m_RecvBuffer.back().empty())
            continue;
        CompleteLine();
    }
}

// Decides what becomes of the line just ended. The last line of a reply stays in m_RecvBuffer and,
// with an owner, posts FTE_THREAD_CONTINUE; other lines are popped. In this way m_RecvBuffer holds
// one string per finished reply plus the empty one added at the end for the next line.
void CFtpControlSocket::CompleteLine() {
    std::string& line = m_RecvBuffer.back();
    const ServerRecord server = GetCurrentServer();
    if (m_bUTF8 && !IsValidUtf8(line.data(), line.size()) && server.utf8Mode != 1) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_WARNING,
                   L"Server does not send proper UTF-8, falling back to local charset");
        m_bUTF8 = false;
    }
    ShowStatus(DecodeLine(line), FZ_STATUS_REPLY);
    if (line.size() > 3) {
        if (!m_MultiLine.empty()) {
            if (line.compare(0, 4, m_MultiLine) != 0) {
                // This has to come before the pop, because line refers to the string that is
                // removed.
                NoteFeatureLine(line);
                m_RecvBuffer.pop_back();
            } else {
                m_MultiLine.clear();
                if (m_pOwner)
                    m_pOwner->PostThreadMessage(FTE_THREAD_CONTINUE, 0);
            }
        } else if (line[3] == '-') {
            // Remembers how the closing line must begin. "211-Features" stores "211 "; a line "
            // UTF8" then counts as content, and "211 End" closes the reply.
            m_MultiLine = line.substr(0, 3) + " ";
            m_RecvBuffer.pop_back();
        } else if (m_pOwner) {
            m_pOwner->PostThreadMessage(FTE_THREAD_CONTINUE, 0);
        }
    } else {
        // Three characters or fewer leave no room for a code and its separator, so the line is
        // dropped.
        m_RecvBuffer.pop_back();
    }
    m_RecvBuffer.emplace_back();
}

// "331 ..." gives 3. Without a reply the result is 0, which callers that test for 2 or 3 take as a
// failure.
int CFtpControlSocket::ReplyDigit() const {
    if (m_RecvBuffer.empty() || m_RecvBuffer.front().empty())
        return 0;
    return m_RecvBuffer.front()[0] - '0';
}

// More than a getter: it removes a front line that decodes to nothing, and in automatic mode it
// switches UTF-8 off when the line is not valid. An empty result tells DispatchReply that there is
// nothing to handle.
std::wstring CFtpControlSocket::FrontReplyText() {
    if (m_RecvBuffer.empty())
        return L"";
    const std::string& line = m_RecvBuffer.front();
    if (m_bUTF8) {
        if (IsValidUtf8(line.data(), line.size())) {
            std::wstring text = Utf8ToWide(line);
            if (text.empty()) {
                m_RecvBuffer.pop_front();
                if (m_RecvBuffer.empty())
                    m_RecvBuffer.emplace_back();
            }
            return text;
        }
        if (GetCurrentServer().utf8Mode != 1) {
            LogMessage(__FILE__, __LINE__, this, FZ_LOG_WARNING,
                       L"Server does not send proper UTF-8, falling back to local charset");
            m_bUTF8 = false;
        }
    }
    return CodePageToWide(line, CP_ACP);
}

void CFtpControlSocket::DispatchReply() {
    // The last buffer is the line being assembled: only the lines before it are complete replies.
    if (m_RecvBuffer.size() < 2)
        return;
    // A reply ends the wait for the last command, and a write event gets the text held back in
    // m_sendBuffer moving.
    if (m_awaitingReply) {
        if (!m_sendBuffer.empty())
            TriggerEvent(FD_WRITE);
        m_awaitingReply = false;
    }
    if (FrontReplyText().empty())
        return;
    // The order matters: a reply still owed to a cancelled operation is swallowed first, then the
    // answer to a keep-alive command. Otherwise the current operation would take one of them for
    // its own.
    if (m_skipReply) {
        m_skipReply = false;
    } else if (m_bKeepAliveOutstanding) {
        m_bKeepAliveOutstanding = false;
        if (m_pOwner)
            m_pOwner->PostThreadMessage(FTE_THREAD_REPOST, 0);
    } else if (m_Operation.nOpMode & CSMODE_CONNECT) {
        AdvanceLogon();
    } else if (m_Operation.nOpMode & (CSMODE_COMMAND | CSMODE_CHMOD)) {
        const int digit = ReplyDigit();
        // For a plain command, 2xx and 3xx count as success and anything else as an error.
        ResetOperation(digit == 2 || digit == 3 ? FTE_OK : FTE_ERROR);
    } else if (m_Operation.nOpMode & CSMODE_TRANSFER) {
        FileTransferContinue(false, 0);
    } else if (m_Operation.nOpMode & CSMODE_LIST) {
        ListContinue(false, 0);
    } else if (m_Operation.nOpMode & CSMODE_DELETE) {
        DeleteContinue();
    } else if (m_Operation.nOpMode & CSMODE_RMDIR) {
        RemoveDirContinue();
    } else if (m_Operation.nOpMode & CSMODE_MKDIR) {
        MakeDirContinue();
    } else if (m_Operation.nOpMode & CSMODE_RENAME) {
        RenameContinue();
    }
    // The handled line goes last, because the handlers read it through ReplyDigit. The size is
    // tested again since a handler may have closed the connection and emptied the buffer.
    if (m_RecvBuffer.size() >= 2)
        m_RecvBuffer.pop_front();
}

// ---------------------------------------------------------------------------------------------
// Sending commands

bool CFtpControlSocket::SendCommand(const std::wstring& command, bool raw) {
    if (!raw && HoldsLineBreak(command)) {
        // A line break inside an argument would smuggle a second command to the server.
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"Refusing a command argument with a line break");
        // Nothing has been sent at this point, so outside the logon the connection stays usable
        // and just the operation fails. A logon cannot go on without its command, so it closes the
        // connection.
        if (m_Operation.nOpMode & CSMODE_CONNECT)
            DoClose(0);
        else
            ResetOperation(FTE_ERROR);
        return false;
    }
    bool ok = true;
    const std::wstring line = command + L"\r\n";
    // ok can turn false just in the code-page branch, since UTF-8 can write any character.
    const std::string bytes = m_bUTF8 ? WideToUtf8(line) : WideToCodePage(line, CP_ACP, &ok);
    if (!ok) {
        // The code page lacks a character: the substitute could name another file, or a wildcard.
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR,
                   L"Refusing a command the server's code page cannot write");
        if (m_Operation.nOpMode & CSMODE_CONNECT)
            DoClose(0);
        else
            ResetOperation(FTE_ERROR | FTE_CRITICAL_ERROR);
        return false;
    }
    ShowStatus(command, FZ_STATUS_COMMAND);
    if (bytes.empty()) {
        ShowStatus(IDS_ERRORMSG_CANTSENDCOMMAND, FZ_STATUS_ERROR);
        DoClose(0);
        return false;
    }
    // A command issued while another is unanswered or unsent queues behind it, which keeps replies
    // matched to commands. True means accepted, not yet sent.
    if (m_awaitingReply || !m_sendBuffer.empty()) {
        m_sendBuffer += bytes;
        return true;
    }
    const int n = Send(bytes.data(), static_cast<int>(bytes.size()));
    if (n < 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
        ShowStatus(IDS_ERRORMSG_CANTSENDCOMMAND, FZ_STATUS_ERROR);
        DoClose(0);
        return false;
    }
    if (n == 0) {
        ShowStatus(IDS_ERRORMSG_CANTSENDCOMMAND, FZ_STATUS_ERROR);
        DoClose(0);
        return false;
    }
    const size_t sent = n > 0 ? static_cast<size_t>(n) : 0;
    // Suppose 5 of the 8 bytes of "TYPE I" with its line end go out: m_sendBuffer keeps 3 and
    // m_unsentOfCurrent is 3, so OnSend may finish this command but send nothing queued behind it.
    // If no byte went out, m_awaitingReply stays false and OnSend may send the whole buffer.
    if (sent < bytes.size()) {
        m_sendBuffer = bytes.substr(sent);
        if (sent > 0)
            m_unsentOfCurrent = m_sendBuffer.size();
    }
    if (sent > 0) {
        m_awaitingReply = true;
        m_LastSendTime = EngineTimeNow();
        if (m_pOwner)
            m_pOwner->PostReply(FTE_REPLY_SOCKET_ACTIVITY, 1, 0);
    }
    return true;
}

bool CFtpControlSocket::DataConnectionActive() const {
    // Started, not only starting: the connect finishing restarts the time-out clock.
    return m_pTransferSocket && m_pTransferSocket->State() == CTransferSocket::STATE_STARTED;
}

// Tries the conversion without sending anything. UTF-8 needs no test. On false the operation has
// already been reset with a critical error, so the caller must stop.
bool CFtpControlSocket::NamesWritable(std::initializer_list<std::wstring_view> texts) {
    if (m_bUTF8)
        return true;
    for (std::wstring_view text : texts) {
        bool ok = true;
        WideToCodePage(text, CP_ACP, &ok);
        if (!ok) {
            LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR,
                       L"The server's code page cannot write the name %s", std::wstring(text).c_str());
            ResetOperation(FTE_ERROR | FTE_CRITICAL_ERROR);
            return false;
        }
    }
    return true;
}

void CFtpControlSocket::OnSend(int) {
    // While a reply is awaited only the rest of a command that went out in part may follow it.
    const size_t allowed = m_awaitingReply ? m_unsentOfCurrent : m_sendBuffer.size();
    if (m_sendBuffer.empty() || allowed == 0)
        return;
    const int n = Send(m_sendBuffer.data(), static_cast<int>(allowed));
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
        return;
    // Other than for WSAEWOULDBLOCK, a send that moves no bytes means that the connection is
    // unusable.
    if (n <= 0) {
        ShowStatus(IDS_ERRORMSG_CANTSENDCOMMAND, FZ_STATUS_ERROR);
        DoClose(0);
        return;
    }
    const size_t sent = static_cast<size_t>(n);
    // Must be computed before the erase, while m_sendBuffer still has its old size. While a reply
    // is awaited, the rest of the current command shrinks by what went out. Otherwise the whole
    // buffer was offered: with 20 bytes held and 12 sent, 8 remain to be sent.
    m_unsentOfCurrent =
        m_awaitingReply ? m_unsentOfCurrent - std::min(sent, m_unsentOfCurrent) : m_sendBuffer.size() - sent;
    m_awaitingReply = true;
    m_LastSendTime = EngineTimeNow();
    if (m_pOwner)
        m_pOwner->PostReply(FTE_REPLY_SOCKET_ACTIVITY, 1, 0);
    m_sendBuffer.erase(0, sent);
}

// ---------------------------------------------------------------------------------------------
// Time-out and keep-alive

void CFtpControlSocket::CheckIdleTimeout() {
    // The time-out applies while the server owes something, to an operation or to a keep-alive
    // command, and is suspended while a question waits for the user.
    if ((!m_Operation.nOpMode && !m_bKeepAliveOutstanding) || !m_bCheckForTimeout)
        return;
    if (m_pTransferSocket) {
        // A running data connection decides the time-out itself.
        m_pTransferSocket->CheckTransferTimeout(kTimeoutSeconds);
        return;
    }
    if (EngineTimeNow() - m_LastRecvTime >= kTimeoutSeconds) {
        ShowStatus(IDS_ERRORMSG_TIMEOUT, FZ_STATUS_ERROR);
        DoClose(0);
    }
}

// The time-out check comes first because it may close the connection; the tests after it then find
// no data socket and a disconnected owner, and no idle command is sent.
void CFtpControlSocket::OnTimer() {
    CheckIdleTimeout();
    KickDataConnection();
    if (!m_pOwner || m_pOwner->IsBusy() || !m_pOwner->IsConnected() || m_bKeepAliveOutstanding)
        return;
    // Counts from the last command sent, not the last data received, so an idle logged-on
    // connection gets a command every interval.
    if (EngineTimeNow() - m_LastSendTime >= KeepAliveInterval())
        SendIdleCommand();
}

void CFtpControlSocket::SendIdleCommand() {
    // Set before sending, because a failed send goes through DoClose, which clears the flag; set
    // afterwards, it would remain on a closed connection.
    m_bKeepAliveOutstanding = true;
    // Scales 0 to 32767 down to an index from 0 to 3: 8191 gives 0, 8192 gives 1 and 32767 gives
    // 3.
    SendCommand(Utf8ToWide(kIdleCommands[NextRandom() * 4 / 32768]));
}

void CFtpControlSocket::KickDataConnection() {
    if (m_pTransferSocket && (m_Operation.nOpMode & (CSMODE_LIST | CSMODE_TRANSFER))) {
        m_pTransferSocket->OnSend(0);
        // Tested again because OnSend may have ended the transfer and released the socket.
        if (m_pTransferSocket)
            m_pTransferSocket->OnReceive(0);
    }
}

// ---------------------------------------------------------------------------------------------
// Ending operations

void CFtpControlSocket::ResetOperation(int result) {
    // A critical error is also an error, so a test of FTE_ERROR alone finds it: 0x2000 becomes
    // 0x2004.
    if (result & FTE_CRITICAL_ERROR)
        result |= FTE_ERROR;
    // The data socket goes before the file it works with, so no more data can arrive while the
    // file is being finished.
    m_pTransferSocket.reset();
    // FinishReplace is called for a download that has succeeded so far. Its failure turns FTE_OK
    // into FTE_ERROR before anything is reported.
    if (m_pDataFile && result == FTE_OK && (m_Operation.nOpMode & CSMODE_DOWNLOAD) &&
        !m_pDataFile->FinishReplace()) {
        LogText(FZ_LOG_ERROR, m_pDataFile->ErrorText());
        result = FTE_ERROR;
    }
    m_pDataFile.reset();
    if (m_Operation.nOpMode) {
        // A connect that fails leaves no usable connection, so the loss is added to the result.
        if ((m_Operation.nOpMode & CSMODE_CONNECT) && (result & FTE_ERROR)) {
            result |= FTE_CONNECTION_LOST;
            ShowStatus(IDS_ERRORMSG_CANTCONNECT, FZ_STATUS_ERROR);
        }
        // A long transfer sends nothing on this connection, so the keep-alive clock is restarted;
        // otherwise an idle command would be due at once.
        if ((m_Operation.nOpMode & (CSMODE_LIST | CSMODE_TRANSFER)) && result == FTE_OK)
            m_LastSendTime = EngineTimeNow();
        if ((m_Operation.nOpMode & CSMODE_UPLOAD) && m_Operation.pData)
            UpdateUploadedEntry(result);
        // A file-exists question disarms the time-out; whatever ends the transfer arms it again.
        if (m_Operation.nOpMode & CSMODE_TRANSFER)
            m_bCheckForTimeout = true;
        if (m_Operation.pData)
            ShowOperationEndStatus(m_Operation.nOpMode, result);
    } else {
        // With no operation running there is no outcome to report beyond a cancellation or a lost
        // connection: FTE_ERROR with FTE_CONNECTION_LOST, 0x1004, becomes 0x1000.
        result &= FTE_CANCELLED | FTE_CONNECTION_LOST;
    }
    if ((result & FTE_CONNECTION_LOST) && m_pOwner)
        m_pOwner->SetDirectoryListing(nullptr);
    // The report goes out while m_Operation is still filled in. It is cleared afterwards, which
    // lets the next operation start.
    ReportOperationDone(result);
    m_Operation.nOpMode = CSMODE_NONE;
    m_Operation.nOpState = -1;
    m_Operation.pData.reset();
}

void CFtpControlSocket::Cancel(int quiet) {
    // Copied because ResetOperation clears the mode, which is needed again below for the status
    // text.
    const int mode = m_Operation.nOpMode;
    if (mode == CSMODE_CONNECT) {
        // A logon stopped halfway leaves nothing to continue from, so the connection is closed.
        // The other operations keep it.
        DoClose(FTE_CANCELLED);
    } else if (mode & CSMODE_LIST) {
        // The reply that is still due is marked for skipping, so that DispatchReply does not give
        // it to the next operation.
        if (m_Operation.nOpState == 10)
            m_skipReply = true;
        ResetOperation(FTE_ERROR | FTE_CANCELLED);
    } else if (mode & CSMODE_TRANSFER) {
        // In the two waiting states the server's final reply is still to come.
        if (m_Operation.nOpState == 19 || m_Operation.nOpState == 10)
            m_skipReply = true;
        ResetOperation(FTE_ERROR | FTE_CANCELLED | FTE_ABORTED);
    } else if (mode) {
        ResetOperation(FTE_ERROR | FTE_CANCELLED);
    }
    if (mode && !quiet)
        ShowStatus(IDS_ERRORMSG_INTERRUPTED, FZ_STATUS_ERROR);
    // A command without its answer leaves one reply on the way. After a cancelled connect DoClose
    // has cleared m_awaitingReply, so the next connection does not lose its welcome reply.
    if (m_awaitingReply)
        m_skipReply = true;
}

// Handles the end of the data connection. The true passed on tells the continue methods so,
// whereas DispatchReply passes false for a reply. Of endMode, just the failed and time-out bits
// get through.
void CFtpControlSocket::TransferEnd(int endMode) {
    if (!m_Operation.nOpMode) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_INFO, L"Ignoring old TransferEnd message");
        return;
    }
    // The server may have been silent here during the whole transfer, so its time to send the
    // final reply starts now.
    m_LastRecvTime = EngineTimeNow();
    if (m_Operation.nOpMode & CSMODE_TRANSFER)
        FileTransferContinue(true, endMode & (TRANSFER_END_FAILED | TRANSFER_END_TIMEOUT));
    else if (m_Operation.nOpMode & CSMODE_LIST)
        ListContinue(true, endMode & (TRANSFER_END_FAILED | TRANSFER_END_TIMEOUT));
}

void CFtpControlSocket::OnClose(int) {
    ShowStatus(IDS_STATUSMSG_DISCONNECTED, FZ_STATUS_ERROR);
    // A data connection cannot outlive its control connection, so it is closed first and the
    // running operation then fails as a lost connection.
    if (m_pTransferSocket) {
        m_pTransferSocket->Close();
        m_pTransferSocket.reset();
        DoClose(0);
        ShowStatus(IDS_ERRORMSG_TIMEOUT, FZ_STATUS_ERROR);
        return;
    }
    DoClose(m_bCertRejected ? FTE_CANCELLED : 0);
}

// The common end of a connection; every result gains FTE_ERROR and FTE_CONNECTION_LOST, so callers
// pass 0 for a plain failure. The owner is marked disconnected before the result is reported. What
// was learned from the server is cleared afterwards, because the next one may differ in charset,
// compression, protection or system type.
void CFtpControlSocket::DoClose(int result) {
    m_bCheckForTimeout = true;
    if (m_pOwner) {
        m_pOwner->SetConnected(false);
        m_pOwner->PostReply(FTE_REPLY_SECURE_STATE, 0, 0);
    }
    m_bKeepAliveOutstanding = false;
    ResetOperation(result | FTE_ERROR | FTE_CONNECTION_LOST);
    m_RecvBuffer.clear();
    m_MultiLine.clear();
    m_bCertRejected = false;
    m_acceptedCert.reset();
    m_bModeZInUse = false;
    m_bModeZOffered = false;
    m_nZlibLevel = 0;
    m_bUTF8 = false;
    m_bAnnouncesClnt = false;
    m_awaitingReply = false;
    m_skipReply = false;
    m_sendBuffer.clear();
    m_unsentOfCurrent = 0;
    m_bProtP = false;
    m_bMvsHint = false;
    m_bBs2000Hint = false;
    Close();
}

// The layers are detached before m_pTlsLayer is destroyed; the other way round, the socket would
// still point to a dead layer. The speed limiter knows this object by its address, so it is
// removed there too.
void CFtpControlSocket::Close() {
    CControlSocket::Close();
    CAsyncSocketKit::Close();  // detaches the layers
    m_pTlsLayer.reset();
    CSpeedLimiter::Instance().Remove(this);
}

// The mode is set first so that ResetOperation treats this as an operation and reports its full
// result; it replaces the mode of one still running.
void CFtpControlSocket::Disconnect() {
    m_Operation.nOpMode = CSMODE_DISCONNECT;
    DoClose(0);
    ShowStatus(IDS_STATUSMSG_DISCONNECTED, FZ_STATUS_STATUS);
}

// ---------------------------------------------------------------------------------------------
// Operations on a logged-on connection

void CFtpControlSocket::FtpCommand(const std::wstring& command) {
    // Set before sending, because a failed send ends the operation and reads its mode. Otherwise
    // the reply ends it in DispatchReply, where 2xx and 3xx count as success.
    m_Operation.nOpMode = CSMODE_COMMAND;
    // The custom command goes to the server exactly as the user wrote it.
    SendCommand(command, true);
}
