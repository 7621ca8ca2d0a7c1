// The local file browser, the transfer queue and the drags between the panes in the running client:
// the demo user logs in to kbserver, the library's file server is a vsftpd with TLS, and the current
// document's remote folder is listed in the remote file window. Maintenance answers come from
// kbserver; uploads, downloads and moves land on vsftpd.
#include <sys/stat.h>

#include <filesystem>

#include "tests/gui/support/LibraryClientFixture.h"
#include "transfer/engine/TransferApi.h"
#include "transfer/queue/CommandQueue.h"
#include "transfer/queue/TransferQueue.h"
#include "transfer/ui/ExplorerView.h"
#include "transfer/ui/FtpListCtrl.h"
#include "transfer/ui/FtpTransView.h"
#include "transfer/ui/QueueView.h"

VK_GUI_TEST_APP(CKelmarApp);

namespace {

namespace fs = std::filesystem;

// The same path serves twice: the client lists it on the server, and SetUp appends it to
// vsftpd.Root() to get the folder on disk. Tests can therefore check what reached the server by
// reading plain files.
constexpr const char* kDocFolder = "/tech/01/01/01/5001";

// Each test drives the explorer, the remote list and the queue directly, pumps the event loop
// until the transfer is through, then looks at the files. The member remote is the document's
// folder on the server's disk, and local is the folder the explorer shows, where downloads land.
class TransferPanes : public LibraryClientFixture {
  protected:
    // The qualified call runs ClientFixture's SetUp itself, and the peers are then started here
    // with the write options these tests need. The helpers use fatal assertions, which only leave
    // the helper, so ASSERT_NO_FATAL_FAILURE is needed to end SetUp as well.
    void SetUp() override {
        ClientFixture::SetUp();
        // Anonymous sessions may upload and make folders, and anon_other_write_enable adds
        // operations such as rename and delete. Their data connections must use TLS, but need not
        // reuse the control connection's session.
        ASSERT_NO_FATAL_FAILURE(StartPeersAndClient(
            {"force_anon_data_ssl=YES", "require_ssl_reuse=NO", "write_enable=YES", "anon_upload_enable=YES",
             "anon_mkdir_write_enable=YES", "anon_other_write_enable=YES"}));
        remote = vsftpd.Root() + kDocFolder;
        fs::create_directories(remote + "/子目录");
        // create_directories applies the umask, so the mode is set afterwards: the account vsftpd
        // uses for anonymous sessions must be able to create entries in both folders.
        for (const std::string& d : {remote, remote + "/子目录"}) chmod(d.c_str(), 0777);
        vktest::WriteFile(remote + "/知识库通讯协议说明书.miaoshu", "{\\rtf1 }");
        vktest::WriteFile(remote + "/拖放.txt", "dragged");
        ASSERT_NO_FATAL_FAILURE(SetLibraryAccount());
        ASSERT_NO_FATAL_FAILURE(LogInToFileServer());
        // Show() only changes the pane's settings, and the Update() after the loop applies them to
        // the layout. The drag tests take their drop points from the real positions of these
        // windows. The casts give the list one element type.
        for (wxWindow* pane :
             {static_cast<wxWindow*>(f->m_wndExplorerView), static_cast<wxWindow*>(f->m_wndQueueView),
              static_cast<wxWindow*>(f->m_wndFtpTransView)})
            f->m_auiManager.GetPane(pane).Show();
        f->m_auiManager.Update();
        local = m_dir.Path() + "/local";
        fs::create_directories(local);
        // The current document, the user's own.
        DocumentRecord& doc = f->LibrarySession().m_currentDocument;
        doc.documentId = L"5001";
        doc.libraryId = L"1";
        doc.itemCode = L"010101";
        doc.creator = std::to_wstring(f->UserSession().m_nUserId);
        doc.lockFlag = L"0";
        // The explorer keeps its own copy of the owner, item code and library, so these must match
        // the record filled in above.
        Explorer().m_nDocumentOwnerId = f->UserSession().m_nUserId;
        Explorer().m_strDocumentItemCode = L"010101";
        Explorer().m_strDocumentLibraryId = L"1";
        ASSERT_TRUE(Explorer().SetLocalFolder(Utf8ToWide(local)));
        // Boxes from the login are dropped here, so a test that counts boxes sees only its own.
        m_boxes.Clear();
    }
    CExplorerView& Explorer() { return *f->m_wndExplorerView; }
    CFtpListCtrl& RemoteList() { return *f->m_wndFtpTransView->GetFtpView()->GetListCtrl(); }
    CTransferQueue& Queue() { return *f->m_pTransferQueue; }
    // Returns false if the list command is not accepted or the listing is not there within 20
    // seconds. The path is compared because a listing of another folder could still be on show,
    // and the command queue must be idle before a test starts its next operation.
    bool ListDocumentFolder() {
        const CServerPath folder(Utf8ToWide(kDocFolder), SERVER_TYPE_FILE_SERVER);
        if (!f->m_pCommandQueue->ListPath(folder, FTE_LIST_FROM_SERVER, true))
            return false;
        return vk_test::PumpUntil(
            [&] {
                return RemoteList().GetListing() && RemoteList().GetCurrentPath() == folder &&
                       !f->m_pCommandQueue->IsBusy();
            },
            20000);
    }
    // Gives the first row whose text is exactly the name, or -1. The index holds only for the
    // current listing, so look it up again after the folder is relisted.
    int RemoteRow(const std::wstring& name) {
        for (int i = 0; i < RemoteList().GetItemCount(); ++i)
            if (RemoteList().GetItemText(i) == name)
                return i;
        return -1;
    }
    // Every row is visited, so the others lose their selection: with the selected state as the
    // mask, a value of 0 clears it. A name that matches no row leaves nothing selected.
    void SelectRemote(const std::wstring& name) {
        for (int i = 0; i < RemoteList().GetItemCount(); ++i)
            RemoteList().SetItemState(i, RemoteList().GetItemText(i) == name ? wxLIST_STATE_SELECTED : 0,
                                      wxLIST_STATE_SELECTED);
    }
    // The point is in the list's client coordinates and is centred only vertically, 10 pixels in
    // from the row's left edge. A row at (0, 40) with height 20 gives (10, 50). The row must
    // exist.
    wxPoint RemoteRowCentre(int row) {
        wxRect r;
        RemoteList().GetItemRect(row, r);
        return r.GetPosition() + wxPoint(10, r.height / 2);
    }
    // Screen coordinates, as DragMoveTo and DragDropAt are given: a 300 by 80 window at (100, 200)
    // gives (250, 240).
    static wxPoint ScreenCentre(wxWindow* w) { return w->GetScreenRect().GetPosition() + w->GetSize() / 2; }
    // An empty queue is not enough, as the last command may still be running; both must be at
    // rest. False means 30 seconds went by.
    bool WaitQueueDrained() {
        return vk_test::PumpUntil([&] { return Queue().IsEmpty() && !f->m_pCommandQueue->IsBusy(); }, 30000);
    }

