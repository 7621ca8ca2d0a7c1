/*
 * Runs an SFTP session through a helper process. This class owns the network socket and the state
 * of the operation; the helper, reached over CSFtpIpc, asks for socket reads and writes and
 * reports results. Connect starts the helper and then the socket, OnConnect sends the login, and
 * from there ProcessHelperMessage drives the work, handing socket requests to the relay methods
 * and results to ContinueOperation. Failures that end the session go through DoClose, which
 * reports the operation before it frees channel, helper and socket.
 */
#include "transfer/engine/SFtpControlSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineClock.h"
#include "transfer/engine/MainThread.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/SFtpOperationData.h"
#include "transfer/engine/SpeedLimit.h"

using namespace sftp;

// The helper's file name beside the client (a build setting per platform).
#ifndef VK_SFTP_HELPER_NAME
#define VK_SFTP_HELPER_NAME "VelkorSFtp"
#endif

namespace {

enum : UINT {
    IDS_STATUSMSG_CONNECTED = 5000,
    IDS_STATUSMSG_DISCONNECTED = 5006,
    IDS_ERRORMSG_CANTCONNECT = 5100,
    IDS_ERRORMSG_CANTRESOLVEHOST = 5114,
    IDS_ERRORMSG_INTERRUPTED = 5128,
    IDS_ERRORMSG_SFTP_INIT = 5143,
    IDS_ERRORMSG_SFTP_START = 5144,
    IDS_ERRORMSG_SFTP_CLOSED = 5145,
    IDS_ERRORMSG_SFTP_INVALIDDATA = 5146,
    IDS_ERRORMSG_SFTP_NORESPONSE = 5147,
    IDS_ERRORMSG_TIMEOUT = 5153,
};

constexpr int kOptionSshCompression = 98;
constexpr int kOptionSshProtocol = 99;
constexpr int kSpeedDownload = 0;
constexpr int kSpeedUpload = 1;

// A text message: bytes in the system code page whose NUL is the payload's last byte.
bool ValidText(const unsigned char* payload, int length, std::wstring& out) {
    // The first NUL must be the last byte: "ab" plus NUL has length 3 and text length 2 and
    // passes. A single NUL passes as empty text, while a payload of length 0 fails.
    if (length <= 0 || TextLength(payload, length) != length - 1)
        return false;
    out = CodePageToWide(std::string_view(reinterpret_cast<const char*>(payload), length - 1));
    return true;
}

void AppendText(std::string& payload, const std::wstring& text) {
    payload += WideToCodePage(text);
    // The NUL ends the field when several are joined in one payload. It must be pushed as a
    // character, because appending it as a string literal would add nothing.
    payload.push_back('\0');
}

void AppendU32(std::string& payload, std::uint32_t v) {
    unsigned char b[4];
    WriteU32(b, v);
    payload.append(reinterpret_cast<const char*>(b), 4);
}

}  // namespace

CSFtpControlSocket::CSFtpControlSocket(CMainThread* owner) : CControlSocket(owner) {
    // Without an owner there is no loop to register with, and Connect then ends with the
    // initialisation error.
    if (owner)
        UseLoop(&owner->Loop());
}

CSFtpControlSocket::~CSFtpControlSocket() {
    m_bQuit = 1;  // nobody is left to read status texts
    // Ends the helper and tells the owner that the connection is gone, so the owner must still be
    // alive here.
    DoClose(0);
}

std::string CSFtpControlSocket::HelperPath() {
    std::wstring module = GetModuleFilePath();
    size_t slash = module.rfind(L'/');
    // The slash stays in the folder, so a module at /opt/app/client gives /opt/app/ and the
    // helper's name is simply added.
    std::wstring folder = slash == std::wstring::npos ? std::wstring() : module.substr(0, slash + 1);
    if (folder.empty()) {
        // Never a bare name, which would be looked up in the working folder: the program's own folder.
        char buf[4096];
        // readlink writes no NUL, hence the string is built from the returned length. If it fails,
        // "/" stands in, and the result is still an absolute path.
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("/");
        return exe.substr(0, exe.rfind('/') + 1) + VK_SFTP_HELPER_NAME;
    }
    return WideToUtf8(folder) + VK_SFTP_HELPER_NAME;
}

