/*
 * Exercises the event-driven socket CAsyncSocketKit and its TLS layer over real loopback
 * connections. The test itself runs the ThreadLoop in short rounds; RecordingSocket notes the
 * events it is given and may react to them, and the tests compare the order and number of the
 * notes. Waiting therefore means running the loop, not sleeping. The TLS test has its peer on a
 * separate thread with blocking OpenSSL calls, and a last test checks domain name conversion
 * without a socket.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/AsyncSocket.h"
#include "platform/core/TextUtil.h"
#include "platform/core/TlsSocketLayer.h"
#include "tests/integration/support/PeerSupport.h"

namespace {

// A socket that records its events and can react to them.
class RecordingSocket : public CAsyncSocketKit {
  public:
    std::vector<std::string> events;
    // Called after the event has been noted and, for a read event, before any data is taken.
    std::function<void(RecordingSocket&, long)> react;
    std::string received;
    // When false, a read event is only noted and the test calls Receive itself, which lets it hold
    // data back.
    bool autoRead = true;

  protected:
    // An event without an error is noted by name alone; otherwise the code follows, as in
    // "connect:10061".
    void Note(const std::string& name, long ev, int error) {
        events.push_back(error ? name + ":" + std::to_string(error) : name);
        if (react)
            react(*this, ev);
    }
    void OnReceive(int e) override {
        Note("read", FD_READ, e);
        if (!autoRead)
            return;
        char buf[3];  // small, so one read event cannot take everything
        // There is one Receive per event, so the rest of the data depends on this call bringing on
        // the next read event.
        const int n = Receive(buf, sizeof buf);
        if (n > 0)
            received.append(buf, n);
    }
    void OnSend(int e) override { Note("write", FD_WRITE, e); }
    void OnConnect(int e) override { Note("connect", FD_CONNECT, e); }
    void OnClose(int e) override { Note("close", FD_CLOSE, e); }
    void OnAccept(int e) override { Note("accept", FD_ACCEPT, e); }
};

class AsyncSocketTest : public ::testing::Test {
  protected:
    // Limits the number of rounds, so a condition that never holds fails the test and does not
    // hang it. done is evaluated once more at the end, so success in the last round counts; it
    // must bear being called again after it was true.
    bool RunUntil(const std::function<bool()>& done, int rounds = 400) {
        for (int i = 0; i < rounds && !done(); ++i) m_loop.RunOnce(10);
        return done();
    }
    void Listen() {
        m_listener.UseLoop(&m_loop);
        // Port 0 lets the system choose a free port, which GetSockName then reads back for the
        // clients.
        ASSERT_TRUE(m_listener.Create(0, FD_ALL_EVENTS, "127.0.0.1"));
        ASSERT_TRUE(m_listener.Listen());
        std::string addr;
        ASSERT_TRUE(m_listener.GetSockName(addr, m_port));
    }
    // Declared before m_listener, so it is destroyed after the socket that uses it.
    ThreadLoop m_loop;
    RecordingSocket m_listener;
    unsigned m_port = 0;
};

TEST_F(AsyncSocketTest, ConnectReadsEverythingBeforeTheCloseEvent) {
    Listen();
    RecordingSocket server, client;
    m_listener.react = [&](RecordingSocket& l, long ev) {
        if (ev == FD_ACCEPT) {
            ASSERT_TRUE(l.Accept(server));
        }
    };
    client.UseLoop(&m_loop);
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("localhost", m_port));  // by name: the lookup runs in the background
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(RunUntil([&] { return client.events.size() >= 2; }));
    // The client may be connected before the listener's accept event has run, so both ends are
    // awaited before the server sends.
    ASSERT_TRUE(RunUntil([&] { return client.IsConnected() && server.IsConnected(); }));
    EXPECT_EQ(client.events[0], "connect");  // exactly one connect event, then the first write event
    EXPECT_EQ(client.events[1], "write");

    const std::string text = "220 welcome to the server\r\n";
    EXPECT_EQ(server.Send(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    // Closing right after the send puts data and end of stream close together. At 3 bytes a read
    // the 27 bytes take at least nine reads, and the close event must wait for all of them.
    server.Close();
    ASSERT_TRUE(RunUntil([&] { return !client.events.empty() && client.events.back() == "close"; }));
    EXPECT_EQ(client.received, text);
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "close"), 1);
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "connect"), 1);
}

TEST_F(AsyncSocketTest, ReadEventWaitsForAReceive) {
    Listen();
    RecordingSocket server, client;
    m_listener.react = [&](RecordingSocket& l, long ev) {
        if (ev == FD_ACCEPT)
            l.Accept(server);
    };
    client.UseLoop(&m_loop);
    client.autoRead = false;
    ASSERT_TRUE(client.Create());
    client.Connect("127.0.0.1", m_port);
    ASSERT_TRUE(RunUntil([&] { return client.IsConnected() && server.IsConnected(); }));
    server.Send("abc", 3);
    ASSERT_TRUE(
        RunUntil([&] { return std::count(client.events.begin(), client.events.end(), "read") == 1; }));
    server.Send("def", 3);
    // Gives a second read event the chance to show up, if one were sent without a Receive in
    // between.
    for (int i = 0; i < 20; ++i) m_loop.RunOnce(5);
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "read"), 1);  // not re-armed yet
    char buf[2];
    // Takes only part of the six bytes sent; what is left has to raise the second read event
    // without any new arrival.
    EXPECT_EQ(client.Receive(buf, 2), 2);
    ASSERT_TRUE(
        RunUntil([&] { return std::count(client.events.begin(), client.events.end(), "read") == 2; }));

    // Triggered events arrive later on the loop, not inside the call.
    client.TriggerEvent(FD_CLOSE);
    EXPECT_NE(client.events.back(), "close");
    ASSERT_TRUE(RunUntil([&] { return client.events.back() == "close"; }));
}

TEST_F(AsyncSocketTest, WriteEventAfterAFullBuffer) {
    Listen();
    RecordingSocket server, client;
    m_listener.react = [&](RecordingSocket& l, long ev) {
        if (ev == FD_ACCEPT)
            l.Accept(server);
    };
    // With a server that does not read, the data backs up until the client's send finds no more
    // room.
    server.autoRead = false;
    client.UseLoop(&m_loop);
    ASSERT_TRUE(client.Create());
    client.Connect("127.0.0.1", m_port);
    ASSERT_TRUE(RunUntil([&] { return client.IsConnected() && server.IsConnected(); }));
    // Drops the notes of the connect phase, so that an entry seen later belongs to the big send.
    client.events.clear();
    // More than the socket buffers hold: the send goes out in part, or not at all.
    const std::string big(64 << 20, 'x');
    const int sent = client.Send(big.data(), static_cast<int>(big.size()));
    EXPECT_LT(sent, static_cast<int>(big.size()));
    if (sent < 0) {
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    }
    for (int i = 0; i < 5; ++i) m_loop.RunOnce(5);
    EXPECT_TRUE(client.events.empty());
    // Once the peer takes the data, the write event says the rest can go.
    std::vector<char> sink(1 << 20);
    // The condition does the draining itself: each evaluation empties what the server has
    // received, which makes room for the client until its write event arrives.
    ASSERT_TRUE(RunUntil([&] {
        while (server.Receive(sink.data(), static_cast<int>(sink.size())) > 0) {
        }
        return !client.events.empty();
    }));
    EXPECT_EQ(client.events[0], "write");
}

TEST_F(AsyncSocketTest, RefusedConnectReportsWindowsError) {
    unsigned port;
    {
        // Listening and closing again yields a port number on which nothing listens any more, so
        // the connect is refused.
        Listen();
        port = m_port;
        m_listener.Close();
    }
    RecordingSocket client;
    client.UseLoop(&m_loop);
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(RunUntil([&] { return !client.events.empty(); }));
    // 10061 is the Windows code for a refused connection (WSAECONNREFUSED), so the system's own
    // error number must have been translated.
    EXPECT_EQ(client.events[0], "connect:10061");
    char b;
    // This socket was never created, hence the error for a missing socket and not the one for a
    // missing connection.
    RecordingSocket unconnected;
    EXPECT_EQ(unconnected.Receive(&b, 1), -1);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// A TLS server on its own thread that sends a block and closes.
class BulkTlsServer {
  public:
    explicit BulkTlsServer(size_t bytes) : m_bytes(bytes) {
        const auto& certs = vktest::Certificates();
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(m_ctx, certs.serverCert.c_str());
        SSL_CTX_use_PrivateKey_file(m_ctx, certs.serverKey.c_str(), SSL_FILETYPE_PEM);
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The zeroed sin_port asks for any free port; getsockname fetches the chosen one.
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 1);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        // The socket listens before the thread starts, so a client can connect at once and waits
        // in the backlog until accept takes it.
        m_thread = std::thread([this] {
            const int fd = accept(m_listen, nullptr, nullptr);
            SSL* ssl = SSL_new(m_ctx);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) == 1) {
                const std::string block(m_bytes, 'y');
                for (size_t off = 0; off < block.size();) {
                    // The socket is blocking, so this call stands still while the client does not
                    // read and goes on when it does.
                    const int n = SSL_write(ssl, block.data() + off, static_cast<int>(block.size() - off));
                    if (n <= 0)
                        break;
                    off += static_cast<size_t>(n);
                }
                // Sends the TLS close notice, so the client sees an orderly end and not a cut
                // stream.
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            close(fd);
        });
    }
    ~BulkTlsServer() {
        // The thread uses m_listen and m_ctx, so both are released only after it has ended. Its
        // accept blocks, so a test that creates this server must also connect to it, or the join
        // does not return.
        m_thread.join();
        close(m_listen);
        SSL_CTX_free(m_ctx);
    }
    unsigned port = 0;

  private:
    size_t m_bytes;
    SSL_CTX* m_ctx = nullptr;
    int m_listen = -1;
    std::thread m_thread;
};

class TlsReader : public RecordingSocket {
  public:
    TlsReader() { AddLayer(&tls); }
    // Closes while tls still exists: members are destroyed before the base class, which was given
    // the layer's address.
    ~TlsReader() override { Close(); }
    CAsyncTlsSocketLayer tls;
};

TEST_F(AsyncSocketTest, TlsLayerHoldsBackAnUnreadFlood) {
    const size_t total = 8u << 20;
    // Declared before client and so destroyed after it: once the client has closed, a blocked
    // SSL_write can fail and the thread can end.
    BulkTlsServer server(total);
    TlsReader client;
    client.UseLoop(&m_loop);
    client.autoRead = false;
    // The CA file and the host are set before Connect, so the handshake has them when the first
    // bytes flow.
    ASSERT_TRUE(client.tls.SetCertStorage(Utf8ToWide(vktest::Certificates().caFile)));
    ASSERT_TRUE(client.Create());
    ASSERT_EQ(client.tls.InitClientHandshake("127.0.0.1"), SSL_INIT_OK);
    client.Connect("127.0.0.1", server.port);
    ASSERT_TRUE(RunUntil([&] { return std::count(client.events.begin(), client.events.end(), "read") > 0; }));
    // Nobody reads: the layer stops taking bytes from the socket at about 1 MiB.
    for (int i = 0; i < 100; ++i) m_loop.RunOnce(2);
    // Allows 1 MiB plus one full TLS record of 16384 bytes: at most 1064960 of the 8388608 bytes
    // sent.
    EXPECT_LE(client.tls.BufferedBytes(), (1u << 20) + 16384);
    // Reading everything brings the whole block, then the close.
    std::string got;
    // autoRead is off, so the condition reads in bulk itself. It ends on the close event, and the
    // size check after it shows that no data was lost behind the close. Moving 8 MiB can take many
    // passes, hence the higher round limit.
    ASSERT_TRUE(RunUntil(
        [&] {
            char buf[65536];
            int n;
            while ((n = client.Receive(buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
            return std::count(client.events.begin(), client.events.end(), "close") > 0;
        },
        4000));
    EXPECT_EQ(got.size(), total);
}

TEST(DomainNames, ConvertsToAsciiOrLeavesUnchanged) {
    EXPECT_EQ(ConvertDomainNameToAscii(L"ftp.example.com"), L"ftp.example.com");
    EXPECT_EQ(ConvertDomainNameToAscii(L"知识.例子.cn"), L"xn--k7y073b.xn--fsqu00a.cn");
    EXPECT_EQ(ConvertDomainNameToAscii(L""), L"");
    const std::wstring tooLong(300, L'知');  // a label of more than 63 characters cannot convert
    // A failed conversion gives back the input, not an empty string.
    EXPECT_EQ(ConvertDomainNameToAscii(tooLong), tooLong);
}

}  // namespace
