// The file-server session without a window or a server: the base folder and the local roots, what
// each status text shows, and what the transfer-queue feed queues or refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kb/KbSession.h"
#include "platform/core/ProgramPath.h"
#include "platform/core/Registry.h"
#include "platform/core/TextUtil.h"
#include "transfer/engine/EngineMessages.h"
#include "transfer/engine/OptionsStore.h"
#include "transfer/engine/TransferApi.h"
#include "transfer/queue/TransferQueue.h"

namespace {

struct Prompts : CSessionPrompts {
    std::vector<std::pair<std::wstring, std::wstring>> boxes;  // text, caption
    bool answer = false;
    bool ShowMessageBox(const std::wstring& text, const std::wstring& caption, KbBox) override {
        boxes.emplace_back(text, caption);
        return answer;
    }
};

// Keeps the status texts in the order shown. An emptied status bar is recorded as well, as an
// empty string, so `back()` is what the user would currently see.
struct Views : CSessionViews {
    std::vector<std::wstring> statusTexts;
    void ShowMessageText(const std::wstring& text) override { statusTexts.push_back(text); }
};

// Gives each test a session of its own over recording views and a real transfer queue, with
// settings and files in a temporary folder. `views`, `prompts` and `libraryViews` go into the
// session's constructor and so have to be declared before it.
class FileServerSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vk_fileserver_XXXXXX";
        // mkdtemp writes the generated name into its argument, so the template has to be a
        // writable array and not a string literal.
        m_dir = mkdtemp(tmpl);
        // The registry and the module path belong to the whole process. Both are pointed into the
        // temporary folder before the session is used, so the tests work on their own settings
        // file.
        CRegistry::Instance().UseFile(m_dir + "/registry.ini");
        SetModuleFilePathForTests(Utf8ToWide(m_dir + "/VelkorKm_Client"));
        OptionsStore::ResetForTests();
        // No engine and no command queue: the feed can only add rows to `transfers`, which is
        // where the tests look for its results.
        fs().SetEngine(nullptr, nullptr, &transfers);
        fs().SetViews(&fsViews);
    }
    void TearDown() override {
        // Options and module path outlive the fixture, so they are put back here for the next
        // test.
        OptionsStore::ResetForTests();
        SetModuleFilePathForTests(L"");
        std::filesystem::remove_all(m_dir);
    }
    CFileServerSession& fs() { return session.FileServer(); }

    // The remote list shows /docs/01/ with these files.
    void ShowListing(std::initializer_list<const wchar_t*> names) {
        auto l = std::make_unique<DirectoryListing>();
        l->folder = CServerPath(L"/docs/01/", SERVER_TYPE_FILE_SERVER);
        l->server.host = L"files.example";
        l->server.port = 990;
        l->server.serverType = SERVER_TYPE_FILE_SERVER;
        for (const wchar_t* n : names) {
            DirectoryEntry e;
            e.name = n;
            e.size = 42;
            l->entries.push_back(e);
        }
        // The views take ownership of the listing; `l` is empty after this call.
        fsViews.ShowListing(std::move(l));
    }
    // Queues a download (first argument 1) into the cache folder under m_dir. A null `path` leaves
    // the choice of the remote folder to the feed, which then starts from the listing shown.
    void Download(const std::wstring& name, const std::wstring& subfolder = L"",
                  const CServerPath* path = nullptr) {
        fs().AddTransferToQueue(1, name, subfolder, Utf8ToWide(m_dir) + L"/cache/", path, 1, L"", L"", 0);
    }

    std::string m_dir;
    Views views;
    Prompts prompts;
    CLibraryViews libraryViews;
    CKbSession session{views, prompts, libraryViews};
    CFileServerViews fsViews;
    CTransferQueue transfers;
};