// Restarts the period that OnTimer measures for the timeout.
void CSFtpControlSocket::NoteActivity() {
    m_lastActivity = EngineTimeNow();
}

// ---------------------------------------------------------------------------------------------
// Connecting

void CSFtpControlSocket::Connect(const ServerRecord& server) {
    // Set before anything can fail, so that DoClose and ResetOperation treat each failure below as
    // a failed connect.
    m_Operation.nOpMode = CSMODE_CONNECT;
    m_Operation.nOpState = -1;
    NoteActivity();
    SetCurrentServer(server);
    m_pChannel = std::make_unique<CSFtpIpc>(this);
    if (!m_pOwner || !m_pChannel->Init(&m_pOwner->Loop())) {
        ShowStatus(IDS_ERRORMSG_SFTP_INIT, FZ_STATUS_ERROR);
        DoClose(0);
        return;
    }
    std::vector<std::string> argv{VK_SFTP_HELPER_NAME};
    // Tells the helper the descriptor numbers of its channel ends. They start at 3 because 0 to 2
    // are the standard streams.
    for (int i = 0; i < kHandleCount; ++i) argv.push_back(std::to_string(3 + i));
    m_pHelper = std::make_unique<ChildProcess>();
    if (!m_pHelper->Start(HelperPath(), argv, m_pChannel->GetHandles())) {
        // A helper that did not start is dropped first, so that DoClose does not wait for it to
        // exit.
        m_pHelper.reset();
        ShowStatus(IDS_ERRORMSG_SFTP_START, FZ_STATUS_ERROR);
        DoClose(0);
        return;
    }
    if (!m_pChannel->AttachHelperProcess(m_pHelper.get())) {
        ShowStatus(IDS_ERRORMSG_SFTP_START, FZ_STATUS_ERROR);
        DoClose(0);
        return;
    }
    // The socket comes after the helper, so no network connection is tried when there is no helper
    // to use it.
    if (!CAsyncSocketKit::Create(0, FD_ALL_EVENTS)) {
        DoClose(0);
        return;
    }
    AsyncSelect(FD_ALL_EVENTS);
    m_server = server;
    m_ServerName = server.host;
    // Only port 21 is left out of the logged name; a server on port 22 appears as host:22.
    if (server.port != 21)
        m_ServerName += L":" + std::to_wstring(server.port);
    LogMessage(__FILE__, __LINE__, this, FZ_LOG_STATUS, L"正在连接 %s ...", m_ServerName.c_str());
    const std::string host = WideToUtf8(ConvertDomainName(server.host));
    // Would-block is the normal start of an asynchronous connect, whose outcome arrives in
    // OnConnect. Any other error is final.
    if (!CAsyncSocketKit::Connect(host, static_cast<unsigned>(server.port)) &&
        WSAGetLastError() != WSAEWOULDBLOCK)
        DoClose(0);
}

