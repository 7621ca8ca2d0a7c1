// The data connection against real servers: a blocking control connection in the test drives vsftpd
// or proftpd while the data connection runs on a loop thread of its own, as it does in the engine.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>

#include "platform/core/ThreadLoop.h"
#include "tests/integration/support/PeerSupport.h"
#include "tests/integration/support/ProftpdServer.h"
#include "transfer/engine/DataFile.h"
#include "transfer/engine/TransferSocket.h"

using namespace std::chrono_literals;

namespace {

// A loop thread standing in for the engine thread.
class LoopThread {
  public:
    // The thread enters the loop at once, so the loop must already exist: m_loop is declared
    // before m_thread because members are built in that order.
    LoopThread() : m_thread([this] { m_loop.Run(); }) {}
    // Quit is posted before the join, since the thread leaves Run() only when the loop ends.
    // Whatever must be torn down on the loop has to be gone by now, which is why tests declare a
    // LoopThread before the DataRun that uses it.
    ~LoopThread() {
        m_loop.PostQuit();
        m_thread.join();
    }
    // Runs f on the loop thread and blocks the caller until its result is there. The task lives on
    // the caller's stack and is handed over by reference, which holds because get() waits for it.
    // An exception thrown by f comes out of get() in the calling thread.
    template <class F>
    auto Run(F f) -> decltype(f()) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto result = task.get_future();
        m_loop.Invoke([&task] { task(); });
        return result.get();
    }
    ThreadLoop& Loop() { return m_loop; }

  private:
    ThreadLoop m_loop;
    std::thread m_thread;
};

// A blocking FTP control connection for the test thread.
class BlockingFtp {
  public:
    // Succeeds only once the server's 2xx greeting has been read, so the first Command gets its
    // own reply and not the greeting. When connect fails, Reply() is not called.
    bool Open(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{10, 0};
        // A server that falls silent makes recv fail after 10 seconds. Reply() turns that into a
        // "000" line, so the test fails on its reply check instead of hanging.
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && Reply()[0] == '2';
    }
    ~BlockingFtp() {
        if (m_fd >= 0)
            close(m_fd);
    }
    // Sends both commands whatever the first answer is, and wants 3xx after USER and 2xx after
    // PASS. A server that lets the user in without asking for a password therefore counts as a
    // failure.
    bool Logon(const std::string& user, const std::string& password) {
        const std::string u = Command("USER " + user), p = Command("PASS " + password);
        if (u[0] != '3' || p[0] != '2')
            ADD_FAILURE() << u << " / " << p;
        return u[0] == '3' && p[0] == '2';
    }
    // The final line of the reply.
    std::string Command(const std::string& line) {
        const std::string out = line + "\r\n";
        // MSG_NOSIGNAL keeps a connection closed by the server from killing the test process with
        // SIGPIPE; the loss shows up in Reply().
        send(m_fd, out.data(), out.size(), MSG_NOSIGNAL);
        return Reply();
    }
    // Takes one line at a time out of m_buffer and returns the first with a space in fourth place,
    // such as "226 Done"; lines such as "220-Welcome" are dropped. Bytes behind the returned line
    // stay buffered. When 150 and 226 arrive in one recv, the first call gives 150 and the next
    // gives 226 without touching the socket.
    std::string Reply() {
        for (;;) {
            const size_t eol = m_buffer.find("\r\n");
            if (eol != std::string::npos) {
                std::string line = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 2);
                if (line.size() >= 4 && line[3] == ' ')
                    return line;
                continue;
            }
            char buf[4096];
            const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            // Covers the closed connection, an error and the timeout alike. The leading '0'
            // matches none of the '1', '2' or '3' that callers test for.
            if (n <= 0)
                return "000 connection lost";
            m_buffer.append(buf, static_cast<size_t>(n));
        }
    }

  private:
    int m_fd = -1;
    std::string m_buffer;
};

// The same size and seed give the same bytes on each run, so a failure can be repeated. Each byte
// is the low 8 bits of one generator value, so zeros, line ends and bytes above 127 can all occur.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(size, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

// Owns one data connection on the loop and reports its end.
struct DataRun {
    explicit DataRun(LoopThread& loop) : loop(loop) {}
    // The socket is destroyed on the loop thread, where it was built and where its events run, so
    // no callback can be halfway through. This comes before the promise and the other members go,
    // because the callbacks hold a pointer to this object.
    ~DataRun() {
        loop.Run([this] {
            socket.reset();
            return 0;
        });
    }

