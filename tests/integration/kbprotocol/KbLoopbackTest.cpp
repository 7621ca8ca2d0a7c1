// The client's framing, dispatch and cipher against kbserver, whose packet code and cipher are its
// own: both must agree byte for byte over a real loopback connection.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "KbServerProcess.h"
#include "kb/KbSocket.h"
#include "platform/core/TextUtil.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Code in bytes 0 and 1, length in bytes 2 to 5, both low byte first, then zeros: code 0x1751 with
// length 14 starts 51 17 0E 00 00 00. The length field may claim something other than the real
// size, for broken packets; actual must be at least 6 to hold the header.
Bytes Packet(std::uint16_t code, std::uint32_t length, std::size_t actual) {
    // Written by hand so that a slip in the client's helpers cannot hide here.
    Bytes p(actual, 0);
    p[0] = code & 0xFF;
    p[1] = code >> 8;
    for (int i = 0; i < 4; ++i) {
        p[2 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    return p;
}
Bytes Packet(std::uint16_t code, std::uint32_t length) {
    return Packet(code, length, length);
}
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}
// Takes the bytes from from up to but not including to; both must lie within b.
Bytes Slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + from, b.begin() + to);
}

// Waits until the socket holds at least n unread bytes, so that one read takes them together.
bool WaitReadable(int fd, std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        int available = 0;
        // FIONREAD tells how many bytes wait without taking them, so the client's own read still
        // finds them all.
        if (ioctl(fd, FIONREAD, &available) == 0 && static_cast<std::size_t>(available) >= n) {
            return true;
        }
        // Sleeps up to 20 ms while nothing is there. Once part of the bytes is in, poll returns at
        // once and the loop keeps asking until the rest arrives.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
    }
    return false;
}

class KbLoopback : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.Start()) << server.Error();
        // Each code known to the user service gets a handler that notes the code read from the
        // packet's first two bytes, so handled shows what was dispatched and in which order.
        for (const KbCodeLength& c : KbServerCodes(KbService::User)) {
            socket.Table().SetHandler(c.code,
                                      [this](const std::uint8_t* p) { handled.push_back(KbGetU16(p)); });
        }
        ASSERT_TRUE(socket.Create());
        ASSERT_TRUE(socket.Connect(L"127.0.0.1", server.UserPort()));
        // The server must have accepted the connection before a test asks it to send.
        ASSERT_TRUE(server.WaitClient("user"));
    }
    // The server writes the bytes in one write; the client takes them in one read notification.
    void Deliver(const Bytes& bytes) {
        // A failed ASSERT leaves only Deliver, not the test, which goes on to its own checks.
        // Waiting for the full size first makes the single OnReceive see all bytes together.
        ASSERT_TRUE(server.Send("user", bytes));
        ASSERT_TRUE(WaitReadable(socket.Fd(), bytes.size()));
        socket.OnReceive();
    }
    // Declared before the socket, so the client's end is destroyed before the server process
    // object.
    CKbServerProcess server;
    CKbSocket socket{KbService::User};
    std::vector<std::uint16_t> handled;
};

}  // namespace