    std::string remote, local;
};

TEST_F(TransferPanes, UploadWaitsForTheMaintenanceGrantAndAFolderUploadLandsOnTheServer) {
    Explorer().SetFlag(CExplorerView::FLAG_MAINTAIN, true);
    // Refused (kind 3): the upload stays off and "资料维护" comes back.
    ASSERT_EQ(server.Command("LIB MAINTENANCE 5001 3"), "OK");
    Explorer().OnCommand(CExplorerView::ID_EXPLORER_MAINTAIN);
    // Nothing has pumped the event loop since the command, so these two checks see the state while
    // the request is still open.
    EXPECT_FALSE(Explorer().FlagOn(CExplorerView::FLAG_UPLOAD));  // not before the answer
    EXPECT_FALSE(Explorer().FlagOn(CExplorerView::FLAG_MAINTAIN));
    // Upload is off both before and after a refusal, so the flag cannot show that the answer came.
    // The open request can, for a refusal and a grant alike.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return !Explorer().MaintenanceRequested(); }, 10000));
    EXPECT_FALSE(Explorer().FlagOn(CExplorerView::FLAG_UPLOAD));
    EXPECT_FALSE(Explorer().FlagOn(CExplorerView::FLAG_FINISH));
    EXPECT_TRUE(Explorer().FlagOn(CExplorerView::FLAG_MAINTAIN));
    EXPECT_FALSE(f->LibrarySession().IsMaintenanceInProgress());

    // Granted (kind 4): upload and "完成维护" come on.
    ASSERT_EQ(server.Command("LIB MAINTENANCE 5001 4"), "OK");
    Explorer().OnCommand(CExplorerView::ID_EXPLORER_MAINTAIN);
    ASSERT_TRUE(vk_test::PumpUntil([&] { return !Explorer().MaintenanceRequested(); }, 10000));
    EXPECT_TRUE(Explorer().FlagOn(CExplorerView::FLAG_UPLOAD));
    EXPECT_TRUE(Explorer().FlagOn(CExplorerView::FLAG_FINISH));
    EXPECT_FALSE(Explorer().FlagOn(CExplorerView::FLAG_MAINTAIN));
    EXPECT_TRUE(f->LibrarySession().IsMaintenanceInProgress());

    // A folder and a file chosen in the list go up into the document's folder.
    ASSERT_TRUE(ListDocumentFolder());
    vk_test::WriteFile(local + "/新资料/章节一.txt", "chapter one");
    vk_test::WriteFile(local + "/新资料/附图/图一.bin", std::string(3000, 'p'));
    vk_test::WriteFile(local + "/说明.txt", "notes");
    // The files were written after SetLocalFolder, so the list is filled again before its rows are
    // selected.
    Explorer().FillList(Utf8ToWide(local));
    for (long i = 0; i < Explorer().GetFileList()->GetItemCount(); ++i)
        Explorer().GetFileList()->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    Explorer().OnCommand(CExplorerView::ID_EXPLORER_UPLOAD);
    // Two rows are selected but three files are queued: the folder is expanded into 章节一.txt and
    // 附图/图一.bin, and 说明.txt is the third.
    EXPECT_EQ(Queue().Rows().size(), 3u);
    // Uploading needs no separate process command: the queue is already in mode 2 or has run
    // empty.
    EXPECT_EQ(Queue().GetProcessMode() == 2 || Queue().IsEmpty(), true);
    ASSERT_TRUE(WaitQueueDrained());
    EXPECT_EQ(vktest::ReadFile(remote + "/说明.txt"), "notes");
    // SetUp did not make 新资料 or 附图 on the server, so the upload had to create both levels.
    EXPECT_EQ(vktest::ReadFile(remote + "/新资料/章节一.txt"), "chapter one");
    EXPECT_EQ(vktest::ReadFile(remote + "/新资料/附图/图一.bin"), std::string(3000, 'p'));

    // "完成维护" ends it: upload off again.
    Explorer().OnCommand(CExplorerView::ID_EXPLORER_FINISH_MAINTAIN);
    // Finishing takes effect within the command, so nothing is pumped before these checks.
    EXPECT_FALSE(Explorer().FlagOn(CExplorerView::FLAG_UPLOAD));
    EXPECT_TRUE(Explorer().FlagOn(CExplorerView::FLAG_MAINTAIN));
    EXPECT_FALSE(f->LibrarySession().IsMaintenanceInProgress());
}

TEST_F(TransferPanes, CompareDownloadNeedsAFolderInsideTheLibraryRoot) {
    Explorer().SetFlag(CExplorerView::FLAG_COMPARE, true);
    const std::string root = m_dir.Path() + "/demo_1/tech";
    // The recorded root ends in a slash, while the root used for the folders below does not.
    ASSERT_EQ(WideToUtf8(f->LibrarySession().m_strLocalLibraryRoot), root + "/");
    // A longer folder beside the root is not inside it, nor is one that climbs out of it.
    fs::create_directories(root + "-longer-sibling");
    // The folder 01 must exist before the loop, because the path with "01/../.." is resolved
    // through it.
    fs::create_directories(root + "/01/01");
    // Counts the folders for which the command cleared the compare flag, which is the sign that a
    // fetch began.
    int lists = 0;
    // The sibling starts with the root's text but lacks the slash. The second path starts with the
    // root and its slash, yet resolves to demo_1/elsewhere. The third is the root itself, which is
    // refused too.
    for (const std::string& folder : {root + "-longer-sibling", root + "/01/../../elsewhere", root}) {
        fs::create_directories(folder);
        ASSERT_TRUE(Explorer().SetLocalFolder(Utf8ToWide(folder)));
        // The compare flag must be on after this pair, or the pass would count in lists even
        // though the command did nothing.
        Explorer().DisableItemButtons();
        Explorer().RestoreItemButtons();
        Explorer().OnCommand(CExplorerView::ID_EXPLORER_COMPARE_DOWNLOAD);
        lists += Explorer().FlagOn(CExplorerView::FLAG_COMPARE) ? 0 : 1;
    }
    EXPECT_EQ(lists, 0);  // none of them cleared the document lists
    ASSERT_TRUE(Explorer().SetLocalFolder(Utf8ToWide(root + "/01/01")));
    Explorer().OnCommand(CExplorerView::ID_EXPLORER_COMPARE_DOWNLOAD);
    EXPECT_FALSE(Explorer().FlagOn(CExplorerView::FLAG_COMPARE));  // the lists were cleared for the fetch
    Explorer().RestoreItemButtons();
    EXPECT_TRUE(Explorer().FlagOn(CExplorerView::FLAG_COMPARE));
}

TEST_F(TransferPanes, DraggedRowsDownloadOnTheLocalListMoveOnARemoteFolderAndEscCancels) {
    ASSERT_TRUE(ListDocumentFolder());
    const int file = RemoteRow(L"拖放.txt");
    const int folder = RemoteRow(L"子目录");
    ASSERT_GE(file, 0);
    ASSERT_GE(folder, 0);

    // Esc ends a drag without a drop; so does a lost capture.
    SelectRemote(L"拖放.txt");
    f->BeginFileDrag(&RemoteList(), RemoteRowCentre(file));
    ASSERT_TRUE(f->IsDragging());
    EXPECT_TRUE(f->HasCapture());
    // The key is sent straight to the frame's event handler, so the test does not depend on
    // keyboard focus.
    wxKeyEvent esc(wxEVT_CHAR_HOOK);
    esc.m_keyCode = WXK_ESCAPE;
    f->GetEventHandler()->ProcessEvent(esc);
    EXPECT_FALSE(f->IsDragging());
    EXPECT_FALSE(f->HasCapture());
    f->BeginFileDrag(&RemoteList(), RemoteRowCentre(file));
    ASSERT_TRUE(f->IsDragging());
    wxMouseCaptureLostEvent lost(f->GetId());
    lost.SetEventObject(f);
    f->GetEventHandler()->ProcessEvent(lost);
    EXPECT_FALSE(f->IsDragging());
    // An empty queue and the file still in place show that neither cancelled drag turned into a
    // download or a move.
    EXPECT_TRUE(Queue().IsEmpty());
    EXPECT_TRUE(fs::exists(remote + "/拖放.txt"));

    // Onto the local list: the row is downloaded into the browser's folder.
    f->BeginFileDrag(&RemoteList(), RemoteRowCentre(file));
    const wxPoint overLocal = ScreenCentre(Explorer().GetFileList());
    f->DragMoveTo(overLocal);
    f->DragDropAt(overLocal);
    EXPECT_FALSE(f->IsDragging());
    // The file can exist before all its bytes are written, so the queue must be empty as well
    // before the content is read.
    ASSERT_TRUE(
        vk_test::PumpUntil([&] { return fs::exists(local + "/拖放.txt") && Queue().IsEmpty(); }, 30000));
    EXPECT_EQ(vktest::ReadFile(local + "/拖放.txt"), "dragged");

    // Onto a remote folder row: the row moves into that folder on the server.
    ASSERT_EQ(server.Command("LIB MAINTENANCE 5001 4"), "OK");
    Explorer().SetFlag(CExplorerView::FLAG_MAINTAIN, true);
    Explorer().OnCommand(CExplorerView::ID_EXPLORER_MAINTAIN);
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->LibrarySession().IsMaintenanceInProgress(); }, 10000));
    // The folder is listed anew, and the rows below are looked up by name again instead of reusing
    // the indexes from the start.
    ASSERT_TRUE(ListDocumentFolder());
    SelectRemote(L"拖放.txt");
    f->BeginFileDrag(&RemoteList(), RemoteRowCentre(RemoteRow(L"拖放.txt")));
    // RemoteRowCentre gives client coordinates, so the point is converted to screen coordinates
    // for the drop.
    const wxPoint overFolder = RemoteList().ClientToScreen(RemoteRowCentre(RemoteRow(L"子目录")));
    f->DragMoveTo(overFolder);
    f->DragDropAt(overFolder);
    ASSERT_TRUE(vk_test::PumpUntil([&] { return fs::exists(remote + "/子目录/拖放.txt"); }, 20000));
    // The row has to be gone from its old folder; otherwise the drop would have been a copy.
    EXPECT_FALSE(fs::exists(remote + "/拖放.txt"));
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(TransferPanes, RowsDroppedOnTheQueueAreQueuedAndTheDrainRestoresTheButtons) {
    ASSERT_TRUE(ListDocumentFolder());
    // Compare is switched on and then disabled with the other buttons, so that the drain has
    // something to give back.
    Explorer().SetFlag(CExplorerView::FLAG_COMPARE, true);
    Explorer().DisableItemButtons();
    SelectRemote(L"拖放.txt");
    f->BeginFileDrag(&RemoteList(), RemoteRowCentre(RemoteRow(L"拖放.txt")));
    const wxPoint overQueue = ScreenCentre(f->m_wndQueueView->GetQueueCtrl());
    f->DragMoveTo(overQueue);
    f->DragDropAt(overQueue);
    // The drop only queues the row. The transfer starts with the process command below, so the row
    // can be inspected first.
    ASSERT_EQ(Queue().Rows().size(), 1u);
    EXPECT_EQ(Queue().Rows()[0].transfer.remoteFile, L"拖放.txt");
    EXPECT_EQ(Queue().Rows()[0].queueClass, 1);
    f->m_wndQueueView->GetQueueCtrl()->OnCommand(CQueueCtrl::ID_QUEUE_PROCESS);
    ASSERT_TRUE(WaitQueueDrained());
    EXPECT_EQ(vktest::ReadFile(local + "/拖放.txt"), "dragged");
    // The drain gave the browser its buttons back and forgot the transfer kind.
    EXPECT_TRUE(Explorer().FlagOn(CExplorerView::FLAG_COMPARE));
    EXPECT_EQ(f->FileServerSession().m_nTransferKind, -1);
}

}  // namespace