    // The callbacks capture this and ctx.utf8 points at a member, so the DataRun must stay where
    // it is and outlive its socket.
    TransferSocketContext Context(const std::string& controlPeer = "127.0.0.1") {
        TransferSocketContext ctx;
        // A promise takes one value only: a second end reported by the same socket would throw
        // here. Each transfer therefore needs a DataRun of its own.
        ctx.postTransferEnd = [this](int kind) {
            endPromise.set_value(kind);
            return true;
        };
        ctx.postReply = [this](int type, int, std::unique_ptr<FileTransferStatus> status) {
            if (type == FTE_REPLY_TRANSFER_STATUS && status)
                lastBytes = status->bytesTransferred;
            return true;
        };
        // Lets the socket ask whether the loop still holds queued items for it; the loop is the
        // one the socket runs on.
        ctx.messageWaiting = [this](const void* socket) { return loop.Loop().HasQueuedItems(socket); };
        ctx.controlPeer = controlPeer;
        utf8 = true;
        ctx.utf8 = &utf8;
        return ctx;
    }
    // The end bits, or -1 when no end came within the time.
    int WaitEnd(std::chrono::seconds limit = 30s) {
        // get_future() may be called once per promise, so WaitEnd can be used only once in a run,
        // even after it has returned -1.
        auto f = endPromise.get_future();
        if (f.wait_for(limit) != std::future_status::ready)
            return -1;
        return f.get();
    }

    LoopThread& loop;
    std::unique_ptr<CTransferSocket> socket;
    std::promise<int> endPromise;
    std::atomic<std::int64_t> lastBytes{0};
    bool utf8 = true;
};

// Widens byte by byte without decoding, so it is right for ASCII text only.
std::wstring W(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

class TransferSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Besides writing, the options allow what vsftpd denies anonymous users by default:
        // uploads, new folders and other changes. The umask of 022 leaves stored files readable by
        // others, so the tests can read them back from disk.
        ASSERT_TRUE(vsftpd.Start(vktest::VsftpdServer::Mode::Plain,
                                 {"write_enable=YES", "anon_upload_enable=YES", "anon_mkdir_write_enable=YES",
                                  "anon_other_write_enable=YES", "anon_umask=022"}));
        // Anonymous roots must not be writable: uploads go into a writable folder below.
        pub = vsftpd.Root() + "/pub";
        mkdir(pub.c_str(), 0777);
        // mkdir's mode is cut down by the umask of the test process; chmod sets the full 0777 so
        // that the server's user can write here as well.
        chmod(pub.c_str(), 0777);
        ASSERT_TRUE(ftp.Open(vsftpd.Port()));
        ASSERT_TRUE(ftp.Logon(vktest::VsftpdServer::kUser, vktest::VsftpdServer::kPassword));
    }
    // Opens a passive data connection of a kind for the command; returns the command's first reply.
    std::string Passive(DataRun& run, int kind, const std::string& command, CDataFile* file,
                        TransferAmounts amounts = {}) {
        std::string host;
        int port = 0;
        // PASV has to come first: its reply names the address to connect to, and the server ties
        // that port to the next transfer command on this control connection.
        EXPECT_TRUE(ParsePasvReply(W(ftp.Command("PASV")), host, port));
        // The socket is built, set up and connected in one call on the loop thread, so none of its
        // events can run before the file and the amounts are in place.
        loop.Run([&] {
            run.socket = std::make_unique<CTransferSocket>(run.Context(), kind);
            run.socket->Create(false);
            run.socket->m_pFile = file;
            if (kind != TRANSFER_KIND_LIST)
                run.socket->m_transferdata = amounts;
            // Active before the connect, so data is handled as soon as it comes. The listing test
            // below leaves this call until after the transfer to check the other order.
            run.socket->SetActive();
            // The socket does not block: a connect still under way returns false with
            // WSAEWOULDBLOCK, which counts as success here.
            return run.socket->Connect(host, static_cast<unsigned>(port)) ||
                   WSAGetLastError() == WSAEWOULDBLOCK;
        });
        // Sent only after the connect has been started, since the server needs the data connection
        // before it can transfer. The closing 2xx is left for the caller to fetch with
        // ftp.Reply().
        return ftp.Command(command);
    }

    // Declared first and so destroyed last: the control connection and the loop are gone before
    // the server object is.
    vktest::VsftpdServer vsftpd;
    std::string pub;
    BlockingFtp ftp;
    LoopThread loop;
    vktest::TempDir local{"vk_ts_local"};
};

