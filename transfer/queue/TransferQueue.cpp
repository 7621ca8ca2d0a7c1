#include "transfer/queue/TransferQueue.h"

size_t CTransferQueue::FindInsertPosition(int queueClass) const {
    size_t at = 0;
    while (at < m_rows.size() && (m_rows[at].running || m_rows[at].queueClass >= queueClass)) ++at;
    return at;
}

int CTransferQueue::AddItem(const TransferFileRecord& transfer, int queueClass, int openMode) {
    QueueItem row;
    row.transfer = transfer;
    row.transfer.callerValue = openMode;
    row.queueClass = queueClass;
    row.openMode = openMode;
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(FindInsertPosition(queueClass)),
                  std::move(row));
    return 1;
}

bool CTransferQueue::TakeSilentOverwrite() {
    for (QueueItem& row : m_rows) {
        if (row.running && row.mainConnection == 4 && row.silentOverwrite && !row.answered) {
            row.answered = true;
            return true;
        }
    }
    return false;
}

void CTransferQueue::StartProcessing(int mode) {
    if (mode != 1 && mode != 2)
        return;
    if (m_nProcessMode == 0 || mode < m_nProcessMode)
        m_nProcessMode = mode;
}