TEST_F(KbLoopback, FramingCases) {
    using Codes = std::vector<std::uint16_t>;
    const Bytes login = Packet(0x0200, 279);
    const Bytes suspended = Packet(0x0202, 6);
    const Bytes kicked = Packet(0x1751, 14);
    const Bytes name = Packet(0x2003, 62);
    // 0x3000 has no handler and no fixed length, so it can carry any length: 2048 is the largest
    // the client waits for, and one byte more makes it drop its buffer.
    const Bytes big = Packet(0x3000, 2048);
    struct Step {
        Bytes bytes;
        Codes handled;  // dispatched by this step's read
        // Bytes still waiting in the client's buffer after the read.
        std::size_t held;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"a packet in several pieces",
         {{Slice(login, 0, 3), {}, 3},
          {Slice(login, 3, 140), {}, 140},
          {Slice(login, 140, 279), {0x0200}, 0}}},
        {"three packets in one read", {{Join({suspended, kicked, name}), {0x0202, 0x1751, 0x2003}, 0}}},
        {"5 bytes held", {{Slice(kicked, 0, 5), {}, 5}, {Slice(kicked, 5, 14), {0x1751}, 0}}},
        {"2049 discards what is held",
         {{Join({Packet(0x3000, 2049, 20), suspended}), {}, 0}, {suspended, {0x0202}, 0}}},
        {"2048 is awaited",
         {{Slice(big, 0, 1000), {}, 1000}, {Join({Slice(big, 1000, 2048), suspended}), {0x0202}, 0}}},
        {"wrong length on a known code discards the packet behind it",
         {{Join({Packet(0x1751, 15), suspended}), {}, 0}, {Join({Packet(0x1751, 13), name}), {}, 0}}},
        {"0x0000 of 6 is consumed", {{Join({Packet(0x0000, 6), suspended}), {0x0202}, 0}}},
        {"0x0000 of 10 discards", {{Join({Packet(0x0000, 10), suspended}), {}, 0}}},
        {"unknown 0x3000 is skipped", {{Join({Packet(0x3000, 20), suspended}), {0x0202}, 0}}},
        {"length 0 does not stall",
         {{Join({Packet(0x0202, 0, 6), suspended}), {}, 0}, {suspended, {0x0202}, 0}}},
        {"length 3 does not stall", {{Join({Packet(0x1751, 3, 6), kicked}), {}, 0}, {kicked, {0x1751}, 0}}},
    };
    // All cases run over one connection, so each must end with nothing held. A length that cannot
    // be right, such as 15 for the 14 bytes of 0x1751, or 0 or 3, which are less than the 6 of the
    // header, leaves no way to find the next packet: everything held is dropped, even a good
    // packet behind it. An unknown code with a usable length is stepped over, and the packet
    // behind it is dispatched.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            handled.clear();
            Deliver(c.steps[i].bytes);
            EXPECT_EQ(handled, c.steps[i].handled) << "step " << i;
            EXPECT_EQ(socket.Buffer().Held(), c.steps[i].held) << "step " << i;
        }
    }
}

TEST_F(KbLoopback, WholeSendsReachTheServerIntact) {
    CKbPacket login = CKbPacket::Request(KbService::User, kb::KB_REQ_LOGIN);
    // Offset 6 is the first place behind the header. The server reads it as the session, which is
    // checked at the end.
    login.PutU32(6, 4711);
    login.PutU32(10, 2);
    std::vector<std::uint8_t> many;
    for (int i = 0; i < 400; ++i) {
        many.insert(many.end(), login.Data(), login.Data() + login.Size());
    }
    ASSERT_TRUE(socket.Send(many.data(), many.size()));  // 116000 bytes: more than one send takes
    ASSERT_TRUE(server.WaitReceived("user", 400));
    const auto got = server.Received("user");
    ASSERT_EQ(got.size(), 400u);
    // The last packet speaks for the whole stream: a byte lost or doubled anywhere before it would
    // shift the framing, and code, length or session would no longer fit.
    EXPECT_EQ(got.back().code, 0x0100);
    EXPECT_EQ(got.back().length, 290u);
    EXPECT_EQ(got.back().session, 4711u);
}

TEST_F(KbLoopback, CipherRoundTripBothDirections) {
    const CredentialKeys keys = DefaultCredentialKeys();
    const std::string gbk = WideToCodePage(L"知识文件管理系统用户名称和密码测试一二三四五六七八九", 936);
    ASSERT_GE(gbk.size(), 50u);
    // Lengths of zero, just below, at and just above 7, twice 7, and 50. Odd lengths cut a
    // two-byte GBK character in half, so the cipher has to work on bytes and not on characters.
    for (std::size_t n : {0u, 6u, 7u, 8u, 14u, 50u}) {
        for (const std::string& source : {std::string(50, 'k'), gbk}) {
            const std::string plain = source.substr(0, n);
            SCOPED_TRACE(std::to_string(n) + (source == gbk ? " GBK" : " ASCII"));
            // Client to server: key A.
            const std::string sent = EncipherToHexText(plain, keys.a);
            // Compared with the server's own cipher and then deciphered by it: a slip made the
            // same way in both directions by the client would pass a round trip through the client
            // alone.
            EXPECT_EQ(sent, server.Encipher('A', plain));
            EXPECT_EQ(server.Decipher('A', sent), plain);
            // Server to client: key B.
            const std::string received = server.Encipher('B', plain);
            EXPECT_EQ(DecipherHexText(received, keys.b, 64), plain);
            // An empty text is left out because the wrong key has nothing to get wrong there.
            if (n > 0) {
                EXPECT_NE(DecipherHexText(received, keys.a, 64), plain);
            }
        }
    }
}

