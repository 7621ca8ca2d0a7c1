// The dialog base of the updater: it keeps the running download threads, keyed by the index of the
// file each fetches, and turns the six registered messages its threads send into virtual calls.
// A thread's send waits until the handler has run; once the dialog closes, sends return 0 at once
// and the threads stop reading, so closing never waits on a thread that waits on the dialog.
#pragma once
#include <wx/dialog.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/WindowMessageBridge.h"
#include "updater/DownloadWorker.h"

class CDownloadBaseDlg : public CMessageWindow<wxDialog> {
  public:
    CDownloadBaseDlg(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style);
    ~CDownloadBaseDlg() override;

    // The thread queue: one entry per started download, found by its file index.
    int FindDownloadThread(int index) const;  // position in the queue, -1 when none
    size_t DownloadThreadCount() const { return m_threads.size(); }
    bool IsDownloadThreadRunning(int index) const;
    // How long closing waits for each thread before leaving it to end on its own.
    void SetThreadWaitMs(int ms) { m_threadWaitMs = ms; }

  protected:
    // Starts the download of a file unless a thread for that index still runs (it will report).
    void StartDownload(int index, const std::string& url, const std::string& tempPath,
                       const DownloadOptions& options);
    // Stops accepting messages, lets the threads stop and waits for them (each at most the wait).
    void CloseDownloadThreads();

    // The six messages; the check-time result is what the thread's send returns.
    virtual LRESULT OnCheckTime(DownloadEventInfo& info) = 0;
    virtual void OnDownFinished(DownloadEventInfo&) {}
    virtual void OnProxyValidate(DownloadEventInfo&) {}
    virtual void OnDownError(DownloadEventInfo&) {}
    virtual void OnStartDownload(DownloadEventInfo&) {}
    virtual void OnProgress(DownloadEventInfo&) {}

    // Window messages other than the six.
    virtual void OnOtherMessage(UINT, WPARAM, LPARAM) {}

  private:
    class Channel;
    struct Entry {
        int index = -1;
        std::string url;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> running;
    };
    void OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) final;
    void RemoveDownloadThread(size_t position);

    std::shared_ptr<Channel> m_channel;
    std::vector<Entry> m_threads;
    int m_threadWaitMs = 10000;
};
