// The transfer queue's scheduling on real engines against vsftpd with TLS from the start: the two
// queue engines and the main connection through the command queue, retries, the server's limit of
// connections, pausing, the idle disconnect and the drain. Replies are delivered as the queue's
// window and the main window deliver them.
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "platform/core/MainWindow.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "tests/integration/support/PeerSupport.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/TransferApi.h"
#include "transfer/queue/CommandQueue.h"
#include "transfer/queue/TransferQueue.h"

namespace {

using vktest::VsftpdServer;
using Clock = std::chrono::steady_clock;

// Plays the queue's owner and the command queue's list link. It counts drains and questions,
// answers each question with overwrite, and keeps every finished listing for the test to look at.
struct Owner : CTransferQueueOwner, CCommandQueueListLink {
    int completions = 0;
    int emptied = 0;
    int questions = 0;
    std::vector<std::pair<bool, std::wstring>> lists;
    void OnQueueDrained(bool succeeded) override {
        // Each drain counts here, but only a successful one adds to completions, so the two
        // together show both how often and how the queue ended.
        ++emptied;
        completions += succeeded ? 1 : 0;
    }
    std::function<void()> onQuestion;
    void AskEngineQuestion(std::unique_ptr<CAsyncRequestData> request, CTransferApi* engine) override {
        ++questions;
        if (onQuestion)
            onQuestion();
        engine->SetAsyncRequestResult(FILEEXISTS_OVERWRITE, std::move(request));
    }
    void ListFinished(bool success, const CServerPath& folder, const std::wstring& subdir) override {
        lists.emplace_back(success, folder.GetPath() + subdir);
    }
};

// The raw 32-byte digest, only for comparing: a mismatch then prints a few bytes and not the whole
// file.
std::string Sha256(const std::string& bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    return std::string(reinterpret_cast<char*>(d), sizeof d);
}

// Joins a queue with two engines, a command queue on the main connection and a vsftpd server. No
// window loop runs: replies move only while a test calls Pump or RunUntil, so the state between
// two such calls can be checked without a race against their delivery.
class TransferQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vktest::Certificates().ok);
        // The certificate, registry and options files all lie in a private program folder, so each
        // test starts with its own and leaves the machine's alone.
        std::filesystem::copy_file(vktest::Certificates().caFile, program.Path() + "/cacert.pem");
        SetModuleFilePathForTests(Utf8ToWide(program.Path() + "/VelkorKm_Client"));
        CRegistry::Instance().UseFile(program.Path() + "/registry.ini");
        vktest::WriteFile(program.Path() + "/VelkorKmFtp.xml",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VelkorKmFtp/>\n");
        OptionsStore::ResetForTests();
        SetMainWindowTarget(&status);
        ASSERT_EQ(mainApi.Init(&mainOwner), FTE_OK);
        commands.SetListLink(&owner);
        commands.SetTransferLink(&queue);
        queue.SetCommandQueue(&commands);
        queue.SetOwner(&owner);
        // Both clocks read the member on each call, so one change of now is seen by the queue and
        // the retry-server list alike.
        queue.SetClock([this] { return now; });
        commands.RetryServers().SetClock([this] { return now; });
        // The queue engines post to queueOwner and the main interface to mainOwner; Pump relies on
        // the two targets being separate to know whom a reply is for.
        queue.InitQueue(&queueOwner);
        ASSERT_EQ(queue.SlotCount(), 2);
        local = program.Path() + "/local";
        mkdir(local.c_str(), 0755);
    }
    void TearDown() override {
        // The engines end before the window target, the options and the program path are reset
        // under them.
        queue.Shutdown();
        mainApi.Destroy();
        SetMainWindowTarget(nullptr);
        OptionsStore::ResetForTests();
        SetModuleFilePathForTests(L"");
    }

    bool StartServer(std::vector<std::string> extra = {}) {
        // vsftpd by default refuses data connections that do not reuse the control connection's
        // TLS session; require_ssl_reuse=NO lifts that.
        extra.insert(extra.end(),
                     {"write_enable=YES", "anon_upload_enable=YES", "anon_mkdir_write_enable=YES",
                      "anon_other_write_enable=YES", "force_anon_data_ssl=YES", "require_ssl_reuse=NO"});
        if (!vsftpd.Start(VsftpdServer::Mode::ImplicitTls, extra))
            return false;
        const std::string pub = vsftpd.Root() + "/pub";
        mkdir(pub.c_str(), 0777);
        // The umask cuts the mode given to mkdir, so chmod sets the full 0777 that lets the
        // server's user write here.
        chmod(pub.c_str(), 0777);
        return true;
    }
    // Main connection and rows use this same record, which lets the queue see that a row's server
    // is the one the main connection is already on.
    ServerRecord Server() const {
        ServerRecord s;
        s.host = L"127.0.0.1";
        s.port = vsftpd.Port();
        s.user = Utf8ToWide(VsftpdServer::kUser);
        s.password = Utf8ToWide(VsftpdServer::kPassword);
        s.serverType = SERVER_TYPE_FILE_SERVER;
        s.name = L"10";
        return s;
    }
    // A file on the server, and the download record of it into the local folder.
    TransferFileRecord Download(const std::string& name, const std::string& content) {
        vktest::WriteFile(vsftpd.Root() + "/pub/" + name, content);
        TransferFileRecord t;
        t.download = 1;
        t.remoteFile = Utf8ToWide(name);
        t.remotePath = CServerPath(L"/pub", SERVER_TYPE_FILE_SERVER);
        t.localFile = Utf8ToWide(local + "/" + name);
        // The queue chooses a connection by this size and not by the file itself, so a test can
        // change it to steer a row.
        t.size = static_cast<std::int64_t>(content.size());
        t.server = Server();
        t.transferType = 2;
        return t;
    }
    void ConnectMain() {
        ASSERT_TRUE(commands.Connect(Server()));
        // Waits until the log-on has finished, since only an idle main connection is offered a
        // small file.
        ASSERT_TRUE(RunUntil([this] { return !commands.IsBusy() && commands.IsConnected(); }));
    }

    // Delivers what has arrived: the queue engines' replies to the queue, the main engine's to the
    // command queue, as the two windows do.
    void Pump(int waitMs) {
        PostedMessage m;
        // At most one queue message is delivered per call, and the main connection's replies wait
        // until the queue engines have none. RunUntil thus checks its condition after each single
        // queue reply.
        if (queueOwner.Take(m, waitMs)) {
            DeliverPosted(m, [this](UINT msg, WPARAM w, LPARAM l) { queue.OnEngineMessage(msg, w, l); });
            return;
        }
        while (mainOwner.Take(m, 0)) {
            if (m.msg != mainApi.GetReplyMessageId() || m.wParam >= FTE_REPLY_WPARAM_LIMIT)
                continue;
            DeliverPosted(m, [this](UINT, WPARAM w, LPARAM l) {
                switch (FteReplyType(w)) {
                    case FTE_REPLY_DONE:
                        commands.OnEngineReply(static_cast<int>(l), FteReplyValue(w));
                        break;
                    case FTE_REPLY_LISTING:
                        // The object behind lParam is owned from here on and freed at the end of
                        // the case.
                        if (auto listing = AdoptPosted<DirectoryListing>(l))
                            commands.SetCurrentPath(listing->folder);
                        break;
                    case FTE_REPLY_ASYNC_REQUEST:
                        if (auto request = AdoptPosted<CAsyncRequestData>(l)) {
                            // Questions on the main connection are counted here and not in
                            // owner.questions, which holds only those that the queue passes on.
                            ++mainQuestions;
                            mainApi.SetAsyncRequestResult(FILEEXISTS_OVERWRITE, std::move(request));
                        }
                        break;
                    default:
                        break;
                }
            });
        }
        // Status messages are taken out and dropped, so they do not pile up during a long run.
        while (status.Take(m, 0)) {
        }
    }
    // The limit is real time, while the test clock stands still unless the condition moves it. The
    // condition runs once per pass and once more at the time-out, so one that advances now does so
    // each time.
    bool RunUntil(const std::function<bool()>& cond, int ms = 30000) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            Pump(20);
            if (cond())
                return true;
        }
        return cond();
    }
    // One line per row and per slot, for the message of a failed wait.
    std::string Describe() const {
        std::string d;
        for (const QueueItem& r : queue.Rows())
            d += WideToUtf8(r.transfer.remoteFile) + " running=" + std::to_string(r.running) +
                 " state=" + std::to_string(r.connectionState) + " errors=" + std::to_string(r.errorCount) +
                 " class=" + std::to_string(r.queueClass) + " status=" + WideToUtf8(r.status) + "\n";
        for (int k = 0; k < queue.SlotCount(); ++k)
            d += "slot " + std::to_string(k) + " busy=" + std::to_string(queue.Slot(k).busy) + "\n";
        return d + "questions=" + std::to_string(owner.questions) +
               " mode=" + std::to_string(queue.GetProcessMode());
    }
    std::string Local(const std::string& name) const { return vktest::ReadFile(local + "/" + name); }
    // The pointer goes into the queue's own list, so ask again after anything that may add, move
    // or remove rows.
    const QueueItem* Row(const std::string& name) const {
        for (const QueueItem& r : queue.Rows())
            if (r.transfer.remoteFile == Utf8ToWide(name))
                return &r;
        return nullptr;
    }
    int RowIndex(const std::string& name) const {
        for (size_t i = 0; i < queue.Rows().size(); ++i)
            if (queue.Rows()[i].transfer.remoteFile == Utf8ToWide(name))
                return static_cast<int>(i);
        return -1;
    }

    // Declared first and so destroyed last: the folder outlives the server, engines and queue that
    // use its files.
    vktest::TempDir program{"vk_program"};
    VsftpdServer vsftpd;
    std::string local;
    MessageQueueTarget queueOwner, mainOwner, status;
    CTransferApi mainApi;
    // Holds the address of mainApi, which is declared before it and so outlives it.
    CCommandQueue commands{&mainApi};
    CTransferQueue queue;
    Owner owner;
    // A fixed moment that moves only when a test adds seconds, which makes the time limits exact.
    std::time_t now = 1'800'000'000;
    int mainQuestions = 0;
};

