// CTransferSocket: the FTP data connection of one listing or file transfer. It accepts (active mode)
// or makes (passive mode) the TCP connection, runs TLS on it (resuming the control connection's TLS
// session), receives listing data into the listing parser, writes a download into the local file or
// sends an upload from it, with MODE Z through zlib, ASCII line ends on upload and the speed-limit
// bookkeeping, posts progress, and tells the control connection once when it has finished or failed.
// Lives on its engine thread; never includes a GUI header.
#pragma once
#include <zlib.h>

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/AsyncSocket.h"
#include "platform/core/TlsSocketLayer.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/EngineRecords.h"
#include "transfer/engine/FtpListResult.h"

class CDataFile;

// Sizes handed from the file transfer to its data connection.
struct TransferAmounts {
    bool resume = false;
    bool ascii = false;
    std::int64_t totalSize = -1;  // -1 unknown; for a listing the bytes received
    std::int64_t bytesLeft = 0;
    std::int64_t startOffset = 0;
};

// Kind bits of a data connection and the end bits added to it.
enum : int {
    TRANSFER_KIND_LIST = 0x4,
    TRANSFER_KIND_FILE = 0x8,
    TRANSFER_KIND_DOWNLOAD = 0x10,
    TRANSFER_KIND_UPLOAD = 0x20,
    TRANSFER_END_FAILED = 0x40,
    TRANSFER_END_TIMEOUT = 0x80,
};

// What a data connection needs of its control connection; filled by the control connection.
struct TransferSocketContext {
    std::function<void(UINT id)> showStatus;            // status text by string id
    std::function<void(const std::wstring& text)> log;  // engine log line
    // To the owner window: a reply, with the progress record it carries (or none).
    std::function<bool(int type, int value, std::unique_ptr<FileTransferStatus> status)> postReply;
    std::function<bool(int kind)> postTransferEnd;  // FTE_THREAD_TRANSFER_END
    // The engine thread has a message queued other than an event of the given socket.
    std::function<bool(const void* socket)> messageWaiting;
    // TLS: the control connection's layer, whose session the data connection resumes, and the host
    // name its certificate was checked against.
    const CAsyncTlsSocketLayer* controlTls = nullptr;
    std::string tlsHost;
    std::optional<std::array<std::uint8_t, 20>> acceptedCertificate;
    // Dotted address of the control connection's peer: the only host an active-mode data connection
    // takes a connection from.
    std::string controlPeer;
    // For the listing parser.
    ServerRecord server;
    bool* utf8 = nullptr;
    // Bounds of a listing (text after MODE Z, and lines); 0 takes the options' values.
    std::int64_t maxListingBytes = 0;
    std::int64_t maxListingLines = 0;
};

// Host and port of a PASV reply, from the text between its first "(" and ")": six numbers separated
// by commas. False when the text cannot be read that way.
bool ParsePasvReply(const std::wstring& reply, std::string& host, int& port);

// The progress record of a file transfer from its amounts, its kind, the seconds since it started
// and its rate window (bytes of each of the last 60 seconds and whether each second is complete).
FileTransferStatus ComputeTransferStatus(const TransferAmounts& amounts, int kind, int elapsed,
                                         const int (&counts)[60], const bool (&complete)[60]);
// Adds bytes moved at a time to a rate window starting at windowStart, moving it on as needed.
void RecordRateWindow(int (&counts)[60], bool (&complete)[60], std::time_t& windowStart, int bytes,
                      std::time_t when);

class CTransferSocket : public CAsyncSocketKit {
  public:
    static constexpr int BUFSIZE = 16384;  // listing and MODE Z blocks
    // File data moves in blocks this large: one write to the file (or one send) for many TLS
    // records or socket reads, so that the loop's cost per block stays small next to the copying.
    static constexpr int kDataBlockSize = 256 * 1024;
    enum { STATE_WAITING = 0, STATE_STARTING = 1, STATE_STARTED = 2 };

    CTransferSocket(TransferSocketContext context, int kind);
    ~CTransferSocket() override;

