// An engine thread whose FTP connection is a real CFtpControlSocket, for tests against FTP peers:
// commands go in through the thread, done replies, questions and status ids come out of queues,
// and the engine's calendar clock is a test clock moved by hand.
#pragma once
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/WindowMessage.h"
#include "tests/integration/support/EngineHarnessBase.h"
#include "transfer/engine/AsyncRequestData.h"
#include "transfer/engine/EngineRecords.h"
#include "transfer/engine/FtpControlSocket.h"

class CMainThread;

namespace vktest {

class FtpEngineHarness : public EngineHarnessBase {
  public:
    FtpEngineHarness();
    ~FtpEngineHarness();

    void Command(const CommandRecord& command);
    void Connect(const ServerRecord& server);
    // The result bits of the next done reply; -1 when none came within ms.
    int WaitDone(int ms = 15000);
    // The next certificate question (owned by the caller until answered); null on time-out.
    std::unique_ptr<CVerifyCertRequestData> WaitCertificateQuestion(int ms = 15000);
    void Answer(std::unique_ptr<CVerifyCertRequestData> question, int answer);
    // The next file-exists question; null on time-out.
    std::unique_ptr<COverwriteRequestData> WaitOverwriteQuestion(int ms = 15000);
    void Answer(std::unique_ptr<COverwriteRequestData> question, int answer);
    // Runs the connection's timer step on the engine thread and waits for it.
    void Tick();
    // Runs f on the engine thread, where the connection's state lives, and waits for it.
    void OnEngine(const std::function<void(CFtpControlSocket&)>& f);
    // Reads something of the connection on the engine thread.
    template <class F>
    auto Query(F f) {
        decltype(f(*m_ftp)) result{};
        OnEngine([&](CFtpControlSocket& ftp) { result = f(ftp); });
        return result;
    }
    void Cancel();
    bool IsConnected();
    bool IsBusy();

    CFtpControlSocket* Ftp() const { return m_ftp; }
    CMainThread* Thread() const { return m_thread; }

  private:
    bool TakeReply(int type, PostedMessage& out, int ms);
    MessageQueueTarget m_owner;
    CMainThread* m_thread = nullptr;
    CFtpControlSocket* m_ftp = nullptr;
    UINT m_replyId = 0;
};

}  // namespace vktest