TEST_F(TransferSocketTest, DownloadsAndUploadsIdenticalBytesInPassiveMode) {
    // Nothing at all, a single byte, and 1 MiB, which takes many reads and writes. The size also
    // serves as the seed, so the content differs from pass to pass.
    for (size_t size : {size_t{0}, size_t{1}, size_t{1} << 20}) {
        SCOPED_TRACE(size);
        const std::string content = RandomBytes(size, static_cast<unsigned>(size));
        ASSERT_TRUE(vktest::WriteFile(vsftpd.Root() + "/down.bin", content));
        ASSERT_EQ(ftp.Command("TYPE I")[0], '2');

        // Declared before the DataRun that gets a pointer to it, so the socket is destroyed before
        // the file object. The same order holds for source and up below.
        CDataFile target;
        ASSERT_TRUE(target.Open(W(local.Path() + "/down.bin"), CDataFile::Mode::WriteNew));
        DataRun down(loop);
        TransferAmounts amounts;
        amounts.totalSize = amounts.bytesLeft = static_cast<std::int64_t>(size);
        EXPECT_EQ(
            Passive(down, TRANSFER_KIND_FILE | TRANSFER_KIND_DOWNLOAD, "RETR down.bin", &target, amounts)[0],
            '1');
        // The end value is the kind itself when the transfer went well; a failure would add
        // TRANSFER_END_FAILED to it.
        EXPECT_EQ(down.WaitEnd(), TRANSFER_KIND_FILE | TRANSFER_KIND_DOWNLOAD);
        // The second reply to RETR. It must be read here, or the next command would take it for
        // its own answer.
        EXPECT_EQ(ftp.Reply()[0], '2');
        target.Close();
        EXPECT_EQ(vktest::ReadFile(local.Path() + "/down.bin"), content);

        // The file just downloaded is the source of the upload, so the bytes make the full round
        // trip and are compared with the same content at both ends.
        CDataFile source;
        ASSERT_TRUE(source.Open(W(local.Path() + "/down.bin"), CDataFile::Mode::Read));
        DataRun up(loop);
        amounts.totalSize = amounts.bytesLeft = static_cast<std::int64_t>(size);
        EXPECT_EQ(
            Passive(up, TRANSFER_KIND_FILE | TRANSFER_KIND_UPLOAD, "STOR pub/up.bin", &source, amounts)[0],
            '1');
        EXPECT_EQ(up.WaitEnd(), TRANSFER_KIND_FILE | TRANSFER_KIND_UPLOAD);
        EXPECT_EQ(ftp.Reply()[0], '2');
        EXPECT_EQ(vktest::ReadFile(pub + "/up.bin"), content);
    }
}

TEST_F(TransferSocketTest, AsciiUploadEndsLinesWithCrLfAndLeavesCrLfAndLoneCrAlone) {
    ASSERT_TRUE(vktest::WriteFile(local.Path() + "/text.txt", "a\nb\r\nc\rd\n\n"));
    CDataFile source;
    ASSERT_TRUE(source.Open(W(local.Path() + "/text.txt"), CDataFile::Mode::Read));
    DataRun up(loop);
    TransferAmounts amounts;
    amounts.ascii = true;
    amounts.totalSize = amounts.bytesLeft = 11;
    ASSERT_EQ(ftp.Command("TYPE I")[0], '2');  // the server stores what it gets
    EXPECT_EQ(
        Passive(up, TRANSFER_KIND_FILE | TRANSFER_KIND_UPLOAD, "STOR pub/text.txt", &source, amounts)[0],
        '1');
    EXPECT_EQ(up.WaitEnd(), TRANSFER_KIND_FILE | TRANSFER_KIND_UPLOAD);
    EXPECT_EQ(ftp.Reply()[0], '2');
    // The \n after a and the two after d each gain a \r. The \r\n after b is not doubled, and the
    // \r between c and d stays as it is because no \n follows it.
    EXPECT_EQ(vktest::ReadFile(pub + "/text.txt"), "a\r\nb\r\nc\rd\r\n\r\n");
}

