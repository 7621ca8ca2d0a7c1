// Logon against vsftpd in each of its modes, the command sequence read back from its protocol log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/core/ProgramPath.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/FtpEngineHarness.h"
#include "tests/integration/support/PeerSupport.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/FtpControlSocket.h"

namespace {

using vktest::FtpEngineHarness;
using vktest::VsftpdServer;

// A program folder of its own, holding the test CA as "cacert.pem" when asked.
class ProgramFolder {
  public:
    explicit ProgramFolder(bool withCa) : m_dir("vk_program") {
        // The engine looks for cacert.pem beside the program, so the copy has to carry exactly
        // this name.
        if (withCa)
            std::filesystem::copy_file(vktest::Certificates().caFile, m_dir.Path() + "/cacert.pem");
        // Only the folder part of this path matters here; no program file is put at that place.
        SetModuleFilePathForTests(Utf8ToWide(m_dir.Path() + "/VelkorKm_Client"));
    }
    // The path is a process-wide setting, so it must not outlive the folder. The destructor's body
    // runs before m_dir is destroyed, so the path is changed while the folder is still there.
    ~ProgramFolder() { SetModuleFilePathForTests(L""); }

  private:
    vktest::TempDir m_dir;
};

ServerRecord Server(int port, int type, const std::wstring& pass = Utf8ToWide(VsftpdServer::kPassword)) {
    ServerRecord s;
    s.host = L"127.0.0.1";
    s.port = port;
    s.user = Utf8ToWide(VsftpdServer::kUser);
    s.password = pass;
    s.serverType = type;
    return s;
}

bool Has(const std::vector<UINT>& ids, UINT id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// vsftpd writes its log as the session goes; the last command may land a moment after our done reply.
std::vector<std::string> CommandsOf(const VsftpdServer& server, size_t count) {
    std::vector<std::string> cmds;
    // Reads the log up to 100 times with 20 ms between, about two seconds in all. If the count is
    // never reached, the last reading is returned and the caller's comparison fails with what was
    // there.
    for (int i = 0; i < 100; ++i) {
        cmds = server.Commands();
        if (cmds.size() >= count)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cmds;
}

// The modes differ in three places: explicit TLS sends AUTH before USER, implicit TLS starts the
// handshake without a command, and both add PBSZ 0 and PROT P at the end. The middle of the
// sequence is the same for each.
TEST(FtpVsftpdLogon, EachModeLogsOnWithItsCommandSequence) {
    ASSERT_TRUE(vktest::Certificates().ok);
    const std::string pass = "PASS <password>";
    struct Case {
        const char* what;
        VsftpdServer::Mode mode;
        int type;
        std::vector<std::string> commands;
    } cases[] = {
        {"plain",
         VsftpdServer::Mode::Plain,
         0x1000,
         {"USER anonymous", pass, "SYST", "FEAT", "OPTS UTF8 ON"}},
        {"AUTH TLS",
         VsftpdServer::Mode::ExplicitTls,
         0x1400,
         {"AUTH TLS", "USER anonymous", pass, "SYST", "FEAT", "OPTS UTF8 ON", "PBSZ 0", "PROT P"}},
        {"AUTH SSL",
         VsftpdServer::Mode::ExplicitTls,
         0x1200,
         {"AUTH SSL", "USER anonymous", pass, "SYST", "FEAT", "OPTS UTF8 ON", "PBSZ 0", "PROT P"}},
        {"implicit",
         VsftpdServer::Mode::ImplicitTls,
         0x1100,
         {"USER anonymous", pass, "SYST", "FEAT", "OPTS UTF8 ON", "PBSZ 0", "PROT P"}},
    };
    // Must exist before the engines connect. The server's certificate then checks out against the
    // CA in this folder, and the TLS modes log on without a certificate question, which nobody
    // here would answer.
    ProgramFolder program(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VsftpdServer server;
        ASSERT_TRUE(server.Start(c.mode)) << server.LogText();
        FtpEngineHarness engine;
        engine.Connect(Server(server.Port(), c.type));
        EXPECT_EQ(engine.WaitDone(), FTE_OK);
        EXPECT_TRUE(engine.IsConnected());
        const auto statuses = engine.TakeStatuses();
        EXPECT_TRUE(Has(statuses, 5000));
        // Status 5019 is expected in the three TLS modes and must be absent in plain mode, so one
        // comparison covers both directions.
        EXPECT_EQ(Has(statuses, 5019), c.type != 0x1000);
        EXPECT_EQ(engine.Query([](CFtpControlSocket& f) { return f.ProtPAccepted(); }), c.type != 0x1000);
        // Waiting for the expected number of commands allows for the log's delay, since PROT P is
        // the last command and the likeliest to be late.
        auto commands = CommandsOf(server, c.commands.size());
        // vsftpd hides the password in its log.
        for (std::string& cmd : commands)
            if (cmd.rfind("PASS ", 0) == 0)
                cmd = pass;
        EXPECT_EQ(commands, c.commands) << server.LogText();
    }
}

TEST(FtpVsftpdLogon, WrongPasswordIsACriticalLogonFailure) {
    VsftpdServer server;
    ASSERT_TRUE(server.Start(VsftpdServer::Mode::Plain));
    FtpEngineHarness engine;
    engine.Connect(Server(server.Port(), 0x1000, L"wrong@password"));
    // A real server's refusal of PASS gives the same three bits as the scripted one, the critical
    // bit included.
    EXPECT_EQ(engine.WaitDone(), FTE_CRITICAL_ERROR | FTE_ERROR | FTE_CONNECTION_LOST);
    const auto statuses = engine.TakeStatuses();
    EXPECT_TRUE(Has(statuses, 5100));
    EXPECT_FALSE(Has(statuses, 5000));
    EXPECT_FALSE(engine.IsConnected());
}

TEST(FtpVsftpdLogon, SelfSignedCertificateIsPutToTheUser) {
    const auto& certs = vktest::Certificates();
    ProgramFolder program(true);
    // Answer 0 refuses the certificate and answer 2 accepts it. Each needs its own server and
    // engine, as the first ends the connection.
    for (int answer : {0, 2}) {
        SCOPED_TRACE(answer);
        VsftpdServer server;
        ASSERT_TRUE(
            server.Start(VsftpdServer::Mode::ImplicitTls, {}, certs.selfSignedCert, certs.selfSignedKey));
        FtpEngineHarness engine;
        engine.Connect(Server(server.Port(), 0x1100));
        auto question = engine.WaitCertificateQuestion();
        ASSERT_TRUE(question);
        ASSERT_TRUE(question->certData);
        EXPECT_EQ(question->certData->subject.organization, L"Self Signed");
        // The program folder holds the test CA, but a self-signed certificate was not issued by
        // it, so verification reports a non-zero result.
        EXPECT_NE(question->certData->verificationResult, 0);
        // Copied now because the question is moved into Answer on the next line and can no longer
        // be read afterwards.
        const auto fingerprint = question->certData->fingerprint;
        engine.Answer(std::move(question), answer);
        if (answer == 0) {
            EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CANCELLED | FTE_CONNECTION_LOST);
            EXPECT_TRUE(Has(engine.TakeStatuses(), 5119));
            // With implicit TLS the certificate is settled before the first command, so a refusal
            // leaves the server's log without any, USER included.
            EXPECT_TRUE(server.Commands().empty());
        } else {
            EXPECT_EQ(engine.WaitDone(), FTE_OK);
            // Asserted before the comparison below dereferences the value, which is set only once
            // a certificate has been accepted.
            ASSERT_TRUE(engine.Query([](CFtpControlSocket& f) { return f.AcceptedCertificate(); }));
            EXPECT_EQ(*engine.Query([](CFtpControlSocket& f) { return f.AcceptedCertificate(); }),
                      fingerprint);
        }
    }
}

TEST(FtpVsftpdLogon, HostNameMismatchIsPutToTheUserEvenWhenTheCaTrustsIt) {
    const auto& certs = vktest::Certificates();
    ProgramFolder program(true);
    VsftpdServer server;
    // This certificate is issued by the test CA, which the program folder holds, but for the name
    // wrong.example, while the engine connects to a loopback address. The name alone has to raise
    // the question.
    ASSERT_TRUE(server.Start(VsftpdServer::Mode::ExplicitTls, {}, certs.wrongNameCert, certs.wrongNameKey));
    FtpEngineHarness engine;
    engine.Connect(Server(server.Port(), 0x1400));
    auto question = engine.WaitCertificateQuestion();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->certData->subject.commonName, L"wrong.example");
    EXPECT_EQ(question->certData->issuer.commonName, L"VelkorKm Test CA");
    engine.Answer(std::move(question), 0);
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR | FTE_CANCELLED | FTE_CONNECTION_LOST);
}

TEST(FtpVsftpdLogon, WithoutACertificateStoreNothingIsTrusted) {
    ProgramFolder program(false);  // no cacert.pem beside the program
    VsftpdServer server;
    // The default certificate, which raises no question when the CA file is present, as in the
    // test of each mode. Here the missing file alone brings the question up.
    ASSERT_TRUE(server.Start(VsftpdServer::Mode::ImplicitTls));
    FtpEngineHarness engine;
    engine.Connect(Server(server.Port(), 0x1100));
    auto question = engine.WaitCertificateQuestion();
    ASSERT_TRUE(question);
    engine.Answer(std::move(question), 2);
    // Accepting by hand is enough: the logon completes although there is no store at all.
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
}

}  // namespace
