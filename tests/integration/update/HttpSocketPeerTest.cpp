// CHttpSocket against real peers: a scripted one for the header's edge cases, the Python update site
// over HTTPS for certificates, statuses, lengths and cut bodies.
#include <gtest/gtest.h>

#include <filesystem>

#include "kb/HttpSocket.h"
#include "tests/integration/support/ScriptedPeer.h"
#include "tests/integration/support/UpdateSite.h"

namespace {

// A peer that answers the request, once its empty line arrived, with the given bytes and closes.
struct RawHttpPeer {
    explicit RawHttpPeer(std::string response) : m_response(std::move(response)) {
        started = peer.Start({}, [this](const std::string& line) -> std::string {
            if (!line.empty())
                return {};
            peer.Send(m_response);
            return "close";
        });
    }
    std::string m_response;
    vktest::ScriptedPeer peer;
    bool started = false;
};

bool Request(CHttpSocket& http, int port, const char* host = "127.0.0.1") {
    long length = 0;
    return http.FormatRequestHeader(host, "/x", length) && http.Socket() && http.SetTimeout(4000, 0) &&
           http.Connect(host, port) && http.SendRequest();
}

std::string Body(CHttpSocket& http) {
    std::string body;
    char buf[100];
    for (long n; (n = http.Receive(buf, sizeof buf)) > 0;) body.append(buf, static_cast<size_t>(n));
    return body;
}

}  // namespace

TEST(HttpSocketPeer, HeaderLinesFieldsAndBody) {
    RawHttpPeer p(
        "HTTP/1.1 200 OK\r\nX-Content-Length: 99\r\nServer: says Content-Length: 77\r\n"
        "content-length:  5 \r\nLast: x\r\n\r\nhello");
    ASSERT_TRUE(p.started);
    CHttpSocket http;
    ASSERT_TRUE(Request(http, p.peer.Port()));
    EXPECT_STREQ(http.DottedAddress(), "127.0.0.1");
    EXPECT_EQ(http.GetServerState(), 200);
    std::string v;
    // Matched as a whole name at the start of a line, not inside another field.
    EXPECT_EQ(http.GetField("Content-Length", v), 1);
    EXPECT_EQ(v, "5");
    EXPECT_EQ(http.GetField("Last", v), 1);
    EXPECT_EQ(v, "x");
    EXPECT_EQ(http.GetField("Length", v), -1);
    EXPECT_EQ(http.GetField("HTTP/1.1 200 OK", v), -1);
    // The walk through the header, then -1 once, then from the start again.
    char line[200];
    std::vector<std::string> lines;
    for (int n; (n = http.GetResponseLine(line, sizeof line)) > 0;)
        lines.emplace_back(line, static_cast<size_t>(n));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(lines[5], "\r\n");
    EXPECT_EQ(http.GetResponseLine(line, sizeof line), 17);
    EXPECT_EQ(Body(http), "hello");  // no body byte went with the header
    EXPECT_FALSE(http.IsConnected());
}

TEST(HttpSocketPeer, BadStatusLinesAndOverlongHeaders) {
    struct Case {
        std::string response;
        bool complete;
        int state;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\n\r\n", true, 404},
        {"HTTP/1.0 2x0 OK\r\n\r\n", true, -1},
        {"ICY 200 OK\r\n\r\n", true, -1},
        {"HTTP/1.1 20\r\n\r\n", true, -1},
        {"HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'a') + "\r\n\r\nbody", false, 200},
        {"HTTP/1.1 200 OK\r\nX: y\r\n", false, 200},  // closed before the empty line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response.substr(0, 30));
        RawHttpPeer p(c.response);
        ASSERT_TRUE(p.started);
        CHttpSocket http;
        EXPECT_EQ(Request(http, p.peer.Port()), c.complete);
        EXPECT_EQ(http.HeaderComplete(), c.complete);
        EXPECT_EQ(http.GetServerState(), c.state);
        int length = 0;
        http.GetResponseHeader(length);
        EXPECT_LT(length, CHttpSocket::kResponseBufferSize);
    }
}

TEST(HttpSocketPeer, ACopyDoesNotShareTheSocket) {
    RawHttpPeer p("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    ASSERT_TRUE(p.started);
    CHttpSocket http;
    ASSERT_TRUE(Request(http, p.peer.Port()));
    {
        CHttpSocket copy(http);
        EXPECT_FALSE(copy.IsConnected());
        EXPECT_EQ(copy.GetServerState(), 200);  // the texts come along
        CHttpSocket assigned;
        assigned = http;
        EXPECT_FALSE(assigned.IsConnected());
    }  // the copies closed nothing of the original
    EXPECT_TRUE(http.IsConnected());
    EXPECT_EQ(Body(http), "ok");
}

class HttpsSite : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vktest::Certificates().ok);
        ASSERT_TRUE(site.Start(true));
        ASSERT_TRUE(site.Publish("/NetUpload/4.00.txt", "VERSION=4.70\r\n"));
    }
    vktest::UpdateSite site;
    vktest::TempDir dir;
};

