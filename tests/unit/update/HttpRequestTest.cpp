// The request header CHttpSocket builds, and what it answers before any response.
#include <gtest/gtest.h>

#include "kb/HttpSocket.h"

TEST(HttpRequestHeader, LinesInOrderAndTerminated) {
    CHttpSocket http;
    long length = 0;
    const char* h = http.FormatRequestHeader("www.example", "/NetUpload/4.00.txt", length);
    ASSERT_NE(h, nullptr);
    const std::string expected =
        "GET /NetUpload/4.00.txt HTTP/1.1\r\nHost:www.example\r\nAccept:*/*\r\n"
        "User-Agent:Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)\r\nConnection:Keep-Alive\r\n\r\n";
    EXPECT_EQ(std::string(h), expected);  // zero-terminated
    EXPECT_EQ(length, static_cast<long>(expected.size()));
    char copy[2048];
    EXPECT_EQ(http.GetRequestHeader(copy, sizeof copy), length);
    // The copy is read by its length, so the check does not rely on a terminating zero in the
    // buffer.
    EXPECT_EQ(std::string(copy, static_cast<size_t>(length)), expected);
    // A buffer that is too small gets a truncated header, and the result is the number of bytes
    // copied, not the full length.
    EXPECT_EQ(http.GetRequestHeader(copy, 5), 5);
}

TEST(HttpRequestHeader, OptionalLines) {
    struct Case {
        const char* cookie;
        const char* referer;
        // A start above 0 is what produces the Range line. An end below the start is dropped, so
        // 100 and 50 give "bytes=100-", and an end of 200 with start 0 gives no Range line at all.
        long start, end;
        const char* line;  // expected somewhere in the header
        const char* absent;
    } cases[] = {
        {"id=1", nullptr, 0, 0, "\r\nSet-Cookie:0id=1\r\n", "Set Cookie"},
        {nullptr, "http://r/", 0, 0, "\r\nHost:h\r\nReferer:http://r/\r\nAccept:", "Range"},
        {nullptr, nullptr, 100, 0, "\r\nRange: bytes=100-\r\n\r\n", "Referer"},
        {nullptr, nullptr, 100, 200, "\r\nRange: bytes=100-200\r\n", "Cookie"},
        {nullptr, nullptr, 100, 50, "\r\nRange: bytes=100-\r\n", "Cookie"},
        {nullptr, nullptr, 0, 200, "Keep-Alive\r\n\r\n", "Range"},
    };
    for (const auto& c : cases) {
        // A fresh socket for each case keeps optional lines of one header from reaching the next.
        CHttpSocket http;
        long length = 0;
        const std::string h = http.FormatRequestHeader("h", "/", length, c.cookie, c.referer, c.start, c.end);
        EXPECT_NE(h.find(c.line), std::string::npos) << h;
        EXPECT_EQ(h.find(c.absent), std::string::npos) << h;
    }
}

TEST(HttpRequestHeader, RefusesWhatDoesNotFitAndAnswersBeforeAnyResponse) {
    CHttpSocket http;
    // Starting from 7 shows that a refused header resets the length to 0 instead of leaving it
    // alone.
    long length = 7;
    EXPECT_EQ(http.FormatRequestHeader("h", ("/" + std::string(1100, 'a')).c_str(), length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(http.FormatRequestHeader(nullptr, "/", length), nullptr);
    // Questions about a response answer -1 when there is none, while sending, receiving and
    // connecting report failure as 0.
    EXPECT_EQ(http.GetServerState(), -1);
    std::string v;
    EXPECT_EQ(http.GetField("Content-Length", v), -1);
    char line[64];
    EXPECT_EQ(http.GetResponseLine(line, sizeof line), -1);
    EXPECT_EQ(http.SendRequest(), 0);  // not connected
    char buf[8];
    EXPECT_EQ(http.Receive(buf, sizeof buf), 0);
    EXPECT_EQ(http.Connect(nullptr, 80), 0);
    // Closing without a connection still counts as success.
    EXPECT_EQ(http.CloseSocket(), 1);
}

TEST(HttpUrls, Parts) {
    // The same object is filled by several calls, so each parse has to overwrite the flag, port
    // and object left by the one before, such as 8443 becoming the default 80.
    HttpUrl u;
    ASSERT_TRUE(ParseHttpUrl("https://localhost:8443/NetUpload/4.00.txt", u));
    EXPECT_TRUE(u.https);
    EXPECT_EQ(u.host, "localhost");
    EXPECT_EQ(u.port, 8443);
    EXPECT_EQ(u.object, "/NetUpload/4.00.txt");
    ASSERT_TRUE(ParseHttpUrl("HTTP://www.example", u));
    EXPECT_FALSE(u.https);
    EXPECT_EQ(u.port, 80);
    EXPECT_EQ(u.object, "/");
    ASSERT_TRUE(ParseHttpUrl("https://h/a?b#c", u));
    EXPECT_EQ(u.port, 443);
    // The query belongs to the object sent to the server; the fragment after "#" is cut off.
    EXPECT_EQ(u.object, "/a?b");
    // The refusals cover a foreign scheme, an empty host, ports outside 1 to 65535 or not numeric,
    // user data before the host, a blank in the path and a missing scheme.
    for (const char* bad : {"ftp://h/", "https://", "https://h:0/", "https://h:99999/", "https://u:p@h/",
                            "https://h:x/", "https://h/a b", "h/a"})
        EXPECT_FALSE(ParseHttpUrl(bad, u)) << bad;
}
