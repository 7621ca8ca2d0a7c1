// The main window as the remote file list sees it: the current document's folders, the rights that
// gate the list's commands, and the transfer queue's feed that its downloads and uploads go to.
#pragma once
#include "transfer/ui/RemoteListSeams.h"

class CMainFrame;

class CRemoteListHost : public IRemoteListHost {
  public:
    explicit CRemoteListHost(CMainFrame& frame) : m_frame(frame) {}

    void AddTransferToQueue(const RemoteTransferRequest& request) override;
    void StartTransferQueue(int mode) override;
    // Downloading needs a current document; changing its files needs it under maintenance.
    bool CanDownload() const override;
    bool CanUpload() const override;
    std::wstring LocalFolder() const override;
    // The current document's library root folder, with a leading and a trailing "/".
    std::wstring LibraryRootFolder() const override;
    std::wstring DocumentLocalFolder() const override;
    std::vector<std::wstring> ClipboardFiles() const override;
    void BeginFileDrag(wxWindow* list, const wxPoint& point) override;

  private:
    CMainFrame& m_frame;
};