// Accepted folders are trimmed and get one slash at each end: " x " becomes "/x/", and blank text
// becomes the root "/". Segments of one or two dots, empty segments, backslashes and control
// characters cause a refusal.
TEST_F(FileServerSessionTest, BaseFolderIsNormalisedAndUnsafeOnesAreRefused) {
    const struct {
        const wchar_t* sent;
        const wchar_t* normalised;  // null: refused
    } cases[] = {
        {L"docs", L"/docs/"}, {L"", L"/"},         {L"/a/b/", L"/a/b/"},   {L" x ", L"/x/"},
        {L"  ", L"/"},        {L"/a/b", L"/a/b/"}, {L"/../etc/", nullptr}, {L"a/./b", nullptr},
        {L"a//b", nullptr},   {L"a\\b", nullptr},  {L"a\tb", nullptr},
    };
    for (const auto& c : cases) {
        std::wstring folder = c.sent;
        // The folder is rewritten in place, so each case works on its own copy. After a refusal
        // the test makes no claim about what the string holds.
        const bool ok = CFileServerSession::NormaliseRemoteBaseFolder(folder);
        EXPECT_EQ(ok, c.normalised != nullptr) << WideToUtf8(c.sent);
        if (c.normalised && ok) {
            EXPECT_EQ(folder, c.normalised) << WideToUtf8(c.sent);
        }
    }
}

// The cache root is the mapping path, the user name, an underscore and the library id:
// "/home/km/KM/" with "li" and 7 gives "/home/km/KM/li_7". The library root appends the normalised
// base folder, so "docs" adds "/docs/".
TEST_F(FileServerSessionTest, LocalRootsFollowTheMappingPathUserAndLibrary) {
    fsViews.localMapPath = L"/home/km/KM/";
    session.User().m_strUserName = L"li";
    session.Library().m_nLibraryId = 7;
    session.Library().m_fileServerAccount.remoteFolder = L"docs";
    session.Library().SetRemoteBaseFolder();
    EXPECT_EQ(session.Library().m_strLibraryCacheRoot, L"/home/km/KM/li_7");
    EXPECT_EQ(session.Library().m_strLocalLibraryRoot, L"/home/km/KM/li_7/docs/");
    // A base folder that would leave the cache is refused: no root, and nothing connects.
    session.Library().m_fileServerAccount.remoteFolder = L"../../etc";
    session.Library().SetRemoteBaseFolder();
    EXPECT_EQ(session.Library().m_strLocalLibraryRoot, L"");
    EXPECT_EQ(fs().ConnectFileServer(), 0);
}

TEST_F(FileServerSessionTest, StatusTextsGoToTheStatusBarAndErrorsAlsoToABox) {
    fs().OnKbEngineStatus(5009);
    EXPECT_EQ(views.statusTexts.back(), L"下载成功");
    // Five codes in a row without a box; the text compared below is that of the last one, 5155.
    for (UINT retried : {5121u, 5122u, 5128u, 5154u, 5155u}) fs().OnKbEngineStatus(retried);
    EXPECT_TRUE(prompts.boxes.empty()) << "the transfer queue retries these: status bar only";
    EXPECT_EQ(views.statusTexts.back(), L"异常告警：由于网络中断或者网速太低，造成上传失败，请重新操作!");

    // Unlike the codes above, this one also opens a box. The count of exactly one shows that
    // nothing before it did.
    fs().OnKbEngineStatus(5153);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].second, L"错误");
    EXPECT_EQ(prompts.boxes[0].first, L"异常告警：由于各种原因，造成知识文件请求超时，请重新操作!");

    fs().OnKbEngineStatus(5006);
    EXPECT_EQ(views.statusTexts.back(), L"") << "a disconnect empties the status bar again";

    // The first 5000 after a library was opened builds its tree, later ones only show the text.
    session.Library().m_libraryItems.Append(LibraryItemRecord{});
    // The record appended above gives the tree something to be built from; this first 5000 also
    // marks the file server as connected.
    fs().OnKbEngineStatus(5000);
    EXPECT_EQ(fs().m_bFileServerConnected, 1);
    // Emptied by hand, so that a node found after the second 5000 could only come from a second
    // build.
    libraryViews.treeNodes.clear();
    fs().OnKbEngineStatus(5000);
    EXPECT_TRUE(libraryViews.treeNodes.empty());
}