TEST_F(TransferSocketTest, ListingDataBeforeActivationIsKeptAndAnEmptyListingEndsNormally) {
    mkdir((vsftpd.Root() + "/empty").c_str(), 0755);
    vktest::WriteFile(vsftpd.Root() + "/one.txt", "1");
    for (const std::string folder : {"/", "/empty"}) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(ftp.Command("CWD " + folder)[0], '2');
        std::string host;
        int port = 0;
        ASSERT_TRUE(ParsePasvReply(W(ftp.Command("PASV")), host, port));
        DataRun run(loop);
        // Connects without SetActive(), so the listing arrives at a socket that may not pass it on
        // yet.
        loop.Run([&] {
            run.socket = std::make_unique<CTransferSocket>(run.Context(), TRANSFER_KIND_LIST);
            run.socket->Create(false);
            return run.socket->Connect(host, static_cast<unsigned>(port));
        });
        EXPECT_EQ(ftp.Command("LIST")[0], '1');
        EXPECT_EQ(ftp.Reply()[0], '2');  // all data sent while the connection was not yet active
        // Activation comes after the server's closing reply, so no later data can wake the socket:
        // it has to work through what it kept, or notice the end of an empty listing, from here.
        loop.Run([&] {
            run.socket->SetActive();
            return 0;
        });
        EXPECT_EQ(run.WaitEnd(), TRANSFER_KIND_LIST);
        // The result list belongs to the socket, so it is read on the loop thread too. The socket
        // still exists after its end, until run goes out of scope.
        const auto entries = loop.Run([&] { return run.socket->ListResult()->TakeEntries(0); });
        if (folder == "/") {
            EXPECT_EQ(entries.size(), 3u);  // empty, one.txt, pub
        } else {
            EXPECT_TRUE(entries.empty());
        }
    }
}