    // Deflate (upload) or inflate (otherwise) with window bits 15 and memory level 8.
    bool InitCompression(int level);
    // Prepares the connection (TLS layer when tls; the socket itself is made by Listen or Connect).
    bool Create(bool tls);
    // Active mode: listens on any port of the address (empty: any) with a backlog of 5.
    bool Listen(const std::string& address = "");
    bool GetListenPort(unsigned& port) const;
    // Passive mode: connects to host and port; false with 10035 while under way.
    bool Connect(const std::string& host, unsigned port) override;
    // Lets data flow; events that came before are replayed.
    void SetActive();
    // 2 when this call detected the time-out, else 1.
    int CheckTransferTimeout(int seconds);
    void Close() override;

    // Set directly by the creator.
    CDataFile* m_pFile = nullptr;  // not owned; null: nothing more to send
    TransferAmounts m_transferdata;
    bool m_bListening = false;

    CFtpListResult* ListResult() const { return m_pListResult.get(); }
    int Kind() const { return m_nMode; }
    int State() const { return m_nTransferState; }
    bool TlsSessionReused() const { return m_pTlsLayer && m_pTlsLayer->SessionReused(); }
    bool UsesTls() const { return m_pTlsLayer != nullptr; }

    void OnReceive(int error) override;
    void OnSend(int error) override;

  protected:
    void OnAccept(int error) override;
    void OnConnect(int error) override;
    void OnClose(int error) override;
    int OnLayerCallback(std::list<t_callbackMsg>& callbacks) override;

  private:
    class Listener;
    friend class Listener;

    void Start();
    void EndWithError();
    void EndPlain();
    void EndWith(int bits);
    void FinishSending(bool error);
    void ReceiveListing();
    // Hands listing text to the parser; false (the listing has failed) once it is past its bounds.
    bool FeedListing(std::unique_ptr<char[]> data, int length);
    void ReceiveDownload();
    // One block; true when the socket may have more at once.
    bool ReceiveDownloadBlock();
    static constexpr int kBlocksPerEvent = 16;
    // Something other than this socket's own events waits for the engine thread.
    bool MessageWaiting() const;
    void ReceiveDuringUpload();
    bool WaitingForSessionTicket();
    void SendCompressed();
    void SendPlain();
    int ReadFileData(char* buffer, int length);
    // After a send: what a failed one means (wait for the socket, or the end), and the bookkeeping of
    // a successful one.
    void SendFailed(int result);
    void NoteSent(int bytes);
    void PostTransferStatus(bool force);
    void PostListingStatus();
    void RecordTransferred(int bytes, std::time_t when);
    void NoteSendActivity();
    bool ClosedWithoutCloseNotify() const;
    bool SocketClosed() const { return m_bSocketClosed; }
    void Log(const std::wstring& text) const;
    static std::time_t Now();

    TransferSocketContext m_ctx;
    std::unique_ptr<CFtpListResult> m_pListResult;
    std::unique_ptr<CAsyncTlsSocketLayer> m_pTlsLayer;
    std::unique_ptr<Listener> m_pListener;
    bool m_bSentClose = false;
    bool m_bSocketClosed = false;  // the peer's close event has come
    bool m_finishPending = false;  // the shut-down of an upload waits for the socket
    bool m_finishError = false;
    bool m_ticketWaitOver = false;
    static constexpr int kTicketWaitSeconds = 2;

    // ASCII upload state.
    char m_lastChar = 0;
    int m_readSize = 0;
    int m_readPos = 0;
    std::unique_ptr<char[]> m_readBuffer;

    int m_bufferpos = 0;
    int m_sendOffset = 0;  // plain upload: the bytes of [m_sendOffset, m_bufferpos) wait to be sent
    std::unique_ptr<char[]> m_pBuffer;
    std::unique_ptr<char[]> m_pBuffer2;

    bool m_bCheckTimeout = false;
    std::time_t m_LastActiveTime = 0;
    std::time_t m_StartTime = 0;
    int m_nTransferState = STATE_WAITING;
    int m_nMode;
    int m_nNotifyWaiting = 0;

    int m_Transfered[60] = {};
    bool m_UsedForTransfer[60] = {};
    std::time_t m_TransferedFirst = 0;
    std::int64_t m_LastUpdateTime = 0;  // steady clock, ns

    z_stream m_zlibStream{};
    bool m_useZlib = false;
    int m_zlibResult = Z_OK;  // of the last deflate
};