// A failed connect (5100) undoes the opened library: its id goes to -1, both codes to 0, and the
// tree is emptied. A failed listing (5105) resets the current document to "-1" and the current
// code to 0.
TEST_F(FileServerSessionTest, FailedConnectClosesTheLibraryAndAFailedListingForgetsTheDocument) {
    session.Library().m_nLibraryId = 3;
    session.Library().m_nRequestedCode = 1;
    session.Library().m_nCurrentCode = 2;
    fs().m_bFileServerConnected = 1;
    // The library, codes, flag and tree all start with values other than the expected ones, so
    // each check proves a reset and not a default.
    libraryViews.treeNodes.push_back(LibraryItemRecord{});
    fs().OnKbEngineStatus(5100);
    EXPECT_EQ(session.Library().m_nLibraryId, -1);
    EXPECT_EQ(fs().m_bFileServerConnected, 0);
    EXPECT_TRUE(libraryViews.treeNodes.empty());
    EXPECT_EQ(session.Library().m_nRequestedCode, 0);
    EXPECT_EQ(session.Library().m_nCurrentCode, 0);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].first, L"连接知识文件服务器失败，请联系管理员!");

    session.Library().m_currentDocument.documentId = L"17";
    session.Library().m_nCurrentCode = 1;
    fs().OnKbEngineStatus(5105);
    EXPECT_EQ(session.Library().m_currentDocument.documentId, L"-1");
    EXPECT_EQ(session.Library().m_nCurrentCode, 0);
}

// CanStartOperation checks several obstacles and reports the one it meets. The steps below remove
// or add one at a time, since an earlier obstacle would hide a later one.
TEST_F(FileServerSessionTest, TheGuardAsksInItsOrder) {
    // A listing outstanding and rows in the queue: the listing is asked about first, then the notice.
    fs().m_bFileServerConnected = 1;
    session.Library().m_nRequestedCode = 5;
    transfers.AddItem(TransferFileRecord{}, 1, 0);
    // Agreeing gives up the outstanding listing, which is why the requested code drops to 0. The
    // operation is still refused, because the queued row then raises the pending notice.
    prompts.answer = true;
    EXPECT_FALSE(fs().CanStartOperation());
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].second, L"网络忙");
    EXPECT_EQ(session.Library().m_nRequestedCode, 0);
    EXPECT_EQ(fsViews.pendingNotices, 1);
    transfers.Clear();
    EXPECT_TRUE(fs().CanStartOperation());

    // Connected and with an empty queue, the busy flag alone is enough for a refusal, and its
    // message asks the user to wait.
    session.Library().m_bBusy = 1;
    EXPECT_FALSE(fs().CanStartOperation());
    EXPECT_EQ(prompts.boxes.back().first, L"请等待资料窗口中的资料加载完成再继续操作!");
    session.Library().m_bBusy = 0;

    fs().m_bFileServerConnected = 0;
    // The lost connection is put as a question about reconnecting; declining it leaves the
    // operation refused.
    prompts.answer = false;
    EXPECT_FALSE(fs().CanStartOperation());
    EXPECT_EQ(prompts.boxes.back().first, L"后台服务连接存在异常，需要重新连接吗!");
}

// The remote name is kept exactly, while the local one is made fit for the disk: "a:b?.doc" is
// stored as "a_b_.doc". Backslashes in a sub-folder are separators, so "sub\deeper" becomes
// "/sub/deeper", but in a file name they lead to a refusal. The extension decides the type
// regardless of case: "readme.TXT" gets 1, the .png and .doc files get 2.
TEST_F(FileServerSessionTest, FeedQueuesSafeNamesAndRefusesUnsafeOnes) {
    ShowListing({L"readme.TXT", L"picture.png", L"a:b?.doc", L"fileconfig.xcng"});
    const std::wstring cache = Utf8ToWide(m_dir) + L"/cache";
    const struct {
        const wchar_t* name;
        const wchar_t* subfolder;
        const wchar_t* localFile;  // null: nothing queued
        int type;
    } cases[] = {
        {L"readme.TXT", L"", L"/readme.TXT", 1},
        {L"picture.png", L"", L"/picture.png", 2},
        {L"a:b?.doc", L"", L"/a_b_.doc", 2},
        {L"readme.TXT", L"sub\\deeper", L"/sub/deeper/readme.TXT", 1},
        {L"fileconfig.xcng", L"", nullptr, 0},
        {L"..\\x", L"", nullptr, 0},
        {L"a\\b", L"", nullptr, 0},
        {L"../x", L"", nullptr, 0},
        {L"..", L"", nullptr, 0},
        {L"ok.txt", L"..\\up", nullptr, 0},
        {L"ok.txt", L"/etc", nullptr, 0},
        {L"ok.txt", L"C:\\win", nullptr, 0},
        {L"bell\a.txt", L"", nullptr, 0},
    };
    for (const auto& c : cases) {
        transfers.Clear();
        // Queue, kind and status texts are reset for each case; otherwise the 0 left by an earlier
        // download would hide whether a refused name touched the kind.
        fs().m_nTransferKind = -1;
        views.statusTexts.clear();
        Download(c.name, c.subfolder);
        const std::string what = WideToUtf8(std::wstring(c.subfolder) + L"|" + c.name);
        if (!c.localFile) {
            EXPECT_TRUE(transfers.IsEmpty()) << what;
            EXPECT_EQ(fs().m_nTransferKind, -1) << what << ": the kind is set only when something is queued";
            // "fileconfig.xcng" is in the listing and has a plain name, but is still left out of
            // the queue. It is exempt from the check for a status text.
            if (std::wstring(c.name) != L"fileconfig.xcng") {
                EXPECT_FALSE(views.statusTexts.empty()) << what << ": a refusal is said in the status bar";
            }
            continue;
        }
        ASSERT_EQ(transfers.Rows().size(), 1u) << what;
        const TransferFileRecord& t = transfers.Rows()[0].transfer;
        EXPECT_EQ(t.localFile, cache + c.localFile) << what;
        EXPECT_EQ(t.remoteFile, c.name) << what;
        EXPECT_EQ(t.transferType, c.type) << what;
        EXPECT_EQ(t.server.host, L"files.example") << what;
        // Kind 0 stands for downloads; the upload test below expects 1.
        EXPECT_EQ(fs().m_nTransferKind, 0) << what;
    }
}

