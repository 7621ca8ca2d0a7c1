// The main window as the transfer queue pane and the local file browser see it: the queue's owner
// (listings of its engines, its questions, the drain), the queue window's and the browser's host
// (the feed, the session's guard and maintenance requests, the remote list's folder).
#pragma once
#include <string>

#include "kb/FileServerSession.h"
#include "transfer/queue/TransferQueue.h"
#include "transfer/ui/ExplorerView.h"
#include "transfer/ui/QueueView.h"

class CMainFrame;
class CFtpListCtrl;

class CTransferPanesHost : public CTransferQueueOwner, public IQueueHost, public IExplorerHost {
  public:
    explicit CTransferPanesHost(CMainFrame& frame) : m_frame(frame) {}

    // CTransferQueueOwner
    bool RemoteListPath(CServerPath& folder) const override;
    bool RemoteListHasUnsureEntries() const override;
    void ShowQueueListing(std::unique_ptr<DirectoryListing> listing) override;
    void SaveFolderTimestamp() override;
    void AskEngineQuestion(std::unique_ptr<CAsyncRequestData> request, CTransferApi* engine) override;
    void OnQueueDrained(bool succeeded) override;

    // IQueueHost
    void StartTransferQueue(int mode) override;
    void OpenHelpPage(const std::wstring& page) override;
    bool RemoteListHasLines() const override;
    void UploadLocalFolder(const std::wstring& folder, const std::wstring& relativeFolder) override {
        UploadLocalFolder(folder, relativeFolder, false);
    }
    void UploadFile(const std::wstring& path) override;

    // IExplorerHost
    bool CanStartOperation() override;
    void ClearDocumentLists() override;
    bool ListRemoteFolder(int pendingCode) override;
    std::wstring LocalLibraryRoot() const override;
    int CurrentDocumentId() const override;
    int CurrentLibraryId() const override;
    int UserId() const override;
    int GetItemRight(const std::wstring& itemCode) const override;
    bool DocumentLocked() const override;
    bool SendMaintenanceRequest(int documentId) override;
    bool SendEndMaintenanceRequest(int documentId) override;
    void MaintenanceStateChanged(bool beginEnabled, bool endEnabled) override;
    void UploadLocalFolder(const std::wstring& folder, const std::wstring& relativeFolder,
                           bool immediate) override;
    void UploadFile(const std::wstring& name, const std::wstring& sourceFolder, bool immediate) override;
    void LocalFolderChanged(const std::wstring& folder) override;
    void OpenWithProgram(const std::wstring& path) override;

  private:
    CFtpListCtrl* RemoteList() const;
    CMainFrame& m_frame;
};