TEST_F(TransferQueueTest, RunsTwoAtATimeSendsSmallFilesToTheIdleMainConnectionAndDrainsOnce) {
    ASSERT_TRUE(StartServer());
    ConnectMain();
    const std::string big(300 * 1024, 'b');
    // A small file added to an idle queue runs on the idle main connection.
    queue.AddItem(Download("small.txt", std::string(500, 's')), 1, 0);
    EXPECT_TRUE(queue.IdleStart());
    queue.StartProcessing(1);
    ASSERT_EQ(queue.RunningCount(), 1);
    // A row on the main connection has no queue engine; mainConnection marks it instead.
    EXPECT_EQ(queue.Rows()[0].engine, nullptr);
    EXPECT_EQ(queue.Rows()[0].mainConnection, 4);
    EXPECT_TRUE(queue.MainConnectionInUse());
    // Files of 1024 bytes and more, and rows added behind others, go to the queue engines.
    queue.AddItem(Download("one.bin", std::string(1024, '1')), 1, 0);
    EXPECT_FALSE(queue.IdleStart());
    queue.AddItem(Download("two.bin", big + "2"), 1, 0);
    queue.AddItem(Download("three.bin", big + "3"), 1, 0);
    queue.StartProcessing(1);
    // small.txt on the main connection counts towards the limit of two, so only one.bin starts and
    // the other two wait.
    ASSERT_EQ(queue.RunningCount(), 2);
    EXPECT_EQ(queue.Rows()[1].transfer.remoteFile, L"one.bin");
    EXPECT_EQ(queue.Rows()[1].engine, queue.Engine(1));  // the last idle engine without a connection
    // Nothing has been pumped yet, so all four rows are still there, two of them running, and they
    // take six lines.
    EXPECT_EQ(queue.LineCount(), 6);

    int mostRunning = 0;
    ASSERT_TRUE(RunUntil([&] {
        // Sampled after each pump, so the limit is checked over the whole run and not only at the
        // start.
        mostRunning = std::max(mostRunning, queue.RunningCount());
        return queue.IsEmpty();
    }));
    EXPECT_LE(mostRunning, 2);
    EXPECT_EQ(Local("small.txt"), std::string(500, 's'));
    EXPECT_EQ(Local("three.bin"), big + "3");
    EXPECT_EQ(owner.completions, 1);
    // Four files but a single drain: rows that finish while others remain do not report one.
    EXPECT_EQ(owner.emptied, 1);
    EXPECT_EQ(queue.GetProcessMode(), 0);
    const QueueServerState* state = queue.ServerState(Server());
    ASSERT_NE(state, nullptr);
    // Zero is expected even though an engine can still be logged on when the queue empties, as the
    // idle disconnect test shows.
    EXPECT_EQ(state->openConnections, 0);
    EXPECT_GE(state->allowedConnections, 1);
    EXPECT_FALSE(queue.Slot(0).busy || queue.Slot(1).busy);
}

