// The TLS layer against vsftpd with require_ssl_reuse at its default: a data connection that resumes
// the control connection's TLS session is served.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/AsyncSocket.h"
#include "platform/core/TextUtil.h"
#include "platform/core/TlsSocketLayer.h"
#include "tests/integration/support/PeerSupport.h"

namespace {

// A socket with a TLS layer that collects what it receives.
class TlsClient : public CAsyncSocketKit {
  public:
    explicit TlsClient(ThreadLoop& loop) {
        // The loop is set before the layer is added, and the CA file is given before any
        // handshake, so the server's certificate can be verified without a question.
        UseLoop(&loop);
        AddLayer(&tls);
        tls.SetCertStorage(Utf8ToWide(vktest::Certificates().caFile));
    }
    // Closes here and not in the base class: by the time the base destructor runs, the tls member
    // is already destroyed.
    ~TlsClient() override { Close(); }
    CAsyncTlsSocketLayer tls;
    std::string received;
    bool closed = false;
    bool established = false;
    int failure = -1;

  protected:
    void OnReceive(int) override {
        char buf[4096];
        const int n = Receive(buf, sizeof buf);
        // Only a positive count is data. A negative result cast to size_t would become a huge
        // length.
        if (n > 0)
            received.append(buf, static_cast<size_t>(n));
    }
    void OnClose(int) override { closed = true; }
    int OnLayerCallback(std::list<t_callbackMsg>& notices) override {
        // Keeps just what the test waits for: the end of the handshake, and the failure code that
        // an assertion prints. Other notices are skipped.
        for (const t_callbackMsg& m : notices) {
            if (m.nType != LAYERCALLBACK_LAYERSPECIFIC)
                continue;
            if (m.nParam1 == SSL_INFO && m.nParam2 == SSL_INFO_ESTABLISHED)
                established = true;
            if (m.nParam1 == SSL_FAILURE)
                failure = m.nParam2;
        }
        return 0;
    }
};

class TlsSessionReuse : public ::testing::Test {
  protected:
    bool RunUntil(const std::function<bool()>& done) {
        // The sockets make progress only while this loop turns, so waiting means turning it, at
        // most 1000 times. The final call of done gives the result even when the last turn brought
        // it about.
        for (int i = 0; i < 1000 && !done(); ++i) m_loop.RunOnce(10);
        return done();
    }
    // Sends a command and waits for a complete reply line beginning with a digit and a blank.
    std::string Command(TlsClient& c, const std::string& command) {
        // Old text must go first, or the previous reply would satisfy WaitReply at once.
        c.received.clear();
        const std::string line = command + "\r\n";
        EXPECT_EQ(c.Send(line.data(), static_cast<int>(line.size())), static_cast<int>(line.size()));
        return WaitReply(c);
    }
    std::string WaitReply(TlsClient& c) {
        RunUntil([&] {
            const size_t end = c.received.rfind("\r\n");
            if (end == std::string::npos)
                return false;
            // Finds the start of the last line. In "220-a\r\n220 b\r\n" the last line end is at 12
            // and the one before at 5, so the last line begins at 7. With a single line there is
            // no earlier end and it begins at 0.
            const size_t start = c.received.rfind("\r\n", end ? end - 1 : 0);
            const std::string last =
                c.received.substr(start == std::string::npos || start >= end ? 0 : start + 2);
            // A blank after the three digits marks the final line of a reply, where a dash means
            // more follows. The size test keeps last[3] within the string.
            return last.size() > 4 && last[3] == ' ';
        });
        // Returned even if no complete reply came; the caller's check of the code then fails.
        return c.received;
    }
    ThreadLoop m_loop;
};

TEST_F(TlsSessionReuse, DataConnectionResumesTheControlSession) {
    ASSERT_TRUE(vktest::Certificates().ok);
    vktest::VsftpdServer server;
    ASSERT_TRUE(server.Start(vktest::VsftpdServer::Mode::ImplicitTls));
    vktest::WriteFile(server.Root() + "/readme.txt", "hello\n");

    TlsClient control(m_loop);
    ASSERT_TRUE(control.Create());
    ASSERT_EQ(control.tls.InitClientHandshake("127.0.0.1"), SSL_INIT_OK);  // before the connect
    control.Connect("127.0.0.1", static_cast<unsigned>(server.Port()));
    ASSERT_TRUE(RunUntil([&] { return control.established; })) << control.failure;
    EXPECT_EQ(WaitReply(control).substr(0, 3), "220");
    EXPECT_EQ(Command(control, "USER anonymous").substr(0, 3), "331");
    EXPECT_EQ(Command(control, std::string("PASS ") + vktest::VsftpdServer::kPassword).substr(0, 3), "230");
    EXPECT_EQ(Command(control, "PBSZ 0").substr(0, 3), "200");
    EXPECT_EQ(Command(control, "PROT P").substr(0, 3), "200");
    // With the control connection's session vsftpd serves the data connection; without it, refuses it.
    for (bool reuse : {true, false}) {
        SCOPED_TRACE(reuse);
        // A new PASV for each pass, since the port it names serves one data connection.
        const std::string pasv = Command(control, "PASV");
        int h1, h2, h3, h4, p1, p2;
        ASSERT_EQ(std::sscanf(pasv.c_str(), "227 Entering Passive Mode (%d,%d,%d,%d,%d,%d)", &h1, &h2, &h3,
                              &h4, &p1, &p2),
                  6)
            << pasv;
        TlsClient data(m_loop);
        ASSERT_TRUE(data.Create());
        // Passing the control connection's layer offers its session for resumption; nullptr makes
        // a full handshake with a session of its own.
        ASSERT_EQ(data.tls.InitClientHandshake("127.0.0.1", reuse ? &control.tls : nullptr), SSL_INIT_OK);
        // PASV gives the port as two bytes, high one first: 195 and 80 mean 195 * 256 + 80 =
        // 50000.
        data.Connect("127.0.0.1", static_cast<unsigned>(p1 * 256 + p2));
        control.received.clear();
        const std::string list = "NLST\r\n";
        // Sent directly and not through Command, which would return at the preliminary 150. The
        // code waited for here, 226 or 522, can come after it.
        control.Send(list.data(), static_cast<int>(list.size()));
        const char* expected = reuse ? "226 " : "522 ";
        ASSERT_TRUE(RunUntil([&] { return control.received.find(expected) != std::string::npos; }))
            << control.received;
        ASSERT_TRUE(RunUntil([&] { return data.closed; }));
        EXPECT_EQ(data.tls.SessionReused(), reuse);
        // The refused connection must bring no data, so the received text is empty in the second
        // pass.
        EXPECT_EQ(data.received, reuse ? "readme.txt\r\n" : "");
    }
}

}  // namespace
