/*
 * Runs the transfer engine's public API against a scripted connection that ends its operations
 * itself. A test calls the API, the engine thread hands the command to the connection, and the
 * outcome comes back as posted messages on a queue that the test reads. The connection's static
 * members let a test count live connections, read the last answer and hold up a stop. A command
 * has to be followed to its done reply before the next one is sent, or the engine answers that it
 * is busy. One test runs this program again as a child process, which does its work during static
 * initialisation and reports by exit status.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "platform/core/TextUtil.h"
#include "platform/core/TlsSession.h"
#include "tests/support/SelfRun.h"
#include "transfer/engine/ControlSocket.h"
#include "transfer/engine/DirectoryCache.h"
#include "transfer/engine/MainThread.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/SpeedLimit.h"
#include "transfer/engine/TransferApi.h"

namespace {

using namespace enginetest;

// A control connection that ends its operations by a script instead of speaking to a server: the
// engine core's own behaviour (validation, one command at a time, cache, questions, shut-down) is
// what these tests look at; the FTP connection has its own tests against a real server.
class ScriptedConnection : public CControlSocket {
  public:
    // Scripted connections built and not yet destroyed. The tests take zero as proof that the
    // engine threads have let go of their connections.
    static inline std::atomic<int> alive{0};
    static inline std::atomic<int> lastAnswer{-1};
    // Guards holdQuit. The test thread sets the flag and the cancel of a stop waits on it.
    static inline std::mutex holdMutex;
    static inline std::condition_variable holdCv;
    static inline bool holdQuit = false;

    explicit ScriptedConnection(CMainThread* owner) : CControlSocket(owner) { ++alive; }
    ~ScriptedConnection() override { --alive; }

    // The flag changes under the mutex, so a thread that has just tested it and is about to sleep
    // cannot miss the wake-up.
    static void ReleaseQuit() {
        {
            std::lock_guard<std::mutex> lock(holdMutex);
            holdQuit = false;
        }
        holdCv.notify_all();
    }

    // The server, the connected state and the working folder are set before Done, so a caller that
    // has seen the done reply finds them in place. ConnectTo relies on this when it asks
    // IsConnected right after the reply.
    void Connect(const ServerRecord& server) override {
        m_Operation.nOpMode = CSMODE_CONNECT;
        SetCurrentServer(server);
        m_pOwner->SetConnected(true);
        m_pOwner->SetWorkingDir(CServerPath(L"/home", server.serverType));
        Done(FTE_OK);
    }
    // Works out the target folder, builds a listing with the single entry "f", stores it in the
    // cache, hands it to the engine and ends. The last folder segment picks the special cases
    // "slow" and "uncertain".
    void List(const CServerPath& folder, const std::wstring& subdir, int) override {
        m_Operation.nOpMode = CSMODE_LIST;
        CServerPath target = folder;
        if (target.IsEmpty())
            m_pOwner->GetWorkingDir(target);
        if (!subdir.empty())
            target.AddSubdir(subdir);
        // Returning without Done leaves the mode at CSMODE_LIST, which is what Cancel later looks
        // at to decide that there is something to end.
        if (target.GetLastSegment() == L"slow")
            return;  // runs until cancelled
        DirectoryListing listing;
        listing.folder = target;
        listing.server = GetCurrentServer();
        listing.entries.push_back(Entry(L"f"));
        if (target.GetLastSegment() == L"uncertain")
            listing.entries[0].uncertain = 1;
        // A listing asked for by parent and name is stored under that pair as well: "/pub" with
        // "sub" gives the folder "/pub/sub/", and a later request for the same pair can be
        // answered from the cache.
        CDirectoryCache cache;
        if (subdir.empty())
            cache.Store(listing);
        else
            cache.StoreSubfolder(listing, folder, subdir);
        // The listing has to go out before Done. The tests wait for the listing reply first, and
        // Await throws away replies of other types that it meets on the way.
        SetDirectoryListing(&listing);
        Done(FTE_OK);
    }
    void FtpCommand(const std::wstring& command) override {
        m_Operation.nOpMode = CSMODE_COMMAND;
        // The flag is set before Done, so the connection already refuses commands when the caller
        // learns that this one has ended and sends the next.
        if (command == L"HOLD") {
            m_notReady = true;  // as while a keep-alive reply is awaited
            Done(FTE_OK);
        } else if (command == L"FORGET") {
            m_pOwner->SetDirectoryListing(nullptr);  // as after a lost connection
            Done(FTE_OK);
        } else if (command == L"ASKKI") {
            auto q = std::make_unique<CKeyboardInteractiveRequestData>();
            q->nRequestID = m_pOwner->GetNextAsyncRequestID();
            // The type is read into a local first. Function arguments have no fixed order of
            // evaluation, so reading it through q in the same call that moves q could use an empty
            // pointer.
            const int type = q->nRequestType;
            m_pOwner->PostReplyRecord<CAsyncRequestData>(FTE_REPLY_ASYNC_REQUEST, type, std::move(q));
        } else if (command == L"ASK" || command == L"ASK2") {
            // No Done follows here: the command stays open until SetAsyncRequestResult delivers an
            // answer and ends it.
            Ask();
            if (command == L"ASK2")
                Ask();  // the first question is superseded
        } else {
            Done(FTE_OK);
        }
    }
    void Disconnect() override {
        m_Operation.nOpMode = CSMODE_NONE;
        m_pOwner->SetConnected(false);
        m_pOwner->SetDirectoryListing(nullptr);
        Done(FTE_OK);
    }
    // The commands that go through Simple ignore their arguments and succeed at once; only the
    // mode tells them apart.
    void FileTransfer(const TransferFileRecord&) override { Simple(CSMODE_TRANSFER); }
    void Delete(const std::wstring&, const CServerPath&) override { Simple(CSMODE_DELETE); }
    void Rename(const std::wstring&, const std::wstring&, const CServerPath&, const CServerPath&) override {
        Simple(CSMODE_RENAME);
    }
    void MakeDir(const CServerPath&) override { Simple(CSMODE_MKDIR); }
    void RemoveDir(const std::wstring&, const CServerPath&) override { Simple(CSMODE_RMDIR); }
    void Chmod(const std::wstring&, const CServerPath&, int) override { Simple(CSMODE_CHMOD); }
    // With a nonzero quit it first waits until holdQuit is false, which is how a test makes a stop
    // hang. It then reports a cancelled operation only if one is running; without that check an
    // idle connection would report the end of a command that nobody sent.
    void Cancel(int quit) override {
        if (quit) {
            std::unique_lock<std::mutex> lock(holdMutex);
            holdCv.wait(lock, [] { return !holdQuit; });
        }
        if (m_Operation.nOpMode != CSMODE_NONE)
            Done(FTE_ERROR | FTE_CANCELLED);
    }
    // Records the answer and ends the operation that asked. For a keyboard-interactive question it
    // also writes the answer text to the status log, so that a test can check what the log makes
    // of it.
    void SetAsyncRequestResult(int answer, CAsyncRequestData* request) override {
        lastAnswer = answer;
        if (request->nRequestType == FTE_ASYNCREQUEST_KEYBOARD_INTERACTIVE)
            ShowStatus(L"answer: " +
                           CodePageToWide(static_cast<CKeyboardInteractiveRequestData*>(request)->data.get()),
                       FZ_STATUS_COMMAND);
        Done(FTE_OK);
    }
    void OnTimer() override {}
    bool CanTakeCommand() override { return !m_notReady; }
    // Clears the flag before it posts the repost message, so the held command is accepted when it
    // comes round again. A second call finds the flag clear and posts nothing.
    void ContinueOperation() override {
        if (m_notReady) {
            m_notReady = false;
            m_pOwner->PostThreadMessage(FTE_THREAD_REPOST, 0);
        }
    }
    void TransferEnd(int) override {}
    void DoClose(int) override {}

    // Set by the first factory in SetUp, so it names the engine thread whose main connection was
    // created last. A test uses it to post thread messages directly, which is valid only while
    // that engine lives.
    static inline std::atomic<CMainThread*> lastOwner{nullptr};

  private:
    void Simple(int mode) {
        m_Operation.nOpMode = mode;
        Done(FTE_OK);
    }
    // The mode is cleared after the report, so the report is still made under the mode of the
    // operation that ended, and a later Cancel finds nothing to do.
    void Done(int result) {
        ReportOperationDone(result);
        m_Operation.nOpMode = CSMODE_NONE;
    }
    // Posts an overwrite question with a fresh request id and leaves the operation running.
    // Calling it twice therefore gives two questions with rising ids, of which only the newer can
    // still be answered.
    void Ask() {
        auto q = std::make_unique<COverwriteRequestData>();
        q->nRequestID = m_pOwner->GetNextAsyncRequestID();
        q->targetFileName = L"a.txt";
        const int type = q->nRequestType;
        m_pOwner->PostReplyRecord<CAsyncRequestData>(FTE_REPLY_ASYNC_REQUEST, type, std::move(q));
    }
    bool m_notReady = false;
};

// The child run of this program ends while its engine thread is still inside the cancel of its stop,
// past Destroy's bounded wait. The exit handler is set up before any of the engine's process-wide
// state comes into being, so it runs after the static destructors; only then does it let the
// thread go on, which uses the directory cache, the speed limits, the options and the log and then
// ends as usual. Exit status 3 when the thread ended cleanly.
const char* const kExitChild = "VK_TEST_ENGINE_EXIT_CHILD";

// Shared by the exit handler and the late thread; never destroyed, since it is used after the static
// destructors.
struct ExitGate {
    // Guards open, which the exit handler sets and the engine thread waits for in its cancel.
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    // Filled in by the connection factory. It is a shared pointer, so the handler can still wait
    // for the thread's end after the engine object has given the thread up.
    std::shared_ptr<EngineThreadEnd> end;
    std::atomic<bool> tlsAfterExit{false};  // the thread could still start a TLS session
};
// Stays null in an ordinary test run; only the child run creates it.
ExitGate* g_gate = nullptr;

class OverrunConnection : public ScriptedConnection {
  public:
    using ScriptedConnection::ScriptedConnection;
    // Blocks on the gate until the static destructors have run, then uses the process-wide
    // services one after the other. A crash in one of them ends the child with something other
    // than status 3, which the parent test notices.
    void Cancel(int quit) override {
        if (quit) {
            std::unique_lock<std::mutex> lock(g_gate->mutex);
            g_gate->cv.wait(lock, [] { return g_gate->open; });
        }
        DirectoryListing late;
        late.folder = CServerPath(L"/late", 0x1100);
        late.server = GetCurrentServer();
        late.entries.push_back(Entry(L"late.txt"));
        CDirectoryCache().Store(late);
        bool waited = false;
        // The amount that TransferSize returns goes straight into Spent, so both calls on the
        // limiter are exercised at this late point.
        CSpeedLimiter::Instance().Spent(this, 0, CSpeedLimiter::Instance().TransferSize(this, 0, waited, 0));
        OptionsStore::GetOptionNumber(OptionsStore::kOptionCount - 1);
        LogMessage(__FILE__, __LINE__, this, FZ_LOG_INFO, L"cancelled at exit after %d", quit);
        TlsSession tls;
        // Only kFailInit counts against the thread. The question is whether TLS can still be
        // initialised, so other results of StartClient are accepted.
        g_gate->tlsAfterExit = tls.StartClient("late.example", nullptr) != TlsSession::kFailInit;
        // Zero skips the base class's own wait on holdMutex but still ends the running slow
        // listing as cancelled.
        ScriptedConnection::Cancel(0);
    }
};

// Opens the gate and waits up to 10 seconds for the thread to end. Status 4 means that no thread
// was recorded or that it did not end in time, 6 that TLS could no longer start, and 3 that both
// went well. It leaves through _exit because exit is already in progress and must not be entered
// again.
void FinishAfterStaticDestructors() {
    {
        std::lock_guard<std::mutex> lock(g_gate->mutex);
        g_gate->open = true;
    }
    g_gate->cv.notify_all();
    if (!g_gate->end || !g_gate->end->Wait(10000))
        _exit(4);
    _exit(g_gate->tlsAfterExit ? 3 : 6);
}

// The initialiser runs before main. In the child it never returns, so no tests run there; without
// the environment variable it yields false at once and the program goes on as a test run.
[[maybe_unused]] const bool g_exitChildRun = [] {
    if (!std::getenv(kExitChild))
        return false;
    // Exit handlers and static destructors run in reverse order of registration and construction.
    // Registered first, this handler comes after the destructors of statics created further down.
    std::atexit(FinishAfterStaticDestructors);
    // Has to exist before a connection is made, since the factory and the connection's Cancel both
    // dereference it.
    g_gate = new ExitGate;
    CMainThread::SetConnectionFactories(
        [](CMainThread* owner) {
            g_gate->end = owner->EndSignal();
            return std::unique_ptr<CControlSocket>(new OverrunConnection(owner));
        },
        nullptr);
    CApiLog::SetSink([](int, const std::wstring&) {});
    // Brings the option store into being now, after the handler was registered, so that its
    // teardown falls before the gate opens.
    OptionsStore::GetOptionNumber(OptionsStore::kOptionCount - 1);
    bool waited = false;
    CSpeedLimiter::Instance().TransferSize(&waited, 1, waited, 0);  // one registered, as by a transfer
    TlsSession().StartClient("early.example", nullptr);             // TLS in use, as by an FTPS connection
    // Never freed: both are still in use when the program has ended.
    auto* owner = new MessageQueueTarget;
    auto* api = new CTransferApi;
    PostedMessage m;
    // Connect gives one message, and the listing of "/cached" gives two, the listing and its done
    // reply. The slow listing is left running so that the stop has something to cancel. A failure
    // in this set-up ends with status 5, apart from the handler's 3, 4 and 6.
    if (api->Init(owner) != FTE_OK || api->Connect(Server()) != FTE_ACCEPTED || !owner->Take(m, 5000) ||
        api->List(CServerPath(L"/cached", 0x1100), 0) != FTE_ACCEPTED || !owner->Take(m, 5000) ||
        !owner->Take(m, 5000) || api->List(CServerPath(L"/slow", 0x1100), 0) != FTE_ACCEPTED)
        _exit(5);
    api->SetStopTimeoutMs(50);
    api->Destroy();  // gives up on the thread, which waits in its cancel
    // Has to be exit and not _exit here, since the static destructors and the registered handler
    // are what the child is meant to go through.
    std::exit(0);
}();

TEST(EngineExit, AThreadPastItsStopBoundTouchesNoDestroyedStateWhileTheProgramEnds) {
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/vk_engine_exit_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    EXPECT_EQ(vktest::RunSelfWith(
                  {std::string(kExitChild) + "=1", "VELKORKM_REGISTRY=" + std::string(folder) + "/registry"}),
              3);
    std::filesystem::remove_all(folder);
}

// Supplies scripted connections, one message queue for the replies and helpers that wait for them.
// The engines of a test share that queue, so replies have to be taken before another engine's are
// awaited.
class TransferApiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CMainThread::SetConnectionFactories(
            [](CMainThread* owner) {
                ScriptedConnection::lastOwner = owner;
                return std::unique_ptr<CControlSocket>(new ScriptedConnection(owner));
            },
            [](CMainThread* owner) {
                return std::unique_ptr<CControlSocket>(new ScriptedConnection(owner));
            });
    }
    // The engines are deleted first, since the count can only reach zero once their threads have
    // ended. The queue is a member and outlives them, so replies posted while they stop still have
    // a target.
    void TearDown() override {
        for (auto* api : apis) delete api;
        EXPECT_EQ(ScriptedConnection::alive.load(), 0);  // every engine thread has ended
        CMainThread::SetConnectionFactories(nullptr, nullptr);
    }

    // The fixture owns the engine through apis and deletes it in TearDown. The returned reference
    // stays valid when the vector grows, because the vector holds only pointers.
    CTransferApi& NewApi() {
        apis.push_back(new CTransferApi);
        EXPECT_EQ(apis.back()->Init(&owner), FTE_OK);
        return *apis.back();
    }

    // Waits (bounded) for the next reply of the given type; returns wParam and lParam.
    PostedMessage Await(CTransferApi& api, int type) {
        PostedMessage m;
        // At most 50 tries of 200 ms, so about 10 seconds when nothing arrives. A reply of another
        // type is consumed and dropped and also uses up a try.
        for (int i = 0; i < 50; ++i) {
            if (!owner.TakeMessage(api.GetReplyMessageId(), m, 200))
                continue;
            if (FteReplyType(m.wParam) == type)
                return m;
        }
        ADD_FAILURE() << "no reply of type " << type;
        return PostedMessage{};
    }

    void ExpectDone(CTransferApi& api, int commandId, LPARAM result) {
        PostedMessage m = Await(api, FTE_REPLY_DONE);
        EXPECT_EQ(m.wParam, FteReplyWParam(FTE_REPLY_DONE, commandId));
        EXPECT_EQ(m.lParam, result);
    }

    // A failed ASSERT returns only from this helper, not from the test that called it.
    void ConnectTo(CTransferApi& api, const ServerRecord& server) {
        ASSERT_EQ(api.Connect(server), FTE_ACCEPTED);
        ExpectDone(api, FTE_CMD_CONNECT, FTE_OK);
        ASSERT_EQ(api.IsConnected(), FTE_OK);
    }

    // Ownership of the record passes to the caller, so a test that ignores the result still frees
    // the listing.
    std::unique_ptr<DirectoryListing> TakeListing(CTransferApi& api) {
        return Await(api, FTE_REPLY_LISTING).Adopt<DirectoryListing>();
    }

    TestClock clock;
    MessageQueueTarget owner;
    std::vector<CTransferApi*> apis;
    ServerRecord server = Server();
};

TEST_F(TransferApiTest, AnUninitialisedObjectAnswersNotInitialised) {
    CTransferApi api;
    EXPECT_EQ(api.GetReplyMessageId(), RegisterWindowMessage(kTransferReplyMessageName));
    ServerRecord out;
    // The calls in the list are all made before the loop starts; the loop only compares their
    // results.
    for (int r :
         {api.IsConnected(), api.IsBusy(), api.GetCurrentServer(out), api.Connect(server), api.List(0),
          api.List(CServerPath(L"/a", 0x1100), 0), api.Delete(L"a", CServerPath()), api.Cancel(),
          api.Disconnect(), api.SetOption(1, 0), api.SetDebugLevel(0), api.Command(CommandRecord())})
        EXPECT_EQ(r, FTE_NOT_INITIALIZED);
    EXPECT_FALSE(CTransferApi::IsValid(&api));
    api.Destroy();  // nothing to stop, nothing posted
    EXPECT_EQ(owner.Pending(), 0u);

    // A local object with its own reply message id. It is destroyed at the end of the test body,
    // before TearDown counts the connections.
    CTransferApi queueEngine;
    ASSERT_EQ(queueEngine.Init(&owner, WM_QUEUE_ENGINE_REPLY_1), FTE_OK);
    EXPECT_EQ(queueEngine.GetReplyMessageId(), WM_QUEUE_ENGINE_REPLY_1);
    // The second Init is refused and must leave the running engine as it was, which the next line
    // checks.
    EXPECT_EQ(queueEngine.Init(&owner), FTE_ALREADY_INITIALIZED);
    EXPECT_TRUE(CTransferApi::IsValid(&queueEngine));
}

TEST_F(TransferApiTest, RefusesInvalidCommandsWithTheRightBits) {
    CTransferApi& api = NewApi();
    ServerRecord bad = server;
    // The unary plus turns each lambda into a plain function pointer, giving the list one common
    // element type. Ports 0 and 65536 lie just outside the range 1 to 65535. SERVER_SFTP on its
    // own is refused, while the same flag together with SERVER_FTP connects further down.
    for (auto change :
         {+[](ServerRecord& s) { s.port = 0; }, +[](ServerRecord& s) { s.port = 65536; },
          +[](ServerRecord& s) { s.serverType = SERVER_SFTP; }, +[](ServerRecord& s) { s.host.clear(); }}) {
        bad = server;
        change(bad);
        EXPECT_EQ(api.Connect(bad), FTE_INVALID_PARAM);
    }
    CServerPath pub(L"/pub", 0x1100);
    EXPECT_EQ(api.List(1), FTE_NOT_CONNECTED);
    EXPECT_EQ(api.List(pub, 0), FTE_NOT_CONNECTED);
    EXPECT_EQ(api.Delete(L"a", pub), FTE_NOT_CONNECTED);
    EXPECT_EQ(api.CustomCommand(L"NOOP"), FTE_NOT_CONNECTED);
    EXPECT_EQ(api.Disconnect(), FTE_NOT_CONNECTED);
    EXPECT_EQ(api.Cancel(), FTE_IDLE);

    ConnectTo(api, server);
    TransferFileRecord t;
    t.localFile = L"/tmp/a";
    t.remoteFile = L"a";
    // Three copies with one defect each, so a refusal can only come from the missing folder, local
    // file or remote name.
    TransferFileRecord noFolder = t, noLocal = t, noName = t;
    noFolder.remotePath = CServerPath();
    noLocal.remotePath = noName.remotePath = pub;
    noLocal.localFile.clear();
    noName.remoteFile.clear();
    CommandRecord unknown;
    unknown.id = 3;
    CommandRecord listNamedWithoutFolder;
    listNamedWithoutFolder.id = FTE_CMD_LIST;
    listNamedWithoutFolder.text1 = L"sub";
    // The calls run in order on a connected, idle engine. If one of them were wrongly accepted,
    // the later ones could answer busy instead of invalid, so the failures after the first may be
    // consequences.
    const int refused[] = {
        api.List(FTE_LIST_FROM_SERVER),
        api.List(pub, FTE_LIST_CACHE_ONLY | FTE_LIST_FROM_SERVER),
        api.List(CServerPath(), 0),
        api.List(pub, L"", 0),
        api.List(CServerPath(), L"sub", 0),
        api.FileTransfer(noFolder),
        api.FileTransfer(noLocal),
        api.FileTransfer(noName),
        api.Delete(L"", pub),
        api.RemoveDir(L"", pub),
        api.Rename(L"", L"b", pub, pub),
        api.Rename(L"a", L"", pub, pub),
        api.MakeDir(CServerPath(L"/", 0x1100)),
        api.MakeDir(CServerPath()),
        api.Chmod(644, L"", pub),
        api.CustomCommand(L""),
        api.SetOption(2, 1),
        api.Command(unknown),
        api.Command(listNamedWithoutFolder),
    };
    for (int r : refused) EXPECT_EQ(r, FTE_INVALID_PARAM);
    // A debug level out of range is reported as a plain error and not as an invalid parameter.
    EXPECT_EQ(api.SetDebugLevel(5), FTE_ERROR);
    EXPECT_EQ(api.SetDebugLevel(3), FTE_OK);
    EXPECT_EQ(api.SetOption(1, 0), FTE_OK);
    // Cache only, not cached: failure at once, and no command went to the engine.
    EXPECT_EQ(api.List(CServerPath(L"/never", 0x1100), FTE_LIST_CACHE_ONLY), FTE_ERROR);
    EXPECT_EQ(api.IsBusy(), FTE_IDLE);
    // An empty folder means the working folder.
    EXPECT_EQ(api.Delete(L"a.txt", CServerPath()), FTE_ACCEPTED);
    ExpectDone(api, FTE_CMD_DELETE, FTE_OK);
    ServerRecord current;
    EXPECT_EQ(api.GetCurrentServer(current), FTE_OK);
    EXPECT_EQ(current, server);

    CTransferApi& sftp = NewApi();
    ServerRecord sftpServer = server;
    sftpServer.serverType = SERVER_FTP | SERVER_SFTP;
    ConnectTo(sftp, sftpServer);
    EXPECT_EQ(sftp.CustomCommand(L"SITE X"), FTE_NOT_SUPPORTED);
    // The server type is judged before the text: an empty command is an invalid parameter on the
    // FTP connection above, but not supported here.
    EXPECT_EQ(sftp.CustomCommand(L""), FTE_NOT_SUPPORTED);
}

TEST_F(TransferApiTest, RunsOneCommandAtATime) {
    CTransferApi& api = NewApi();
    ConnectTo(api, server);
    CServerPath slow(L"/slow", 0x1100), pub(L"/pub", 0x1100);
    // This listing never ends by itself, so the calls below are certain to meet a busy engine,
    // whatever the timing.
    ASSERT_EQ(api.List(slow, 0), FTE_ACCEPTED);
    EXPECT_EQ(api.IsBusy(), FTE_BUSY);
    EXPECT_EQ(api.List(pub, 0), FTE_BUSY);
    EXPECT_EQ(api.List(0), FTE_BUSY);
    EXPECT_EQ(api.Delete(L"a", pub), FTE_BUSY);
    EXPECT_EQ(api.MakeDir(CServerPath(L"/pub/new", 0x1100)), FTE_BUSY);
    EXPECT_EQ(api.Connect(server), FTE_BUSY);
    EXPECT_EQ(api.Disconnect(), FTE_BUSY);
    ASSERT_EQ(api.Cancel(), FTE_ACCEPTED);
    ExpectDone(api, FTE_CMD_LIST, FTE_ERROR | FTE_CANCELLED);
    EXPECT_EQ(api.IsBusy(), FTE_IDLE);
    EXPECT_EQ(api.Cancel(), FTE_IDLE);
    // The next command goes as soon as the done reply has arrived.
    ASSERT_EQ(api.MakeDir(CServerPath(L"/pub/new", 0x1100)), FTE_ACCEPTED);
    ExpectDone(api, FTE_CMD_MAKEDIR, FTE_OK);
    ASSERT_EQ(api.Disconnect(), FTE_ACCEPTED);
    // Disconnecting is reported with command id 0, unlike the other commands, whose replies carry
    // their own id.
    ExpectDone(api, 0, FTE_OK);
    EXPECT_EQ(api.IsConnected(), FTE_NOT_CONNECTED);
}

TEST_F(TransferApiTest, ACachedListingIsAnsweredAtOnce) {
    CTransferApi& api = NewApi();
    ConnectTo(api, server);
    CServerPath pub(L"/pub", 0x1100);
    ASSERT_EQ(api.List(pub, 0), FTE_ACCEPTED);
    auto listed = TakeListing(api);
    EXPECT_EQ(listed->fromCache, 0);
    ExpectDone(api, FTE_CMD_LIST, FTE_OK);

    // The current folder is the last listing's: cached, so no command and no done reply.
    ASSERT_EQ(api.List(FTE_LIST_USE_CACHE), FTE_OK);
    auto cached = TakeListing(api);
    EXPECT_EQ(cached->fromCache, 1);
    EXPECT_EQ(cached->folder, pub);
    EXPECT_EQ(api.List(pub, FTE_LIST_CACHE_ONLY), FTE_OK);
    // The listing has to be taken even though it is not looked at; left in the queue, it would be
    // mistaken for the server's listing below.
    TakeListing(api);
    EXPECT_EQ(api.IsBusy(), FTE_IDLE);
    // From the server even when cached.
    ASSERT_EQ(api.List(pub, FTE_LIST_USE_CACHE | FTE_LIST_FROM_SERVER), FTE_ACCEPTED);
    EXPECT_EQ(TakeListing(api)->fromCache, 0);
    ExpectDone(api, FTE_CMD_LIST, FTE_OK);

    // A named sub-folder is found by (parent, name) once listed that way.
    ASSERT_EQ(api.List(pub, L"sub", 0), FTE_ACCEPTED);
    TakeListing(api);
    ExpectDone(api, FTE_CMD_LIST, FTE_OK);
    ASSERT_EQ(api.List(pub, L"sub", FTE_LIST_USE_CACHE), FTE_OK);
    EXPECT_EQ(TakeListing(api)->folder.GetPath(), L"/pub/sub/");

    // Exact mode refuses a cached listing with an uncertain entry and asks the server.
    CServerPath uncertain(L"/uncertain", 0x1100);
    ASSERT_EQ(api.List(uncertain, 0), FTE_ACCEPTED);
    TakeListing(api);
    ExpectDone(api, FTE_CMD_LIST, FTE_OK);
    EXPECT_EQ(api.List(uncertain, FTE_LIST_USE_CACHE), FTE_OK);
    TakeListing(api);
    // No folder is named, so this asks for the current one, "/uncertain", whose cached copy has
    // just been accepted without the exact flag.
    EXPECT_EQ(api.List(FTE_LIST_USE_CACHE | FTE_LIST_EXACT), FTE_ACCEPTED);
    TakeListing(api);
    ExpectDone(api, FTE_CMD_LIST, FTE_OK);

    // After 30 minutes the cache no longer answers.
    clock.Advance(1801);
    EXPECT_EQ(api.List(pub, FTE_LIST_CACHE_ONLY), FTE_ERROR);
}

TEST_F(TransferApiTest, WithoutALastListingTheCurrentFolderIsTheWorkingFolder) {
    CTransferApi& api = NewApi();
    ConnectTo(api, server);
    // "/home" is listed first only to get it into the cache, since Connect made it the working
    // folder. "/pub" comes second so that it is the last listing.
    for (const wchar_t* folder : {L"/home", L"/pub"}) {
        ASSERT_EQ(api.List(CServerPath(folder, 0x1100), 0), FTE_ACCEPTED);
        TakeListing(api);
        ExpectDone(api, FTE_CMD_LIST, FTE_OK);
    }
    ASSERT_EQ(api.List(FTE_LIST_USE_CACHE), FTE_OK);
    EXPECT_EQ(TakeListing(api)->folder.GetPath(), L"/pub/");
    ASSERT_EQ(api.CustomCommand(L"FORGET"), FTE_ACCEPTED);
    ExpectDone(api, FTE_CMD_CUSTOMCOMMAND, FTE_OK);
    // FORGET has dropped the last listing, so the same call as before now falls back to the
    // working folder and finds its cached copy.
    ASSERT_EQ(api.List(FTE_LIST_USE_CACHE), FTE_OK);
    EXPECT_EQ(TakeListing(api)->folder.GetPath(), L"/home/");
}

TEST_F(TransferApiTest, ACommandWaitsWhileTheConnectionIsNotReady) {
    CTransferApi& api = NewApi();
    ConnectTo(api, server);
    ASSERT_EQ(api.CustomCommand(L"HOLD"), FTE_ACCEPTED);
    ExpectDone(api, FTE_CMD_CUSTOMCOMMAND, FTE_OK);
    // Accepted by the API but not run: CanTakeCommand is false after HOLD, so the engine stays
    // busy with the command pending.
    ASSERT_EQ(api.Delete(L"x", CServerPath(L"/pub", 0x1100)), FTE_ACCEPTED);
    EXPECT_EQ(api.IsBusy(), FTE_BUSY);
    // The connection becomes ready and asks for the held command again.
    ASSERT_TRUE(ScriptedConnection::lastOwner.load()->PostThreadMessage(FTE_THREAD_CONTINUE, 0));
    ExpectDone(api, FTE_CMD_DELETE, FTE_OK);
}

TEST_F(TransferApiTest, QuestionsTravelBackAndStaleAnswersAreDropped) {
    CTransferApi& api = NewApi();
    EXPECT_EQ(api.SetAsyncRequestResult(0, nullptr), FTE_NULL_OBJECT);
    // The object is built in a local buffer and destroyed there. That gives a pointer to a dead
    // request whose address no new heap object can take over during the test.
    alignas(COverwriteRequestData) unsigned char storage[sizeof(COverwriteRequestData)];
    auto* gone = new (storage) COverwriteRequestData;
    gone->~COverwriteRequestData();
    EXPECT_EQ(api.SetAsyncRequestResult(0, gone), FTE_CRITICAL_ERROR);  // freed: not touched

    // A refused answer still passes ownership: the call frees the request, as IsLive shows, so the
    // caller must not delete it.
    auto* early = new COverwriteRequestData;
    EXPECT_EQ(api.SetAsyncRequestResult(0, early), FTE_NOT_CONNECTED);
    EXPECT_FALSE(CAsyncRequestData::IsLive(early));

    ConnectTo(api, server);
    auto* unknownType = new CAsyncRequestData;
    unknownType->nRequestType = 9;
    EXPECT_EQ(api.SetAsyncRequestResult(0, unknownType), FTE_INVALID_PARAM);
    EXPECT_FALSE(CAsyncRequestData::IsLive(unknownType));
    // Recognised as a certificate question but left without its certificate, so it is refused like
    // the unknown type above.
    auto* noCert = new CVerifyCertRequestData;
    EXPECT_EQ(api.SetAsyncRequestResult(1, noCert), FTE_INVALID_PARAM);
    EXPECT_FALSE(CAsyncRequestData::IsLive(noCert));

    ASSERT_EQ(api.CustomCommand(L"ASK2"), FTE_ACCEPTED);
    PostedMessage first = Await(api, FTE_REPLY_ASYNC_REQUEST);
    PostedMessage second = Await(api, FTE_REPLY_ASYNC_REQUEST);
    EXPECT_EQ(first.wParam, 0x50001u);
    std::unique_ptr<CAsyncRequestData> firstQ = first.Adopt<CAsyncRequestData>();
    std::unique_ptr<CAsyncRequestData> secondQ = second.Adopt<CAsyncRequestData>();
    ASSERT_TRUE(firstQ && secondQ);
    EXPECT_LT(firstQ->nRequestID, secondQ->nRequestID);
    // Reset so that the value checked below can only come from this exchange.
    ScriptedConnection::lastAnswer = -1;
    // The caller gets FTE_OK even for a superseded question. That the answer was dropped shows
    // only in lastAnswer, which ends up holding the second one.
    EXPECT_EQ(api.SetAsyncRequestResult(FILEEXISTS_SKIP, std::move(firstQ)), FTE_OK);  // superseded
    EXPECT_EQ(api.SetAsyncRequestResult(FILEEXISTS_RENAME, secondQ.release()), FTE_OK);
    ExpectDone(api, FTE_CMD_CUSTOMCOMMAND, FTE_OK);
    EXPECT_EQ(ScriptedConnection::lastAnswer.load(), FILEEXISTS_RENAME);

    ASSERT_EQ(api.CustomCommand(L"ASK"), FTE_ACCEPTED);
    // The question is kept across Destroy, to show that a late answer is refused and its request
    // freed even when the engine is gone.
    CAsyncRequestData* late = Await(api, FTE_REPLY_ASYNC_REQUEST).Adopt<CAsyncRequestData>().release();
    api.Destroy();
    EXPECT_EQ(api.SetAsyncRequestResult(0, late), FTE_NOT_INITIALIZED);
    EXPECT_FALSE(CAsyncRequestData::IsLive(late));
}

TEST_F(TransferApiTest, AnswersToCredentialQuestionsNeverReachTheLog) {
    std::vector<std::wstring> lines;
    std::mutex linesLock;
    // The sink is called from engine threads and writes to locals of this test, hence the lock and
    // the reset of the sink below, before the lines are read without it.
    CApiLog::SetSink([&](int, const std::wstring& text) {
        std::lock_guard<std::mutex> lock(linesLock);
        lines.push_back(text);
    });
    CTransferApi& api = NewApi();
    ConnectTo(api, server);
    ASSERT_EQ(api.CustomCommand(L"ASKKI"), FTE_ACCEPTED);
    auto* q = static_cast<CKeyboardInteractiveRequestData*>(
        Await(api, FTE_REPLY_ASYNC_REQUEST).Adopt<CAsyncRequestData>().release());
    std::strcpy(q->data.get(), "one-time 4711");
    ASSERT_EQ(api.SetAsyncRequestResult(1, q), FTE_OK);
    ExpectDone(api, FTE_CMD_CUSTOMCOMMAND, FTE_OK);
    CApiLog::SetSink(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], L"answer: *************");
}

TEST_F(TransferApiTest, DestroyStopsTheThreadAndPostsTheQuitReply) {
    CTransferApi& api = NewApi();
    ConnectTo(api, server);
    ASSERT_EQ(api.List(CServerPath(L"/slow", 0x1100), 0), FTE_ACCEPTED);
    api.Destroy();  // cancels the running listing, then ends the loop
    // Checked without waiting: Destroy returns only after the thread has ended, as long as that
    // happens within its time limit.
    EXPECT_EQ(ScriptedConnection::alive.load(), 0);
    // If the cancelled listing has left a done reply ahead of the quit reply, Await skips it.
    PostedMessage m = Await(api, FTE_REPLY_QUIT);
    EXPECT_EQ(m.wParam, 0x80000u);
    EXPECT_EQ(m.lParam, 0);
    EXPECT_EQ(api.IsConnected(), FTE_NOT_INITIALIZED);
    EXPECT_FALSE(CTransferApi::IsValid(&api));
    // A second Destroy has nothing to stop and must not post another quit reply; the next line
    // looks for one without waiting.
    api.Destroy();
    EXPECT_FALSE(owner.TakeMessage(api.GetReplyMessageId(), m, 0));
    EXPECT_EQ(api.Init(&owner), FTE_OK);  // usable again
}

TEST_F(TransferApiTest, DestroyGivesUpOnAThreadThatDoesNotEndWithinTheBound) {
    CTransferApi& api = NewApi();
    ConnectTo(api, server);
    ASSERT_EQ(api.List(CServerPath(L"/slow", 0x1100), 0), FTE_ACCEPTED);
    {
        // Set before Destroy, so that the cancel is sure to find the flag when the stop reaches
        // it.
        std::lock_guard<std::mutex> lock(ScriptedConnection::holdMutex);
        ScriptedConnection::holdQuit = true;  // the cancel hangs
    }
    api.SetStopTimeoutMs(100);
    api.Destroy();
    EXPECT_EQ(Await(api, FTE_REPLY_QUIT).wParam, 0x80000u);
    EXPECT_EQ(ScriptedConnection::alive.load(), 2);  // its two connections: still running, but forgotten
    ScriptedConnection::ReleaseQuit();
    // The thread no longer belongs to an engine object and cannot be joined, so the test polls,
    // for up to about 5 seconds. It has to be gone before TearDown checks the count and resets the
    // factories.
    for (int i = 0; i < 500 && ScriptedConnection::alive.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ScriptedConnection::alive.load(), 0);
}

// Several engines work at once and share the directory cache; built with ThreadSanitizer too.
TEST_F(TransferApiTest, SeveralEnginesAtOnce) {
    // These four engines stay idle beside the four that the threads create. They must still be
    // unconnected at the end, which shows that the others' work did not reach them.
    std::vector<CTransferApi*> engines;
    for (int i = 0; i < 4; ++i) engines.push_back(&NewApi());
    std::vector<std::thread> users;
    for (int i = 0; i < 4; ++i)
        users.emplace_back([&, i] {
            // Declared before the engine, so the engine is destroyed first and never outlives the
            // queue it posts to.
            MessageQueueTarget mine;
            CTransferApi api;
            ASSERT_EQ(api.Init(&mine), FTE_OK);
            ASSERT_EQ(api.Connect(server), FTE_ACCEPTED);
            PostedMessage m;
            ASSERT_TRUE(mine.Take(m, 5000));
            for (int round = 0; round < 20; ++round) {
                CServerPath folder(L"/shared" + std::to_wstring(round % 3), 0x1100);
                // FTE_OK means the cache answered and a single listing message follows.
                // FTE_ACCEPTED means the server was asked and a done reply comes after the
                // listing. Both occur, depending on what the other threads have stored or
                // invalidated.
                int r = api.List(folder, FTE_LIST_USE_CACHE);
                ASSERT_TRUE(r == FTE_OK || r == FTE_ACCEPTED) << r;
                ASSERT_TRUE(mine.Take(m, 5000));
                ASSERT_EQ(FteReplyType(m.wParam), FTE_REPLY_LISTING);
                ASSERT_TRUE(m.Adopt<DirectoryListing>());
                if (r == FTE_ACCEPTED) {
                    ASSERT_TRUE(mine.Take(m, 5000));
                    ASSERT_EQ(m.wParam, FteReplyWParam(FTE_REPLY_DONE, FTE_CMD_LIST));
                }
                // Each thread drops its current folder from the shared cache in 4 of its 20
                // rounds; thread 2 does so in rounds 2, 7, 12 and 17. This keeps reads, stores and
                // removals of the three folders mixed between the threads.
                if (round % 5 == i) {
                    CDirectoryCache cache;
                    cache.Invalidate(folder, server);
                }
            }
            api.Destroy();
            // Empties the queue of what is left after the stop, such as the quit reply.
            while (mine.Take(m, 0)) {
            }
        });
    for (auto& u : users) u.join();
    for (auto* e : engines) EXPECT_EQ(e->IsConnected(), FTE_NOT_CONNECTED);
}

}  // namespace
