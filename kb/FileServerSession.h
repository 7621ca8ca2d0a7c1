// The library's file server and the main engine's traffic: after the last item packet the session
// connects the main engine (FTP with TLS from the start) with the account the library service sent;
// it handles every reply and status text of that engine, guards the start of remote operations, and
// feeds files into the transfer queue. Headless: the remote file window, the question queue, the
// transfer pane and the notice dialog are reached through CFileServerViews, message boxes and the
// status bar through the session context.
#pragma once
#include <memory>
#include <string>

#include "kb/KbSessionContext.h"
#include "transfer/engine/AsyncRequestData.h"
#include "transfer/engine/DirectoryListing.h"
#include "transfer/engine/EngineRecords.h"
#include "transfer/queue/CommandQueue.h"

class CLibrarySession;
class CTransferApi;
class CTransferQueue;
class CUserSession;
struct QueueItem;

// What the file-server session hands to the windows; the defaults keep what they are handed, so a
// headless owner (a test) can read it back.
class CFileServerViews {
  public:
    virtual ~CFileServerViews() = default;
    // A listing of the main connection: the remote file list takes it, the folder tree sees it.
    virtual void ShowListing(std::unique_ptr<DirectoryListing> listing) { shownListing = std::move(listing); }
    // The listing the remote file list shows; null when none.
    virtual const DirectoryListing* ShownListing() const { return shownListing.get(); }
    // The server and remote size of a file of the shown listing; false when no listing is shown.
    virtual bool FillTransferInfo(TransferFileRecord& transfer) const;
    // An engine question for the user (the question queue); the default refuses it at once.
    virtual void AskEngineQuestion(std::unique_ptr<CAsyncRequestData> request, CTransferApi* api);
    // The local file browser: its current folder and its upload flag (command 261).
    virtual std::wstring LocalBrowserFolder() const { return localBrowserFolder; }
    virtual bool UploadPermitted() const { return false; }
    virtual void ShowTransferPane() {}
    // The notice that transfers are still waiting in the transfer list (help page kind 1).
    virtual void ShowPendingTransfersNotice() { ++pendingNotices; }
    // The library tree pane after the library was closed: its tree state reset, the combo kept.
    virtual void OnLibraryCleared() {}
    // The main window: its title, and its close once the engine thread has stopped.
    virtual void ShowWindowTitle(const std::wstring& title) { windowTitle = title; }
    virtual void CloseMainWindow() { ++closeRequests; }
    // The folder for files opened for viewing or editing after their download.
    virtual std::wstring TemporaryFolder() const;
    // The local mapping folder ("ServerToLocPath"), with a trailing "/".
    virtual std::wstring LocalMapPath() const { return localMapPath; }

    std::unique_ptr<DirectoryListing> shownListing;
    std::wstring localBrowserFolder;
    std::wstring localMapPath = L"/tmp/";
    std::wstring windowTitle;
    int pendingNotices = 0;
    int closeRequests = 0;
};

class CFileServerSession : public CCommandQueueOwner {
  public:
    CFileServerSession(KbSessionContext& context, CUserSession& user, CLibrarySession& library);

    // The main engine, its command queue and the transfer queue; none set: nothing connects.
    void SetEngine(CTransferApi* api, CCommandQueue* queue, CTransferQueue* transfers);
    void SetViews(CFileServerViews* views) { m_pViews = views ? views : &m_noViews; }
    CFileServerViews& Views() const { return *m_pViews; }
    CCommandQueue* CommandQueue() const { return m_pQueue; }
    CTransferQueue* TransferQueue() const { return m_pTransfers; }

    // WM_KB_CONNECT_FILE_SERVER and WM_KB_ENGINE_STATUS; false for other messages.
    bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // ---- the connection
    // Normalises the library's remote base folder and derives the two local roots; an unsafe base
    // folder (a "." or ".." segment, a control character) is refused and nothing will connect.
    void SetRemoteBaseFolder();
    // Trims the folder and gives it a leading and a trailing "/" ("/" when empty); false when unsafe.
    static bool NormaliseRemoteBaseFolder(std::wstring& folder);
    void OnKbConnectFileServer();
    int ConnectFileServer();
    int SetUpFileServer(const std::wstring& host, const std::wstring& user, const std::wstring& password,
                        std::uint16_t port);
    // The library goes (a switch or a clear): the command queue is cancelled and disconnected, and
    // the next 5000 builds the new library's tree.
    void OnLibraryClosing();
    // Closes the open library as the library tree pane's clear does; the combo keeps its selection.
    void ClearLibrary();

    // ---- the engine's traffic. A reply of the main engine, inside its delivery (records adopted).
    void OnTransferReply(WPARAM wParam, LPARAM lParam);
    void OnKbEngineStatus(UINT id);
    // A downloaded file opened for viewing or editing has changed: offers to upload it back.
    void OnQueueFileChanged(std::unique_ptr<QueueItem> row);
    // Whether a remote or document operation may start now; asks or explains when not.
    bool CanStartOperation();

    // ---- the transfer-queue feed
    // localName: the local file's name when it differs from the remote one (a plain name).
    void AddTransferToQueue(int download, const std::wstring& name, const std::wstring& remoteSubfolder,
                            const std::wstring& localFolder, const CServerPath* remotePath, int queueClass,
                            const std::wstring& user, const std::wstring& password, int openMode,
                            const std::wstring& localName = std::wstring());
    void StartTransferQueue(int mode);
    // The ASCII (1) or binary (2) transfer type of a file name by option 29.
    static int TransferTypeOf(const std::wstring& name);

    // ---- what the command queue reads of the main window
    std::wstring SystemTitle() const override;
    std::wstring FileServerPassword() const override;
    void ShowTitle(const std::wstring& title) override { m_pViews->ShowWindowTitle(title); }

    ServerRecord m_server;             // the file server, written at every connect
    bool m_bBaseFolderValid = false;   // the account's base folder passed the check
    int m_bFileServerConnected = 0;    // set by the first 5000 after a library was opened
    int m_bClosing = 0;                // the main window's exit has stopped the engines
    int m_nTransferKind = -1;          // -1 none since the last drain, 0 download queued, 1 upload queued
    int m_bUploadPermitted = 0;        // set by the document logic around its own uploads
    std::wstring m_strDropTargetPath;  // while entries are dropped inside the remote list (safe-path form)
    std::wstring m_strLastRefusal;     // the last name the feed refused, for the status text

  private:
    void RefuseName(const std::wstring& name);

    KbSessionContext& m_context;
    CUserSession& m_user;
    CLibrarySession& m_library;
    CTransferApi* m_pApi = nullptr;
    CCommandQueue* m_pQueue = nullptr;
    CTransferQueue* m_pTransfers = nullptr;
    CFileServerViews m_noViews;
    CFileServerViews* m_pViews = &m_noViews;
};
