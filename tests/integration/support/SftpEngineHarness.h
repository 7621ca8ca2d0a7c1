// A transfer interface (CTransferApi) with its engine thread and real SFTP connection, for tests
// against sshd and against scripted helpers: replies, questions, progress records and status ids are
// collected from the owner window, questions are answered through SetAsyncRequestResult, and the
// engine's calendar clock is a test clock moved by hand.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/WindowMessage.h"
#include "tests/integration/support/EngineHarnessBase.h"
#include "tests/integration/support/PeerSupport.h"
#include "transfer/engine/AsyncRequestData.h"
#include "transfer/engine/DirectoryListing.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/TransferApi.h"

namespace vktest {

class SftpEngineHarness : public EngineHarnessBase {
  public:
    // helperFolder: where the engine looks for its helper (default: the build's program folder).
    explicit SftpEngineHarness(const std::string& helperFolder = "");
    ~SftpEngineHarness();

    static ServerRecord Server(int port, const std::string& user, const std::string& password);

    CTransferApi& Api() { return m_api; }
    // The result bits of the next done reply; -1 when none came within ms.
    int WaitDone(int ms = 20000);
    // Connects, answering a host-key question (new or changed) with hostKeyAnswer; the done bits.
    int Connect(const ServerRecord& server, int hostKeyAnswer = 1);
    // The next question of a type (owned by the caller until answered); null on time-out.
    std::unique_ptr<CAsyncRequestData> WaitQuestion(int type, int ms = 20000);
    // Hands the question back with its answer; the interface's result bits.
    int Answer(std::unique_ptr<CAsyncRequestData> question, int answer);
    // The listing of the last listing reply.
    std::unique_ptr<DirectoryListing> LastListing();
    // Every progress record received so far (taken out).
    std::vector<FileTransferStatus> TakeProgress();
    // The texts of the status-text replies received so far (the raw listing lines), taken out.
    std::vector<std::wstring> TakeStatusTexts();

    const std::string& ConfigHome() const { return m_config.Path(); }

  private:
    bool TakeReply(int type, PostedMessage& out, int ms);
    void Keep(PostedMessage& m);
    void Pump(int ms);

    TempDir m_config;
    MessageQueueTarget m_owner;
    CTransferApi m_api;
    std::unique_ptr<DirectoryListing> m_listing;
    std::vector<FileTransferStatus> m_progress;
    std::vector<std::wstring> m_statusTexts;
};

}  // namespace vktest
