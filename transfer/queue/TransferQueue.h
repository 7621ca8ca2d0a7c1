// The transfer queue's rows, headless: what the main window's feed puts in and what the queue's
// window shows. Scheduling (starting rows on engines, retries, idle disconnects) comes with the
// queue's scheduler, which takes this type over; today rows are only added, listed and removed.
#pragma once
#include <deque>

#include "transfer/engine/EngineRecords.h"
#include "transfer/queue/CommandQueue.h"

// One row of the transfer queue.
struct QueueItem {
    TransferFileRecord transfer;  // its caller value holds the open-after-transfer mode
    int errorCount = 0;           // failed attempts; -1 once given up, cancelled or paused waiting
    int queueClass = 0;           // 2 immediate, 1 queued, 0 not scheduled
    int running = 0;
    int openMode = 0;         // 0 nothing after the transfer, 1 view, 2 edit, 3 upload an edited file back
    int connectionState = 0;  // 0 idle, 1 closing another server's connection, 2 connecting, 3 transferring
    int stopped = 0;
    int mainConnection = 0;   // 4 while the row runs on the main connection
    int silentOverwrite = 0;  // set once the transfer has shown progress
    bool answered = false;    // its file-exists question was answered automatically
    int paused = 0;
    int dropWhenEnded = 0;
};

class CTransferQueue : public CCommandQueueTransferLink {
  public:
    // Adds a row behind the waiting rows of its class (class 2 before class 1 before class 0); 1.
    int AddItem(const TransferFileRecord& transfer, int queueClass, int openMode);
    // Where a waiting row of the class goes: behind the running rows and the waiting rows of its
    // class and the higher ones.
    size_t FindInsertPosition(int queueClass) const;
    bool IsEmpty() const { return m_rows.empty(); }
    const std::deque<QueueItem>& Rows() const { return m_rows; }
    std::deque<QueueItem>& Rows() { return m_rows; }
    void Clear() { m_rows.clear(); }

    // True once for a running row on the main connection marked for an automatic file-exists answer;
    // the row is marked answered.
    bool TakeSilentOverwrite();

    // Processing: 0 stopped, 1 all scheduled rows, 2 immediate rows only; the lower non-zero wins.
    int GetProcessMode() const override { return m_nProcessMode; }
    void StartProcessing(int mode) override;
    void TransferFinished(int /*resultBits*/, int /*engineIndex*/) override {}

  private:
    std::deque<QueueItem> m_rows;
    int m_nProcessMode = 0;
};
