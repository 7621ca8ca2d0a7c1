#include "tests/integration/support/SftpEngineHarness.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>

#include "platform/core/MainWindow.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineClock.h"

namespace vktest {

namespace {
std::atomic<std::time_t> g_now{1800000000};
std::time_t TestNow() {
    return g_now.load();
}
}  // namespace

void SftpEngineHarness::Advance(int seconds) {
    g_now += seconds;
}

SftpEngineHarness::SftpEngineHarness(const std::string& helperFolder) : m_config("vk_sftp_config") {
    SetEngineTimeSource(&TestNow);
    SetMainWindowTarget(&m_status);
    // The helper keeps its known host keys below this folder.
    setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
    const std::string folder = !helperFolder.empty() ? helperFolder : VK_PROGRAM_DIR;
    SetModuleFilePathForTests(Utf8ToWide(folder + "/VelkorKm_Client"));
    m_api.SetStopTimeoutMs(15000);
    m_api.Init(&m_owner);
}

SftpEngineHarness::~SftpEngineHarness() {
    m_api.Destroy();
    PostedMessage m;
    while (m_owner.Take(m, 0)) Drain(m);
    for (const PostedMessage& h : m_held) Drain(h);
    SetMainWindowTarget(nullptr);
    SetEngineTimeSource(nullptr);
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

void SftpEngineHarness::Drain(const PostedMessage& m) {
    if (m.msg != m_api.GetReplyMessageId() || m.wParam >= FTE_REPLY_WPARAM_LIMIT || !m.lParam)
        return;
    switch (FteReplyType(m.wParam)) {
        case FTE_REPLY_LISTING:
            delete reinterpret_cast<DirectoryListing*>(m.lParam);
            break;
        case FTE_REPLY_ASYNC_REQUEST:
            delete reinterpret_cast<CAsyncRequestData*>(m.lParam);
            break;
        case FTE_REPLY_TRANSFER_STATUS:
            delete reinterpret_cast<FileTransferStatus*>(m.lParam);
            break;
        case FTE_REPLY_STATUS_TEXT:
            delete reinterpret_cast<EngineStatusMessage*>(m.lParam);
            break;
        default:
            break;
    }
}

void SftpEngineHarness::Keep(const PostedMessage& m) {
    // Listings and progress are kept as values; the rest waits until asked for.
    const int type = FteReplyType(m.wParam);
    if (type == FTE_REPLY_LISTING && m.lParam) {
        m_listing.reset(reinterpret_cast<DirectoryListing*>(m.lParam));
    } else if (type == FTE_REPLY_TRANSFER_STATUS) {
        if (m.lParam) {
            std::unique_ptr<FileTransferStatus> s(reinterpret_cast<FileTransferStatus*>(m.lParam));
            m_progress.push_back(*s);
        }
    } else if (type == FTE_REPLY_DONE || type == FTE_REPLY_ASYNC_REQUEST) {
        m_held.push_back(m);
    } else {
        Drain(m);
    }
}

bool SftpEngineHarness::TakeReply(int type, PostedMessage& out, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (auto it = m_held.begin(); it != m_held.end(); ++it) {
            if (FteReplyType(it->wParam) == type) {
                out = *it;
                m_held.erase(it);
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        PostedMessage m;
        if (m_owner.Take(m, 20) && m.msg == m_api.GetReplyMessageId() && m.wParam < FTE_REPLY_WPARAM_LIMIT)
            Keep(m);
    }
}

int SftpEngineHarness::WaitDone(int ms) {
    PostedMessage m;
    if (!TakeReply(FTE_REPLY_DONE, m, ms))
        return -1;
    return static_cast<int>(m.lParam);
}

int SftpEngineHarness::Connect(const ServerRecord& server, int hostKeyAnswer) {
    if (m_api.Connect(server) != FTE_ACCEPTED)
        return -2;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        PostedMessage m;
        if (TakeReply(FTE_REPLY_DONE, m, 20))
            return static_cast<int>(m.lParam);
        if (TakeReply(FTE_REPLY_ASYNC_REQUEST, m, 0)) {
            std::unique_ptr<CAsyncRequestData> q(reinterpret_cast<CAsyncRequestData*>(m.lParam));
            if (q->nRequestType == FTE_ASYNCREQUEST_NEWHOSTKEY ||
                q->nRequestType == FTE_ASYNCREQUEST_CHANGEDHOSTKEY)
                Answer(std::move(q), hostKeyAnswer);
        }
    }
    return -1;
}

std::unique_ptr<CAsyncRequestData> SftpEngineHarness::WaitQuestion(int type, int ms) {
    PostedMessage m;
    if (!TakeReply(FTE_REPLY_ASYNC_REQUEST, m, ms))
        return nullptr;
    std::unique_ptr<CAsyncRequestData> q(reinterpret_cast<CAsyncRequestData*>(m.lParam));
    if (q->nRequestType != type)
        return nullptr;
    return q;
}

int SftpEngineHarness::Answer(std::unique_ptr<CAsyncRequestData> question, int answer) {
    return m_api.SetAsyncRequestResult(answer, question.release());
}

std::unique_ptr<DirectoryListing> SftpEngineHarness::LastListing() {
    PostedMessage m;
    while (m_owner.Take(m, 0))
        if (m.msg == m_api.GetReplyMessageId() && m.wParam < FTE_REPLY_WPARAM_LIMIT)
            Keep(m);
    return std::move(m_listing);
}

std::vector<FileTransferStatus> SftpEngineHarness::TakeProgress() {
    PostedMessage m;
    while (m_owner.Take(m, 0))
        if (m.msg == m_api.GetReplyMessageId() && m.wParam < FTE_REPLY_WPARAM_LIMIT)
            Keep(m);
    return std::move(m_progress);
}

std::vector<UINT> SftpEngineHarness::TakeStatuses() {
    std::vector<UINT> ids = std::move(m_statuses);
    m_statuses.clear();
    PostedMessage m;
    while (m_status.Take(m, 0))
        if (m.msg == WM_KB_ENGINE_STATUS)
            ids.push_back(static_cast<UINT>(m.wParam));
    return ids;
}

bool SftpEngineHarness::WaitStatus(UINT id, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (UINT seen : m_statuses)
        if (seen == id)
            return true;
    while (std::chrono::steady_clock::now() < end) {
        PostedMessage m;
        if (!m_status.Take(m, 20) || m.msg != WM_KB_ENGINE_STATUS)
            continue;
        m_statuses.push_back(static_cast<UINT>(m.wParam));
        if (m.wParam == id)
            return true;
    }
    return false;
}

}  // namespace vktest
