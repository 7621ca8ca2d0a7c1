// Logon and reply handling against a scripted peer: behaviour a real server does not show on demand.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <map>

#include "platform/core/TextUtil.h"
#include "tests/integration/support/FtpEngineHarness.h"
#include "tests/integration/support/ScriptedPeer.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/FtpControlSocket.h"
#include "transfer/engine/MainThread.h"

namespace {

using vktest::FtpEngineHarness;
using vktest::ScriptedPeer;

// Answers by command word; "" keeps the peer silent.
ScriptedPeer::Handler Replies(std::map<std::string, std::string> table) {
    // The table is captured by value, so the handler keeps its own copy and a test may pass a
    // local map or a temporary and let it go after Start.
    return [table](const std::string& line) {
        // For a line without a blank, such as "SYST", find gives npos and substr returns the whole
        // line, so the word lookup still works.
        std::string word = line.substr(0, line.find(' '));
        // The whole line is tried before its first word, so a key with an argument, say "TYPE A",
        // would win over the plain "TYPE" entry.
        if (auto it = table.find(line); it != table.end())
            return it->second;
        if (auto it = table.find(word); it != table.end())
            return it->second;
        // A command the table lacks gets a 500 refusal, never silence. A case therefore lists just
        // the replies that matter to it, and an unexpected command shows up in the peer's lines
        // instead of hanging the test.
        return std::string("500 Unknown command.\r\n");
    };
}

// The well-behaved server that most tests copy and then alter by one or two entries. Its FEAT
// reply decides what the logon sends next: with it the engine sends CLNT and OPTS UTF8 ON, while a
// refused FEAT leaves CLNT out.
const std::map<std::string, std::string> kUnixServer = {
    {"USER", "331 Password please.\r\n"},
    {"PASS", "230 Logged in.\r\n"},
    {"SYST", "215 UNIX Type: L8\r\n"},
    {"FEAT", "211-Features:\r\n MDTM\r\n MODE Z\r\n CLNT\r\n UTF8\r\n211 End\r\n"},
    {"CLNT", "200 Noted.\r\n"},
    {"OPTS", "200 UTF8 on.\r\n"},
    {"PWD", "257 \"/\"\r\n"},
    {"REST", "350 Ok.\r\n"},
    {"TYPE", "200 Ok.\r\n"},
    {"NOOP", "200 Ok.\r\n"},
};

// Type 0x1000 begins the logon with USER and sends no AUTH. Tests that need TLS overwrite
// serverType before they call Connect.
ServerRecord Server(int port, const std::wstring& user = L"alice", const std::wstring& pass = L"secret") {
    ServerRecord s;
    s.host = L"127.0.0.1";
    s.port = port;
    s.user = user;
    s.password = pass;
    s.serverType = 0x1000;
    return s;
}

// Looks for the id anywhere in the list, whatever its position and however often it occurs, so
// tests do not depend on the order of statuses.
bool Has(const std::vector<UINT>& ids, UINT id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The second chunk is built with an explicit length of 17, sixteen characters and the NUL. Without
// the length the string would stop at the NUL, and that line end would never be tested.
TEST(FtpScriptedLogon, MultiLineRepliesFeaturesAndSplitWelcome) {
    // Declared before the peer because the peer's callback holds a reference to it. Locals are
    // destroyed in reverse order, so the peer and its callback are gone before the engine is.
    FtpEngineHarness engine;
    ScriptedPeer peer;
    // Each chunk is read by the engine before the next is sent: nothing left on its socket.
    peer.SetChunkTaken([&engine] {
        return engine.Query([](CFtpControlSocket& f) {
            // Starts at -1 so that only a count really written by ioctl can be taken as zero bytes
            // waiting.
            int waiting = -1;
            // The handle is tested first, since the query may come before the engine has a socket.
            // FIONREAD then gives the number of received bytes not yet read, and zero lets the
            // peer send its next chunk.
            return f.GetSocketHandle() >= 0 && ioctl(f.GetSocketHandle(), FIONREAD, &waiting) == 0 &&
                   waiting == 0;
        });
    });
    // The welcome comes split across receives, with LF, CR LF and NUL line ends, a 2-byte line and an
    // overlong line inside; "2200" inside it is a continuation line.
    ASSERT_TRUE(peer.Start({"220-Welcome\n22\r\n" + std::string(5000, 'x') + "\r\n220",
                            std::string("0 is not the end\0", 17), "220 Ready\r\n"},
                           Replies(kUnixServer)));
    engine.Connect(Server(peer.Port()));
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    // The exact list also checks the welcome: had one of its inner lines been taken for the end,
    // the lines after it would have been read as answers to USER and PASS, and the sequence would
    // differ.
    EXPECT_EQ(peer.Lines(), (std::vector<std::string>{"USER alice", "PASS secret", "SYST", "FEAT",
                                                      "CLNT VelkorKm", "OPTS UTF8 ON"}));
    EXPECT_TRUE(engine.Query([](CFtpControlSocket& f) { return f.ModeZOffered(); }));
    EXPECT_TRUE(engine.IsConnected());
    EXPECT_TRUE(Has(engine.TakeStatuses(), 5000));
}

// Each case names the replies up to the refusal, the expected result bits and the commands the
// peer must have seen. Of these refusals only the one of PASS adds FTE_CRITICAL_ERROR; a refused
// USER, ACCT or AUTH ends with the error and lost connection bits alone.
TEST(FtpScriptedLogon, RefusalsEndWithTheirResultBits) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> replies;
        int result;
        std::vector<std::string> lines;
        // The default lets the cases without AUTH leave out the fifth value; the two AUTH cases
        // give their own type.
        int type = 0x1000;
    } cases[] = {
        {"USER refused", {{"USER", "530 No.\r\n"}}, FTE_ERROR | FTE_CONNECTION_LOST, {"USER alice"}},
        {"PASS refused",
         {{"USER", "331 Pw.\r\n"}, {"PASS", "530 Login incorrect.\r\n"}},
         FTE_CRITICAL_ERROR | FTE_ERROR | FTE_CONNECTION_LOST,
         {"USER alice", "PASS secret"}},
        {"3xx after ACCT",
         {{"USER", "331 Pw.\r\n"}, {"PASS", "332 Account.\r\n"}, {"ACCT", "332 Again.\r\n"}},
         FTE_ERROR | FTE_CONNECTION_LOST,
         {"USER alice", "PASS secret", "ACCT default"}},
        {"AUTH TLS refused",
         {{"AUTH", "504 No TLS here.\r\n"}},
         FTE_ERROR | FTE_CONNECTION_LOST,
         {"AUTH TLS"},
         0x1400},
        {"AUTH SSL refused",
         {{"AUTH", "504 No TLS here.\r\n"}},
         FTE_ERROR | FTE_CONNECTION_LOST,
         {"AUTH SSL"},
         0x1200},
        {"server closes", {{"USER", "close"}}, FTE_ERROR | FTE_CONNECTION_LOST, {"USER alice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new peer and engine for each case, because a refused logon ends the connection and the
        // recorded lines must start empty.
        ScriptedPeer peer;
        ASSERT_TRUE(peer.Start({"421 Busy, but go on\r\n"}, Replies(c.replies)));  // any welcome is taken
        FtpEngineHarness engine;
        ServerRecord server = Server(peer.Port());
        server.serverType = c.type;
        engine.Connect(server);
        EXPECT_EQ(engine.WaitDone(), c.result);
        // The list ends with the refused command, which shows that the engine sent nothing more
        // after the refusal.
        EXPECT_EQ(peer.Lines(), c.lines);
        EXPECT_TRUE(Has(engine.TakeStatuses(), 5100));
        EXPECT_FALSE(engine.IsConnected());
    }
}

// The text of the SYST reply sets the two hints. The UNIX case checks that neither is set by an
// ordinary server.
TEST(FtpScriptedLogon, SystemHints) {
    struct Case {
        std::string syst;
        bool mvs, bs2000;
    } cases[] = {
        {"215 MVS is the operating system of this server.\r\n", true, false},
        {"215 BS-2000 system\r\n", false, true},
        {"215 UNIX Type: L8\r\n", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.syst);
        auto replies = kUnixServer;
        replies["SYST"] = c.syst;
        // A 230 to USER completes the logon without PASS, so SYST becomes the second line the peer
        // sees, at index 1.
        replies["USER"] = "230 No password needed.\r\n";
        ScriptedPeer peer;
        ASSERT_TRUE(peer.Start({"220 Hi\r\n"}, Replies(replies)));
        FtpEngineHarness engine;
        engine.Connect(Server(peer.Port()));
        EXPECT_EQ(engine.WaitDone(), FTE_OK);
        EXPECT_EQ(engine.Query([](CFtpControlSocket& f) { return f.MvsHint(); }), c.mvs);
        EXPECT_EQ(engine.Query([](CFtpControlSocket& f) { return f.Bs2000Hint(); }), c.bs2000);
        EXPECT_EQ(peer.Lines()[1], "SYST");  // 230 to USER: no PASS
    }
}

TEST(FtpScriptedLogon, DisconnectEndsWithLostConnection) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Start({"220 Hi\r\n"}, Replies(kUnixServer)));
    FtpEngineHarness engine;
    engine.Connect(Server(peer.Port()));
    // This takes the done reply of the logon. Without it the WaitDone after the disconnect message
    // would read the logon's FTE_OK instead of the disconnect's result.
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    engine.Thread()->PostThreadMessage(FTE_THREAD_DISCONNECT, 0);
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CONNECTION_LOST);
    // Waited for rather than looked up in the statuses so far, so the check holds whether the
    // status comes before or after the done reply.
    EXPECT_TRUE(engine.WaitStatus(5006));
    EXPECT_FALSE(engine.IsConnected());
}

