/*
 * Drives the transfer engine from a test without a window loop. The engine posts its replies to
 * m_owner; Pump takes them from there one by one and Keep sorts them into members. Nothing is
 * collected in the background, so replies move on only while the test is inside a method that
 * pumps. Connect and the wait methods build on TakeReply, which pumps until the wanted reply is
 * held or its time is up.
 */
#include "tests/integration/support/SftpEngineHarness.h"

#include <stdlib.h>

#include <chrono>

#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"

namespace vktest {

SftpEngineHarness::SftpEngineHarness(const std::string& helperFolder) : m_config("vk_sftp_config") {
    // The helper keeps its known host keys below this folder.
    setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
    const std::string folder = !helperFolder.empty() ? helperFolder : VK_PROGRAM_DIR;
    // The module path is a setting of the whole program, so it is in place before Init and the
    // destructor sets it back to empty.
    SetModuleFilePathForTests(Utf8ToWide(folder + "/VelkorKm_Client"));
    m_api.SetStopTimeoutMs(15000);
    m_api.Init(&m_owner);
}

SftpEngineHarness::~SftpEngineHarness() {
    // Done in the destructor body, while m_owner, which the engine was given in Init, still
    // exists.
    m_api.Destroy();  // what is still queued or held goes with its messages
    SetModuleFilePathForTests(L"");
}

ServerRecord SftpEngineHarness::Server(int port, const std::string& user, const std::string& password) {
    ServerRecord s;
    s.host = L"127.0.0.1";
    s.port = port;
    s.user = Utf8ToWide(user);
    s.password = Utf8ToWide(password);
    s.serverType = SERVER_FTP | SERVER_SFTP;
    return s;
}

void SftpEngineHarness::Keep(PostedMessage& m) {
    // Listings and progress are kept as values; done replies and questions wait until asked for;
    // every other record goes with its message.
    const int type = FteReplyType(m.wParam);
    if (type == FTE_REPLY_LISTING) {
        // A newer listing replaces one that was not fetched, while progress and status texts add
        // up in order.
        if (auto listing = m.Adopt<DirectoryListing>())
            m_listing = std::move(listing);
    } else if (type == FTE_REPLY_TRANSFER_STATUS) {
        if (auto status = m.Adopt<FileTransferStatus>())
            m_progress.push_back(*status);
    } else if (type == FTE_REPLY_STATUS_TEXT) {
        if (auto text = m.Adopt<EngineStatusMessage>())
            m_statusTexts.push_back(text->text);
    } else if (type == FTE_REPLY_DONE || type == FTE_REPLY_ASYNC_REQUEST) {
        m_held.push_back(std::move(m));
    }
}

void SftpEngineHarness::Pump(int ms) {
    PostedMessage m;
    // Handles one message at most. One with another id, or with a wParam at or above the limit, is
    // taken off the queue and dropped.
    if (m_owner.Take(m, ms) && m.msg == m_api.GetReplyMessageId() && m.wParam < FTE_REPLY_WPARAM_LIMIT)
        Keep(m);
}

bool SftpEngineHarness::TakeReply(int type, PostedMessage& out, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Held replies are looked at before the clock, so ms = 0 still finds one that is already
        // there, but does not pump for new ones.
        if (TakeHeld(type, out))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        Pump(20);
    }
}

int SftpEngineHarness::WaitDone(int ms) {
    PostedMessage m;
    if (!TakeReply(FTE_REPLY_DONE, m, ms))
        return -1;
    return static_cast<int>(m.lParam);
}

// Returns the engine's result code, -2 when the call was not accepted, or -1 after 30 seconds. A
// done reply still held from an earlier command would be taken for this one, so collect it with
// WaitDone first.
int SftpEngineHarness::Connect(const ServerRecord& server, int hostKeyAnswer) {
    if (m_api.Connect(server) != FTE_ACCEPTED)
        return -2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        PostedMessage m;
        // This wait does the pumping: a host key question that arrives during it lands in m_held,
        // where the call below finds it with no wait of its own.
        if (TakeReply(FTE_REPLY_DONE, m, 20))
            return static_cast<int>(m.lParam);
        if (TakeReply(FTE_REPLY_ASYNC_REQUEST, m, 0)) {
            std::unique_ptr<CAsyncRequestData> q = m.Adopt<CAsyncRequestData>();
            if (q && (q->nRequestType == FTE_ASYNCREQUEST_NEWHOSTKEY ||
                      q->nRequestType == FTE_ASYNCREQUEST_CHANGEDHOSTKEY))
                Answer(std::move(q), hostKeyAnswer);
        }
    }
    return -1;
}

std::unique_ptr<CAsyncRequestData> SftpEngineHarness::WaitQuestion(int type, int ms) {
    PostedMessage m;
    if (!TakeReply(FTE_REPLY_ASYNC_REQUEST, m, ms))
        return nullptr;
    std::unique_ptr<CAsyncRequestData> q = m.Adopt<CAsyncRequestData>();
    // The question has already left m_held, so one of another type is discarded here and cannot be
    // asked for again.
    if (!q || q->nRequestType != type)
        return nullptr;
    return q;
}

int SftpEngineHarness::Answer(std::unique_ptr<CAsyncRequestData> question, int answer) {
    // release() gives up ownership here, so the harness does not delete the question after the
    // call.
    return m_api.SetAsyncRequestResult(answer, question.release());
}

std::unique_ptr<DirectoryListing> SftpEngineHarness::LastListing() {
    while (m_owner.Pending()) Pump(0);
    // Everything queued has been pumped first, so this is the latest listing. The move leaves
    // m_listing null, and a second call returns null until another listing arrives.
    return std::move(m_listing);
}

std::vector<FileTransferStatus> SftpEngineHarness::TakeProgress() {
    while (m_owner.Pending()) Pump(0);
    return std::move(m_progress);
}

std::vector<std::wstring> SftpEngineHarness::TakeStatusTexts() {
    std::vector<std::wstring> out;
    // Unlike the two getters above, this one does not pump: it returns the texts gathered so far,
    // and the swap leaves the member empty.
    out.swap(m_statusTexts);
    return out;
}

}  // namespace vktest
