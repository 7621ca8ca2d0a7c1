// CTransferApi: the object through which the user interface drives one transfer engine. It owns one
// engine worker thread. Every call checks its arguments and the engine's state on the calling thread
// and answers at once with result bits (EngineMessages.h); a started operation ends in exactly one
// reply of type FTE_REPLY_DONE at the owner window.
#pragma once
#include <memory>
#include <string>

#include "platform/core/WindowMessage.h"
#include "transfer/engine/AsyncRequestData.h"
#include "transfer/engine/DirectoryListing.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/EngineRecords.h"
#include "transfer/engine/ServerPath.h"

class CMainThread;
struct EngineThreadEnd;

class CTransferApi {
  public:
    // Registers the reply message "VelkorKmTransferReplyMessage{...}"; starts uninitialised.
    CTransferApi();
    // Runs Destroy.
    ~CTransferApi();
    CTransferApi(const CTransferApi&) = delete;
    CTransferApi& operator=(const CTransferApi&) = delete;

    // Starts the engine thread replying to owner. A non-zero replyMessageId replaces the registered
    // reply message. 1 done, 1024 already initialised, 512 when the thread cannot start.
    int Init(HWND owner, UINT replyMessageId = 0);
    UINT GetReplyMessageId() const { return m_replyMessageId; }

    int IsConnected();  // 1 or 32
    int IsBusy();       // 128 or 256
    int GetCurrentServer(ServerRecord& server);

    int Connect(const ServerRecord& server);
    // The current folder.
    int List(int mode);
    // A given folder.
    int List(const CServerPath& folder, int mode);
    // A named sub-folder of a given folder ("..": the folder's parent).
    int List(const CServerPath& parent, const std::wstring& subdir, int mode);
    int FileTransfer(const TransferFileRecord& transfer);
    int Delete(const std::wstring& name, const CServerPath& folder);
    int RemoveDir(const std::wstring& name, const CServerPath& folder);
    int Rename(const std::wstring& oldName, const std::wstring& newName, const CServerPath& folder,
               const CServerPath& targetFolder);
    int MakeDir(const CServerPath& folder);
    int Chmod(int value, const std::wstring& name, const CServerPath& folder);
    int CustomCommand(const std::wstring& command);
    int Disconnect();
    int Cancel();
    // Dispatches a queued command record on its id.
    int Command(const CommandRecord& command);
    // Hands an answered question back to the engine; takes the record over unless it returns 0x2010
    // or 0x2000.
    int SetAsyncRequestResult(int answer, CAsyncRequestData* request);
    // The same for a question the caller owns (one adopted from a reply): always takes it over, and
    // frees it exactly once when it is refused. 0x2010 for none.
    int SetAsyncRequestResult(int answer, std::unique_ptr<CAsyncRequestData> request);
    // Only option 1 (listings include hidden files) exists.
    int SetOption(int option, int value);
    int SetDebugLevel(int level);
    // Stops the engine thread, waiting at most the stop bound, then posts FTE_REPLY_QUIT (0x80000).
    void Destroy();

    // Whether the object is alive and its engine thread object in a sound state.
    static bool IsValid(CTransferApi* api);
    // A reference that expires when this object is destroyed, for holders that may outlive it (a
    // question waiting behind a dialog); an address alone could name a newer object.
    std::weak_ptr<CTransferApi> WeakRef() const { return m_self; }

    // How long Destroy waits for the engine thread (10000 ms unless a test shortens it).
    void SetStopTimeoutMs(int ms) { m_stopTimeoutMs = ms; }

  private:
    int StartCommand(const CommandRecord& command);
    int CheckReady();
    int SendList(const CServerPath& folder, const std::wstring* subdir, int mode);
    int ListCommon(const CServerPath& folder, const std::wstring* subdir, int mode);
    bool AnswerFromCache(const CServerPath& folder, const std::wstring* subdir, int mode);
    bool CachedListingAcceptable(const DirectoryListing& listing, int mode) const;
    bool ResolveFolder(CServerPath& folder);
    int NameInFolderCommand(int id, const std::wstring& name, const CServerPath& folder);

    CMainThread* m_mainThread = nullptr;
    UINT m_threadMessageId = 0;
    bool m_initialized = false;
    UINT m_replyMessageId = 0;
    HWND m_owner = nullptr;
    int m_stopTimeoutMs = 10000;
    std::shared_ptr<EngineThreadEnd> m_end;
    std::shared_ptr<CTransferApi> m_self{this, [](CTransferApi*) {}};  // owns nothing: only expires
};