TEST(FtpScriptedLogon, UserAcceptedAloneAndAccountOnRequest) {
    ScriptedPeer peer;
    auto replies = kUnixServer;
    // A 332 to PASS asks for an account, which the engine answers with "ACCT default"; the 230 to
    // that lets the logon go on to SYST.
    replies["PASS"] = "332 Need account.\r\n";
    replies["ACCT"] = "230 Ok.\r\n";
    // With FEAT refused there is no CLNT in the expected lines, yet OPTS UTF8 ON is still sent.
    replies["FEAT"] = "500 No features.\r\n";
    ASSERT_TRUE(peer.Start({"220 Hi\r\n"}, Replies(replies)));
    FtpEngineHarness engine;
    engine.Connect(Server(peer.Port()));
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    EXPECT_EQ(peer.Lines(), (std::vector<std::string>{"USER alice", "PASS secret", "ACCT default", "SYST",
                                                      "FEAT", "OPTS UTF8 ON"}));
}

TEST(FtpScriptedLogon, NonAsciiUserFallsBackToTheSystemCodePage) {
    // Mode 0 may fall back to the code page after a refused password; mode 1 must not, so its
    // first refusal is final.
    for (int utf8Mode : {0, 1}) {
        SCOPED_TRACE(utf8Mode);
        ScriptedPeer peer;
        // Counts the PASS commands: the first is refused and later ones are accepted, so FTE_OK
        // can come only from a second logon attempt.
        int passes = 0;
        ASSERT_TRUE(peer.Start({"220 Hi\r\n"}, [&](const std::string& line) -> std::string {
            // rfind with position 0 matches only at the start of the line, which makes it a test
            // for a prefix.
            if (line.rfind("USER", 0) == 0)
                return "331 Pw.\r\n";
            if (line.rfind("PASS", 0) == 0)
                return ++passes == 1 ? "530 No.\r\n" : "230 Ok.\r\n";
            return Replies(kUnixServer)(line);
        }));
        FtpEngineHarness engine;
        ServerRecord s = Server(peer.Port(), L"用户");
        s.utf8Mode = utf8Mode;
        engine.Connect(s);
        const auto lines = [&] { return peer.Lines(); };
        if (utf8Mode == 0) {
            EXPECT_EQ(engine.WaitDone(), FTE_OK);
            // Two attempts make four lines: USER, PASS, USER, PASS. The guard keeps the indexes 0
            // and 2 below within the list.
            ASSERT_GE(lines().size(), 4u);
            EXPECT_EQ(lines()[0], "USER " + WideToUtf8(L"用户"));
            EXPECT_EQ(lines()[2],
                      "USER " + WideToCodePage(L"用户", 936));  // logged on again, same connection
        } else {
            // The same bits as any refused password: no second attempt was made, as that one would
            // have been accepted.
            EXPECT_EQ(engine.WaitDone(), FTE_CRITICAL_ERROR | FTE_ERROR | FTE_CONNECTION_LOST);
        }
    }
}