TEST_F(TransferQueueTest, ImmediateRowsGoFirstAndModeTwoStopsByItself) {
    ASSERT_TRUE(StartServer());
    queue.AddItem(Download("q1.bin", "1"), 1, 0);
    queue.AddItem(Download("q2.bin", "2"), 1, 0);
    // Class 2 is immediate and goes before the waiting rows of class 1, while q3.bin joins the
    // end: i1, q1, q2, q3.
    queue.AddItem(Download("i1.bin", "i"), 2, 0);
    EXPECT_EQ(RowIndex("i1.bin"), 0);
    queue.AddItem(Download("q3.bin", "3"), 1, 0);
    EXPECT_EQ(RowIndex("q3.bin"), 3);
    queue.StartProcessing(2);
    EXPECT_EQ(queue.GetProcessMode(), 2);
    // One engine stays free, yet q1.bin and q2.bin do not start in mode 2.
    ASSERT_EQ(queue.RunningCount(), 1);  // only the immediate row
    // Only the immediate rows run; the queue stops once none is left.
    ASSERT_TRUE(RunUntil([&] { return queue.GetProcessMode() == 0 && queue.RunningCount() == 0; }));
    EXPECT_EQ(Row("i1.bin"), nullptr);
    EXPECT_EQ(queue.Rows().size(), 3u);
    // Three rows are left, so stopping by itself is not a drain.
    EXPECT_EQ(owner.completions, 0);
    // With no immediate row left, mode 2 has nothing to start.
    queue.StartProcessing(2);
    EXPECT_EQ(queue.RunningCount(), 0);
    queue.StartProcessing(1);
    EXPECT_EQ(queue.GetProcessMode(), 1);  // the lower mode wins
    queue.StartProcessing(2);
    EXPECT_EQ(queue.GetProcessMode(), 1);
    ASSERT_TRUE(RunUntil([&] { return queue.IsEmpty(); }));
    EXPECT_EQ(owner.completions, 1);
}

