/*
 * Starts an engine thread with a real FTP socket and turns its asynchronous replies into calls
 * that wait. Commands go in through the thread; replies arrive as messages at m_owner, where
 * TakeReply returns the wanted type and puts other done replies and questions into m_held for a
 * later wait. A question taken by one of the Wait methods goes back to the engine through Answer.
 * Tick and Query run their work on the engine thread through OnEngine.
 */
#include "tests/integration/support/FtpEngineHarness.h"

#include <atomic>
#include <chrono>
#include <future>

#include "transfer/engine/DirectoryListing.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/FtpControlSocket.h"
#include "transfer/engine/MainThread.h"

namespace vktest {

FtpEngineHarness::FtpEngineHarness() {
    // Static, so the factory can hand the new socket out without capturing anything. The exchange
    // at the end of the constructor takes the pointer and leaves null for the next harness, so the
    // factory must have run by then.
    static std::atomic<CFtpControlSocket*> made{nullptr};
    CMainThread::SetConnectionFactories(
        [](CMainThread* owner) -> std::unique_ptr<CControlSocket> {
            auto ftp = std::make_unique<CFtpControlSocket>(owner);
            made = ftp.get();
            return ftp;
        },
        nullptr);
    m_replyId = RegisterWindowMessage(L"VelkorKmTransferReplyMessage{3B7C91D4-52A6-4E0F-8C1D-6A94E2F07B35}");
    m_thread = CMainThread::CreateMainThread(0, true);
    // The owner and both message ids are set before Resume, so the engine has them before it goes
    // to work.
    m_thread->m_hOwnerWnd = &m_owner;
    m_thread->m_nReplyMessageID = m_replyId;
    m_thread->m_nInternalMessageID =
        RegisterWindowMessage(L"VelkorKmKMMessage{F958620E-040C-4b33-A091-7E04E10AA660}");
    m_thread->Resume();
    m_ftp = made.exchange(nullptr);
}

FtpEngineHarness::~FtpEngineHarness() {
    // Fetched before Quit, so that the wait no longer needs the thread object; it lasts at most 10
    // seconds.
    auto end = m_thread->EndSignal();
    m_thread->Quit();
    end->Wait(10000);
}

void FtpEngineHarness::Command(const CommandRecord& command) {
    m_thread->Command(command);
}

void FtpEngineHarness::Connect(const ServerRecord& server) {
    CommandRecord c;
    c.id = 1;
    c.server = server;
    Command(c);
}

bool FtpEngineHarness::TakeReply(int type, PostedMessage& out, int ms) {
    // Held replies are older than the queued ones, so they are served first.
    if (TakeHeld(type, out))
        return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        PostedMessage m;
        if (!m_owner.Take(m, 50))
            continue;
        if (m.msg != m_replyId)
            continue;
        const int t = FteReplyType(m.wParam);
        if (t == type) {
            out = std::move(m);
            return true;
        }
        // Replies of other types are dropped here, so a test can't wait for them afterwards.
        if (t == FTE_REPLY_DONE || t == FTE_REPLY_ASYNC_REQUEST)
            m_held.push_back(std::move(m));
    }
    return false;
}

int FtpEngineHarness::WaitDone(int ms) {
    PostedMessage m;
    if (!TakeReply(FTE_REPLY_DONE, m, ms))
        return -1;
    return static_cast<int>(m.lParam);
}

std::unique_ptr<CVerifyCertRequestData> FtpEngineHarness::WaitCertificateQuestion(int ms) {
    PostedMessage m;
    if (!TakeReply(FTE_REPLY_ASYNC_REQUEST, m, ms))
        return nullptr;
    std::unique_ptr<CAsyncRequestData> request = m.Adopt<CAsyncRequestData>();
    // A request of another kind also gives null, and it is used up, since Adopt has already taken
    // it out of the message.
    if (!request || request->nRequestType != FTE_ASYNCREQUEST_VERIFYCERT)
        return nullptr;
    return std::unique_ptr<CVerifyCertRequestData>(static_cast<CVerifyCertRequestData*>(request.release()));
}

void FtpEngineHarness::Answer(std::unique_ptr<CVerifyCertRequestData> question, int answer) {
    // The result is written before the post, because the move gives the question back to the
    // engine.
    question->nRequestResult = answer;
    m_thread->PostThreadRecord<CAsyncRequestData>(FTE_THREAD_ASYNC_REPLY, std::move(question));
}

std::unique_ptr<COverwriteRequestData> FtpEngineHarness::WaitOverwriteQuestion(int ms) {
    PostedMessage m;
    if (!TakeReply(FTE_REPLY_ASYNC_REQUEST, m, ms))
        return nullptr;
    std::unique_ptr<CAsyncRequestData> request = m.Adopt<CAsyncRequestData>();
    if (!request || request->nRequestType != FTE_ASYNCREQUEST_OVERWRITE)
        return nullptr;
    return std::unique_ptr<COverwriteRequestData>(static_cast<COverwriteRequestData*>(request.release()));
}

void FtpEngineHarness::Answer(std::unique_ptr<COverwriteRequestData> question, int answer) {
    question->nRequestResult = answer;
    m_thread->PostThreadRecord<CAsyncRequestData>(FTE_THREAD_ASYNC_REPLY, std::move(question));
}

void FtpEngineHarness::Tick() {
    OnEngine([](CFtpControlSocket& ftp) { ftp.OnTimer(); });
}

void FtpEngineHarness::OnEngine(const std::function<void(CFtpControlSocket&)>& f) {
    std::promise<void> done;
    CFtpControlSocket* ftp = m_ftp;
    // The lambda refers to f and done on this stack, which holds only because the function waits
    // for set_value. When Invoke returns false there is no wait, as nothing would fulfil the
    // promise.
    if (m_thread->Loop().Invoke([ftp, &f, &done] {
            f(*ftp);
            done.set_value();
        }))
        done.get_future().wait();
}

void FtpEngineHarness::Cancel() {
    m_thread->PostThreadMessage(FTE_THREAD_CANCEL, 0);
}

bool FtpEngineHarness::IsConnected() {
    return m_thread->IsConnected();
}
bool FtpEngineHarness::IsBusy() {
    return m_thread->IsBusy();
}

}  // namespace vktest
