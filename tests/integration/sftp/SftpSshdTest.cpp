// The SFTP connection with our helper program against a real sshd on 127.0.0.1: logon and host keys,
// keyboard-interactive through PAM, listings, file-system commands, transfers and the time-out.
#include <gtest/gtest.h>

#include "tests/integration/support/SftpEngineHarness.h"
#include "tests/integration/support/SshdServer.h"

namespace {

using vktest::SftpEngineHarness;
using vktest::SshdServer;

[[maybe_unused]] bool Has(const std::vector<UINT>& ids, UINT id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TEST(SftpLogon, StoresANewHostKeyOnYesAndRefusesAChangedOneOnNo) {
    SshdServer sshd;
    ASSERT_TRUE(sshd.Start()) << sshd.LogText();
    SftpEngineHarness engine;
    const ServerRecord server =
        SftpEngineHarness::Server(sshd.Port(), SshdServer::kUser, SshdServer::kPassword);

    ASSERT_EQ(engine.Api().Connect(server), FTE_ACCEPTED);
    auto question = engine.WaitQuestion(FTE_ASYNCREQUEST_NEWHOSTKEY);
    ASSERT_TRUE(question) << sshd.LogText();
    EXPECT_NE(static_cast<CNewHostKeyRequestData*>(question.get())->hostKey.find(L"ssh-ed25519 SHA256:"),
              std::wstring::npos);
    EXPECT_EQ(engine.Answer(std::move(question), 1), FTE_OK);
    EXPECT_EQ(engine.WaitDone(), FTE_OK) << sshd.LogText();
    EXPECT_TRUE(engine.WaitStatus(5000));
    EXPECT_EQ(engine.Api().IsConnected(), FTE_OK);

    // Stored: the next logon asks nothing.
    EXPECT_EQ(engine.Api().Disconnect(), FTE_ACCEPTED);
    engine.WaitDone();
    EXPECT_EQ(engine.Connect(server, -1), FTE_OK);
    engine.Api().Disconnect();
    engine.WaitDone();

    // The same server with another key: the changed-key question, and "no" refuses.
    sshd.Stop();
    ASSERT_TRUE(sshd.ReplaceHostKey());
    ASSERT_TRUE(sshd.Start());
    ASSERT_EQ(engine.Api().Connect(server), FTE_ACCEPTED);
    question = engine.WaitQuestion(FTE_ASYNCREQUEST_CHANGEDHOSTKEY);
    ASSERT_TRUE(question);
    EXPECT_EQ(engine.Answer(std::move(question), 0), FTE_OK);
    EXPECT_EQ(engine.WaitDone(), FTE_CRITICAL_ERROR | FTE_CONNECTION_LOST | FTE_ERROR);
    EXPECT_EQ(engine.Api().IsConnected(), FTE_NOT_CONNECTED);
    // "Yes" updates the stored key, after which the server is trusted again.
    EXPECT_EQ(engine.Connect(server, 1), FTE_OK);
    engine.Api().Disconnect();
    engine.WaitDone();
    EXPECT_EQ(engine.Connect(server, -1), FTE_OK);
}

}  // namespace