TEST_F(TransferQueueTest, AServerThatRefusesExtraConnectionsGetsItsRowsOnTheMainConnection) {
    // The main connection takes the one place the server allows per address, so every connect of a
    // queue engine is refused while it is held.
    ASSERT_TRUE(StartServer({"max_per_ip=1"}));
    ConnectMain();
    // At 4096 bytes the files are too large for the small-file rule, so they reach the main
    // connection only because the server refuses the engines.
    for (int i = 0; i < 3; ++i)
        queue.AddItem(Download("f" + std::to_string(i) + ".bin", std::string(4096, 'a' + i)), 1, 0);
    queue.StartProcessing(1);
    ASSERT_TRUE(RunUntil(
        [&] {
            now += 1;  // the retry-server list lets the next engine try after 10 seconds
            queue.OnTimer();
            // A refused extra connection is the server's limit and not the row's failure, so no
            // row may collect an error on any pass.
            for (const QueueItem& r : queue.Rows()) EXPECT_EQ(r.errorCount, 0) << r.status;
            return queue.IsEmpty();
        },
        60000));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Local("f" + std::to_string(i) + ".bin"), std::string(4096, 'a' + i));
    const QueueServerState* state = queue.ServerState(Server());
    ASSERT_NE(state, nullptr);
    // The queue has learned that nothing beyond the main connection is granted; in the unlimited
    // test this stays at 1 or more.
    EXPECT_EQ(state->allowedConnections, 0);
    EXPECT_EQ(state->openConnections, 0);
    EXPECT_GE(state->connectFailures, 1);
    EXPECT_EQ(owner.completions, 1);
}

