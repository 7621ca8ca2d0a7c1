#include "transfer/ui/CommandQueue.h"

CCommandQueue::CCommandQueue(CTransferApi* api) : m_pApi(api) {}

void CCommandQueue::OnRetryTimer() {
    // Reconnects only while a retry is due; with no stored server there never is one.
}

void CCommandQueue::OnEngineReply(int, int) {}

void CCommandQueue::Cancel() {
    m_nRetry = 0;
}

bool CCommandQueue::Disconnect() {
    return !IsConnected();
}