// The remote folder comes from the argument if there is one, otherwise from the drop target or the
// shown folder. The local folder is settled separately, so a remote drop target cannot end up as a
// path on this machine.
TEST_F(FileServerSessionTest, FeedTakesTheRemoteFolderItIsGivenAndNeverADropTargetAsLocalFolder) {
    ShowListing({L"x.doc"});
    // A batch walking /docs/01/sub hands its own folder: no segment is added a second time.
    CServerPath batchFolder(L"/docs/01/sub/", SERVER_TYPE_FILE_SERVER);
    // The sub-folder is passed together with a remote folder that already contains it. Adding it
    // again would give "/docs/01/sub/sub/".
    Download(L"x.doc", L"sub", &batchFolder);
    ASSERT_EQ(transfers.Rows().size(), 1u);
    EXPECT_EQ(transfers.Rows()[0].transfer.remotePath.GetPath(), L"/docs/01/sub/");
    // Without a folder: the shown folder with the sub-folders.
    transfers.Clear();
    Download(L"x.doc", L"sub");
    EXPECT_EQ(transfers.Rows()[0].transfer.remotePath.GetPath(), L"/docs/01/sub/");
    // A drop inside the remote list: its target is a remote folder, and downloads still go to the
    // local browser's folder.
    transfers.Clear();
    fs().m_strDropTargetPath = CServerPath(L"/docs/02/", SERVER_TYPE_FILE_SERVER).GetSafePath();
    fsViews.localBrowserFolder = L"/home/km/here";
    // Both the local folder and the remote path are left open here: the first falls back to the
    // local browser's folder, with the missing slash added, the second to the drop target.
    fs().AddTransferToQueue(1, L"x.doc", L"", L"", nullptr, 1, L"", L"", 0);
    ASSERT_EQ(transfers.Rows().size(), 1u);
    EXPECT_EQ(transfers.Rows()[0].transfer.remotePath.GetPath(), L"/docs/02/");
    EXPECT_EQ(transfers.Rows()[0].transfer.localFile, L"/home/km/here/x.doc");
}

