// CFtpControlSocket: the FTP control connection of one engine thread: connect and logon (plain, TLS
// from the start, TLS negotiated with AUTH), reply assembly in UTF-8 or the system code page,
// commands with at most one awaiting its reply, keep-alive, the 120-second time-out, and the end,
// cancel and reset of every operation. Runs on the engine thread only.
#pragma once
#include <array>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/AsyncSocket.h"
#include "platform/core/TlsSocketLayer.h"
#include "transfer/engine/ControlSocket.h"
#include "transfer/engine/DataFile.h"
#include "transfer/engine/DirectoryCache.h"
#include "transfer/engine/TransferSocket.h"

struct FtpDataSetup;

class CFtpControlSocket : public CControlSocket, public CAsyncSocketKit {
  public:
    // Logon states (the operation state while the operation mode is connect).
    enum : int {
        LOGON_WELCOME = -1,
        LOGON_AUTH_WAIT = -8,
        LOGON_AUTH_SENT = -9,
        LOGON_HANDSHAKE = -10,
        LOGON_USER = 0,
        LOGON_PASS = 3,
        LOGON_ACCT = 6,
        LOGON_PBSZ = -11,
        LOGON_PROT = -12,
        LOGON_FEAT = -13,
        LOGON_SYST = -14,
        LOGON_OPTS = -15,
        LOGON_CLNT = -16,
    };
    static constexpr int kTimeoutSeconds = 120;
    static constexpr size_t kMaxLineLength = 2000;

    explicit CFtpControlSocket(CMainThread* owner);
    ~CFtpControlSocket() override;

    using CAsyncSocketKit::Connect;

    // --- operations of the engine thread ---
    void Connect(const ServerRecord& server) override;
    void List(const CServerPath& folder, const std::wstring& subdir, int listMode) override;
    void FtpCommand(const std::wstring& command) override;
    void Disconnect() override;
    void FileTransfer(const TransferFileRecord& transfer) override;
    void Delete(const std::wstring& fileName, const CServerPath& folder) override;
    void Rename(const std::wstring& oldName, const std::wstring& newName, const CServerPath& folder,
                const CServerPath& targetFolder) override;
    void MakeDir(const CServerPath& folder) override;
    void RemoveDir(const std::wstring& dirName, const CServerPath& folder) override;
    void Cancel(int quiet = 0) override;
    void Chmod(const std::wstring& fileName, const CServerPath& folder, int value) override;
    void SetAsyncRequestResult(int answer, CAsyncRequestData* request) override;
    void OnTimer() override;
    bool CanTakeCommand() override { return !m_bKeepAliveOutstanding; }
    void ContinueOperation() override { DispatchReply(); }
    void TransferEnd(int endMode) override;
    void DoClose(int result = 0) override;
    void Close() override;

    // The control socket: TCP for IPv4 on any local port with all six events.
    virtual bool Create();

    // --- reply handling (also used by the operations) ---
    void DispatchReply();
    int ReplyDigit() const;
    std::wstring FrontReplyText();
    static bool IsValidUtf8(const char* data, size_t length);
    // False when the command was not sent; the connection (or, outside the logon, the operation) has
    // then already been ended. Arguments of protocol commands must not hold CR, LF or NUL; raw sends
    // the custom command exactly as given.
    bool SendCommand(const std::wstring& command, bool raw = false);
    // True when every text can be written in the connection's encoding; otherwise the operation ends
    // with an error before anything is sent (a substituted character would name another file).
    bool NamesWritable(std::initializer_list<std::wstring_view> texts);
    void SendIdleCommand();
    void CheckIdleTimeout();
    void KickDataConnection();
    // Ends the running operation: status text, done reply, idle again.
    void ResetOperation(int result);

    // --- state the operations and tests read ---
    bool UsingUtf8() const { return m_bUTF8; }
    bool ModeZOffered() const { return m_bModeZOffered; }
    bool ProtPAccepted() const { return m_bProtP; }
    // A data connection is open and let to run (its time-out counts).
    bool DataConnectionActive() const;
    bool MvsHint() const { return m_bMvsHint; }
    bool Bs2000Hint() const { return m_bBs2000Hint; }
    bool KeepAliveOutstanding() const { return m_bKeepAliveOutstanding; }
    const std::optional<std::array<std::uint8_t, 20>>& AcceptedCertificate() const { return m_acceptedCert; }
    CAsyncTlsSocketLayer* TlsLayer() const { return m_pTlsLayer.get(); }
    // The keep-alive interval of this run (10 to 19 seconds), drawn on first use.
    static int KeepAliveInterval();

    // --- shared by the listing and the file transfer (FtpControlSocketList.cpp) ---
    // Reduces a PWD reply to its folder and makes that the working folder; ends the operation with
    // an error and returns false when it cannot.
    bool ParseWorkingDirReply(std::wstring& reply);
    bool WantsModeCommand() const { return !m_bModeZInUse && m_bModeZOffered; }
    bool WantsLevelCommand() const { return m_bModeZInUse && m_nZlibLevel != 8; }
    bool IsMisleading550();
    CTransferSocket* DataConnection() const { return m_pTransferSocket.get(); }

