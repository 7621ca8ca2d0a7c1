// The remote file window on a real engine for tests, with the real command queue in front of it and
// a host that records what the list hands the transfer queue, with the local folder and flags the
// local file browser would give.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/transfer/EngineOwner.h"
#include "transfer/queue/CommandQueue.h"
#include "transfer/ui/FtpListCtrl.h"
#include "transfer/ui/FtpTransView.h"
#include "transfer/ui/RemoteListSeams.h"

namespace vk_test {

class RecordingHost : public IRemoteListHost {
  public:
    void AddTransferToQueue(const RemoteTransferRequest& request) override { transfers.push_back(request); }
    void StartTransferQueue(int mode) override { starts.push_back(mode); }
    bool CanDownload() const override { return download; }
    bool CanUpload() const override { return upload; }
    std::wstring LocalFolder() const override { return localFolder; }
    std::wstring LibraryRootFolder() const override { return libraryRoot; }
    std::wstring DocumentLocalFolder() const override { return localFolder; }
    std::vector<std::wstring> ClipboardFiles() const override { return clipboard; }
    void BeginFileDrag(wxWindow*, const wxPoint&) override { ++drags; }

    std::vector<RemoteTransferRequest> transfers;
    std::vector<int> starts;
    bool download = true;
    bool upload = true;
    std::wstring localFolder;
    std::wstring libraryRoot = L"/";
    std::vector<std::wstring> clipboard;
    int drags = 0;
};

// The window in a frame of its own, on an engine connected by the test.
class RemoteWindow {
  public:
    RemoteWindow();
    ~RemoteWindow();
    EngineOwner& Owner() { return *m_owner; }
    CCommandQueue& Queue() { return *m_queue; }
    // Waits until the command queue has nothing pending; false on time-out.
    bool WaitIdle(int ms = 30000);
    RecordingHost& Host() { return m_host; }
    CFtpTransView& View() { return *m_view; }
    CFtpListCtrl& List();
    // Lists a folder as the main window would and waits for the listing.
    bool ListFolder(const std::wstring& path);
    // Runs the recorded downloads on the engine, as the transfer queue would; false when one failed.
    bool RunDownloads();
    int Listings() const { return m_listings; }

  private:
    std::unique_ptr<EngineOwner> m_owner;
    std::unique_ptr<CCommandQueue> m_queue;
    RecordingHost m_host;
    wxFrame* m_frame = nullptr;
    CFtpTransView* m_view = nullptr;
    int m_listings = 0;
};

}  // namespace vk_test
