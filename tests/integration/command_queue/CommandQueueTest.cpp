// The command queue on a real engine against vsftpd with TLS from the start: what it issues, in
// which order, how it reconnects, and what it leaves in the transfer options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/core/MainWindow.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/PeerSupport.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/PasswordScrambler.h"
#include "transfer/engine/TransferApi.h"
#include "transfer/queue/CommandQueue.h"

namespace {

using vktest::VsftpdServer;
using Clock = std::chrono::steady_clock;

// One object plays all three roles the queue reports to, so a test reads list results, transfer
// results and titles from a single place. The fixture passes its address to the three setters, and
// it has to outlive the queue.
struct RecordingLinks : CCommandQueueListLink, CCommandQueueTransferLink, CCommandQueueOwner {
    std::vector<std::pair<bool, std::wstring>> lists;  // success, folder
    std::vector<int> transfers;                        // result bits
    std::vector<std::wstring> titles;
    // Empty unless a test sets it. Calling an empty std::function throws, which is why
    // TransferFinished tests it first.
    std::function<void()> onTransferFinished;
    bool unsure = false;

    void ListFinished(bool success, const CServerPath& folder, const std::wstring& subdir) override {
        // Folder and subdirectory are joined as they come, with no separator added. A list of /pub
        // is recorded as L"/pub/", so the trailing slash already comes from the path.
        lists.emplace_back(success, folder.GetPath() + subdir);
    }
    bool HasUnsureEntries() const override { return unsure; }
    void TransferFinished(int resultBits, int engine) override {
        // Transfers here run on the queue's own engine, which is reported as -1. Another number
        // would mean the result came from somewhere else.
        EXPECT_EQ(engine, -1);
        transfers.push_back(resultBits);
        if (onTransferFinished)
            onTransferFinished();
    }
    std::wstring SystemTitle() const override { return L"奥凡特示范单位知识文件管理系统"; }
    std::wstring FileServerPassword() const override { return Utf8ToWide(VsftpdServer::kPassword); }
    void ShowTitle(const std::wstring& title) override { titles.push_back(title); }
};

// A program folder with the test CA, a private registry and options file, the main engine replying
// to a headless target, and the queue on it. Replies are handed to the queue as the main window does.
class CommandQueueTest : public ::testing::Test {
  protected:
    // The order matters: the CA file, module path, registry and options file are in place before
    // api.Init, so the engine starts on the temporary folder and not on the machine's own
    // settings. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(vktest::Certificates().ok);
        std::filesystem::copy_file(vktest::Certificates().caFile, program.Path() + "/cacert.pem");
        // Only a name inside the temporary folder; no such executable is created here.
        SetModuleFilePathForTests(Utf8ToWide(program.Path() + "/VelkorKm_Client"));
        CRegistry::Instance().UseFile(program.Path() + "/registry.ini");
        vktest::WriteFile(OptionsFile(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelkorKmFtp/>\n");
        OptionsStore::ResetForTests();
        SetMainWindowTarget(&status);
        ASSERT_EQ(api.Init(&owner), FTE_OK);
        queue.SetListLink(&links);
        queue.SetTransferLink(&links);
        queue.SetOwner(&links);
        // The retry delay is measured on the member now, read afresh at each call. Real time spent
        // waiting in a test does not bring a retry closer; only changing now does.
        queue.RetryServers().SetClock([this] { return now; });
    }
    // The engine goes first, while both message targets still exist, and the status target is
    // unregistered before the fixture's members are destroyed. The resets keep the next test from
    // seeing this folder.
    void TearDown() override {
        api.Destroy();
        SetMainWindowTarget(nullptr);
        OptionsStore::ResetForTests();
        SetModuleFilePathForTests(L"");
    }
    std::string OptionsFile() const { return program.Path() + "/VelkorKmFtp.xml"; }

    bool StartServer(VsftpdServer& server) {
        if (!server.Start(VsftpdServer::Mode::ImplicitTls,
                          {"write_enable=YES", "anon_upload_enable=YES", "anon_mkdir_write_enable=YES",
                           "anon_other_write_enable=YES", "force_anon_data_ssl=YES", "require_ssl_reuse=NO"}))
            return false;
        const std::string pub = server.Root() + "/pub";
        mkdir(pub.c_str(), 0777);
        // mkdir's mode is cut down by the umask (0777 under 022 becomes 0755), so the full mode is
        // set again. The transfer and make-directory tests work inside this folder.
        chmod(pub.c_str(), 0777);
        return true;
    }
    // Two servers made here with the default password differ only in their port, as host, user and
    // name are the same. The name "10" is what the window titles show before the address.
    static ServerRecord Server(const VsftpdServer& server, const char* password = VsftpdServer::kPassword) {
        ServerRecord s;
        s.host = L"127.0.0.1";
        s.port = server.Port();
        s.user = Utf8ToWide(VsftpdServer::kUser);
        s.password = Utf8ToWide(password);
        s.serverType = SERVER_TYPE_FILE_SERVER;
        s.name = L"10";
        return s;
    }
    static CServerPath Path(const wchar_t* p) { return CServerPath(p, SERVER_TYPE_FILE_SERVER); }

    // Hands every reply that has arrived to the queue, as the main window does; listings are kept.
    void HandleReplies(int waitMs = 0) {
        PostedMessage m;
        while (owner.Take(m, waitMs)) {
            // Only the first Take may wait. After one message has come, the rest are drained
            // without waiting, so a call does not block for waitMs per message.
            waitMs = 0;
            if (m.msg != api.GetReplyMessageId() || m.wParam >= FTE_REPLY_WPARAM_LIMIT)
                continue;
            switch (FteReplyType(m.wParam)) {
                case FTE_REPLY_DONE:
                    // The arguments swap places: the reply carries the command id in wParam and
                    // the result in lParam, dones keeps id then result, and OnEngineReply takes
                    // result then id. The pair is stored before the queue reacts to it.
                    dones.emplace_back(FteReplyValue(m.wParam), static_cast<int>(m.lParam));
                    queue.OnEngineReply(static_cast<int>(m.lParam), FteReplyValue(m.wParam));
                    break;
                case FTE_REPLY_LISTING:
                    if (auto listing = m.Adopt<DirectoryListing>()) {
                        // The queue is told its folder here, from the listing itself, because the
                        // fixture stands in for the window that would do so.
                        queue.SetCurrentPath(listing->folder);
                        listings.push_back(listing->folder.GetPath());
                    }
                    break;
                case FTE_REPLY_ASYNC_REQUEST:
                    // These tests expect no question from the engine. The failure is not fatal,
                    // and the question is left unanswered.
                    ADD_FAILURE() << "unexpected question " << FteReplyValue(m.wParam);
                    break;
                default:
                    break;
            }
        }
        while (status.Take(m, 0)) statuses.push_back(static_cast<UINT>(m.wParam));
    }
    // Runs the loop (replies, and the one-second step on the test clock) until cond holds.
    bool RunUntil(const std::function<bool()>& cond, int ms = 20000) {
        // Replies are taken in slices of up to 20 ms. Neither now nor OnRetryTimer is touched in
        // this loop, so a waiting retry stays waiting until the test itself moves the clock and
        // ticks.
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            HandleReplies(20);
            if (cond())
                return true;
        }
        // One last look after the deadline, so that a limit of 0 ms still evaluates the condition
        // once.
        return cond();
    }
    // Both halves are needed. The engine turns idle slightly before its done reply is posted, so
    // engine idleness alone could come before the queue has handled the result. With a retry
    // waiting the queue stays busy, and this runs into its time limit.
    bool Idle(int ms = 20000) {
        return RunUntil([this] { return !queue.IsBusy() && api.IsBusy() == FTE_IDLE; }, ms);
    }
    int Count(UINT id) const { return static_cast<int>(std::count(statuses.begin(), statuses.end(), id)); }