// Each condition is tried while the others hold or are irrelevant: first no permission, then a
// missing file, then a name with a drive prefix. Only the last call meets them all and queues a
// row.
TEST_F(FileServerSessionTest, UploadsNeedPermissionAndAnExistingFile) {
    ShowListing({L"old.doc"});
    const std::wstring folder = Utf8ToWide(m_dir);
    // The temporary stream is closed at the end of this statement, so the five bytes are in the
    // file before the feed reads its size.
    std::ofstream(m_dir + "/new.doc") << "12345";
    fs().AddTransferToQueue(0, L"new.doc", L"", folder, nullptr, 1, L"", L"", 0);
    EXPECT_TRUE(transfers.IsEmpty());
    EXPECT_EQ(fs().m_nTransferKind, -1);
    fs().m_bUploadPermitted = 1;
    fs().AddTransferToQueue(0, L"missing.doc", L"", folder, nullptr, 1, L"", L"", 0);
    fs().AddTransferToQueue(0, L"C:new.doc", L"", folder, nullptr, 1, L"", L"", 0);
    EXPECT_TRUE(transfers.IsEmpty());
    // Queue class, user and password differ from the calls above, so the row shows that they are
    // passed through. User and password land in the row's server record.
    fs().AddTransferToQueue(0, L"new.doc", L"", folder, nullptr, 2, L"bob", L"pw", 0);
    ASSERT_EQ(transfers.Rows().size(), 1u);
    const QueueItem& row = transfers.Rows()[0];
    EXPECT_EQ(row.transfer.size, 5);
    EXPECT_EQ(row.transfer.download, 0);
    EXPECT_EQ(row.queueClass, 2);
    EXPECT_EQ(row.transfer.server.user, L"bob");
    EXPECT_EQ(row.transfer.server.password, L"pw");
    EXPECT_EQ(fs().m_nTransferKind, 1);
}

// Class 2 is placed ahead of class 1 although it was added later. The process mode only goes down
// while running: 2, then 1, and a further request for 2 leaves it at 1.
TEST_F(FileServerSessionTest, ImmediateRowsGoBeforeQueuedOnes) {
    transfers.AddItem(TransferFileRecord{}, 1, 0);
    TransferFileRecord urgent;
    urgent.remoteFile = L"urgent";
    transfers.AddItem(urgent, 2, 0);
    EXPECT_EQ(transfers.Rows()[0].transfer.remoteFile, L"urgent");
    transfers.StartProcessing(2);
    transfers.StartProcessing(1);
    EXPECT_EQ(transfers.GetProcessMode(), 1);
    transfers.StartProcessing(2);
    EXPECT_EQ(transfers.GetProcessMode(), 1) << "the lower mode is kept";
}

}  // namespace