TEST_F(TransferQueueTest, ADownloadCutHalfWayIsRetriedAndResumesToTheSourceFile) {
    // 600 KB at 150000 bytes a second takes about four seconds, which leaves time to cut the
    // transfer after 30 percent.
    ASSERT_TRUE(StartServer({"anon_max_rate=150000"}));
    std::string content;
    // The bytes change with their position, so a piece resumed at a wrong offset can show in the
    // hash, where one repeated letter would hide it. For i = 1, 7919 >> 3 is 989, whose low byte
    // is 221.
    for (unsigned i = 0; i < 600 * 1024; ++i) content.push_back(static_cast<char>((i * 7919u) >> 3));
    queue.AddItem(Download("cut.bin", content), 1, 0);
    queue.StartProcessing(1);
    ASSERT_TRUE(RunUntil([&] {
        const QueueItem* r = Row("cut.bin");
        // Progress is null until the first record arrives, so it is tested before the percentage.
        return r && r->progress && r->progress->percent >= 30;
    }));
    EXPECT_TRUE(Row("cut.bin")->silentOverwrite);
    ASSERT_GE(vsftpd.KillSessions(), 1);
    std::vector<std::wstring> statuses;
    ASSERT_TRUE(RunUntil(
        [&] {
            const QueueItem* r = Row("cut.bin");
            // Recorded only when it differs from the last entry, so many passes over the same text
            // give one entry.
            if (r && !r->status.empty() && (statuses.empty() || statuses.back() != r->status))
                statuses.push_back(r->status);
            now += 1;  // the one-second step: a server that refused a connect is tried again after 10
            queue.OnTimer();
            // Two ends are accepted, the queue drained or the row given up, because the retries
            // depend on how soon the server takes connections again.
            return queue.IsEmpty() || (r && r->queueClass == 0);
        },
        60000))
        << Describe();
    // The row is read before OnTimer in each pass, so a status set in the last pass is picked up
    // here.
    if (const QueueItem* r = Row("cut.bin"); r && (statuses.empty() || statuses.back() != r->status))
        statuses.push_back(r->status);
    ASSERT_FALSE(statuses.empty());
    // The text says "transfer error no. 1, retry later"; the last one in the list below says that
    // the most retries are exceeded.
    EXPECT_EQ(statuses.front(), L"传输错误 #1 次。稍后重试");
    if (!queue.IsEmpty()) {
        // Every retry failed as well: given up at the third.
        EXPECT_EQ(statuses, (std::vector<std::wstring>{L"传输错误 #1 次。稍后重试",
                                                       L"传输错误 #2 次。稍后重试", L"超过最多重试次数"}));
        return;
    }
    EXPECT_EQ(Sha256(Local("cut.bin")), Sha256(content));
    // The first retry's file-exists question is the queue's own: it resumes the partial file. Only a
    // retry that fails again before moving data asks the user the next time.
    if (owner.questions == 0) {
        // REST in the server's log proves a resume from an offset. It is asked for only without a
        // user question, since Owner answers with overwrite and the file then starts from the
        // beginning.
        EXPECT_NE(vsftpd.LogText().find("REST "), std::string::npos);
    }
    EXPECT_LE(owner.questions, 1);
}