    // Members are destroyed in reverse order: the queue goes before the links and the engine it
    // points to, and the engine before the two message targets. Keep that order when adding
    // members.
    vktest::TempDir program{"vk_program"};
    MessageQueueTarget owner;
    MessageQueueTarget status;
    CTransferApi api;
    RecordingLinks links;
    CCommandQueue queue{&api};
    // Seconds on the queue's retry clock. The start value is arbitrary; tests only look at
    // differences.
    std::time_t now = 1'800'000'000;
    std::vector<std::pair<int, int>> dones;  // command id, result
    std::vector<std::wstring> listings;
    std::vector<UINT> statuses;
};

// Command ids from the head of the queue on. The running command stays at the head until its reply
// is handled, so it is part of the result.
std::vector<int> Ids(const std::deque<CommandRecord>& pending) {
    std::vector<int> ids;
    for (const CommandRecord& c : pending) ids.push_back(c.id);
    return ids;
}

TEST_F(CommandQueueTest, ConnectsListsAndStoresTheLastServerWithoutItsPassword) {
    VsftpdServer vsftpd;
    ASSERT_TRUE(StartServer(vsftpd));
    ASSERT_TRUE(queue.Connect(Server(vsftpd)));
    EXPECT_EQ(links.titles.back(), L"连接到远程服务 - 正在连接 10 (127.0.0.1)");
    // A second command waits behind the running connect and goes once it has ended.
    ASSERT_TRUE(queue.ListPath(Path(L"/pub"), FTE_LIST_FROM_SERVER, true));
    EXPECT_EQ(Ids(queue.Pending()), (std::vector<int>{FTE_CMD_CONNECT, FTE_CMD_LIST}));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(links.titles.back(), L"奥凡特示范单位知识文件管理系统 - 已连接到 10 (127.0.0.1)");
    EXPECT_EQ(Count(5000), 1);
    ASSERT_EQ(links.lists.size(), 1u);
    EXPECT_EQ(links.lists[0], std::make_pair(true, std::wstring(L"/pub/")));
    // Exactly one listing arrives, the requested one; connecting did not produce a listing of its
    // own.
    EXPECT_EQ(listings, std::vector<std::wstring>{L"/pub/"});

    // The options name the server; no form of its password is anywhere on disk.
    const std::string options = vktest::ReadFile(OptionsFile());
    EXPECT_NE(options.find("127.0.0.1"), std::string::npos) << options;
    // Read back through the store as well as from the file text, so host, port and server type
    // must match the record given to Connect.
    EXPECT_EQ(OptionsStore::GetOptionString(13), L"127.0.0.1");
    EXPECT_EQ(OptionsStore::GetOptionNumber(14), vsftpd.Port());
    EXPECT_EQ(OptionsStore::GetOptionNumber(60), SERVER_TYPE_FILE_SERVER);
    EXPECT_EQ(OptionsStore::GetOptionString(16), L"");
    for (const std::string& text : {options, vktest::ReadFile(program.Path() + "/registry.ini")}) {
        EXPECT_EQ(text.find(VsftpdServer::kPassword), std::string::npos);
        // The scrambled form is searched for too, because a missing plain password would not rule
        // out a scrambled copy. It is converted to UTF-8 to be compared with the file's bytes.
        EXPECT_EQ(text.find(WideToUtf8(ScramblePassword(Utf8ToWide(VsftpdServer::kPassword)))),
                  std::string::npos);
    }
}

TEST_F(CommandQueueTest, ATransferForAnotherServerDisconnectsConnectsAndTransfers) {
    VsftpdServer first, second;
    ASSERT_TRUE(StartServer(first));
    ASSERT_TRUE(StartServer(second));
    vktest::WriteFile(second.Root() + "/pub/资料.txt", "knowledge");
    ASSERT_TRUE(queue.Connect(Server(first)));
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(queue.IsConnected());

    TransferFileRecord t;
    t.download = 1;
    t.remoteFile = L"资料.txt";
    t.remotePath = Path(L"/pub");
    t.localFile = Utf8ToWide(program.Path() + "/资料.txt");
    // Matches the nine bytes of "knowledge" written to the second server above.
    t.size = 9;
    // Only the port differs from the connected server, and that alone has to make the queue switch
    // servers.
    t.server = Server(second);
    t.transferType = 2;
    ASSERT_TRUE(queue.FileTransfer(t));
    // No reply has been taken since FileTransfer, so all three commands are still there, the
    // disconnect at the head, however far the engine has got.
    EXPECT_EQ(Ids(queue.Pending()),
              (std::vector<int>{FTE_CMD_DISCONNECT, FTE_CMD_CONNECT, FTE_CMD_FILETRANSFER}));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(links.transfers, std::vector<int>{FTE_OK});
    EXPECT_EQ(vktest::ReadFile(program.Path() + "/资料.txt"), "knowledge");
    // Each reply ended the command it names, in order.
    std::vector<int> ended;
    for (auto& [id, result] : dones) ended.push_back(id);
    EXPECT_EQ(ended,
              (std::vector<int>{FTE_CMD_CONNECT, FTE_CMD_DISCONNECT, FTE_CMD_CONNECT, FTE_CMD_FILETRANSFER}));
    ServerRecord current;
    ASSERT_EQ(api.GetCurrentServer(current), FTE_OK);
    EXPECT_EQ(current.port, second.Port());
}

// Four connects in all (the first and three retries), never two within 10 seconds, then the
// commands behind the connect are issued against no connection and fail.
TEST_F(CommandQueueTest, AConnectThatKeepsFailingIsTriedFourTimesTenSecondsApart) {
    VsftpdServer vsftpd;
    ASSERT_TRUE(StartServer(vsftpd));
    // The record is built while the server runs, so it holds the real port. After Stop nothing
    // listens there and a connect is refused quickly instead of timing out.
    const ServerRecord server = Server(vsftpd);
    vsftpd.Stop();

    std::vector<std::time_t> issued;
    ASSERT_TRUE(queue.Connect(server));
    issued.push_back(now);
    ASSERT_TRUE(queue.ListPath(Path(L"/pub"), FTE_LIST_FROM_SERVER, true));
    // Each step is one second of the test clock. Three waits of 11 seconds need about 33 steps, so
    // 120 leaves room and still ends the loop if the queue never gives up.
    for (int step = 0; step < 120 && queue.IsBusy(); ++step) {
        RunUntil([this] { return api.IsBusy() == FTE_IDLE; }, 5000);
        // The engine is idle just before its reply is posted, so this short wait picks up the
        // failure before the clock moves on. Otherwise seconds would pass with the queue unaware
        // of it.
        HandleReplies(50);
        now += 1;
        const int before = queue.RetryCount();
        queue.OnRetryTimer();
        // The count is positive while a retry waits and negative once it has been issued, so a
        // change from positive to negative within one tick marks the moment a connect went out. It
        // goes from 1 to -1 for the first retry and stands at 4 when the queue gives up.
        if (queue.RetryCount() < 0 && before > 0)
            issued.push_back(now);
    }
    ASSERT_TRUE(Idle());
    EXPECT_EQ(issued.size(), 4u);
    // The comparison is strict: on a clock of whole seconds the earliest allowed retry comes 11
    // seconds after the previous connect.
    for (size_t i = 1; i < issued.size(); ++i) EXPECT_GT(issued[i] - issued[i - 1], 10) << i;
    EXPECT_EQ(Count(5100), 4);
    EXPECT_EQ(queue.RetryCount(), 4);
    ASSERT_EQ(links.lists.size(), 1u);
    EXPECT_FALSE(links.lists[0].first);
    // Further ticks do nothing until the next connect resets the count.
    now += 60;
    // A minute is well past the ten-second wait, so it is the spent count that keeps this tick
    // quiet, not the delay.
    queue.OnRetryTimer();
    EXPECT_FALSE(queue.IsBusy());
}

TEST_F(CommandQueueTest, CancellingWhileARetryIsDueDropsTheConnectWithoutTheEngine) {
    VsftpdServer vsftpd;
    ASSERT_TRUE(StartServer(vsftpd));
    const ServerRecord server = Server(vsftpd);
    vsftpd.Stop();
    ASSERT_TRUE(queue.Connect(server));
    ASSERT_TRUE(queue.ListPath(Path(L"/pub"), FTE_LIST_FROM_SERVER, true));
    // Once the count is 1 the failure has been handled and the engine is idle, so the cancel has
    // no running command to stop and must act on the queue alone.
    ASSERT_TRUE(RunUntil([this] { return queue.RetryCount() == 1; }));
    queue.Cancel();
    EXPECT_EQ(queue.RetryCount(), 0);
    EXPECT_FALSE(queue.IsBusy());
    // The dropped list is still reported to its link; whoever asked for it is not left waiting.
    EXPECT_EQ(links.lists.size(), 1u);
    now += 30;
    queue.OnRetryTimer();
    HandleReplies(200);
    EXPECT_EQ(Count(5100), 1) << "no further connect after the cancel";
}

TEST_F(CommandQueueTest, ARefusedTransferAmidPendingCommandsDoesNotWedgeTheQueue) {
    VsftpdServer vsftpd;
    ASSERT_TRUE(StartServer(vsftpd));
    ASSERT_TRUE(queue.Connect(Server(vsftpd)));
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(queue.ListPath(Path(L"/pub"), FTE_LIST_FROM_SERVER, false));
    TransferFileRecord refused;  // no local file: the engine refuses it when it is issued
    refused.download = 1;
    refused.remoteFile = L"x.txt";
    refused.remotePath = Path(L"/pub");
    refused.server = Server(vsftpd);
    // Accepted all the same, since it is only queued behind the list. The server is the connected
    // one, so no disconnect or connect is put in front of it.
    ASSERT_TRUE(queue.FileTransfer(refused));
    ASSERT_TRUE(queue.MakeDir(Path(L"/pub/新建")));
    EXPECT_EQ(Ids(queue.Pending()), (std::vector<int>{FTE_CMD_LIST, FTE_CMD_FILETRANSFER, FTE_CMD_MAKEDIR}));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(links.transfers, std::vector<int>{FTE_ERROR});
    // The folder can exist only if the queue went on to the command after the refused one.
    EXPECT_TRUE(std::filesystem::is_directory(vsftpd.Root() + "/pub/新建"));
}

TEST_F(CommandQueueTest, AKilledControlConnectionReconnectsAndListsTheLastFolderAgain) {
    VsftpdServer vsftpd;
    ASSERT_TRUE(StartServer(vsftpd));
    ASSERT_TRUE(queue.Connect(Server(vsftpd)));
    ASSERT_TRUE(queue.ListPath(Path(L"/pub"), FTE_LIST_FROM_SERVER, true));
    ASSERT_TRUE(Idle());
    ASSERT_EQ(listings.size(), 1u);

    ASSERT_GT(vsftpd.KillSessions(), 0);
    // The loss is noticed with no command running. The queue then puts a connect and a list at its
    // head by itself, as the next check shows.
    ASSERT_TRUE(RunUntil([this] { return queue.RetryCount() == 1; }));
    EXPECT_EQ(Ids(queue.Pending()), (std::vector<int>{FTE_CMD_CONNECT, FTE_CMD_LIST}));
    // The reconnect waits for the one-second step, and for 10 seconds after the last connect.
    now += 11;
    queue.OnRetryTimer();
    ASSERT_TRUE(Idle());
    EXPECT_TRUE(queue.IsConnected());
    EXPECT_EQ(Count(5000), 2);
    EXPECT_EQ(listings, (std::vector<std::wstring>{L"/pub/", L"/pub/"}));
    EXPECT_EQ(queue.RetryCount(), -1) << "a successful reconnect leaves the count for later losses";
}

TEST_F(CommandQueueTest, AReplyForAnotherCommandLeavesTheHeadWaiting) {
    VsftpdServer vsftpd;
    ASSERT_TRUE(StartServer(vsftpd));
    ASSERT_TRUE(queue.Connect(Server(vsftpd)));
    ASSERT_TRUE(Idle());
    ASSERT_TRUE(queue.ListPath(Path(L"/pub"), FTE_LIST_FROM_SERVER, false));
    // A stray reply (another command's, or none's) does not end the running list.
    queue.OnEngineReply(FTE_OK, FTE_CMD_MAKEDIR);
    // Even a reply with the connection-lost bit changes nothing when it names no command: the list
    // stays at the head and no connect is put before it.
    queue.OnEngineReply(FTE_ERROR | FTE_CONNECTION_LOST, 0);
    EXPECT_EQ(Ids(queue.Pending()), std::vector<int>{FTE_CMD_LIST});
    ASSERT_TRUE(Idle());
    // One result only, from the list's own reply; the stray ones were not passed on to the link.
    EXPECT_EQ(links.lists.size(), 1u);
    EXPECT_TRUE(links.lists[0].first);
}

}  // namespace