TEST_F(TransferSocketTest, ActiveModeTakesTheConnectionOfTheControlPeerOnly) {
    vktest::WriteFile(vsftpd.Root() + "/one.txt", "1");
    for (const std::string controlPeer : {"127.0.0.1", "127.0.0.2"}) {
        SCOPED_TRACE(controlPeer);
        DataRun run(loop);
        // No port is chosen here: the socket listens first and then reports the port it got, which
        // the PORT command below passes on. Listening has to come before LIST, which makes the
        // server connect.
        const unsigned port = loop.Run([&] {
            run.socket = std::make_unique<CTransferSocket>(run.Context(controlPeer), TRANSFER_KIND_LIST);
            run.socket->Create(false);
            unsigned p = 0;
            EXPECT_TRUE(run.socket->Listen("127.0.0.1"));
            EXPECT_TRUE(run.socket->GetListenPort(p));
            run.socket->SetActive();
            return p;
        });
        // PORT takes the port as two decimal bytes, the high one first: 50001 becomes 195,81,
        // since 195 * 256 + 81 = 50001.
        ASSERT_EQ(
            ftp.Command("PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256))[0],
            '2');
        const std::string first = ftp.Command("LIST");
        if (controlPeer == "127.0.0.1") {
            EXPECT_EQ(first[0], '1');
            EXPECT_EQ(ftp.Reply()[0], '2');
            EXPECT_EQ(run.WaitEnd(), TRANSFER_KIND_LIST);
            // Two entries: one.txt and the pub folder made in SetUp.
            EXPECT_EQ(loop.Run([&] { return run.socket->ListResult()->TakeEntries(0).size(); }), 2u);
        } else {
            // The server's connection comes from another address than the control peer's: refused
            // (whatever the server then says), and the listener waits on.
            if (first[0] == '1')
                ftp.Reply();
            // Here -1 is the wanted result: a refused stranger must not end the transfer, neither
            // as done nor as failed. The limit is short because this pass waits it out in full.
            EXPECT_EQ(run.WaitEnd(2s), -1);
            EXPECT_TRUE(loop.Run([&] { return run.socket->m_bListening; }));
        }
    }
}

// A data peer on 127.0.0.1 that takes one connection, serves it with the given function and closes.
class OneConnectionPeer {
  public:
    explicit OneConnectionPeer(std::function<void(int fd)> serve) {
        // The socket listens and m_port is set before the thread starts, so a client may connect
        // as soon as the constructor returns, even if accept has not been reached yet.
        m_fd = vktest::ListenLoopback(m_port, 1);
        m_thread = std::thread([this, serve = std::move(serve)] {
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            // Bounds the reads of the serving function, such as those of a TLS handshake the
            // client abandons, so that the join in the destructor comes to an end.
            timeval tv{10, 0};
            setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            serve(c);
            close(c);
        });
    }
    // Joins before closing m_fd because the thread still uses it in accept. A client must have
    // connected by then, or accept and with it the join would go on waiting.
    ~OneConnectionPeer() {
        m_thread.join();
        close(m_fd);
    }
    int Port() const { return m_port; }

  private:
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
};

// How a TLS data peer ends its stream after its bytes: with close_notify, by closing the socket, or
// by writing in the clear what looks like one more application-data record (a whole one of random
// bytes, or a cut one) before it closes.
enum class TlsEnd { CloseNotify, Close, ForgedRecord, CutRecord };
// Builds a serving function that does the handshake, sends all data through TLS and then ends the
// stream in the given way. A client that breaks off the handshake gets no data.
std::function<void(int)> TlsServe(std::string data, TlsEnd end) {
    return [data = std::move(data), end](int c) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(ctx, vktest::Certificates().serverCert.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(ctx, vktest::Certificates().serverKey.c_str(), SSL_FILETYPE_PEM);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) == 1) {
            // Encrypted and sent in each of the four cases, so they differ only in what follows
            // the valid data.
            SSL_write(ssl, data.data(), static_cast<int>(data.size()));
            if (end == TlsEnd::CloseNotify)
                SSL_shutdown(ssl);
            // Written straight to the socket, past the TLS layer, so the header looks right but
            // the body is not encrypted with the session's keys. The whole record fails its
            // integrity check at the client; the cut one announces 200 bytes and the stream ends
            // 168 short.
            if (end == TlsEnd::ForgedRecord || end == TlsEnd::CutRecord) {
                // Type 23, version 3.3, length 32 (cut: 200, of which 32 come).
                std::string record = {23, 3, 3, 0, static_cast<char>(end == TlsEnd::CutRecord ? 200 : 32)};
                record += RandomBytes(32, 11);
                send(c, record.data(), record.size(), MSG_NOSIGNAL);
            }
        }
        // Freeing the session sends no close_notify and leaves the descriptor open. The Close case
        // thus ends with the bare close(c) of OneConnectionPeer.
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    };
}

