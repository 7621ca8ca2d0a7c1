// CSFtpControlSocket: the SFTP connection of one engine thread. It holds the TCP socket to the server
// but leaves SSH and SFTP to the helper program, which it starts per connection and drives over the
// channel of SFtpIpc.h: it relays the socket's data and events to the helper, sends one command per
// protocol step, and turns the helper's messages into status texts, questions, reply texts and
// progress. Listing and file-system operations: SFtpControlSocketList.cpp; file transfers:
// SFtpControlSocketTransfer.cpp. Runs on the engine thread only.
#pragma once
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/AsyncSocket.h"
#include "platform/core/IpcObjects.h"
#include "transfer/engine/ControlSocket.h"
#include "transfer/engine/DirectoryCache.h"
#include "transfer/engine/SFtpIpc.h"

class CFtpListResult;

class CSFtpControlSocket : public CControlSocket, public CAsyncSocketKit, public CSFtpIpcOwner {
  public:
    // Seconds without a sign of life from the server or the helper after which an operation ends.
    static constexpr int kTimeoutSeconds = 120;
    static constexpr int kReceiveBufferSize = 65536;

    explicit CSFtpControlSocket(CMainThread* owner);
    ~CSFtpControlSocket() override;

    using CAsyncSocketKit::Connect;

    // --- operations of the engine thread ---
    void Connect(const ServerRecord& server) override;
    void List(const CServerPath& folder, const std::wstring& subdir, int listMode) override;
    // Custom commands do not exist for SFTP (the interface refuses them first).
    void FtpCommand(const std::wstring&) override {}
    void Disconnect() override;
    void FileTransfer(const TransferFileRecord& transfer) override;
    void Delete(const std::wstring& fileName, const CServerPath& folder) override;
    void Rename(const std::wstring& oldName, const std::wstring& newName, const CServerPath& folder,
                const CServerPath& targetFolder) override;
    void MakeDir(const CServerPath& folder) override;
    void RemoveDir(const std::wstring& dirName, const CServerPath& folder) override;
    void Cancel(int quit = 0) override;
    void Chmod(const std::wstring& fileName, const CServerPath& folder, int value) override;
    void SetAsyncRequestResult(int answer, CAsyncRequestData* request) override;
    void OnTimer() override;
    bool CanTakeCommand() override { return true; }
    void ContinueOperation() override;
    void TransferEnd(int) override {}
    void DoClose(int result = 0) override;

    // --- the channel's calls ---
    void ProcessHelperMessage(std::uint32_t id, int length, const unsigned char* payload) override;
    void OnClientError(int code) override;
    void ShowChannelStatus(UINT id) override { ShowStatus(id, FZ_STATUS_ERROR); }
    void LogChannelCommand(const std::wstring& line) override { LogText(FZ_LOG_COMMAND, line); }

    // Ends the running operation: status texts, done reply, idle again.
    void ResetOperation(int result);

    // --- what tests read ---
    const std::wstring& ReplyText() const { return m_Reply; }
    const std::wstring& DisplayName() const { return m_ServerName; }
    pid_t HelperPid() const { return m_pHelper ? m_pHelper->Pid() : -1; }
    // Where the helper is looked for: the program's folder plus the helper's file name.
    static std::string HelperPath();

  protected:
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;

  private:
    class CListData;
    class CFileTransferData;
    class CDeleteData;
    class CRenameData;
    class CMakeDirData;
    class CRemoveDirData;

    // Helper messages.
    void OnReadRequest(int length, const unsigned char* payload);
    void OnWriteRequest(int length, const unsigned char* payload);
    void OnQuestion(std::uint32_t id, int length, const unsigned char* payload);
    void LogHelperLines(const std::wstring& text, bool trace);
    // Sends a command; a failed send closes the connection and returns false.
    bool SendCommand(std::uint32_t id, const std::string& payload);
    bool SendTextCommand(std::uint32_t id, const std::wstring& text);
    // Ends the connection after a send to the helper failed.
    void FailedSend();
    void NoteActivity();
    // Socket activity (0 received, 1 sent) to the owner, at most 50 posts a second per direction.
    void PostSocketActivity(int direction);

    // Listing and file-system operations (SFtpControlSocketList.cpp).
    void ListContinue(bool failed);
    void ListSend();
    // Reads the reply text into the operation's real path; false (operation ended) when it cannot.
    bool ReadPathReply(CServerPath& realPath, std::wstring& pathText);
    // Answers the listing from the cache when mode allows and the cached listing is good enough.
    bool ListFromCache(const CServerPath& path, int listMode);
    // The listing a LIST built, named after the folder the helper reported (fallback without one);
    // null, with the operation ended, when that folder does not parse.
    std::unique_ptr<DirectoryListing> ReceivedListing(CFtpListResult& parser, std::time_t listTime,
                                                      const CServerPath& fallback,
                                                      const std::wstring& pathText);
    // Merges it with the cached listing, stores it (as parent's subdir when given) and shows it.
    void StoreReceivedListing(DirectoryListing& listing, std::time_t listTime, const CServerPath& parent,
                              const std::wstring& subdir);
    // Takes a removed entry out of its folder's known listing.
    bool RemoveListedEntry(const CServerPath& folder, const std::wstring& name);
    void DeleteContinue();
    void RenameContinue();
    void MakeDirContinue();
    void RemoveDirContinue();

    // File transfer (SFtpControlSocketTransfer.cpp).
    void FileTransferContinue();
    void FileTransferSend();
    void FileTransferFolderReached();
    void FileTransferRunCheck();
    int CheckOverwriteFile();
    void SetFileExistsAction(int answer, COverwriteRequestData* question);
    void UpdateTransferStatus(std::int64_t bytes);
    void UpdateUploadedEntry(int result);

    int m_bError = 0;  // set while a failure of the helper is handed to the operation
    int m_bQuit = 0;
    std::wstring m_Reply;
    std::unique_ptr<ChildProcess> m_pHelper;
    std::unique_ptr<CSFtpIpc> m_pChannel;
    ServerRecord m_server;
    std::wstring m_ServerName;
    std::time_t m_lastActivity = 0;
    bool m_closing = false;
    std::int64_t m_lastActivityPost[2] = {0, 0};
};
