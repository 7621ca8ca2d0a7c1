// The queue through which the user interface runs one command at a time on the main frame's transfer
// interface. Until the engine's commands are wired in, every call that would need the engine answers
// failure and nothing is queued.
#pragma once
#include "platform/core/WinTypes.h"

class CTransferApi;

class CCommandQueue {
  public:
    explicit CCommandQueue(CTransferApi* api);

    void OnRetryTimer();                                // the main frame's one-second step
    void OnEngineReply(int resultBits, int commandId);  // a command-completion reply of the engine
    bool IsLocked() const { return m_bLocked; }
    bool IsBusy() const { return false; }
    bool IsConnected() const { return false; }
    void Cancel();
    bool Disconnect();  // nothing to do while not connected

    CTransferApi* GetTransferApi() const { return m_pApi; }
    int RetryCount() const { return m_nRetry; }

  private:
    CTransferApi* m_pApi;
    int m_nRetry = 0;
    bool m_bLocked = false;
};