TEST_F(TransferQueueTest, PausingTheMainConnectionRowCancelsOnlyThatTransfer) {
    // 400 KB at 40000 bytes a second lasts about ten seconds, long enough to queue a listing and
    // pause while data still flows.
    ASSERT_TRUE(StartServer({"anon_max_rate=40000"}));
    ConnectMain();
    TransferFileRecord slow = Download("slow.bin", std::string(400 * 1024, 'z'));
    slow.size = 500;  // announced small: it goes to the idle main connection
    queue.AddItem(slow, 1, 0);
    queue.StartProcessing(1);
    ASSERT_EQ(queue.RunningCount(), 1);
    ASSERT_EQ(queue.Rows()[0].mainConnection, 4);
    // Waits for bytes on disk, so the pause hits a transfer under way and not one still starting.
    ASSERT_TRUE(RunUntil([&] { return vktest::ReadFile(local + "/slow.bin").size() > 0; }));
    // A listing waits behind the transfer on the main connection.
    ASSERT_TRUE(commands.ListPath(CServerPath(L"/pub", SERVER_TYPE_FILE_SERVER), FTE_LIST_FROM_SERVER, true));
    // The running transfer and the waiting listing.
    ASSERT_EQ(commands.Pending().size(), 2u);
    queue.SetRowSelected(0, true);
    queue.PauseSelected();
    // The listing can arrive only if the pause cancelled the transfer alone; clearing the whole
    // command queue would leave owner.lists empty and time out.
    ASSERT_TRUE(RunUntil([&] { return queue.RunningCount() == 0 && !owner.lists.empty(); }));
    ASSERT_EQ(owner.lists.size(), 1u);
    EXPECT_TRUE(owner.lists[0].first);  // the listing ran
    ASSERT_EQ(queue.Rows().size(), 1u);
    EXPECT_EQ(queue.Rows()[0].status, L"Paused");
    EXPECT_EQ(queue.Rows()[0].queueClass, 0);
    EXPECT_FALSE(queue.MainConnectionInUse());

    // Continuing schedules it as an immediate row and runs it in mode 2.
    queue.ContinueSelected();
    EXPECT_EQ(queue.GetProcessMode(), 2);
    EXPECT_EQ(queue.Rows()[0].status, L"");
    ASSERT_TRUE(RunUntil([&] { return queue.IsEmpty(); }, 60000));
    // The full content arrives although the record announced 500 bytes: that size steers the
    // choice of connection and does not cut the file.
    EXPECT_EQ(Local("slow.bin"), std::string(400 * 1024, 'z'));
}

TEST_F(TransferQueueTest, AnIdleEngineDisconnectsAfterThirtySecondsAndStaysBusyUntilItsReply) {
    ASSERT_TRUE(StartServer());
    queue.AddItem(Download("a.bin", std::string(5000, 'a')), 1, 0);
    queue.StartProcessing(1);
    ASSERT_TRUE(RunUntil([&] { return queue.IsEmpty(); }));
    // The engine that ran the file is the one with an idle time set.
    const int slot = queue.Slot(1).idleSince ? 1 : 0;
    ASSERT_TRUE(queue.Slot(slot).idleSince);
    ASSERT_EQ(queue.Engine(slot)->IsConnected(), FTE_OK);
    // The clock has not moved since the engine became idle, so this is exactly 30 seconds. The
    // limit must be passed and not just reached: 30 keeps the connection, 31 ends it.
    now += 30;
    queue.OnTimer();
    EXPECT_FALSE(queue.Slot(slot).busy);  // not more than 30 seconds yet
    now += 1;
    queue.OnTimer();
    EXPECT_TRUE(queue.Slot(slot).busy);
    // Cleared with the start of the disconnect, so the next timer call does not count the same
    // idle time again.
    EXPECT_FALSE(queue.Slot(slot).idleSince);
    // A row added meanwhile does not start on the disconnecting engine.
    queue.AddItem(Download("b.bin", std::string(5000, 'b')), 1, 0);
    queue.StartProcessing(1);
    // Nothing was pumped since OnTimer, so the disconnect reply is still undelivered and the slot
    // must be passed over.
    ASSERT_EQ(queue.RunningCount(), 1);
    EXPECT_NE(queue.Rows()[0].engine, queue.Engine(slot));
    // The download and the disconnect end in either order, so both are waited for.
    ASSERT_TRUE(RunUntil([&] { return queue.IsEmpty() && !queue.Slot(slot).busy; }));
    EXPECT_EQ(queue.Engine(slot)->IsConnected(), FTE_NOT_CONNECTED);
    EXPECT_EQ(Local("b.bin"), std::string(5000, 'b'));
}