// Writes the bytes in the clear as long as the client reads them.
std::function<void(int)> PlainServe(std::string data) {
    return [data = std::move(data)](int c) {
        // send may take less than offered, so the position moves on by what was really taken. A
        // client that stops reading holds the loop in send until it reads again or closes.
        for (size_t at = 0; at < data.size();) {
            const ssize_t n =
                send(c, data.data() + at, std::min<size_t>(65536, data.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                break;  // the client closed on us
            at += static_cast<size_t>(n);
        }
    };
}

// SHA-1 digest of the certificate in DER form, 20 bytes. A file that cannot be opened or parsed
// leaves the array at zeros.
std::array<std::uint8_t, 20> CertificateFingerprint(const std::string& pemFile) {
    std::array<std::uint8_t, 20> fp{};
    FILE* f = fopen(pemFile.c_str(), "r");
    X509* cert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
    if (f)
        fclose(f);
    unsigned len = 0;
    if (cert)
        X509_digest(cert, EVP_sha1(), fp.data(), &len);
    X509_free(cert);
    return fp;
}

// Only a stream ended by close_notify is complete: a plain close, a forged record or a cut one
// after valid data ends a listing or a download as failed.
TEST(TransferSocketTls, OnlyAStreamEndedByCloseNotifyIsComplete) {
    ASSERT_TRUE(vktest::Certificates().ok);
    using End = TlsEnd;
    const std::string listing = "-rw-r--r--   1 ftp ftp 5 Jan 01 2020 x.txt\r\n";
    vktest::TempDir local{"vk_ts_tls"};
    // Four endings for each of two kinds, eight connections, each with a peer, a loop and a run of
    // its own.
    for (End end : {End::CloseNotify, End::Close, End::ForgedRecord, End::CutRecord}) {
        // The list needs elements of one type: int{} turns the single constant into an int, which
        // the combined flags already are.
        for (int kind : {int{TRANSFER_KIND_LIST}, TRANSFER_KIND_FILE | TRANSFER_KIND_DOWNLOAD}) {
            SCOPED_TRACE(testing::Message() << "end " << static_cast<int>(end) << " kind " << kind);
            // Declared before run and so destroyed after it: the client socket is gone when the
            // destructor joins the serving thread.
            OneConnectionPeer peer(TlsServe(listing, end));
            LoopThread loop;
            CDataFile file;
            ASSERT_TRUE(file.Open(W(local.Path() + "/down.txt"), CDataFile::Mode::WriteNew));
            DataRun run(loop);
            loop.Run([&] {
                TransferSocketContext ctx = run.Context();
                ctx.tlsHost = "127.0.0.1";
                // Only the certificate of the control connection is taken, without asking.
                ctx.acceptedCertificate = CertificateFingerprint(vktest::Certificates().serverCert);
                run.socket = std::make_unique<CTransferSocket>(ctx, kind);
                run.socket->Create(true);
                if (kind != TRANSFER_KIND_LIST) {
                    // The announced size is that of the data, and all of it arrives with each
                    // ending. A download that only counted bytes would call every case complete,
                    // so the failure has to come from how the stream ends.
                    run.socket->m_pFile = &file;
                    run.socket->m_transferdata.totalSize = run.socket->m_transferdata.bytesLeft =
                        static_cast<std::int64_t>(listing.size());
                }
                run.socket->SetActive();
                return run.socket->Connect("127.0.0.1", static_cast<unsigned>(peer.Port()));
            });
            EXPECT_EQ(run.WaitEnd(), end == End::CloseNotify ? kind : kind | TRANSFER_END_FAILED);
        }
    }
}

TEST(TransferSocketTls, ACertificateOtherThanTheControlConnectionsIsRefused) {
    ASSERT_TRUE(vktest::Certificates().ok);
    OneConnectionPeer peer(TlsServe("data", TlsEnd::CloseNotify));
    LoopThread loop;
    DataRun run(loop);
    loop.Run([&] {
        TransferSocketContext ctx = run.Context();
        ctx.tlsHost = "127.0.0.1";
        // The peer presents serverCert while the fingerprint is that of selfSignedCert, so the
        // handshake meets a certificate that was not accepted for the control connection.
        ctx.acceptedCertificate = CertificateFingerprint(vktest::Certificates().selfSignedCert);
        run.socket = std::make_unique<CTransferSocket>(ctx, TRANSFER_KIND_LIST);
        run.socket->Create(true);
        run.socket->SetActive();
        return run.socket->Connect("127.0.0.1", static_cast<unsigned>(peer.Port()));
    });
    // The refusal ends the transfer as failed; the socket does not wait for an answer about the
    // certificate.
    EXPECT_EQ(run.WaitEnd(), TRANSFER_KIND_LIST | TRANSFER_END_FAILED);
}

std::string Deflated(const std::string& data) {
    // compressBound gives the largest size the result can have. compress2 then replaces size with
    // the real one, and out is cut to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
}

// A listing past its bounds (lines, or bytes of text after MODE Z) fails instead of eating memory.
TEST(TransferSocketListing, AListingPastItsBoundsFails) {
    // The text comes to 4,488,890 bytes in 100,000 lines: 40 fixed characters a line plus the
    // digits of the number. It is within 64 MiB and 200,000 lines, but past 1,000 lines and past 1
    // MiB. The 64 MiB of zeros deflate to far less than 1 MiB and hold no line end, so only a
    // count of the inflated bytes can stop them.
    std::string lines;
    for (int i = 0; i < 100000; ++i)
        lines += "-rw-r--r--   1 ftp ftp 5 Jan 01 2020 f" + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        std::string data;
        bool modeZ;
        std::int64_t maxBytes, maxLines;
        bool fails;
    } cases[] = {
        {"within", lines, false, 64 << 20, 200000, false},
        {"lines", lines, false, 64 << 20, 1000, true},
        {"bytes", lines, false, 1 << 20, 200000, true},
        {"deflated zeros", Deflated(std::string(size_t{64} << 20, '\0')), true, 1 << 20, 200000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Must outlive run: when the client gives up early, the peer may still be in send, and it
        // gets out once the socket is closed. Only then can the join return.
        OneConnectionPeer peer(PlainServe(c.data));
        LoopThread loop;
        DataRun run(loop);
        loop.Run([&] {
            TransferSocketContext ctx = run.Context();
            ctx.maxListingBytes = c.maxBytes;
            ctx.maxListingLines = c.maxLines;
            run.socket = std::make_unique<CTransferSocket>(ctx, TRANSFER_KIND_LIST);
            run.socket->Create(false);
            // Set up before the socket is active and connected, so that the first byte received is
            // already treated as compressed.
            if (c.modeZ) {
                EXPECT_TRUE(run.socket->InitCompression(8));
            }
            run.socket->SetActive();
            return run.socket->Connect("127.0.0.1", static_cast<unsigned>(peer.Port())) ||
                   WSAGetLastError() == WSAEWOULDBLOCK;
        });
        EXPECT_EQ(run.WaitEnd(), c.fails ? TRANSFER_KIND_LIST | TRANSFER_END_FAILED : TRANSFER_KIND_LIST);
        const size_t held = loop.Run([&] { return run.socket->ListResult()->HeldBytes(); });
        // Holds for the passing case as well: its text is over four times this bound, so the list
        // may not keep the raw text after the end.
        EXPECT_LE(held, size_t{1} << 20);
    }
}

// The last two numbers are the port: 4 * 256 + 1 = 1025 and 19 * 256 + 137 = 5001. Text after the
// closing bracket does no harm, but the brackets, exactly six numbers and values that fit a byte
// are required.
TEST(TransferSocketMath, PasvReplies) {
    struct Case {
        const wchar_t* reply;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {L"227 Entering Passive Mode (10,0,0,5,4,1)", true, "10.0.0.5", 1025},
        {L"227 Entering Passive Mode (192,168,1,2,19,137).", true, "192.168.1.2", 5001},
        {L"227 Entering Passive Mode 10,0,0,5,4,1", false, "", 0},
        {L"227 (1,2,3,4,5)", false, "", 0},
        {L"227 (1,2,3,4,5,6,7)", false, "", 0},
        {L"227 (1,2,3,4,5,x)", false, "", 0},
        {L"227 (1,2,3,999,5,6)", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        EXPECT_EQ(ParsePasvReply(c.reply, host, port), c.ok)
            << std::string(c.reply, c.reply + wcslen(c.reply));
        // Host and port are compared only for accepted replies; what they hold after a refusal is
        // left open.
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

TEST(TransferSocketMath, ProgressFromAmountsAndRateWindow) {
    int counts[60] = {};
    bool complete[60] = {};
    TransferAmounts a;
    a.totalSize = 1000;
    a.startOffset = 400;
    a.bytesLeft = 300;
    FileTransferStatus s =
        ComputeTransferStatus(a, TRANSFER_KIND_FILE | TRANSFER_KIND_DOWNLOAD, 10, counts, complete);
    // 1000 - 300 left makes 700 bytes, 70 percent. The 400 skipped at the start count as
    // transferred, so a resumed file does not start again at zero.
    EXPECT_EQ(s.percent, 70);
    EXPECT_EQ(s.bytesTransferred, 700);
    EXPECT_EQ(s.rate, 0);
    EXPECT_EQ(s.remaining, -1);  // no byte counted in the window yet

    // Less than two seconds in: the rate is the count of the first second.
    std::time_t start = 1000;
    // Slot 0 stands for second 1000 and slot 1 for 1001. After the second call only slot 0 is
    // complete, so the 300 of the running second stay out of the rate.
    RecordRateWindow(counts, complete, start, 500, 1000);
    RecordRateWindow(counts, complete, start, 300, 1001);
    s = ComputeTransferStatus(a, TRANSFER_KIND_FILE | TRANSFER_KIND_DOWNLOAD, 10, counts, complete);
    EXPECT_EQ(s.rate, 500);
    // Beyond the start offset lie 600 bytes, of which 300 have come and 300 are left, 50 percent
    // each. That half took the 10 passed in, so the other half should take 10 more.
    EXPECT_EQ(s.remaining, 10);  // 10 / 50 * 50
    // Later seconds complete the earlier ones; the average covers the complete ones.
    RecordRateWindow(counts, complete, start, 100, 1003);
    s = ComputeTransferStatus(a, TRANSFER_KIND_FILE | TRANSFER_KIND_DOWNLOAD, 10, counts, complete);
    // Second 1002 got no count and is left out of the divisor: the result is 800 / 2 = 400, not
    // 800 / 3. The 100 of second 1003 are still running and do not count.
    EXPECT_EQ(s.rate, (500 + 300) / 2);
    // A jump beyond the window moves it on.
    RecordRateWindow(counts, complete, start, 7, 1000 + 200);
    // Second 1200 is 200 past the start, but the window has 60 slots. The start moves to 1200, the
    // new count lands in slot 0, and the 100 that stood in slot 3 are cleared.
    EXPECT_EQ(start, 1200);
    EXPECT_EQ(counts[0], 7);
    EXPECT_EQ(counts[3], 0);
}

class ProftpdTransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so a machine without proftpd
        // reports the tests as skipped and not as failed.
        if (!vktest::ProftpdServer::Available())
            GTEST_SKIP() << "proftpd is not unpacked (scripts/setup)";
        ASSERT_TRUE(proftpd.Start());
        ASSERT_TRUE(ftp.Open(proftpd.Port()));
        ASSERT_TRUE(ftp.Logon(vktest::ProftpdServer::kUser, vktest::ProftpdServer::kPassword));
    }
    vktest::ProftpdServer proftpd;
    BlockingFtp ftp;
    LoopThread loop;
    vktest::TempDir local{"vk_ts_local"};
};

TEST_F(ProftpdTransferTest, ModeZCompressesBothWays) {
    // The mode belongs to the control connection and stays on for all four transfers below.
    ASSERT_EQ(ftp.Command("MODE Z")[0], '2');
    ASSERT_EQ(ftp.Command("OPTS MODE Z LEVEL 8")[0], '2');
    ASSERT_EQ(ftp.Command("TYPE I")[0], '2');
    // Compressible and incompressible halves, a few buffers long.
    const std::string content = std::string(100000, 'z') + RandomBytes(200000, 7);
    for (bool empty : {false, true}) {
        SCOPED_TRACE(empty);
        const std::string data = empty ? std::string() : content;
        vktest::WriteFile(local.Path() + "/src.bin", data);
        // Upload comes first: the download fetches the z.bin that the upload has just stored.
        for (int kind : {TRANSFER_KIND_UPLOAD, TRANSFER_KIND_DOWNLOAD}) {
            CDataFile file;
            const bool up = kind == TRANSFER_KIND_UPLOAD;
            ASSERT_TRUE(file.Open(W(local.Path() + (up ? "/src.bin" : "/back.bin")),
                                  up ? CDataFile::Mode::Read : CDataFile::Mode::WriteNew));
            std::string host;
            int port = 0;
            ASSERT_TRUE(ParsePasvReply(W(ftp.Command("PASV")), host, port));
            DataRun run(loop);
            loop.Run([&] {
                run.socket = std::make_unique<CTransferSocket>(run.Context(), TRANSFER_KIND_FILE | kind);
                run.socket->Create(false);
                EXPECT_TRUE(run.socket->InitCompression(8));
                run.socket->m_pFile = &file;
                // The amounts count the bytes of the file, not the compressed ones on the wire,
                // which differ from them in number.
                run.socket->m_transferdata.totalSize = run.socket->m_transferdata.bytesLeft =
                    static_cast<std::int64_t>(data.size());
                run.socket->SetActive();
                return run.socket->Connect(host, static_cast<unsigned>(port));
            });
            EXPECT_EQ(ftp.Command(up ? "STOR z.bin" : "RETR z.bin")[0], '1');
            EXPECT_EQ(run.WaitEnd(), TRANSFER_KIND_FILE | kind);
            EXPECT_EQ(ftp.Reply()[0], '2');
        }
        // The server stores the inflated bytes, so its copy equals the source. Both files are
        // compared after the inner loop, when the sockets and then the file objects of the two
        // transfers have been destroyed.
        EXPECT_EQ(vktest::ReadFile(proftpd.Root() + "/z.bin"), data);
        EXPECT_EQ(vktest::ReadFile(local.Path() + "/back.bin"), data);
    }
}

}  // namespace
