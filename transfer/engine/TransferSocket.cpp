/*
 * Moves the bytes of one data connection: a listing or file coming in, or a file going out,
 * optionally through TLS and zlib. Create and InitCompression prepare those layers before data
 * flows, then Connect or Listen opens the channel. Socket events that come before SetActive are
 * remembered and replayed by it; Start then begins the handshake or the sending, and OnReceive and
 * OnSend pick the routine for the kind of transfer. Each ending passes through EndWith, which
 * reports the result once. The transfer amounts, the 60-second rate window and the last activity
 * time are shared by the status replies and the timeout check.
 */
#include "transfer/engine/TransferSocket.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/core/TextUtil.h"
#include "transfer/engine/DataFile.h"
#include "transfer/engine/EngineClock.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/SpeedLimit.h"

namespace {

// Direction passed to CSpeedLimiter, which is asked for an allowance before a block and told
// afterwards what was really used.
constexpr int kDownload = 0;
constexpr int kUpload = 1;
constexpr int kMinSendBuffer = 32768;

// Monotonic time for spacing reports less than a second apart; Now() gives whole seconds and
// serves durations, rates and the idle timeout.
std::int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// About 66.7 ms, so progress and send activity are each reported at most some 15 times a second
// however small the blocks are.
constexpr std::int64_t kProgressIntervalNs = 1000000000LL / 15;

// Shared by every data connection of the process: it only throttles the send indicator.
std::atomic<std::int64_t> g_lastSendActivity{0};

// Raises the kernel's send buffer to 32768 bytes when it is smaller; a larger one is left as it
// is.
void RaiseSendBuffer(int fd) {
    int size = 0;
    socklen_t len = sizeof size;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, &len) == 0 && size < kMinSendBuffer) {
        size = kMinSendBuffer;
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
}

}  // namespace

// Reads the six numbers between the first pair of brackets. For "(10,0,0,5,19,137)" the first four
// become the host and the port is 19 * 256 + 137 = 5001. host and port are already written when
// port 0 is refused at the end, so a caller must go by the result and not by the values.
bool ParsePasvReply(const std::wstring& reply, std::string& host, int& port) {
    const size_t open = reply.find(L'(');
    const size_t close = reply.find(L')');
    if (open == std::wstring::npos || close == std::wstring::npos || close < open)
        return false;
    std::wstring inner = reply.substr(open + 1, close - open - 1);
    // The shortest valid text is six single digits and five commas, 11 characters.
    if (inner.size() < 11)
        return false;
    // Exactly five commas guarantee six parts, so the search below comes up empty only for the
    // last one.
    if (std::count(inner.begin(), inner.end(), L',') != 5)
        return false;
    int numbers[6];
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        const size_t comma = inner.find(L',', pos);
        const std::wstring part =
            inner.substr(pos, comma == std::wstring::npos ? std::wstring::npos : comma - pos);
        // stoi throws on an empty part and on a number too large for int; one to three digits rule
        // out both.
        if (part.empty() || part.size() > 3 || part.find_first_not_of(L"0123456789") != std::wstring::npos)
            return false;
        numbers[i] = std::stoi(part);
        // After the last part comma is npos and this wraps to 0, which does no harm because the
        // loop ends there.
        pos = comma + 1;
    }
    for (int i = 0; i < 6; ++i)
        if (numbers[i] > 255)
            return false;
    host = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) +
           "." + std::to_string(numbers[3]);
    port = numbers[4] * 256 + numbers[5];
    return port > 0;
}

// The listening socket of an active-mode data connection; hands its accept events to the owner.
class CTransferSocket::Listener : public CAsyncSocketKit {
  public:
    // The owner holds this listener in m_pListener and drops it in its destructor, so the plain
    // back pointer stays valid for the listener's life.
    explicit Listener(CTransferSocket* owner) : m_owner(owner) {}
    using CAsyncSocketKit::Accept;

  protected:
    void OnAccept(int error) override { m_owner->OnAccept(error); }

  private:
    CTransferSocket* m_owner;
};

std::time_t CTransferSocket::Now() {
    return EngineTimeNow();  // the engine's clock, which tests move
}

// kind holds the TRANSFER_KIND bits; EndWith later adds the end bits to the same value. A listing
// gets its parser at once, because data may be fed to it as soon as the connection starts.
CTransferSocket::CTransferSocket(TransferSocketContext context, int kind)
    : m_ctx(std::move(context)), m_nMode(kind) {
    if (m_nMode & TRANSFER_KIND_LIST) {
        m_pListResult = std::make_unique<CFtpListResult>(m_ctx.server, m_ctx.utf8);
        m_transferdata.totalSize = 0;
        // A positive limit in the context wins over the stored option. The option is in MiB and is
        // widened to 64 bits before the shift: 3 becomes 3145728 bytes, and 2048 or more does not
        // overflow an int.
        if (m_ctx.maxListingBytes <= 0)
            m_ctx.maxListingBytes = std::int64_t{OptionsStore::GetOptionNumber(OptionsStore::kMaxListingMiB)}
                                    << 20;
        if (m_ctx.maxListingLines <= 0)
            m_ctx.maxListingLines = OptionsStore::GetOptionNumber(OptionsStore::kMaxListingLines);
        m_pListResult->SetLimits(m_ctx.maxListingBytes, m_ctx.maxListingLines);
    }
}