TEST_F(HttpsSite, VerifiesTheCertificateAndTheHostName) {
    const std::string ca = vktest::Certificates().caFile;
    for (const char* host : {"localhost", "127.0.0.1"}) {
        CHttpSocket http;
        http.UseTls(true, ca);
        ASSERT_TRUE(Request(http, site.Port(), host)) << host << ": " << http.LastError();
        EXPECT_EQ(http.GetServerState(), 404);  // "/x" is not there
    }
    // The system's trust store does not know the test CA.
    CHttpSocket untrusted;
    untrusted.UseTls(true);
    EXPECT_FALSE(Request(untrusted, site.Port(), "localhost"));
    EXPECT_NE(untrusted.LastError().find("certificate"), std::string::npos) << untrusted.LastError();
    EXPECT_EQ(site.RequestCount("/x"), 2);  // nothing was sent to the untrusted peer
}

TEST_F(HttpsSite, ACertificateForAnotherNameIsRefused) {
    // Signed by the trusted CA, but naming only wrong.example.
    const auto& c = vktest::Certificates();
    vktest::UpdateSite wrong;
    ASSERT_TRUE(wrong.Start(true, c.wrongNameCert, c.wrongNameKey));
    CHttpSocket http;
    http.UseTls(true, c.caFile);
    EXPECT_FALSE(Request(http, wrong.Port(), "localhost"));
    EXPECT_NE(http.LastError().find("certificate"), std::string::npos) << http.LastError();
    EXPECT_TRUE(wrong.Requests().empty());
}

TEST_F(HttpsSite, FetchToFileRefusesBadResponsesAndRemovesTheFile) {
    const std::string ca = vktest::Certificates().caFile;
    ASSERT_TRUE(site.Publish("/big", std::string(5000, 'b')));
    const std::string file = dir.Path() + "/out";
    HttpFetchResult r = FetchHttpToFile(site.Url("/big"), file, 10000, ca);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.length, 5000u);
    EXPECT_EQ(vktest::ReadFile(file), std::string(5000, 'b'));

    struct Case {
        const char* rule;
        std::uint64_t cap;
        HttpFetchResult::Stage stage;
    } cases[] = {
        {R"({"status": 404})", 10000, HttpFetchResult::Stage::Response},
        {R"({"cut": 1000})", 10000, HttpFetchResult::Stage::Body},
        {R"({"nolength": true})", 10000, HttpFetchResult::Stage::Response},
        {"", 4999, HttpFetchResult::Stage::Response},  // above the cap: nothing read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        vktest::WriteFile(file, "old");
        site.SetRule("/big", c.rule);
        r = FetchHttpToFile(site.Url("/big"), file, c.cap, ca);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.stage, c.stage);
        EXPECT_FALSE(r.error.empty());
        // Refused before the body: the file was never opened. A cut body: the part is removed.
        EXPECT_EQ(std::filesystem::exists(file), c.stage != HttpFetchResult::Stage::Body);
    }
    // Nobody listening.
    site.Stop();
    r = FetchHttpToFile(site.Url("/big"), file, 10000, ca);
    EXPECT_EQ(r.stage, HttpFetchResult::Stage::Connect);
}