TEST(FtpScriptedLogon, InvalidUtf8ReplySwitchesToTheSystemCodePage) {
    ScriptedPeer peer;
    // The byte C3 opens a two-byte sequence but 28 does not continue it, so the welcome is not
    // UTF-8. The logon must still complete.
    ASSERT_TRUE(peer.Start({"220 \xC3\x28 welcome\r\n"}, Replies(kUnixServer)));
    FtpEngineHarness engine;
    ServerRecord s = Server(peer.Port());
    engine.Connect(s);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    // FEAT listed UTF8, which turns UTF-8 back on.
    EXPECT_TRUE(engine.Query([](CFtpControlSocket& f) { return f.UsingUtf8(); }));
    const auto lines = peer.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "OPTS UTF8 ON"), lines.end());
}

TEST(FtpScriptedLogon, ArgumentWithLineBreakIsRefused) {
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Start({"220 Hi\r\n"}, Replies(kUnixServer)));
    FtpEngineHarness engine;
    // Sent as it stands, this password would reach the server as two commands, PASS and DELE.
    engine.Connect(Server(peer.Port(), L"alice", L"x\r\nDELE important.doc"));
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CONNECTION_LOST);
    for (const std::string& line : peer.Lines()) EXPECT_EQ(line.find("DELE"), std::string::npos);
    // USER has a clean argument and goes out first. The refusal comes at PASS, of which not even
    // the part before the line break is sent.
    EXPECT_EQ(peer.Lines(), std::vector<std::string>{"USER alice"});
}