// The order matters: the TLS shutdown needs the open handle, so it comes before Close, and the
// zlib stream is freed last, once no event can use it.
CTransferSocket::~CTransferSocket() {
    // This status reply carries no record, unlike the progress replies sent during the transfer.
    if (m_ctx.postReply)
        m_ctx.postReply(FTE_REPLY_TRANSFER_STATUS, 0, nullptr);
    // A TLS stream cut short (a cancel) still ends with close_notify, so that the server keeps the
    // sessions of this connection for the next one to resume.
    if (m_pTlsLayer && m_pTlsLayer->IsEstablished() && GetSocketHandle() >= 0)
        ShutDown(1);
    Close();
    m_pListener.reset();
    // The limiter knows this connection by its address, so the entry must go before the address
    // can be used by another object.
    CSpeedLimiter::Instance().Remove(this);
    // Set only when the stream was initialised, and the upload bit picks the same side, deflate or
    // inflate, as InitCompression did.
    if (m_useZlib) {
        if (m_nMode & TRANSFER_KIND_UPLOAD)
            deflateEnd(&m_zlibStream);
        else
            inflateEnd(&m_zlibStream);
    }
}

void CTransferSocket::Log(const std::wstring& text) const {
    if (m_ctx.log)
        m_ctx.log(text);
}