namespace {

// The engine has already answered when the cancel comes (a refused connect is on its way): the
// connect is given up all the same, not retried.
TEST_F(CommandQueueTest, AConnectCancelledWhileItsFailureIsOnItsWayIsNotRetried) {
    VsftpdServer vsftpd;
    ASSERT_TRUE(StartServer(vsftpd));
    const ServerRecord server = Server(vsftpd);
    vsftpd.Stop();
    ASSERT_TRUE(queue.Connect(server));
    // The connect ends unseen: the engine goes idle just before its done reply is posted.
    for (int i = 0; i < 500 && api.IsBusy() != FTE_IDLE; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Time for the done reply to be posted after the engine has turned idle, so that it is already
    // waiting when Cancel is called.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(api.IsBusy(), FTE_IDLE);
    queue.Cancel();
    EXPECT_EQ(Ids(queue.Pending()), std::vector<int>{FTE_CMD_CONNECT}) << "it ends with its own reply";
    HandleReplies(200);
    EXPECT_FALSE(queue.IsBusy());
    // Without the cancel this failure would have left the count at 1 with a retry waiting.
    EXPECT_EQ(queue.RetryCount(), 0);
    now += 30;
    queue.OnRetryTimer();
    HandleReplies(200);
    // Just the first attempt: the tick 30 seconds later issued no second connect.
    EXPECT_EQ(Count(5100), 1);
}

}  // namespace