void CSFtpControlSocket::OnConnect(int error) {
    // The notice can arrive after the operation has ended. There is nothing to go on with then,
    // and a socket that never became a connection is closed.
    if (!m_Operation.nOpMode) {
        if (m_pOwner && !m_pOwner->IsConnected())
            DoClose(0);
        return;
    }
    if (error) {
        // Only a failed name lookup has a text of its own here; ResetOperation adds the general
        // one for a failed connect.
        if (error == WSAHOST_NOT_FOUND)
            ShowStatus(IDS_ERRORMSG_CANTRESOLVEHOST, FZ_STATUS_ERROR);
        DoClose(0);
        return;
    }
    NoteActivity();
    int size = 0;
    socklen_t len = sizeof size;
    // The buffer is only ever enlarged; a larger system value is kept. If either call fails, the
    // connection goes on with the size it has.
    if (getsockopt(GetSocketHandle(), SOL_SOCKET, SO_RCVBUF, &size, &len) == 0 && size < kReceiveBufferSize) {
        size = kReceiveBufferSize;
        setsockopt(GetSocketHandle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    // Reading is armed by the helper's read requests.
    AsyncSelect(FD_WRITE | FD_CLOSE);
    // The first pass sets the connected state, so a repeated notice stops here and does not send
    // the login twice.
    if (m_pOwner->IsConnected())
        return;
    // Set once the network connection stands, before the login. A connected owner therefore does
    // not mean that the server has accepted the user.
    m_pOwner->SetConnected(true);
    LogMessage(__FILE__, __LINE__, this, FZ_LOG_STATUS, L"已经连接到 %s，正在初始化 SFTP 连接...",
               m_ServerName.c_str());
    std::string trace;
    AppendU32(trace, GetDebugLevel() >= 3 ? 1 : 0);
    if (!SendCommand(SFTP_CMD_TRACE, trace))
        return;
    // The order and width of the fields are the message format the helper reads: host, port, user,
    // password, then one byte for each of the two options. A change here needs the same change in
    // the helper.
    std::string payload;
    AppendText(payload, m_server.host);
    AppendU32(payload, static_cast<std::uint32_t>(m_server.port));
    AppendText(payload, m_server.user);
    AppendText(payload, m_server.password);
    payload.push_back(static_cast<char>(OptionsStore::GetOptionNumber(kOptionSshCompression)));
    payload.push_back(static_cast<char>(OptionsStore::GetOptionNumber(kOptionSshProtocol)));
    // Sent directly and not through SendCommand, so that the payload is overwritten before a
    // failure is handled.
    const bool sent =
        m_pChannel && m_pChannel->Send(SFTP_CMD_CONNECT, static_cast<int>(payload.size()), payload.data());
    std::memset(payload.data(), 0, payload.size());
    if (!sent)
        FailedSend();
}

// On false the failure has been handled and the session may be closed with the channel freed. The
// caller must return without using m_pChannel.
bool CSFtpControlSocket::SendCommand(std::uint32_t id, const std::string& payload) {
    if (m_pChannel && m_pChannel->Send(id, static_cast<int>(payload.size()), payload.data()))
        return true;
    FailedSend();
    return false;
}

void CSFtpControlSocket::FailedSend() {
    // A helper that said why it ended is reported by its own words, not as gone without a word.
    if (m_pChannel && m_pChannel->DeliverLastWords())
        return;
    DoClose(0);
}

bool CSFtpControlSocket::SendTextCommand(std::uint32_t id, const std::wstring& text) {
    std::string payload;
    AppendText(payload, text);
    return SendCommand(id, payload);
}

// ---------------------------------------------------------------------------------------------
// Socket relay

void CSFtpControlSocket::OnReceive(int) {
    // The notice carries no data; the bytes are fetched when the helper answers with a read
    // request. After a failed send the socket may be closed, so the event mask is left alone.
    if (!SendCommand(SFTP_CMD_SOCKET_READABLE, std::string()))
        return;
    // No further notice until a read request meets would-block.
    AsyncSelect(FD_WRITE | FD_CLOSE);
}

void CSFtpControlSocket::OnSend(int) {
    // Lets the helper try again after a write that was cut short or met would-block.
    SendCommand(SFTP_CMD_SOCKET_WRITABLE, std::string());
}

void CSFtpControlSocket::OnClose(int) {
    if (m_Operation.nOpMode) {
        // The helper reads and meets the end of the connection itself.
        SendCommand(SFTP_CMD_SOCKET_READABLE, std::string());
        return;
    }
    ShowStatus(IDS_STATUSMSG_DISCONNECTED, FZ_STATUS_ERROR);
    DoClose(0);
}

void CSFtpControlSocket::OnReadRequest(int length, const unsigned char* payload) {
    // A wrong payload size ends only the operation, while an impossible count below closes the
    // session.
    if (length != 4) {
        ResetOperation(FTE_ERROR);
        return;
    }
    int count = ReadI32(payload);
    if (count < 0 || count > kMaxReadRequest) {
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_ERROR, L"SFTP_DATAID_CTS_READ called with invalid data");
        DoClose(0);
        return;
    }
    // The answer is built directly in the channel's send buffer: the count in bytes 0 to 3, the
    // data from byte 4. CommitSend then needs only the total length.
    unsigned char* area = m_pChannel ? m_pChannel->GetSendBuffer() : nullptr;
    if (!area) {
        FailedSend();
        return;
    }
    // Only file transfers are slowed; login traffic and other operations run without the limiter.
    const bool transfer = m_Operation.nOpMode & (CSMODE_DOWNLOAD | CSMODE_UPLOAD);
    if (transfer && count > 0) {
        bool waited = false;
        // The limit follows the direction of the bytes, not of the file: what is read during an
        // upload also counts as download. The limiter may reduce the count.
        count = static_cast<int>(CSpeedLimiter::Instance().TransferSize(this, kSpeedDownload, waited, count));
    }
    int answerLength = 4;
    const int n = count > 0 ? Receive(area + 4, count) : 0;
    if (n < 0) {
        const int error = WSAGetLastError();
        // A failed read answers with 8 bytes, a zero count and then the error. A read of 100 bytes
        // answers with 104, the count and then the data.
        WriteI32(area, 0);
        WriteI32(area + 4, error);
        answerLength = 8;
        // OnReceive turned read notices off; this turns them on again once the socket has been
        // read empty. Without it the helper would not hear of later data.
        if (error == WSAEWOULDBLOCK)
            AsyncSelect(FD_READ | FD_WRITE | FD_CLOSE);
    } else {
        WriteI32(area, n);
        answerLength = n + 4;
        if (transfer)
            CSpeedLimiter::Instance().Spent(this, kSpeedDownload, n);
        if (n > 0) {
            NoteActivity();
            PostSocketActivity(0);
        }
    }
    if (!m_pChannel->CommitSend(SFTP_CMD_READ_RESULT, answerLength))
        FailedSend();
}

void CSFtpControlSocket::OnWriteRequest(int length, const unsigned char* payload) {
    int count = length;
    const bool transfer = m_Operation.nOpMode & (CSMODE_DOWNLOAD | CSMODE_UPLOAD);
    if (transfer && count > 0) {
        bool waited = false;
        count = static_cast<int>(CSpeedLimiter::Instance().TransferSize(this, kSpeedUpload, waited, count));
    }
    // The socket may take fewer bytes than offered. The answer carries both numbers in each case:
    // 3000 of 5000 bytes gives 3000 and 0, a full socket gives 0 and the would-block error.
    int sent = count > 0 ? Send(payload, count) : 0;
    int error = 0;
    if (sent < 0) {
        error = WSAGetLastError();
        sent = 0;
    } else if (sent > 0) {
        if (transfer)
            CSpeedLimiter::Instance().Spent(this, kSpeedUpload, sent);
        NoteActivity();
        PostSocketActivity(1);
    }
    std::string answer;
    AppendU32(answer, static_cast<std::uint32_t>(sent));
    AppendU32(answer, static_cast<std::uint32_t>(error));
    SendCommand(SFTP_CMD_WRITE_RESULT, answer);
}

void CSFtpControlSocket::PostSocketActivity(int direction) {
    // The helper moves data in small steps; the owner's activity display needs no more than 50 a second.
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    // Each direction has its own time, so frequent reads do not suppress the notice of a write.
    if (now - m_lastActivityPost[direction] < 20)
        return;
    m_lastActivityPost[direction] = now;
    m_pOwner->PostReply(FTE_REPLY_SOCKET_ACTIVITY, direction, 0);
}

// ---------------------------------------------------------------------------------------------
// Helper messages

void CSFtpControlSocket::LogHelperLines(const std::wstring& text, bool trace) {
    // Text that ends in a newline adds no empty line at the end. For a trace only the part after
    // the last newline gets the program name: "a\nb" logs "a" as it is and "b" with the prefix.
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = text.find(L'\n', pos);
        if (nl == std::wstring::npos) {
            const std::wstring rest = text.substr(pos);
            if (trace)
                LogMessage(__FILE__, __LINE__, this, FZ_LOG_REPLY, L"VelkorSFtp.exe: %s", rest.c_str());
            else
                LogText(FZ_LOG_REPLY, rest);
            return;
        }
        LogText(FZ_LOG_REPLY, text.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

void CSFtpControlSocket::ProcessHelperMessage(std::uint32_t id, int length, const unsigned char* payload) {
    // A read request is the helper asking, not the server answering: only the bytes it finds count.
    if (id != SFTP_HELPER_READ_REQUEST)
        NoteActivity();
    std::wstring text;
    switch (id) {
        case SFTP_HELPER_TRACE: {
            // Looser than ValidText: the NUL may stand anywhere, and what follows it is ignored. A
            // trace without one is dropped, and the session goes on.
            const int n = TextLength(payload, length);
            if (n >= 0)
                LogHelperLines(CodePageToWide(std::string_view(reinterpret_cast<const char*>(payload), n)),
                               true);
            break;
        }
        case SFTP_HELPER_STATUS:
            if (ValidText(payload, length, text))
                LogHelperLines(text, false);
            break;
        case SFTP_HELPER_FAILURE:
            if (ValidText(payload, length, text))
                LogHelperLines(text, false);
            // The flag tells ContinueOperation that this step failed. It holds for this one call
            // only; left set, it would turn the next good answer into a failure.
            m_bError = 1;
            ContinueOperation();
            m_bError = 0;
            break;
        case SFTP_HELPER_CONNECTED:
            // A message that comes after the connect has ended must not mark the owner connected
            // again.
            if (m_Operation.nOpMode != CSMODE_CONNECT)
                break;
            m_pOwner->SetConnected(true);
            m_pOwner->PostReply(FTE_REPLY_SECURE_STATE, 1, 0);
            ShowStatus(IDS_STATUSMSG_CONNECTED, FZ_STATUS_STATUS);
            ResetOperation(FTE_OK);
            break;
        case SFTP_HELPER_READ_REQUEST:
            OnReadRequest(length, payload);
            break;
        case SFTP_HELPER_WRITE_REQUEST:
            OnWriteRequest(length, payload);
            break;
        case SFTP_HELPER_TEXT:
        case SFTP_HELPER_TEXT2:
            // These ids promise a text, so an empty one is an error. The id below also accepts no
            // payload at all, or a lone NUL, and passes on an empty reply.
            if (!ValidText(payload, length, text) || text.empty()) {
                ResetOperation(FTE_ERROR);
                break;
            }
            m_Reply = text;
            ContinueOperation();
            break;
        case SFTP_HELPER_TEXT_OR_EMPTY:
            if (length != 0 && !ValidText(payload, length, text)) {
                ResetOperation(FTE_ERROR);
                break;
            }
            m_Reply = text;
            ContinueOperation();
            break;
        case SFTP_HELPER_FATAL:
        case SFTP_HELPER_CLOSED:
            if (ValidText(payload, length, text))
                LogHelperLines(text, false);
            // A fatal end while connecting is marked critical. At other times it is reported like
            // a plain close.
            if (id == SFTP_HELPER_FATAL)
                DoClose(m_Operation.nOpMode == CSMODE_CONNECT ? FTE_CRITICAL_ERROR : FTE_ERROR);
            else
                DoClose(FTE_ERROR);
            break;
        case SFTP_HELPER_DONE_TEXT:
        case SFTP_HELPER_DONE_TEXT2:
        case SFTP_HELPER_DONE_TEXT3:
        case SFTP_HELPER_DONE_TEXT4:
        case SFTP_HELPER_DONE_TEXT5:
            // The text is optional and is only logged. It does not go into m_Reply, which keeps
            // its earlier content for the continuation.
            if (length != 0) {
                if (!ValidText(payload, length, text)) {
                    ResetOperation(FTE_ERROR);
                    break;
                }
                LogHelperLines(text, false);
            }
            ContinueOperation();
            break;
        case SFTP_HELPER_DONE:
        case SFTP_HELPER_DONE2:
            ContinueOperation();
            break;
        case SFTP_HELPER_PROGRESS:
            if (length != 4) {
                ResetOperation(FTE_ERROR);
                break;
            }
            UpdateTransferStatus(ReadU32(payload));
            break;
        case SFTP_HELPER_NEW_HOSTKEY:
        case SFTP_HELPER_CHANGED_HOSTKEY:
        case SFTP_HELPER_KEYBOARD_INTERACTIVE:
            OnQuestion(id, length, payload);
            break;
        default:
            break;  // ids from a newer helper mean nothing here
    }
}

void CSFtpControlSocket::OnQuestion(std::uint32_t id, int length, const unsigned char* payload) {
    std::unique_ptr<CAsyncRequestData> request;
    std::wstring text;
    if (id == SFTP_HELPER_KEYBOARD_INTERACTIVE) {
        // The NUL may stand anywhere in the payload here, unlike in the host-key texts, which must
        // end with it.
        if (TextLength(payload, length) < 0) {
            ShowStatus(IDS_ERRORMSG_SFTP_INVALIDDATA, FZ_STATUS_ERROR);
            DoClose(0);
            return;
        }
        auto ki = std::make_unique<CKeyboardInteractiveRequestData>();
        std::memcpy(ki->data.get(), payload, static_cast<size_t>(length));
        request = std::move(ki);
    } else {
        if (!ValidText(payload, length, text)) {
            ShowStatus(IDS_ERRORMSG_SFTP_INVALIDDATA, FZ_STATUS_ERROR);
            DoClose(0);
            return;
        }
        if (id == SFTP_HELPER_NEW_HOSTKEY) {
            auto q = std::make_unique<CNewHostKeyRequestData>();
            q->hostKey = text;
            request = std::move(q);
        } else {
            auto q = std::make_unique<CChangedHostKeyRequestData>();
            q->hostKey = text;
            request = std::move(q);
        }
    }
    // The request is handed over with the call. If it cannot be posted no answer will come, and
    // the helper would be left waiting, so the session ends.
    if (!PostQuestion(std::move(request)))
        DoClose(0);
}

void CSFtpControlSocket::SetAsyncRequestResult(int answer, CAsyncRequestData* request) {
    if (!request)
        return;
    // The time the user took to answer must not count towards the timeout of the next step.
    NoteActivity();
    switch (request->nRequestType) {
        case FTE_ASYNCREQUEST_OVERWRITE:
            SetFileExistsAction(answer, static_cast<COverwriteRequestData*>(request));
            break;
        case FTE_ASYNCREQUEST_NEWHOSTKEY:
        case FTE_ASYNCREQUEST_CHANGEDHOSTKEY: {
            // The connect may have ended while the question was open; a late answer is then
            // dropped.
            if (m_Operation.nOpMode != CSMODE_CONNECT)
                break;
            std::string payload;
            // The helper gets the result kept in the request, not the answer argument, which the
            // keyboard case below tests.
            AppendU32(payload, static_cast<std::uint32_t>(request->nRequestResult));
            SendCommand(SFTP_CMD_HOSTKEY_ANSWER, payload);
            break;
        }
        case FTE_ASYNCREQUEST_KEYBOARD_INTERACTIVE: {
            auto* ki = static_cast<CKeyboardInteractiveRequestData*>(request);
            // 0 means the user declined. The login cannot go on without a reply, so the whole
            // session is closed as cancelled.
            if (answer == 0) {
                DoClose(FTE_CANCELLED);
                break;
            }
            char* buffer = ki->data.get();
            // Guarantees that strlen stops inside the buffer, whatever was put into it.
            buffer[CKeyboardInteractiveRequestData::kBufferSize - 1] = 0;
            const size_t n = std::strlen(buffer);
            // The length includes the NUL, so the text keeps its end mark on the way to the
            // helper.
            const bool sent =
                m_pChannel && m_pChannel->Send(SFTP_CMD_KEYBOARD_ANSWER, static_cast<int>(n + 1), buffer);
            // The buffer holds what the user typed, so all of it is cleared, also after a failed
            // send and before FailedSend can close the session.
            std::memset(buffer, 0, CKeyboardInteractiveRequestData::kBufferSize);
            if (!sent)
                FailedSend();
            break;
        }
        default:
            LogMessage(__FILE__, __LINE__, this, FZ_LOG_WARNING, L"Unknown request reply %d",
                       request->nRequestType);
            break;
    }
}

void CSFtpControlSocket::OnClientError(int code) {
    // Code 1 is a closed helper and 2 one that does not respond; every other code is reported as
    // invalid data.
    ShowStatus(code == 1   ? IDS_ERRORMSG_SFTP_CLOSED
               : code == 2 ? IDS_ERRORMSG_SFTP_NORESPONSE
                           : IDS_ERRORMSG_SFTP_INVALIDDATA,
               FZ_STATUS_ERROR);
    DoClose(0);
}

// ---------------------------------------------------------------------------------------------
// Operations and their end

void CSFtpControlSocket::ContinueOperation() {
    const int mode = m_Operation.nOpMode;
    // Transfer and list are tested as bits, the other modes as whole values. A transfer is tested
    // first, so a mode with both bits goes to FileTransferContinue. Changing permissions takes one
    // step and ends at once. A connect reacts only to failure here, since its success comes as a
    // message of its own. With no operation running, an answer is ignored.
    if (mode & CSMODE_TRANSFER)
        FileTransferContinue();
    else if (mode & CSMODE_LIST)
        ListContinue(m_bError != 0);
    else if (mode == CSMODE_DELETE)
        DeleteContinue();
    else if (mode == CSMODE_RMDIR)
        RemoveDirContinue();
    else if (mode == CSMODE_MKDIR)
        MakeDirContinue();
    else if (mode == CSMODE_RENAME)
        RenameContinue();
    else if (mode == CSMODE_CHMOD)
        ResetOperation(m_bError ? FTE_ERROR : FTE_OK);
    else if (mode == CSMODE_CONNECT && m_bError)
        DoClose(0);
}

void CSFtpControlSocket::OnTimer() {
    UpdateTransferStatus(0);
    // Also while a question waits: an answer that never comes must not hold the connection forever.
    if (m_Operation.nOpMode && EngineTimeNow() - m_lastActivity >= kTimeoutSeconds) {
        ShowStatus(IDS_ERRORMSG_TIMEOUT, FZ_STATUS_ERROR);
        DoClose(0);
    }
}

// Ends the current operation: completes the result flags, shows the texts, reports, and clears the
// state last, so that everything called before still finds the operation's mode and data.
void CSFtpControlSocket::ResetOperation(int result) {
    if (result & FTE_CRITICAL_ERROR)
        result |= FTE_ERROR;
    const int mode = m_Operation.nOpMode;
    if (mode) {
        if (mode == CSMODE_CONNECT && (result & FTE_ERROR)) {
            // A failed connect leaves no connection, so the part below that drops the last listing
            // must run for it too.
            result |= FTE_CONNECTION_LOST;
            if (!m_bQuit)
                ShowStatus(IDS_ERRORMSG_CANTCONNECT, FZ_STATUS_ERROR);
        }
        if (mode & (CSMODE_LIST | CSMODE_TRANSFER)) {
            // Gives up this connection's share of the speed limit before the end is reported.
            CSpeedLimiter::Instance().Remove(this);
            if (m_pOwner)
                m_pOwner->PostReply(FTE_REPLY_TRANSFER_STATUS, 0, 0);
        }
        if (mode & CSMODE_UPLOAD)
            UpdateUploadedEntry(result);
        if (!m_bQuit) {
            if (m_Operation.pData)
                ShowOperationEndStatus(mode, result);
            if (result & FTE_CANCELLED)
                ShowStatus(IDS_ERRORMSG_INTERRUPTED, FZ_STATUS_ERROR);
        }
    } else {
        // Without an operation there is nothing that could have failed: a plain error becomes 0,
        // and only a cancel or a lost connection is reported.
        result &= FTE_CANCELLED | FTE_CONNECTION_LOST;
    }
    if (result & FTE_CONNECTION_LOST) {
        // A failed connect has shown its own text above. A disconnect that was asked for appears
        // as status, any other loss as an error.
        if (mode != CSMODE_CONNECT && !m_bQuit)
            ShowStatus(IDS_STATUSMSG_DISCONNECTED,
                       mode == CSMODE_DISCONNECT ? FZ_STATUS_STATUS : FZ_STATUS_ERROR);
        if (m_pOwner)
            m_pOwner->SetDirectoryListing(nullptr);
    }
    std::this_thread::yield();
    ReportOperationDone(result);
    m_Operation.nOpMode = CSMODE_NONE;
    m_Operation.nOpState = -1;
    m_Operation.pData.reset();
}

void CSFtpControlSocket::DoClose(int result) {
    // Calls made while closing can lead back here; the flag makes such a nested call return at
    // once instead of freeing things twice.
    if (m_closing)
        return;
    m_closing = true;
    if (m_pOwner) {
        m_pOwner->SetConnected(false);
        m_pOwner->PostReply(FTE_REPLY_SECURE_STATE, 0, 0);
    }
    // A plain 0 from a caller still means an error with the connection lost. The report comes
    // first, while channel and helper still exist.
    ResetOperation(result | FTE_ERROR | FTE_CONNECTION_LOST);
    m_pChannel.reset();  // the helper sees its liveness pipe hang up and ends
    if (m_pHelper) {
        // Must follow the release of the channel: the helper ends when its pipe hangs up. Waiting
        // first would use up the full second and then terminate it. This wait blocks the engine
        // thread.
        if (!m_pHelper->WaitForExit(1000))
            m_pHelper->Terminate();
        m_pHelper.reset();
    }
    // Status texts are switched on again, so that the object can serve another Connect.
    m_bQuit = 0;
    m_Reply.clear();
    CControlSocket::Close();
    CAsyncSocketKit::Close();
    // ResetOperation does this only for lists and transfers; here it covers a close in any other
    // state.
    CSpeedLimiter::Instance().Remove(this);
    m_closing = false;
}

void CSFtpControlSocket::Cancel(int quit) {
    // Silences the texts in ResetOperation for the close that follows.
    if (quit)
        m_bQuit = 1;
    // Cancelling closes the whole session, not just the operation. An idle connection is left
    // open.
    if (m_Operation.nOpMode)
        DoClose(FTE_CANCELLED);
}

void CSFtpControlSocket::Disconnect() {
    // Takes the place of whatever mode was running, so that ResetOperation reports the loss of the
    // connection as intended and not as an error.
    m_Operation.nOpMode = CSMODE_DISCONNECT;
    DoClose(0);
}