TEST(FtpScriptedLogon, TimeOutAfter120SilentSeconds) {
    ScriptedPeer peer;
    auto replies = kUnixServer;
    replies["USER"] = "";  // silence
    ASSERT_TRUE(peer.Start({"220 Hi\r\n"}, Replies(replies)));
    FtpEngineHarness engine;
    engine.Connect(Server(peer.Port()));
    // Makes sure USER is out and the engine is waiting for its answer before the clock is moved.
    ASSERT_TRUE(peer.WaitForLines(1, 5000));
    // Drops the statuses of the connect, so the checks below see only what the passing time
    // brings.
    engine.TakeStatuses();
    FtpEngineHarness::Advance(119);
    engine.Tick();
    EXPECT_FALSE(Has(engine.TakeStatuses(), 5153));
    // The silence now adds up to 119 + 1 = 120 seconds, the first moment at which the time-out may
    // be reported.
    FtpEngineHarness::Advance(1);
    engine.Tick();
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CONNECTION_LOST);
    // Kept in a variable because two ids are looked up in the same list.
    const auto statuses = engine.TakeStatuses();
    EXPECT_TRUE(Has(statuses, 5153));
    EXPECT_TRUE(Has(statuses, 5100));
}

TEST(FtpScriptedLogon, KeepAliveAfterIdleSecondsAndCommandsWaitForItsReply) {
    ScriptedPeer peer;
    bool holdKeepAlive = true;
    // Guards holdKeepAlive, which the peer's handler reads while the test body changes it.
    std::mutex m;
    ASSERT_TRUE(peer.Start({"220 Hi\r\n"}, [&](const std::string& line) -> std::string {
        // The four commands a keep-alive may be. While the flag is set they get no answer, so the
        // keep-alive stays outstanding until the test replies by hand.
        for (const char* k : {"PWD", "REST 0", "TYPE A", "TYPE I"}) {
            std::lock_guard lock(m);
            if (line == k && holdKeepAlive)
                return "";
        }
        return Replies(kUnixServer)(line);
    }));
    FtpEngineHarness engine;
    engine.Connect(Server(peer.Port()));
    ASSERT_EQ(engine.WaitDone(), FTE_OK);
    // The number of logon lines is also the index of the next one: the keep-alive must be at logon
    // and the custom command at logon + 1.
    const size_t logon = peer.Lines().size();

    // Idle and logged on: nothing before the interval, exactly one keep-alive by 19 seconds.
    const int interval = CFtpControlSocket::KeepAliveInterval();
    FtpEngineHarness::Advance(interval - 1);
    engine.Tick();
    EXPECT_EQ(peer.Lines().size(), logon);
    // With an interval of 12 the clock stood at 11, and eight steps of one second bring it to 19.
    // The first step makes the keep-alive due; the others must not add a second one while it is
    // unanswered.
    for (int s = interval; s <= 19; ++s) {
        FtpEngineHarness::Advance(1);
        engine.Tick();
    }
    ASSERT_TRUE(peer.WaitForLines(logon + 1, 5000));
    const std::string keepAlive = peer.Lines()[logon];
    EXPECT_TRUE(keepAlive == "PWD" || keepAlive == "REST 0" || keepAlive == "TYPE A" ||
                keepAlive == "TYPE I");
    EXPECT_TRUE(engine.Query([](CFtpControlSocket& f) { return f.KeepAliveOutstanding(); }));

    // A custom command handed over now waits for the keep-alive's reply.
    CommandRecord custom;
    custom.id = 16;
    custom.text1 = L"NOOP";
    engine.Command(custom);
    // A third of a second without a further line shows that the command is held back, and also
    // that no second keep-alive went out.
    EXPECT_FALSE(peer.WaitForLines(logon + 2, 300));
    {
        std::lock_guard lock(m);
        holdKeepAlive = false;
    }
    // This reply belongs to the keep-alive and not to NOOP. It releases the waiting command, which
    // then gets its own 200 from the table.
    peer.Send("200 Keep-alive answered.\r\n");
    ASSERT_TRUE(peer.WaitForLines(logon + 2, 5000));
    EXPECT_EQ(peer.Lines()[logon + 1], "NOOP");
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
}