TEST_F(TransferQueueTest, ARowIsGivenUpAtItsThirdFailure) {
    ASSERT_TRUE(StartServer());
    // The server runs up to here only to give the record a real port and a file.
    queue.AddItem(Download("later.bin", "x"), 1, 0);
    vsftpd.Stop();  // every connect is refused
    std::vector<std::wstring> statuses;
    queue.StartProcessing(1);
    ASSERT_TRUE(RunUntil([&] {
        const QueueItem* r = Row("later.bin");
        if (r && !r->status.empty() && (statuses.empty() || statuses.back() != r->status))
            statuses.push_back(r->status);
        now += 11;  // past the retry-server list's 10 seconds
        queue.OnTimer();
        // Class 0 is how a row that was given up is left in the list, out of the schedule.
        return r && r->queueClass == 0 && !r->running;
    }));
    EXPECT_EQ(statuses, (std::vector<std::wstring>{L"传输错误 #1 次。稍后重试", L"传输错误 #2 次。稍后重试",
                                                   L"超过最多重试次数"}));
    // The count of errors gives way to -1, the same mark that a paused row carries.
    EXPECT_EQ(Row("later.bin")->errorCount, -1);
    // The row stays in the list, so the queue stops without a successful drain.
    EXPECT_EQ(owner.completions, 0);
    EXPECT_EQ(queue.GetProcessMode(), 0);
    // One failed connect for each of the three tries.
    EXPECT_EQ(queue.ServerState(Server())->connectFailures, 3);
}

TEST_F(TransferQueueTest, AResultTheQueueHasNoCaseForIsAnErrorOnItsRow) {
    ASSERT_TRUE(StartServer());
    ConnectMain();
    queue.AddItem(Download("small.txt", "tiny"), 1, 0);
    queue.StartProcessing(1);
    ASSERT_EQ(queue.RunningCount(), 1);
    ASSERT_EQ(queue.Rows()[0].mainConnection, 4);
    // Reports a result straight to the queue with -1 in place of a slot, which reaches the row on
    // the main connection. The real transfer knows nothing of it and goes on.
    queue.TransferFinished(FTE_NOT_CONNECTED, -1);
    ASSERT_NE(Row("small.txt"), nullptr);
    EXPECT_EQ(Row("small.txt")->errorCount, 1);
    // Waits for the command queue too, because the real transfer's reply is still to come and the
    // row is tried again after its error.
    ASSERT_TRUE(RunUntil([&] { return queue.IsEmpty() && !commands.IsBusy(); }));
    EXPECT_EQ(Local("small.txt"), "tiny");
}

TEST_F(TransferQueueTest, CommandsOnWaitingRowsKeepTheOrder) {
    ASSERT_TRUE(StartServer());
    // Processing is not started in this test, so every row stays waiting and no reply can change
    // the order.
    for (const char* n : {"a", "b", "c", "d"}) queue.AddItem(Download(n, n), 1, 0);
    queue.SetRowSelected(1, true);
    queue.SetRowSelected(2, true);
    queue.PauseSelected();  // b and c go to the end, paused, in their order
    // Pausing keeps the rows, so the order is now a, d, b, c.
    ASSERT_EQ(queue.Rows().size(), 4u);
    EXPECT_EQ(RowIndex("b"), 2);
    EXPECT_EQ(RowIndex("c"), 3);
    EXPECT_EQ(Row("b")->status, L"Paused");
    EXPECT_EQ(Row("b")->errorCount, -1);
    // The selection moved along with b and c, so this call does reach the two paused rows.
    queue.ResetSelected();  // paused rows are not reset
    EXPECT_EQ(Row("b")->queueClass, 0);
    queue.SelectAll(false);
    // Row 0 is a, the only one selected after SelectAll(false).
    queue.SetRowSelected(0, true);
    queue.AbortSelected();  // a waiting row goes at once
    EXPECT_EQ(Row("a"), nullptr);
    // Takes in d, which waits, and the paused b and c: removal works on both kinds.
    queue.SelectAll(true);
    queue.RemoveSelected();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.LineCount(), 0);
    for (const char* n : {"e", "f"}) queue.AddItem(Download(n, n), 1, 0);
    EXPECT_TRUE(queue.RemoveAllWaiting());
}

}  // namespace
