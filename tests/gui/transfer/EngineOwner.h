// A window that owns one engine and hands its replies on as the main window and the transfer queue
// do: questions to the question queue, listings and done replies to whoever the test names.
#pragma once
#include <wx/frame.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/core/WindowMessage.h"
#include "platform/ui/WindowMessageBridge.h"
#include "transfer/engine/TransferApi.h"

namespace vk_test {

class EngineOwner : public CMessageWindow<wxFrame> {
  public:
    explicit EngineOwner(int engineKind);
    ~EngineOwner() override;

    CTransferApi& Api() { return *m_api; }
    // Destroys the engine (questions of it that still wait must then be dropped).
    void DestroyEngine() { m_api.reset(); }
    // Issues a connect and waits for its done reply: the result bits, -1 on time-out.
    int Connect(const ServerRecord& server, int ms = 20000);
    // The next done reply's result bits, -1 when none came in time.
    int WaitDone(int ms = 20000);

    std::function<void(std::unique_ptr<DirectoryListing>)> onListing;
    std::function<void(int result, int command)> onDone;
    // True while a reply is being handled: a dialog must never run then.
    static bool InReplyHandler();

  private:
    void OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    std::unique_ptr<CTransferApi> m_api;
    int m_kind;
    std::vector<int> m_done;
};

// Collects the status ids the engines post to the main window.
class StatusSink {
  public:
    StatusSink();
    ~StatusSink();
    bool WaitFor(UINT id, int ms = 10000);

  private:
    MessageQueueTarget m_queue;
    std::vector<UINT> m_seen;
};

}  // namespace vk_test