  protected:
    void OnReceive(int error) override;
    void OnSend(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;
    int OnLayerCallback(std::list<t_callbackMsg>& callbacks) override;

  private:
    class CListData;
    class CFileTransferData;
    class CDeleteData;
    class CRemoveDirData;
    class CMakeDirData;
    class CRenameData;

    // Listing (FtpControlSocketList.cpp).
    void ListContinue(bool finished, int endBits);
    void ListSend();
    void ListCompletion();
    bool ListCacheTest(const CServerPath& folder);
    // A new data connection of a kind with compression, the engine's end signal and TLS as the
    // control connection has them; false (nothing made) on failure.
    bool MakeDataConnection(int kind, bool listening);
    // "PASV", or "PORT ..." for a new listening data connection of the kind; ends the operation when
    // the data connection cannot be made.
    void RequestDataConnection(bool passive, int kind);
    // "PORT h1,h2,h3,h4,p1,p2" for the listening data connection; empty on failure.
    std::wstring PortCommand();
    // The passive host to connect to: the control connection's peer, whatever the reply named.
    std::string PassiveHost(const std::string& named);
    TransferSocketContext DataContext();
    void AdoptListing(const DirectoryListing& listing);
    // The listing sequence (FtpListingStep), shared by the listing and the file transfer: the first
    // step once the folder is reached; sending MODE, OPTS, TYPE or the data connection request; the
    // reply to one of those, which gives the next step (false: it failed, and so has the operation,
    // or only the step for NextListingStep). LIST itself goes with SendListCommand (false: no data
    // connection, or its passive connection could not start).
    int FirstListingStep() const;
    void SendListingStep(int step, FtpDataSetup& setup);
    bool ListingStepReply(int step, FtpDataSetup& setup, int digit, int& next);
    bool NextListingStep(int step, FtpDataSetup& setup, int digit, int& next);
    bool SendListCommand(const std::wstring& command, const FtpDataSetup& setup, std::time_t& listTime);
    // Connects a passive data connection once its command has gone; false when it cannot start.
    bool StartPassiveData(const FtpDataSetup& setup);
    // MODE Z and its level: the replies, and the level request.
    void ModeZReply(int digit);
    void SendZlibLevel(FtpDataSetup& setup);
    void ZlibLevelReply(int digit, const FtpDataSetup& setup);
    // The reply to PASV or PORT for a data connection of the kind: the connection is ready (a
    // passive one made), the other mode is to be asked for, or the operation fails.
    enum class DataReply { Ready, Retry, Failed };
    DataReply DataConnectionReply(FtpDataSetup& setup, int digit, int kind);
    // The listing the finished data connection received, of the folder as PWD named it; null, with the
    // operation ended, when the PWD text does not read as a path of that folder.
    std::unique_ptr<DirectoryListing> ListingFromData(const CServerPath& folder, const std::wstring& pwdText,
                                                      std::time_t listTime);
    // A data connection that ended with an error: a time-out closes the connection, anything else
    // fails the operation.
    void DataConnectionFailed(int endBits);
    // A listing of folder with no entries, for the 550 replies that mean an empty folder; null as above.
    std::unique_ptr<DirectoryListing> EmptyListing(const CServerPath& folder, const std::wstring& pwdText);
    // Merges a new listing with what the cache knows, stores it (as the sub-folder of parent when
    // given), ends the data connection and makes it the connection's listing, posted to the owner.
    void StoreAndAdoptListing(DirectoryListing& listing, std::time_t listTime,
                              const CServerPath* parent = nullptr, const std::wstring* subdir = nullptr);
    // File transfer (FtpControlSocketTransfer.cpp).
    void FileTransferContinue(bool finished, int endBits);
    void FileTransferSend();
    void FileTransferFolderReached(bool useCurrentListing);
    void FileTransferListingSteps();
    void FileTransferRunCheck();
    bool FileTransferOpenLocal();
    void FileTransferListingFromData();
    void FileTransferAdoptNewListing();
    int CheckExistingFile();
    void ApplyFileExistsAnswer(int answer, COverwriteRequestData* question);
    void UpdateUploadedEntry(int result);
    // File-system commands (FtpControlSocketCommands.cpp).
    void DeleteContinue();
    void RemoveDirContinue();
    void MakeDirContinue();
    void RenameContinue();

    std::unique_ptr<CTransferSocket> m_pTransferSocket;
    std::unique_ptr<CDataFile> m_pDataFile;

    bool PrepareConnection();
    void AdvanceLogon();
    void LogonComplete();
    void NoteFeatureLine(const std::string& line);
    void AnswerCertificate(int answer, const CertificateDetails& certificate);
    void CompleteLine();
    std::wstring DecodeLine(const std::string& line);
    int NextRandom();
    bool LogonDataIsAscii() const;

    // Transport state.
    bool m_bKeepAliveOutstanding = false;
    std::string m_MultiLine;  // "nnn " while a multi-line reply is being received
    std::time_t m_LastSendTime = 0;
    std::deque<std::string> m_RecvBuffer;  // complete reply lines, then the line being assembled
    std::time_t m_LastRecvTime = 0;
    bool m_bUTF8 = true;
    bool m_awaitingReply = false;
    bool m_skipReply = false;
    std::string m_sendBuffer;
    size_t m_unsentOfCurrent = 0;  // bytes at the buffer's front that belong to a command sent in part
    bool m_bCheckForTimeout = true;

    // Logon and capability state.
    std::unique_ptr<CAsyncTlsSocketLayer> m_pTlsLayer;
    std::wstring m_ServerName;  // host, or host:port when the port is not 21
    bool m_bAnnouncesClnt = false;
    bool m_bModeZOffered = false;
    bool m_bModeZInUse = false;
    int m_nZlibLevel = 8;
    bool m_bProtP = false;
    bool m_bMvsHint = false;
    bool m_bBs2000Hint = false;
    bool m_bCertRejected = false;
    std::optional<std::array<std::uint8_t, 20>> m_acceptedCert;
    unsigned m_randomState = 0;
};