// Sets up deflate for an upload and inflate for the other kinds; level matters to deflate alone. A
// second call keeps the running stream, since a reset would lose its state. False means zlib
// refused and the data would be handled uncompressed.
bool CTransferSocket::InitCompression(int level) {
    if (m_useZlib)
        return true;
    std::memset(&m_zlibStream, 0, sizeof m_zlibStream);
    int res;
    if (m_nMode & TRANSFER_KIND_UPLOAD)
        res = deflateInit2(&m_zlibStream, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    else
        res = inflateInit2(&m_zlibStream, 15);
    m_useZlib = res == Z_OK;
    return m_useZlib;
}

// Prepares the TLS layer only. The socket itself comes from Connect or from an accepted
// connection, and Start puts the layer on it.
bool CTransferSocket::Create(bool tls) {
    if (tls)
        m_pTlsLayer = std::make_unique<CAsyncTlsSocketLayer>();
    return true;
}

// Opens the listening side for active mode. Port 0 lets the system choose one, which GetListenPort
// then reads for the command to the server. On failure the listener is dropped, so GetListenPort
// fails too.
bool CTransferSocket::Listen(const std::string& address) {
    m_pListener = std::make_unique<Listener>(this);
    if (!m_pListener->Create(0, FD_ALL_EVENTS, address) || !m_pListener->Listen(5)) {
        m_pListener.reset();
        return false;
    }
    // Holds back receiving, sending and the start in SetActive until OnAccept has taken a
    // connection.
    m_bListening = true;
    return true;
}

bool CTransferSocket::GetListenPort(unsigned& port) const {
    std::string address;
    return m_pListener && m_pListener->GetSockName(address, port);
}

bool CTransferSocket::Connect(const std::string& host, unsigned port) {
    if (GetSocketHandle() < 0 && !CAsyncSocketKit::Create(0, FD_ALL_EVENTS))
        return false;
    return CAsyncSocketKit::Connect(host, port);
}

// Disarms the idle check as well, so a closed connection is not later reported as timed out.
void CTransferSocket::Close() {
    m_bCheckTimeout = false;
    CAsyncSocketKit::Close();
}

// Releases a transfer that was set up in advance. From here on the idle timeout counts, measured
// from now and not from the time the connection was made.
void CTransferSocket::SetActive() {
    if (m_nTransferState == STATE_WAITING)
        m_nTransferState = STATE_STARTING;
    m_bCheckTimeout = true;
    m_LastActiveTime = Now();
    // A connection made before activation starts now; it may bring no event of its own.
    if (m_nTransferState == STATE_STARTING && IsConnected() && !m_bListening)
        Start();
    // Bit 1 is a held read, 2 a held write and 0x20 a held close. The close is replayed last, so
    // with 0x21 the waiting data is read before the connection is ended.
    const int waiting = m_nNotifyWaiting;
    m_nNotifyWaiting = 0;
    if (waiting & 1)
        OnReceive(0);
    if (waiting & 2)
        OnSend(0);
    if (waiting & 0x20)
        OnClose(0);
}

// Runs once per transfer, because callers test for STATE_STARTING and the state changes first. It
// can end the transfer when the handshake cannot be set up, so a caller that goes on to move data
// must test m_bSentClose afterwards.
void CTransferSocket::Start() {
    m_nTransferState = STATE_STARTED;
    m_StartTime = m_TransferedFirst = m_LastActiveTime = Now();
    if (m_pTlsLayer) {
        AddLayer(m_pTlsLayer.get());
        // Must be set before the handshake begins, since the server's certificate arrives during
        // it.
        if (m_ctx.acceptedCertificate)
            m_pTlsLayer->SetAcceptedFingerprint(*m_ctx.acceptedCertificate);
        const int res = m_pTlsLayer->InitClientHandshake(m_ctx.tlsHost, m_ctx.controlTls);
        if (res != SSL_INIT_OK) {
            if (res == SSL_INIT_LOADDLLS && m_ctx.showStatus)
                m_ctx.showStatus(5109);
            else if (res == SSL_INIT_FAILED && m_ctx.showStatus)
                m_ctx.showStatus(5108);
            EndWithError();
            return;
        }
    }
    // An upload has to be set going from this side. With TLS this first write event may find the
    // handshake unfinished and do nothing; OnLayerCallback raises another when it is done.
    if (m_nMode & TRANSFER_KIND_UPLOAD)
        TriggerEvent(FD_WRITE);
}

// The single way out. The socket is closed every time, but the result is posted once, so the first
// ending decides: a failure is not overwritten by a close event that follows. No added bits means
// success.
void CTransferSocket::EndWith(int bits) {
    Close();
    if (m_bSentClose)
        return;
    m_nMode |= bits;
    m_bSentClose = true;
    if (m_ctx.postTransferEnd)
        m_ctx.postTransferEnd(m_nMode);
}

void CTransferSocket::EndWithError() {
    EndWith(TRANSFER_END_FAILED);
}

void CTransferSocket::EndPlain() {
    // A TLS stream that ends without close_notify may have been cut short: never complete.
    if (ClosedWithoutCloseNotify()) {
        Log(L"TLS data connection closed without close_notify");
        EndWithError();
        return;
    }
    EndWith(0);
}

// Uploads are left out because there this side sends the data, and the server's way of closing
// says nothing about whether the file was complete.
bool CTransferSocket::ClosedWithoutCloseNotify() const {
    return m_pTlsLayer && !(m_nMode & TRANSFER_KIND_UPLOAD) && !m_pTlsLayer->CloseNotifyReceived();
}

// Ends the sending direction and then the transfer. When the shutdown would block, the outcome is
// stored and OnSend calls this again on the next write event, so a failed transfer is still
// reported as failed after the delay.
void CTransferSocket::FinishSending(bool error) {
    if (!ShutDown(1) && WSAGetLastError() == WSAEWOULDBLOCK) {
        m_finishPending = true;
        m_finishError = error;
        return;
    }
    m_finishPending = false;
    EndWith(error ? TRANSFER_END_FAILED : 0);
}

// Takes the server's connection into this object and stops listening. If the transfer is still in
// STATE_WAITING, nothing starts here; SetActive does it later, as m_bListening is then clear.
void CTransferSocket::OnAccept(int /*error*/) {
    if (!m_pListener)
        return;
    if (!m_pListener->Accept(*this))
        return;
    std::string peer;
    unsigned peerPort = 0;
    GetPeerName(peer, peerPort);
    if (!m_ctx.controlPeer.empty() && peer != m_ctx.controlPeer) {
        // Only the server we are logged on to may send or take our data.
        Log(L"Refused data connection from " + Utf8ToWide(peer));
        // Drops just the refused connection. The listener stays open and m_bListening stays set,
        // so the server's own connection can still come.
        CAsyncSocketKit::Close();
        return;
    }
    m_bListening = false;
    m_pListener->Close();
    AsyncSelect(FD_ALL_EVENTS);
    RaiseSendBuffer(GetSocketHandle());
    if (m_nTransferState != STATE_WAITING)
        m_bCheckTimeout = true;  // Accept closed this socket first, which disarmed the check
    if (m_nTransferState == STATE_STARTING)
        Start();
}

void CTransferSocket::OnConnect(int error) {
    if (error) {
        Log(L"无法打开传输通道。原因：" + Utf8ToWide(std::strerror(error > 10000 ? 0 : error)) + L" (" +
            std::to_wstring(error) + L")");
        EndWithError();
        return;
    }
    RaiseSendBuffer(GetSocketHandle());
    // While the state is STATE_WAITING the start is left to SetActive, which finds the socket
    // connected.
    if (m_nTransferState == STATE_STARTING)
        Start();
}

void CTransferSocket::OnClose(int /*error*/) {
    if (m_nTransferState == STATE_WAITING) {
        m_nNotifyWaiting |= 0x20;
        return;
    }
    // Must be set before OnReceive, which otherwise returns at once when the handle is gone. It
    // also lets data received before the close be read.
    m_bSocketClosed = true;
    OnReceive(0);
    // The read above may have ended the transfer already, for instance on an error; that result
    // stands.
    if (!m_bSentClose)
        EndPlain();
}

// Sends a read event to the routine for this kind of transfer. An upload reads only when it runs
// over TLS.
void CTransferSocket::OnReceive(int /*error*/) {
    if (GetSocketHandle() < 0 && !m_bSocketClosed)
        return;
    if (m_nTransferState == STATE_WAITING) {
        m_nNotifyWaiting |= 1;
        return;
    }
    if (m_bSentClose || m_bListening)
        return;
    if (m_nMode & TRANSFER_KIND_LIST)
        ReceiveListing();
    else if (m_nMode & TRANSFER_KIND_DOWNLOAD)
        ReceiveDownload();
    else if (m_pTlsLayer && m_nTransferState == STATE_STARTED)
        ReceiveDuringUpload();
}

void CTransferSocket::ReceiveDuringUpload() {
    // A server sends nothing on an upload but TLS messages (session tickets); reading lets the layer
    // take them, and the next data connection resumes with one of them.
    const int before = m_pTlsLayer->NewSessionsReceived();
    // What is read here is thrown away; the reads matter for what the TLS layer does while serving
    // them.
    char scratch[512];
    while (Receive(scratch, sizeof scratch) > 0) {
    }
    // A new session ends the wait in WaitingForSessionTicket, and the upload needs a write event
    // to go on from there.
    if (m_pTlsLayer->NewSessionsReceived() != before)
        TriggerEvent(FD_WRITE);
}

bool CTransferSocket::WaitingForSessionTicket() {
    // Under TLS 1.3 a server may take each session once only. An upload that ended before the
    // server's new session arrived would leave the next data connection with nothing to resume, so
    // it waits for the ticket a little while before it sends.
    if (m_ticketWaitOver || !m_pTlsLayer || m_pTlsLayer->GetProtocolName() != "TLSv1.3" ||
        m_pTlsLayer->NewSessionsReceived() > 0 || Now() - m_StartTime >= kTicketWaitSeconds) {
        // Latched, so the wait cannot begin again later in the same upload.
        m_ticketWaitOver = true;
        return false;
    }
    return true;
}

// Handles one read of at most BUFSIZE bytes per event and passes the result to the listing parser,
// inflated first if needed.
void CTransferSocket::ReceiveListing() {
    if (m_nTransferState == STATE_STARTING)
        Start();
    if (m_bSentClose)
        return;
    // A new buffer for each event, because FeedListing hands it over to the parser. With zlib this
    // one stays here as input and each round's output gets its own.
    auto buffer = std::make_unique<char[]>(BUFSIZE);
    const int n = Receive(buffer.get(), BUFSIZE);
    if (n > 0) {
        m_LastActiveTime = Now();
        if (m_useZlib) {
            m_zlibStream.next_in = reinterpret_cast<Bytef*>(buffer.get());
            m_zlibStream.avail_in = static_cast<uInt>(n);
            for (;;) {
                auto out = std::make_unique<char[]>(BUFSIZE);
                m_zlibStream.next_out = reinterpret_cast<Bytef*>(out.get());
                m_zlibStream.avail_out = BUFSIZE;
                const int res = inflate(&m_zlibStream, Z_SYNC_FLUSH);
                const int produced = BUFSIZE - static_cast<int>(m_zlibStream.avail_out);
                if (produced > 0 && !FeedListing(std::move(out), produced))
                    return;
                if (res == Z_STREAM_END)
                    break;
                if (res == Z_BUF_ERROR)
                    break;  // needs more input
                if (res != Z_OK) {
                    Log(L"ZLib error");
                    EndWithError();
                    return;
                }
                // Input used up with room left in the output means zlib has nothing more to give.
                // A full output buffer may hide more, so the loop then runs again.
                if (m_zlibStream.avail_in == 0 && m_zlibStream.avail_out != 0)
                    break;
            }
        } else if (!FeedListing(std::move(buffer), n)) {
            return;
        }
        // Counts bytes as they came off the socket, so for a compressed listing this is the
        // compressed size.
        m_transferdata.totalSize += n;
        PostListingStatus();
        return;
    }
    if (n == 0) {
        EndPlain();
        return;
    }
    const int e = WSAGetLastError();
    // None of these is a failure: there is nothing to read yet, or the connection is not in a
    // state to be read, and a later event continues.
    if (e == WSAENOTCONN || (e == WSAESHUTDOWN && m_pTlsLayer) || e == WSAEWOULDBLOCK)
        return;
    EndWithError();
}

// Takes over the buffer. False means the transfer has already been ended, so the caller must
// return without touching it further.
bool CTransferSocket::FeedListing(std::unique_ptr<char[]> data, int length) {
    m_pListResult->FeedData(std::move(data), length);
    if (!m_pListResult->LimitExceeded())
        return true;
    Log(L"Listing longer than " + std::to_wstring(m_ctx.maxListingBytes) + L" bytes or " +
        std::to_wstring(m_ctx.maxListingLines) + L" lines: refused");
    EndWithError();  // the control connection shows that the listing failed
    return false;
}

void CTransferSocket::ReceiveDownload() {
    // Several blocks per read event while the socket has more, so that a fast link is not held up by
    // one loop round per 16 KiB; commands and timer ticks waiting for the engine thread come first.
    for (int i = 0; i < kBlocksPerEvent && ReceiveDownloadBlock(); ++i)
        if (MessageWaiting())
            break;
}

bool CTransferSocket::MessageWaiting() const {
    return m_ctx.messageWaiting && m_ctx.messageWaiting(static_cast<const CAsyncSocketKit*>(this));
}

// Receives, writes and accounts for one block. True means the block was filled and the socket may
// hold more; false means to wait for another event or that the transfer has ended.
bool CTransferSocket::ReceiveDownloadBlock() {
    if (m_nTransferState == STATE_STARTING)
        Start();
    if (m_bSentClose)
        return false;
    if (!m_pBuffer)
        m_pBuffer = std::make_unique<char[]>(kDataBlockSize);
    int amount = kDataBlockSize;
    // Once the peer has closed, the rest is taken without asking the limiter.
    if (!SocketClosed()) {
        bool waited = false;
        const auto waiting = [this] { return MessageWaiting(); };
        amount = static_cast<int>(
            CSpeedLimiter::Instance().TransferSize(this, kDownload, waited, kDataBlockSize, waiting));
        // The allowance is used up for now. The raised read event brings the transfer back, as the
        // data already waiting may cause no event of its own.
        if (waited && amount == 0) {
            TriggerEvent(FD_READ);
            return false;
        }
        // An answer outside 1 to kDataBlockSize sets no usable bound here, so the whole block is
        // read.
        if (amount <= 0 || amount > kDataBlockSize)
            amount = kDataBlockSize;
    }
    // The block is filled from as many reads (TLS records) as the socket has ready, then written once.
    int filled = 0, n = 0, error = 0;
    while (filled < amount) {
        n = Receive(m_pBuffer.get() + filled, amount - filled);
        if (n <= 0) {
            error = n < 0 ? WSAGetLastError() : 0;
            break;
        }
        filled += n;
    }
    // Data is written before the reason the reads stopped is looked at, so bytes that arrived just
    // ahead of a close or an error still reach the file.
    if (filled > 0) {
        const std::time_t now = Now();
        RecordTransferred(filled, now);
        CSpeedLimiter::Instance().Spent(this, kDownload, filled);
        m_LastActiveTime = now;
        if (m_useZlib) {
            if (!m_pBuffer2)
                m_pBuffer2 = std::make_unique<char[]>(BUFSIZE);
            m_zlibStream.next_in = reinterpret_cast<Bytef*>(m_pBuffer.get());
            m_zlibStream.avail_in = static_cast<uInt>(filled);
            for (;;) {
                m_zlibStream.next_out = reinterpret_cast<Bytef*>(m_pBuffer2.get());
                m_zlibStream.avail_out = BUFSIZE;
                const int res = inflate(&m_zlibStream, Z_SYNC_FLUSH);
                const int produced = BUFSIZE - static_cast<int>(m_zlibStream.avail_out);
                if (produced > 0) {
                    if (!m_pFile || !m_pFile->Write(m_pBuffer2.get(), produced)) {
                        Log(m_pFile ? m_pFile->ErrorText() : L"No local file");
                        EndWithError();
                        return false;
                    }
                    // Counts inflated bytes, since the amounts describe the file and not the
                    // compressed stream; the rate and the limiter above use the bytes received.
                    m_transferdata.bytesLeft -= produced;
                }
                if (res == Z_STREAM_END || res == Z_BUF_ERROR)
                    break;
                if (res != Z_OK) {
                    Log(L"ZLib error");
                    EndWithError();
                    return false;
                }
                if (m_zlibStream.avail_in == 0 && m_zlibStream.avail_out != 0)
                    break;
            }
        } else {
            if (!m_pFile || !m_pFile->Write(m_pBuffer.get(), filled)) {
                Log(m_pFile ? m_pFile->ErrorText() : L"No local file");
                EndWithError();
                return false;
            }
            m_transferdata.bytesLeft -= filled;
        }
        PostTransferStatus(false);
        // A full block means the last read succeeded, so there is no close or error to handle
        // below.
        if (filled == amount)
            return true;
    }
    if (n == 0) {
        EndPlain();
        return false;
    }
    if (error == WSAENOTCONN || (error == WSAESHUTDOWN && m_pTlsLayer))
        return false;
    if (error == WSAEWOULDBLOCK) {
        // Keeps the elapsed time and rate moving while no data comes.
        if (filled == 0)
            PostTransferStatus(false);
        return false;
    }
    EndWithError();
    return false;
}

void CTransferSocket::OnSend(int /*error*/) {
    if (m_nTransferState == STATE_WAITING) {
        m_nNotifyWaiting |= 2;
        return;
    }
    if (m_bSentClose || m_bListening || !(m_nMode & TRANSFER_KIND_UPLOAD) || GetSocketHandle() < 0)
        return;
    if (m_nTransferState == STATE_STARTING)
        Start();
    if (m_bSentClose)
        return;
    // Nothing goes out, not even the end of an empty file, before the TLS handshake is done.
    if (m_pTlsLayer && (!m_pTlsLayer->IsEstablished() || WaitingForSessionTicket()))
        return;
    // The file has gone out and only the shutdown is outstanding. This comes after the TLS test
    // and before the send routines, which must not run again.
    if (m_finishPending) {
        FinishSending(m_finishError);
        return;
    }
    if (!m_pBuffer)
        m_pBuffer = std::make_unique<char[]>(kDataBlockSize);
    if (m_useZlib)
        SendCompressed();
    else
        SendPlain();
}

// Keeps file data in m_pBuffer2 and deflated data in m_pBuffer. m_bufferpos is how much of the
// deflated data has been sent, so a send that takes only part of it resumes at the right byte on
// the next event.
void CTransferSocket::SendCompressed() {
    // A missing m_pBuffer2 marks the first call, the one time the output pointers are set up from
    // nothing.
    if (!m_pBuffer2) {
        m_pBuffer2 = std::make_unique<char[]>(BUFSIZE);
        m_zlibStream.next_out = reinterpret_cast<Bytef*>(m_pBuffer.get());
        m_zlibStream.avail_out = BUFSIZE;
        m_bufferpos = 0;
    }
    for (;;) {
        if (m_zlibStream.avail_in == 0 && m_pFile) {
            const int read = ReadFileData(m_pBuffer2.get(), BUFSIZE);
            if (read < 0)
                return;
            m_transferdata.bytesLeft -= read;
            m_zlibStream.next_in = reinterpret_cast<Bytef*>(m_pBuffer2.get());
            m_zlibStream.avail_in = static_cast<uInt>(read);
            // A short read is taken as the end of the file. The null pointer then stops further
            // reading and switches deflate to Z_FINISH.
            if (read < BUFSIZE)
                m_pFile = nullptr;
        }
        // The output buffer is reused only when it is both full and fully sent; earlier, unsent
        // bytes would be overwritten.
        if (m_zlibStream.avail_out == 0 && m_bufferpos >= BUFSIZE) {
            m_zlibStream.next_out = reinterpret_cast<Bytef*>(m_pBuffer.get());
            m_zlibStream.avail_out = BUFSIZE;
            m_bufferpos = 0;
        }
        if (m_zlibStream.avail_out != 0 && m_zlibResult != Z_STREAM_END) {
            const int res = deflate(&m_zlibStream, m_pFile ? Z_NO_FLUSH : Z_FINISH);
            if (!m_pFile && res != Z_OK && res != Z_STREAM_END) {
                Log(L"ZLib error");
                EndWithError();
                return;
            }
            m_zlibResult = res;
        }
        const int produced = BUFSIZE - static_cast<int>(m_zlibStream.avail_out);
        // With 5000 bytes deflated so far into this buffer and 3000 of them sent, 2000 are ready.
        int ready = produced - m_bufferpos;
        if (ready <= 0) {
            // Everything is sent and the stream is complete. Otherwise deflate has taken input
            // without giving output yet, and another write event fetches more.
            if (!m_pFile && m_zlibStream.avail_in == 0 && m_zlibResult == Z_STREAM_END) {
                FinishSending(false);
                return;
            }
            TriggerEvent(FD_WRITE);
            return;
        }
        if (!SocketClosed()) {
            bool waited = false;
            const std::int64_t allowed = CSpeedLimiter::Instance().TransferSize(
                this, kUpload, waited, BUFSIZE, [this] { return MessageWaiting(); });
            // -1 means no limit; any other value caps this send, and 0 puts it off to a later
            // event.
            if (allowed != -1 && ready > allowed)
                ready = static_cast<int>(allowed);
            if (ready == 0) {
                TriggerEvent(FD_WRITE);
                return;
            }
        }
        const int sent = Send(m_pBuffer.get() + m_bufferpos, ready);
        if (sent <= 0) {
            SendFailed(sent);
            return;
        }
        NoteSent(sent);
        m_bufferpos += sent;
        PostTransferStatus(false);
        // The same end test as above, made right after the last bytes go out so that no further
        // write event is needed.
        if (m_zlibStream.avail_in == 0 && !m_pFile && m_zlibStream.avail_out != 0 &&
            m_bufferpos == BUFSIZE - static_cast<int>(m_zlibStream.avail_out) &&
            m_zlibResult == Z_STREAM_END) {
            FinishSending(false);
            return;
        }
        if (MessageWaiting()) {
            TriggerEvent(FD_WRITE);
            return;
        }
    }
}

// Here m_bufferpos is the number of bytes held in m_pBuffer and m_sendOffset the number already
// sent, unlike in SendCompressed. With 10000 held and 4000 sent, the next send offers 6000, and
// the file is read again when both are equal.
void CTransferSocket::SendPlain() {
    if (!m_pFile)
        return;
    for (;;) {
        // What was read and not sent yet goes first; the file is read again once it has all gone.
        if (m_sendOffset == m_bufferpos) {
            m_sendOffset = m_bufferpos = 0;
            // The allowance limits how much is read from the file, so a block once read is sent
            // without asking the limiter again.
            int wanted = kDataBlockSize;
            if (!SocketClosed()) {
                bool waited = false;
                const std::int64_t allowed = CSpeedLimiter::Instance().TransferSize(
                    this, kUpload, waited, kDataBlockSize, [this] { return MessageWaiting(); });
                if (allowed >= 0 && allowed < wanted)
                    wanted = static_cast<int>(allowed);
            }
            if (wanted == 0) {
                TriggerEvent(FD_WRITE);
                return;
            }
            const int read = ReadFileData(m_pBuffer.get(), wanted);
            if (read < 0)
                return;
            if (read == 0) {
                FinishSending(false);
                return;
            }
            m_bufferpos = read;
        }
        // Lies above 0 here, because a read of nothing has already finished the transfer.
        const int held = m_bufferpos - m_sendOffset;
        const int sent = Send(m_pBuffer.get() + m_sendOffset, held);
        if (sent <= 0) {
            SendFailed(sent);
            return;
        }
        if (sent > held) {
            Log(L"Index out of range");
            FinishSending(true);
            return;
        }
        NoteSent(sent);
        m_transferdata.bytesLeft -= sent;
        m_sendOffset += sent;
        if (MessageWaiting()) {
            Log(L"Message waiting in queue, resuming later");
            TriggerEvent(FD_WRITE);
            PostTransferStatus(false);
            return;
        }
        PostTransferStatus(false);
    }
}

// A would-block leaves the send position alone, so the next write event offers the same bytes
// again. Errors not listed here, and a send of 0 bytes, end the transfer as failed.
void CTransferSocket::SendFailed(int result) {
    const int e = result < 0 ? WSAGetLastError() : 0;
    if (e == WSAENOTCONN || (e == WSAESHUTDOWN && m_pTlsLayer))
        return;
    if (e == WSAEWOULDBLOCK) {
        PostTransferStatus(false);
        return;
    }
    FinishSending(true);
}

void CTransferSocket::NoteSent(int bytes) {
    const std::time_t now = Now();
    RecordTransferred(bytes, now);
    CSpeedLimiter::Instance().Spent(this, kUpload, bytes);
    m_LastActiveTime = now;
    NoteSendActivity();
}

// Returns the bytes put into buffer, 0 at the end of the file and a negative value on a read
// error. In that last case the ending is already under way, so callers just return.
int CTransferSocket::ReadFileData(char* buffer, int length) {
    if (!m_pFile)
        return 0;
    if (!m_transferdata.ascii) {
        const int n = m_pFile->Read(buffer, length);
        if (n < 0) {
            Log(m_pFile->ErrorText());
            FinishSending(true);
        }
        return n;
    }
    if (!m_readBuffer)
        m_readBuffer = std::make_unique<char[]>(BUFSIZE);
    int out = 0;
    while (out < length) {
        if (m_readPos >= m_readSize) {
            const int n = m_pFile->Read(m_readBuffer.get(), BUFSIZE);
            if (n < 0) {
                Log(m_pFile->ErrorText());
                FinishSending(true);
                return -1;
            }
            m_readSize = n;
            m_readPos = 0;
            if (n == 0)
                break;
        }
        const char c = m_readBuffer[m_readPos];
        // A lone LF gets a CR in front: "a\nb\r\n" goes out as "a\r\nb\r\n". m_readPos is not
        // moved, so the next round sees the same LF, now with m_lastChar as CR, and copies it.
        // Both are members, so the pair stays right even when buffer fills between its two
        // characters.
        if (c == '\n' && m_lastChar != '\r') {
            buffer[out++] = '\r';
            m_lastChar = '\r';
            continue;  // the LF follows, in this call or the next
        }
        buffer[out++] = c;
        m_lastChar = c;
        ++m_readPos;
    }
    return out;
}

// The length of a listing is not known beforehand, so percent and remaining are -1. The rate is
// the average since the start, 9000 bytes in 4 seconds giving 2250, and 0 during the first second.
void CTransferSocket::PostListingStatus() {
    if (!m_ctx.postReply)
        return;
    auto status = std::make_unique<FileTransferStatus>();
    status->bytesTransferred = m_transferdata.totalSize;
    status->percent = -1;
    status->elapsed = static_cast<int>(Now() - m_StartTime);
    status->remaining = -1;
    status->rate = status->elapsed > 0 && m_transferdata.totalSize > 0
                       ? static_cast<int>(m_transferdata.totalSize / status->elapsed)
                       : 0;
    status->fileTransfer = 0;
    m_ctx.postReply(FTE_REPLY_TRANSFER_STATUS, 0, std::move(status));
}

// percent covers the whole file, while the time estimate counts only what this connection moved.
// With totalSize 1000, startOffset 200, bytesLeft 600 and 10 seconds elapsed, percent is 40; done
// is (800 - 600) * 100 / 800 = 25, so remaining is 10 / 25 * 75 = 30 seconds.
FileTransferStatus ComputeTransferStatus(const TransferAmounts& amounts, int kind, int elapsed,
                                         const int (&counts)[60], const bool (&complete)[60]) {
    FileTransferStatus s;
    s.fileTransfer = 1;
    s.elapsed = elapsed;
    s.bytesTransferred = amounts.totalSize - amounts.bytesLeft;
    if (amounts.totalSize > 0 && !(kind & TRANSFER_KIND_LIST)) {
        const std::int64_t divisor = amounts.totalSize - amounts.startOffset;
        std::int64_t done = divisor != 0 ? (divisor - amounts.bytesLeft) * 100 / divisor : 1;
        // Avoids dividing by zero below when less than one percent has been moved.
        if (done == 0)
            done = 1;
        const double remaining =
            static_cast<double>(elapsed) / static_cast<double>(done) * static_cast<double>(100 - done);
        s.remaining = remaining < 0 ? -1 : static_cast<int>(remaining);
        std::int64_t percent = (amounts.totalSize - amounts.bytesLeft) * 100 / amounts.totalSize;
        s.percent = static_cast<int>(percent > 100 ? 100 : percent);
    } else {
        s.percent = -1;
        s.remaining = -1;
    }
    std::int64_t sum = 0;
    int seconds = 0;
    // Seconds still being filled are not marked complete and stay out of the average, as they
    // would pull the rate down.
    for (int i = 0; i < 60; ++i)
        if (complete[i]) {
            sum += counts[i];
            ++seconds;
        }
    if (seconds > 0) {
        s.rate = static_cast<int>(sum / seconds);
    } else if (counts[0] != 0) {
        s.rate = counts[0];
    } else {
        s.rate = 0;
        s.remaining = -1;
    }
    return s;
}

// Reports nothing until the transfer has started. force skips the spacing between reports but not
// that condition.
void CTransferSocket::PostTransferStatus(bool force) {
    if (m_nTransferState != STATE_STARTED || !m_ctx.postReply)
        return;
    const std::int64_t now = SteadyNs();
    if (!force && now - m_LastUpdateTime < kProgressIntervalNs)
        return;
    m_LastUpdateTime = now;
    m_ctx.postReply(FTE_REPLY_TRANSFER_STATUS, 0,
                    std::make_unique<FileTransferStatus>(
                        ComputeTransferStatus(m_transferdata, m_nMode, static_cast<int>(Now() - m_StartTime),
                                              m_Transfered, m_UsedForTransfer)));
}

void CTransferSocket::RecordTransferred(int bytes, std::time_t when) {
    RecordRateWindow(m_Transfered, m_UsedForTransfer, m_TransferedFirst, bytes, when);
}

// Keeps bytes per second for the last 60 seconds, slot 0 belonging to windowStart. With
// windowStart 100 and when 165, d is 65 and shift 6: the slots move down by 6, the last 6 are
// cleared, windowStart becomes 106 and the bytes go into slot 59.
void RecordRateWindow(int (&counts)[60], bool (&complete)[60], std::time_t& windowStart, int bytes,
                      std::time_t when) {
    std::int64_t d = when - windowStart;
    // A clock that was set back would give a negative index; the bytes go into slot 0 instead.
    if (d < 0)
        d = 0;
    if (d >= 60) {
        const std::int64_t shift = d - 59;
        if (shift < 60) {
            // Copying upwards from slot 0 works in place, because the source lies ahead of the
            // target.
            for (int i = 0; i + shift < 60; ++i) {
                counts[i] = counts[i + shift];
                complete[i] = complete[i + shift];
            }
            for (int i = static_cast<int>(60 - shift); i < 60; ++i) {
                counts[i] = 0;
                complete[i] = false;
            }
            windowStart += shift;
            d = (when - windowStart) % 60;
        } else {
            // After a gap of 119 seconds or more no slot of the old window survives, so a new one
            // starts at when.
            for (int i = 0; i < 60; ++i) {
                counts[i] = 0;
                complete[i] = false;
            }
            windowStart = when;
            d = 0;
        }
    }
    counts[d] += bytes;
    for (int i = 0; i + 1 < d; ++i) complete[i] = true;
}

void CTransferSocket::NoteSendActivity() {
    const std::int64_t now = SteadyNs();
    std::int64_t last = g_lastSendActivity.load();
    // When several connections send at the same moment, the exchange succeeds for one of them, and
    // the others skip the report.
    if (now - last < kProgressIntervalNs || !g_lastSendActivity.compare_exchange_strong(last, now))
        return;
    if (m_ctx.postReply)
        m_ctx.postReply(FTE_REPLY_SOCKET_ACTIVITY, 1, nullptr);
}

// Meant to be called repeatedly. 1 means carry on, 2 that the transfer was just ended as timed
// out. Idle time equal to seconds already counts: with 60, an idle time of 59 passes and 60 ends
// it. Progress is posted first, so the display also moves while no data does.
int CTransferSocket::CheckTransferTimeout(int seconds) {
    PostTransferStatus(false);
    if (!m_bCheckTimeout)
        return 1;
    if (Now() - m_LastActiveTime < seconds)
        return 1;
    if (m_ctx.showStatus)
        m_ctx.showStatus(5153);
    EndWith(TRANSFER_END_TIMEOUT);
    return 2;
}

// Acts on messages from this connection's own TLS layer and skips the rest. Once a message has
// ended the transfer, those behind it are dropped.
int CTransferSocket::OnLayerCallback(std::list<t_callbackMsg>& callbacks) {
    for (const t_callbackMsg& msg : callbacks) {
        if (!m_pTlsLayer || msg.pLayer != m_pTlsLayer.get() || msg.nType != LAYERCALLBACK_LAYERSPECIFIC)
            continue;
        switch (msg.nParam1) {
            case SSL_INFO:
                if (msg.nParam2 == SSL_INFO_ESTABLISHED) {
                    if (m_ctx.showStatus)
                        m_ctx.showStatus(5020);
                    // Restarts the direction the handshake held up, because the socket's own event
                    // may have come and gone in the meantime.
                    TriggerEvent((m_nMode & TRANSFER_KIND_UPLOAD) ? FD_WRITE : FD_READ);
                } else if (msg.nParam2 == SSL_INFO_SHUTDOWNCOMPLETE) {
                    // Both sides have closed the TLS stream in order, so this is a normal end.
                    EndWith(0);
                    return 0;
                }
                break;
            case SSL_FAILURE:
                if (m_ctx.showStatus) {
                    if (msg.nParam2 == SSL_FAILURE_ESTABLISH)
                        m_ctx.showStatus(5103);
                    else if (msg.nParam2 == SSL_FAILURE_LOADDLLS)
                        m_ctx.showStatus(5109);
                    else if (msg.nParam2 == SSL_FAILURE_INITSSL)
                        m_ctx.showStatus(5108);
                }
                EndWithError();
                return 0;
            case SSL_VERIFY_CERT: {
                TlsCertificateData data;
                // The fingerprint must equal the one accepted on the control connection. With no
                // accepted certificate, or none readable from the peer, the data connection is
                // refused as well.
                if (m_ctx.acceptedCertificate && m_pTlsLayer->GetPeerCertificateData(data) &&
                    data.fingerprint == *m_ctx.acceptedCertificate) {
                    m_pTlsLayer->SetNotifyReply(msg.nParam2, SSL_VERIFY_CERT, 1);
                } else {
                    // Not the certificate the user accepted on the control connection.
                    Log(L"Data connection certificate differs from the control connection's");
                    EndWithError();
                    return 0;
                }
                break;
            }
            default:
                break;
        }
    }
    return 0;
}
