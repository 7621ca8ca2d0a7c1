#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/AsyncSocket.h"

namespace {

// A socket that records its events and can react to them.
class RecordingSocket : public CAsyncSocketKit {
  public:
    std::vector<std::string> events;
    std::function<void(RecordingSocket&, long)> react;
    std::string received;
    bool autoRead = true;

  protected:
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
    bool RunUntil(const std::function<bool()>& done, int rounds = 400) {
        for (int i = 0; i < rounds && !done(); ++i) m_loop.RunOnce(10);
        return done();
    }
    void Listen() {
        m_listener.UseLoop(&m_loop);
        ASSERT_TRUE(m_listener.Create(0, FD_ALL_EVENTS, "127.0.0.1"));
        ASSERT_TRUE(m_listener.Listen());
        std::string addr;
        ASSERT_TRUE(m_listener.GetSockName(addr, m_port));
    }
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
    ASSERT_TRUE(RunUntil([&] { return client.IsConnected() && server.IsConnected(); }));
    EXPECT_EQ(client.events[0], "connect");  // exactly one connect event, then the first write event
    EXPECT_EQ(client.events[1], "write");

    const std::string text = "220 welcome to the server\r\n";
    EXPECT_EQ(server.Send(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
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
    for (int i = 0; i < 20; ++i) m_loop.RunOnce(5);
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "read"), 1);  // not re-armed yet
    char buf[2];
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
    server.autoRead = false;
    client.UseLoop(&m_loop);
    ASSERT_TRUE(client.Create());
    client.Connect("127.0.0.1", m_port);
    ASSERT_TRUE(RunUntil([&] { return client.IsConnected() && server.IsConnected(); }));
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
        Listen();
        port = m_port;
        m_listener.Close();
    }
    RecordingSocket client;
    client.UseLoop(&m_loop);
    ASSERT_TRUE(client.Create());
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    ASSERT_TRUE(RunUntil([&] { return !client.events.empty(); }));
    EXPECT_EQ(client.events[0], "connect:10061");
    char b;
    RecordingSocket unconnected;
    EXPECT_EQ(unconnected.Receive(&b, 1), -1);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

TEST(DomainNames, ConvertsToAsciiOrLeavesUnchanged) {
    EXPECT_EQ(ConvertDomainNameToAscii(L"ftp.example.com"), L"ftp.example.com");
    EXPECT_EQ(ConvertDomainNameToAscii(L"知识.例子.cn"), L"xn--k7y073b.xn--fsqu00a.cn");
    EXPECT_EQ(ConvertDomainNameToAscii(L""), L"");
    const std::wstring tooLong(300, L'知');  // a label of more than 63 characters cannot convert
    EXPECT_EQ(ConvertDomainNameToAscii(tooLong), tooLong);
}

}  // namespace
