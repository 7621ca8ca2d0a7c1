// The SFTP connection against a scripted helper that breaks the channel's rules on purpose: wrong
// lengths, id 0, no ready signal, no acknowledgement, its last words followed by more, read
// requests at and beyond the limit, reads that find nothing, and the progress records of a transfer of
// unknown size.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/core/TextUtil.h"
#include "tests/integration/support/SftpEngineHarness.h"

namespace {

using vktest::SftpEngineHarness;

// An engine whose helper runs a script, connected to a loopback listener that never speaks.
class ScriptedHelper : public ::testing::Test {
  protected:
    int Connect(const std::string& script) {
        setenv("VK_FAKE_HELPER", script.c_str(), 1);
        setenv("VK_FAKE_HELPER_OUT", out.c_str(), 1);
        int port = 0;
        listener = vktest::ListenLoopback(port);
        return engine.Connect(SftpEngineHarness::Server(port, "user", "secret"));
    }
    void TearDown() override {
        if (listener >= 0)
            close(listener);
    }
    // What the helper noted; it may note it after the done reply, so this waits a little for it.
    std::string Observed() const {
        for (int i = 0; i < 100 && vktest::ReadFile(out).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return vktest::ReadFile(out);
    }

    vktest::TempDir dir{"vk_fake_helper"};
    std::string out = dir.Path() + "/observed.txt";
    SftpEngineHarness engine{VK_FAKE_HELPER_DIR};
    int listener = -1;
};

TEST_F(ScriptedHelper, InvalidDataFromTheHelperClosesTheConnection) {
    struct Case {
        const char* script;
        UINT status;
    };
    for (const Case& c : {Case{"length:20481", 5146}, Case{"length:-1", 5146}, Case{"id0", 5146},
                          Case{"exit", 5144}, Case{"read:20477", 5100}}) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(Connect(c.script), FTE_ERROR | FTE_CONNECTION_LOST);
        EXPECT_TRUE(engine.WaitStatus(c.status));
        engine.TakeStatuses();
        close(listener);
        listener = -1;
    }
}

TEST_F(ScriptedHelper, AMissingHelperFailsTheLogon) {
    SftpEngineHarness nowhere(dir.Path());
    int port = 0;
    const int fd = vktest::ListenLoopback(port);
    EXPECT_EQ(nowhere.Connect(SftpEngineHarness::Server(port, "user", "secret")),
              FTE_ERROR | FTE_CONNECTION_LOST);
    EXPECT_TRUE(nowhere.WaitStatus(5144));
    close(fd);
}

TEST_F(ScriptedHelper, ThePasswordDoesNotStayInTheSharedBlock) {
    EXPECT_EQ(Connect("cleared"), FTE_OK);
    EXPECT_EQ(Observed(), "cleared\n");
}

TEST_F(ScriptedHelper, AnUnansweredQuestionTimesOut) {
    setenv("VK_FAKE_HELPER", "question", 1);
    int port = 0;
    listener = vktest::ListenLoopback(port);
    ASSERT_EQ(engine.Api().Connect(SftpEngineHarness::Server(port, "user", "secret")), FTE_ACCEPTED);
    auto question = engine.WaitQuestion(FTE_ASYNCREQUEST_NEWHOSTKEY);
    ASSERT_TRUE(question);
    SftpEngineHarness::Advance(121);
    EXPECT_EQ(engine.WaitDone(5000), FTE_ERROR | FTE_CONNECTION_LOST);
    EXPECT_TRUE(engine.WaitStatus(5153));
    // The answer that comes too late is refused: the engine is no longer connected.
    EXPECT_EQ(engine.Answer(std::move(question), 1), FTE_NOT_CONNECTED);
}

TEST_F(ScriptedHelper, AHelperThatNeverBecomesReadyFailsAfterFiveSeconds) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Connect("noready"), FTE_ERROR | FTE_CONNECTION_LOST);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
    EXPECT_TRUE(engine.WaitStatus(5144));
}

TEST_F(ScriptedHelper, AMessageNeverAcknowledgedFailsTheSend) {
    EXPECT_EQ(Connect("noack"), FTE_ERROR | FTE_CONNECTION_LOST);
    EXPECT_TRUE(engine.WaitStatus(5147));
}

TEST_F(ScriptedHelper, AFullPayloadAndANewerIdPassAndABadTextEndsOnlyTheOperation) {
    EXPECT_EQ(Connect("full"), FTE_OK);
    ASSERT_EQ(engine.Api().List(0), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_ERROR);
    EXPECT_EQ(engine.Api().IsConnected(), FTE_OK);
}

TEST_F(ScriptedHelper, NothingAfterTheHelpersLastWordsIsAcknowledged) {
    EXPECT_EQ(Connect("fatal"), FTE_CRITICAL_ERROR | FTE_CONNECTION_LOST | FTE_ERROR);
    EXPECT_EQ(Observed(), "not acknowledged\n");
}

TEST_F(ScriptedHelper, AReadOfNothingIsAnsweredWithACountOfNothing) {
    EXPECT_EQ(Connect("read:0"), FTE_OK);
    EXPECT_EQ(Observed(), "read result 4 0\n");
}

TEST_F(ScriptedHelper, ReadsThatFindNothingAreNoSignOfLife) {
    ASSERT_EQ(Connect("idlereads"), FTE_OK);
    ASSERT_EQ(engine.Api().List(0), FTE_ACCEPTED);
    ASSERT_EQ(Observed(), "reading\n");
    // The helper goes on asking every 50 ms; the server's silence still counts.
    SftpEngineHarness::Advance(121);
    EXPECT_EQ(engine.WaitDone(5000), FTE_ERROR | FTE_CONNECTION_LOST);
    EXPECT_TRUE(engine.WaitStatus(5153));
}

TEST_F(ScriptedHelper, ProgressOfAFileOfUnknownSizeCountsTheBytesMoved) {
    ASSERT_EQ(Connect("transfer"), FTE_OK);
    TransferFileRecord t;
    t.localFile = Utf8ToWide(dir.Path() + "/m/n/a:b.txt");
    t.remoteFile = L"a.txt";
    t.remotePath = CServerPath(L"/r", SERVER_FTP | SERVER_SFTP);
    t.download = 1;
    ASSERT_EQ(engine.Api().FileTransfer(t), FTE_ACCEPTED);
    EXPECT_EQ(engine.WaitDone(), FTE_OK);
    // The colon became '_' and the folders were made before the transfer command.
    EXPECT_EQ(Observed(), "GET a.txt " + dir.Path() + "/m/n/a_b.txt\n");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/m/n"));
    const auto progress = engine.TakeProgress();
    // Two reports within 20 ms make one record; every byte is counted all the same.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0].bytesTransferred, 100);
    EXPECT_EQ(progress[1].bytesTransferred, 300);
    for (const FileTransferStatus& s : progress) {
        EXPECT_EQ(s.percent, -1);
        EXPECT_EQ(s.remaining, -1);
        EXPECT_EQ(s.fileTransfer, 0x10);
    }
}

}  // namespace