TEST(FtpScriptedLogon, CancelWhileConnecting) {
    ScriptedPeer peer;
    auto replies = kUnixServer;
    // The silence after USER holds the logon half-way, so the cancel cannot come too late.
    replies["USER"] = "";
    ASSERT_TRUE(peer.Start({"220 Hi\r\n"}, Replies(replies)));
    FtpEngineHarness engine;
    engine.Connect(Server(peer.Port()));
    ASSERT_TRUE(peer.WaitForLines(1, 5000));
    engine.Cancel();
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CANCELLED | FTE_CONNECTION_LOST);
    EXPECT_TRUE(engine.WaitStatus(5100));
    EXPECT_TRUE(engine.WaitStatus(5128));
}

TEST(FtpScriptedLogon, RefusedProtPFailsATlsLogon) {
    ScriptedPeer peer;
    auto replies = kUnixServer;
    replies["PBSZ"] = "200 PBSZ=0\r\n";
    replies["PROT"] = "534 Protection level not supported.\r\n";
    ASSERT_TRUE(peer.Start({"220 Hi\r\n"}, Replies(replies), /*implicitTls=*/true));
    FtpEngineHarness engine;
    ServerRecord s = Server(peer.Port());
    s.serverType = 0x1100;
    engine.Connect(s);
    // The test CA is not the program's store: the certificate is put to the user.
    auto question = engine.WaitCertificateQuestion();
    ASSERT_TRUE(question);
    // Answer 2 accepts the certificate, so the logon gets past TLS and can fail only at PROT.
    engine.Answer(std::move(question), 2);
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CONNECTION_LOST);
    const auto lines = peer.Lines();
    ASSERT_FALSE(lines.empty());
    // Nothing follows the refused PROT P: the engine gives up instead of going on with unprotected
    // data connections.
    EXPECT_EQ(lines.back(), "PROT P");
    EXPECT_FALSE(engine.Query([](CFtpControlSocket& f) { return f.ProtPAccepted(); }));
}

// Reply lines that came in the clear behind the 234 that starts TLS are dropped: the logon goes on
// over TLS and takes no injected line for the welcome or for the answer to USER or PASS.
TEST(FtpScriptedLogon, RepliesBehindTheAuthReplyAreDropped) {
    // The first form offers a 230 that could pass for the welcome or for the answer to USER. The
    // second offers a 220 for the welcome and then the 230 for USER.
    for (const char* injected : {"230 injected\r\n", "220 again\r\n230 injected\r\n"}) {
        SCOPED_TRACE(injected);
        ScriptedPeer peer;
        auto replies = kUnixServer;
        // The injected lines are part of the AUTH reply itself, so they are sent in the clear
        // together with the 234, before TLS starts.
        replies["AUTH"] = std::string("234 go\r\n") + injected;
        replies["PBSZ"] = "200 PBSZ=0\r\n";
        replies["PROT"] = "200 PROT now Private.\r\n";
        peer.StartTlsAfter("AUTH");
        ASSERT_TRUE(peer.Start({"220 Hi\r\n"}, Replies(replies)));
        FtpEngineHarness engine;
        ServerRecord s = Server(peer.Port());
        s.serverType = 0x1000 | SERVER_FTP_TLS_EXPLICIT;
        engine.Connect(s);
        auto question = engine.WaitCertificateQuestion();
        ASSERT_TRUE(question);
        engine.Answer(std::move(question), 2);
        EXPECT_EQ(engine.WaitDone(), FTE_OK);
        EXPECT_EQ(peer.Lines().front(), "AUTH TLS");
        const auto tls = peer.TlsLines();
        ASSERT_GE(tls.size(), 3u);
        EXPECT_EQ(tls[0], "USER alice");
        // PASS is the telling line: an injected 230 taken for the answer to USER would have
        // skipped it.
        EXPECT_EQ(tls[1], "PASS secret");
        EXPECT_EQ(tls[2], "SYST");
        EXPECT_EQ(tls.size() + 1, peer.Lines().size());  // nothing but AUTH in the clear
    }
}

}  // namespace
