// The remote file window on a real engine for tests: a one-command-at-a-time queue over the engine
// (the list's view of the command queue) and a host that records what the list hands the transfer
// queue, with the local folder and flags the local file browser would give.
#pragma once
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tests/gui/transfer/EngineOwner.h"
#include "transfer/ui/FtpListCtrl.h"
#include "transfer/ui/FtpTransView.h"
#include "transfer/ui/RemoteListSeams.h"

namespace vk_test {

class DirectCommandQueue : public IRemoteListQueue {
  public:
    explicit DirectCommandQueue(EngineOwner& owner);
    void SetList(CFtpListCtrl* list) { m_list = list; }

    bool List(int mode, bool force) override;
    bool ListPath(const CServerPath& folder, int mode, bool force) override;
    bool ListSubFolder(const CServerPath& folder, const std::wstring& name, int mode, bool force) override;
    bool Delete(const std::wstring& name, const CServerPath& folder) override;
    bool RemoveDir(const std::wstring& name, const CServerPath& folder) override;
    bool MakeDir(const CServerPath& folder) override;
    bool Rename(const std::wstring& oldName, const std::wstring& newName, const CServerPath& folder,
                const CServerPath& targetFolder) override;
    bool IsLocked() const override { return m_locked; }
    void SetLocked(bool locked) override { m_locked = locked; }
    bool IsBusy() const override { return m_running || !m_pending.empty(); }
    bool HasPendingList() const override;
    bool IsConnected() const override;
    bool Transfer(const TransferFileRecord& transfer);

    // Waits until no command is pending; false on time-out.
    bool WaitIdle(int ms = 30000);
    std::vector<CommandRecord> Issued() const { return m_issued; }

  private:
    bool Issue(const CommandRecord& command, bool force);
    void OnDone(int result);
    void Ended(const CommandRecord& command, int result);

    EngineOwner& m_owner;
    CFtpListCtrl* m_list = nullptr;
    std::deque<CommandRecord> m_pending;  // waiting behind the running command
    bool m_running = false;               // the last issued command has not ended yet
    std::vector<CommandRecord> m_issued;
    bool m_locked = false;
};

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
    DirectCommandQueue& Queue() { return *m_queue; }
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
    std::unique_ptr<DirectCommandQueue> m_queue;
    RecordingHost m_host;
    wxFrame* m_frame = nullptr;
    CFtpTransView* m_view = nullptr;
    int m_listings = 0;
};

}  // namespace vk_test