namespace {

// Replies with records, delivered as the main window delivers them.
class FileServerRepliesTest : public FileServerSessionTest {
  protected:
    // Takes one record along the whole way from PostRecord through the target's queue to
    // OnTransferReply. T is the type the reply is posted as, so an overwrite question goes in as
    // CAsyncRequestData. A failed ASSERT leaves only this helper, not the calling test.
    template <class T>
    void Deliver(int type, int value, std::unique_ptr<T> record) {
        ASSERT_TRUE(PostRecord<T>(&target, 0xC123, FteReplyWParam(type, value), std::move(record)));
        PostedMessage m;
        ASSERT_TRUE(target.Take(m, 1000));
        DeliverPosted(m, [this](UINT, WPARAM w, LPARAM l) { fs().OnTransferReply(w, l); });
        EXPECT_FALSE(m.record) << "every record is taken or freed with its delivery";
    }
    // Counts the questions that reach the user. The request is taken by value and dies when the
    // call returns, so no answer goes back to the engine.
    struct AskingViews : CFileServerViews {
        int asked = 0;
        void AskEngineQuestion(std::unique_ptr<CAsyncRequestData>, CTransferApi*) override { ++asked; }
    };
    MessageQueueTarget target;
    AskingViews askingViews;
};

TEST_F(FileServerRepliesTest, RecordsOfEveryReplyTypeAreOwnedAndQuestionsWaitForNobodyWhileClosing) {
    fs().SetViews(&askingViews);
    Deliver<EngineStatusMessage>(FTE_REPLY_STATUS_TEXT, 0, std::make_unique<EngineStatusMessage>());
    Deliver<FileTransferStatus>(FTE_REPLY_TRANSFER_STATUS, 0, std::make_unique<FileTransferStatus>());
    Deliver<CAsyncRequestData>(FTE_REPLY_ASYNC_REQUEST, FTE_ASYNCREQUEST_OVERWRITE,
                               std::make_unique<COverwriteRequestData>());
    EXPECT_EQ(askingViews.asked, 1);
    // While closing, the question is not shown, so the count stays at 1; Deliver still checks that
    // its record was let go.
    fs().m_bClosing = 1;
    Deliver<CAsyncRequestData>(FTE_REPLY_ASYNC_REQUEST, FTE_ASYNCREQUEST_OVERWRITE,
                               std::make_unique<COverwriteRequestData>());
    EXPECT_EQ(askingViews.asked, 1);
    fs().m_bClosing = 0;

    // A running row on the main connection that has shown progress answers its own question once.
    transfers.AddItem(TransferFileRecord{}, 1, 0);
    // This reference into the queue is used until the second question, so no row may be added or
    // removed in between.
    QueueItem& row = transfers.Rows()[0];
    row.running = 1;
    row.mainConnection = 4;
    row.silentOverwrite = 1;
    // The row answers by itself and is marked as answered; that mark is what sends its next
    // question to the user.
    Deliver<CAsyncRequestData>(FTE_REPLY_ASYNC_REQUEST, FTE_ASYNCREQUEST_OVERWRITE,
                               std::make_unique<COverwriteRequestData>());
    EXPECT_EQ(askingViews.asked, 1);
    EXPECT_TRUE(row.answered);
    Deliver<CAsyncRequestData>(FTE_REPLY_ASYNC_REQUEST, FTE_ASYNCREQUEST_OVERWRITE,
                               std::make_unique<COverwriteRequestData>());
    EXPECT_EQ(askingViews.asked, 2) << "the second question of the row goes to the user";

    Deliver<DirectoryListing>(FTE_REPLY_LISTING, 0, std::make_unique<DirectoryListing>());
    EXPECT_NE(askingViews.ShownListing(), nullptr);
    // A quit reply carries no record, so a null pointer has to pass through the delivery; the
    // views then receive a close request.
    Deliver<FileTransferStatus>(FTE_REPLY_QUIT, 0, nullptr);
    EXPECT_EQ(askingViews.closeRequests, 1);
}

// Agreeing turns the downloaded row into an upload: `download` goes from 1 to 0, the open mode
// from 2 to 3, and the queue is started in mode 2.
TEST_F(FileServerRepliesTest, AChangedViewedFileIsOfferedForUploadBack) {
    auto row = std::make_unique<QueueItem>();
    row->transfer.download = 1;
    row->transfer.localFile = L"/tmp/说明.doc";
    row->openMode = 2;
    prompts.answer = true;
    fs().OnQueueFileChanged(std::move(row));
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].first, L"\"/tmp/说明.doc\"已经被改动过。\n你希望将其上传回服务器吗?");
    EXPECT_EQ(prompts.boxes[0].second, L"文件已经被改动过");
    ASSERT_EQ(transfers.Rows().size(), 1u);
    EXPECT_EQ(transfers.Rows()[0].transfer.download, 0);
    EXPECT_EQ(transfers.Rows()[0].openMode, 3);
    EXPECT_EQ(transfers.GetProcessMode(), 2);
    // An upload row, or one opened for nothing, is not asked about.
    auto upload = std::make_unique<QueueItem>();
    upload->openMode = 1;
    // The count stays at the one box from above, so this row raised no question even though
    // `answer` is still true.
    fs().OnQueueFileChanged(std::move(upload));
    EXPECT_EQ(prompts.boxes.size(), 1u);
}

}  // namespace

namespace {

TEST_F(FileServerSessionTest, AConnectTheQueueRefusesAtOnceIsSaidAndChangesNothing) {
    CTransferApi api;  // never started: the record is refused before the engine is asked
    CCommandQueue queue(&api);
    fs().SetEngine(&api, &queue, &transfers);
    // An empty host and port 0 make a record that cannot be connected to, which lets the refusal
    // come back within the call itself.
    session.Library().m_fileServerAccount.host = L"";
    session.Library().m_fileServerAccount.port = 0;
    session.Library().SetRemoteBaseFolder();
    fs().OnKbConnectFileServer();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].first, L"连接知识库文件服务器失败,无法获取有效文件!");
    EXPECT_EQ(prompts.boxes[0].second, L"错误");
    // A refused connect must not leave the command queue busy, or later commands would wait for a
    // reply that cannot come.
    EXPECT_FALSE(queue.IsBusy());
    EXPECT_EQ(fs().m_server.name, L"10");
    EXPECT_EQ(fs().m_server.serverType, SERVER_TYPE_FILE_SERVER);
    // `api` and `queue` are locals and are destroyed before the fixture's session, so the session
    // has to let go of them here.
    fs().SetEngine(nullptr, nullptr, &transfers);
}

}  // namespace