TEST_F(KbLoopback, GreetingBringsTheSessionValue) {
    std::uint32_t session = 0;
    const CredentialKeys keys = DefaultCredentialKeys();
    // Replaces the recording handler of the fixture for this code.
    socket.Table().SetHandler(kb::KB_REPLY_SESSION, [&](const std::uint8_t* p) {
        session = KbParseDecimal(KbReadCipherText(p, 6, 50, 19, keys.b));
    });
    // Set before the greeting goes out, as the reply to it carries this value.
    ASSERT_TRUE(server.SetNextSession("user", 90210));
    const CKbPacket hello = CKbPacket::Request(KbService::User, kb::KB_REQ_HELLO);
    ASSERT_TRUE(socket.Send(hello.Data(), hello.Size()));
    // 56 bytes are the 6 of the header and the 50 handed to KbReadCipherText, so the reply is
    // complete when it is read.
    ASSERT_TRUE(WaitReadable(socket.Fd(), 56));
    socket.OnReceive();
    EXPECT_EQ(session, 90210u);
}

// A handler that ends the connection (and perhaps opens the next one) stops the framing loop: the
// bytes that came behind its packet belong to the old connection and are never read on the next.
TEST_F(KbLoopback, BytesOfAClosedConnectionAreNeverReadOnTheNext) {
    const Bytes suspended = Packet(0x0202, 6), kicked = Packet(0x1751, 14), name = Packet(0x2003, 62);
    for (bool reconnectInHandler : {false, true}) {
        SCOPED_TRACE(reconnectInHandler);
        // Closes the socket from within its own dispatch, while the 14 + 62 bytes of the next two
        // packets have already been read with this one.
        socket.Table().SetHandler(0x0202, [&](const std::uint8_t*) {
            handled.push_back(0x0202);
            socket.Close();
            if (reconnectInHandler) {
                EXPECT_TRUE(socket.Create());
                EXPECT_TRUE(socket.Connect(L"127.0.0.1", server.UserPort()));
            }
        });
        handled.clear();
        Deliver(Join({suspended, kicked, name}));
        EXPECT_EQ(handled, std::vector<std::uint16_t>{0x0202});
        EXPECT_EQ(socket.Buffer().Held(), 0u);
        // In the first pass the handler only closes, so the new connection is opened here. From
        // this point both passes are alike.
        if (!reconnectInHandler) {
            ASSERT_TRUE(socket.Create());
            ASSERT_TRUE(socket.Connect(L"127.0.0.1", server.UserPort()));
        }
        // The server takes the new connection for its latest once a packet came on it.
        const CKbPacket hello = CKbPacket::Request(KbService::User, kb::KB_REQ_HELLO);
        ASSERT_TRUE(socket.Send(hello.Data(), hello.Size()));
        ASSERT_TRUE(server.WaitReceived("user", 1));
        ASSERT_TRUE(WaitReadable(socket.Fd(), 56));
        socket.OnReceive();  // the session value
        // Forgets what the greeting's reply may have recorded, so that only the next packet
        // counts.
        handled.clear();
        Deliver(name);
        // Bytes left over from the old connection would show up here as 0x1751 ahead of this code.
        EXPECT_EQ(handled, std::vector<std::uint16_t>{0x2003});
        EXPECT_EQ(socket.Buffer().Held(), 0u);
    }
}
