/*
 * Carries download events from worker threads to handlers on the GUI thread and manages the lives
 * of those threads. A worker calls Send, which posts a pointer to its own stack slot and sleeps;
 * OnWindowMessage picks the handler by message number, and Deliver runs it and wakes the worker
 * with the result. One mutex guards the closed flag and the slots' results. StartDownload adds an
 * entry with its thread and running flag, and CloseDownloadThreads closes the channel before it
 * waits for them.
 */
#include "updater/DownloadBaseDlg.h"

#include <chrono>

// A send in flight: it lives on the sending thread's stack until the handler is done or the dialog
// closes. The handler touches it only while the channel is open, which the sender waits for.
struct SendSlot {
    DownloadEventInfo* info = nullptr;
    LRESULT result = 0;
    bool done = false;
};

// Shared by the dialog and each DownloadThreadParam, so a thread that outlives the dialog can
// still lock it. m_target is used only while the channel is open.
class CDownloadBaseDlg::Channel : public IDownloadChannel {
  public:
    explicit Channel(MessageTarget* target) : m_target(target) {}

    LRESULT Send(UINT msg, DownloadEventInfo& info) override {
        SendSlot slot;
        slot.info = &info;
        std::unique_lock lock(m_mutex);
        // Posting under the lock keeps Close from slipping in between the check and the post. The
        // wait below releases the lock, so Deliver can take it.
        if (m_closed || !PostMessage(m_target, msg, reinterpret_cast<WPARAM>(&slot), 0))
            return 0;
        m_cv.wait(lock, [&] { return slot.done || m_closed; });
        return slot.done ? slot.result : 0;
    }
    bool WindowExists() override {
        std::lock_guard lock(m_mutex);
        return !m_closed;
    }

    // On the GUI thread: runs the handler for a posted send unless the channel closed since.
    template <class F>
    void Deliver(WPARAM wParam, F handler) {
        {
            // After Close the sender may have returned and its slot be gone, so wParam must not be
            // followed.
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return;
        }
        // Only the GUI thread closes the channel, so the sender waits while the handler runs.
        auto* slot = reinterpret_cast<SendSlot*>(wParam);
        // Runs without the lock, because the handler may call StartDownload, which takes the same
        // non-recursive mutex through Closed.
        const LRESULT result = handler(*slot->info);
        std::lock_guard lock(m_mutex);
        // A handler that closed the dialog has let the sender go already.
        if (m_closed)
            return;
        slot->result = result;
        slot->done = true;
        m_cv.notify_all();
    }
    void Close() {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_cv.notify_all();
    }
    bool Closed() {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

  private:
    MessageTarget* m_target;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_closed = false;
};

CDownloadBaseDlg::CDownloadBaseDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                   const wxSize& size, long style)
    : CMessageWindow<wxDialog>(parent, id, title, pos, size, style),
      m_channel(std::make_shared<Channel>(this)) {
    DownloadMessages::Get();
}

CDownloadBaseDlg::~CDownloadBaseDlg() {
    CloseDownloadThreads();
}

void CDownloadBaseDlg::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    const DownloadMessages& m = DownloadMessages::Get();
    // Only the check-time result reaches the thread; the comma expressions turn the void handlers
    // into a result of 0.
    if (msg == m.checkTime)
        m_channel->Deliver(wParam, [&](DownloadEventInfo& i) { return OnCheckTime(i); });
    else if (msg == m.finished)
        m_channel->Deliver(wParam, [&](DownloadEventInfo& i) { return OnDownFinished(i), LRESULT(0); });
    else if (msg == m.proxyValidate)
        m_channel->Deliver(wParam, [&](DownloadEventInfo& i) { return OnProxyValidate(i), LRESULT(0); });
    else if (msg == m.error)
        m_channel->Deliver(wParam, [&](DownloadEventInfo& i) { return OnDownError(i), LRESULT(0); });
    else if (msg == m.startDownload)
        m_channel->Deliver(wParam, [&](DownloadEventInfo& i) { return OnStartDownload(i), LRESULT(0); });
    else if (msg == m.progress)
        m_channel->Deliver(wParam, [&](DownloadEventInfo& i) { return OnProgress(i), LRESULT(0); });
    else
        OnOtherMessage(msg, wParam, lParam);
}

// Gives a place in the vector, not the file index, and it holds only until the next erase.
int CDownloadBaseDlg::FindDownloadThread(int index) const {
    for (size_t i = 0; i < m_threads.size(); ++i)
        if (m_threads[i].index == index)
            return static_cast<int>(i);
    return -1;
}

bool CDownloadBaseDlg::IsDownloadThreadRunning(int index) const {
    const int pos = FindDownloadThread(index);
    return pos >= 0 && m_threads[static_cast<size_t>(pos)].running->load();
}

// Joined before the erase, because destroying a joinable std::thread terminates the program.
void CDownloadBaseDlg::RemoveDownloadThread(size_t position) {
    Entry& e = m_threads[position];
    if (e.thread.joinable())
        e.thread.join();
    m_threads.erase(m_threads.begin() + static_cast<std::ptrdiff_t>(position));
}

void CDownloadBaseDlg::StartDownload(int index, const std::string& url, const std::string& tempPath,
                                     const DownloadOptions& options) {
    if (m_channel->Closed())
        return;
    if (const int pos = FindDownloadThread(index); pos >= 0) {
        if (m_threads[static_cast<size_t>(pos)].running->load())
            return;
        RemoveDownloadThread(static_cast<size_t>(pos));
    }
    auto param = std::make_unique<DownloadThreadParam>();
    param->channel = m_channel;
    param->index = index;
    param->url = url;
    param->tempPath = tempPath;
    param->options = options;
    Entry e;
    e.index = index;
    e.url = url;
    // True before the thread exists, so a check right after StartDownload already sees it running.
    // The flag is shared because a detached thread clears it after its entry is gone.
    e.running = std::make_shared<std::atomic<bool>>(true);
    e.thread = std::thread([param = std::move(param), running = e.running]() mutable {
        DownloadWorker(std::move(param));
        running->store(false);
    });
    m_threads.push_back(std::move(e));
}

void CDownloadBaseDlg::CloseDownloadThreads() {
    // This must come first: the GUI thread is busy here and cannot run a handler, so a waiting
    // sender would never be answered. Closing wakes it with 0.
    m_channel->Close();
    for (Entry& e : m_threads) {
        // The deadline starts anew for each entry, so three stuck threads at the default 10000 ms
        // can take 30 s.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_threadWaitMs);
        while (e.running->load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A thread that is still stuck owns nothing of the dialog; it ends on its own.
        if (e.running->load())
            e.thread.detach();
        else if (e.thread.joinable())
            e.thread.join();
    }
    m_threads.clear();
}
