// The remote file window on a real vsftpd: listing, sorting and selection, the folder tree, folder
// changes within the document's folder, and the download and delete batches that walk folder trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>

#include "platform/core/TextUtil.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "tests/gui/support/GuiTestSupport.h"
#include "tests/gui/transfer/RemoteListHarness.h"
#include "tests/integration/support/PeerSupport.h"
#include "transfer/ui/EnterSomething.h"
#include "transfer/ui/FtpTreeCtrl.h"

namespace {

namespace fs = std::filesystem;
using vk_test::PumpPending;
using vk_test::PumpUntil;

// Tests lay out files directly in the server's directory, list a folder through the window, then
// drive the list by commands or hand-made events and wait by pumping. Results are checked in the
// rows, in what the host recorded, and on disk at both ends.
class RemoteList : public testing::Test {
  protected:
    void SetUp() override {
        // vsftpd refuses anonymous uploads, new folders, renames and deletes unless each of these
        // write options is on. With them set, a refusal in a test comes from the window or from
        // file permissions.
        ASSERT_TRUE(
            m_server.Start(vktest::VsftpdServer::Mode::Plain,
                           {"write_enable=YES", "anon_upload_enable=YES", "anon_mkdir_write_enable=YES",
                            "anon_other_write_enable=YES", "anon_umask=022", "force_dot_files=YES"}));
        m_pub = m_server.Root() + "/pub";
        Dir("");
        ServerRecord s;
        s.host = L"127.0.0.1";
        s.port = m_server.Port();
        s.user = Utf8ToWide(vktest::VsftpdServer::kUser);
        s.password = Utf8ToWide(vktest::VsftpdServer::kPassword);
        s.serverType = SERVER_FTP;
        ASSERT_EQ(m_window.Owner().Connect(s), FTE_OK);
        m_window.Host().localFolder = Utf8ToWide(m_local.Path()) + L"/下载";
        fs::create_directories(m_local.Path() + "/下载");
        // The document folder is reckoned from this root, four levels below it: for
        // /pub/a/b/c/d/e/ it is /pub/a/b/c/d/. The tests about going up build their paths to fit.
        m_window.Host().libraryRoot = L"/pub/";
    }
    // An empty name means the pub folder itself. The umask trims the mode given to mkdir, so chmod
    // sets it again in full; it also puts the mode right on a folder that already exists.
    void Dir(const std::string& rel, mode_t mode = 0777) {
        const std::string p = m_pub + (rel.empty() ? "" : "/" + rel);
        mkdir(p.c_str(), mode);
        chmod(p.c_str(), mode);
    }
    void File(const std::string& rel, const std::string& bytes) {
        vktest::WriteFile(m_pub + "/" + rel, bytes);
    }
    CFtpListCtrl& List() { return m_window.List(); }
    // Names in the order shown, with the ".." row included, so the result checks sorting as well
    // as content.
    std::vector<std::wstring> Rows() {
        std::vector<std::wstring> rows;
        for (int r = 0; r < List().GetItemCount(); ++r) rows.push_back(List().GetItemText(r).ToStdWstring());
        return rows;
    }
    // Sorting and new listings move rows, so tests look the index up again when they need it; -1
    // means the name is not shown.
    int RowOf(const std::wstring& name) {
        for (int r = 0; r < List().GetItemCount(); ++r)
            if (List().GetItemText(r) == name)
                return r;
        return -1;
    }
    // Replaces the selection rather than adding to it. The fatal assertion needs a void function
    // and leaves only this one: when a name is missing the test is marked as failed but carries
    // on.
    void Select(std::initializer_list<const wchar_t*> names) {
        for (int r = 0; r < List().GetItemCount(); ++r) List().SetItemState(r, 0, wxLIST_STATE_SELECTED);
        for (const wchar_t* n : names) {
            ASSERT_GE(RowOf(n), 0) << n;
            List().SetItemState(RowOf(n), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }
    // A batch is a chain of commands, so an idle queue alone does not mark its end. Waiting for
    // both also covers a listing still under way when the batch kind returns to 0.
    bool WaitBatch() {
        return PumpUntil([&] { return List().BatchKind() == 0 && !m_window.Queue().IsBusy(); }, 30000);
    }
    // The event is handled before ProcessWindowEvent returns, so the new order can be read
    // straight away.
    void ClickHeader(int column) {
        wxListEvent e(wxEVT_LIST_COL_CLICK, List().GetId());
        e.SetEventObject(&List());
        e.m_col = column;
        List().ProcessWindowEvent(e);
    }
    // Returns the arguments of the logged commands with this verb, in the order the server got
    // them. The search is anchored at the start and includes the blank, so only the whole verb
    // matches: "RMD /x/" gives "/x/".
    std::vector<std::string> Logged(const std::string& verb) {
        std::vector<std::string> out;
        for (const std::string& c : m_server.Commands())
            if (c.rfind(verb + " ", 0) == 0)
                out.push_back(c.substr(verb.size() + 1));
        return out;
    }

    vktest::VsftpdServer m_server;
    vk_test::TempDir m_local;
    std::string m_pub;
    // Declared last and so destroyed first: the window and its engine are gone before the server
    // and the temporary folder.
    vk_test::RemoteWindow m_window;
};

TEST_F(RemoteList, ChineseFolderSortsBySizeAndARefreshKeepsTheSelection) {
    Dir("资料");
    Dir("资料/子目录");
    File("资料/知识文件.txt", "x");
    File("资料/说明.doc", "yyy");
    File("资料/大文件.bin", std::string(2048, 'z'));
    ASSERT_TRUE(m_window.ListFolder(L"/pub/资料/"));
    EXPECT_EQ(List().GetCurrentPath().GetPath(), L"/pub/资料/");
    // The ".." row, one subfolder and three files.
    ASSERT_EQ(List().GetItemCount(), 5);
    EXPECT_EQ(Rows()[0], L"..");
    EXPECT_EQ(Rows()[1], L"子目录");
    // Column 3 holds the size; the file was written with three bytes.
    EXPECT_EQ(List().GetItemText(RowOf(L"说明.doc"), 3), L"3");
    EXPECT_FALSE(List().EmptyText()->IsShown());

    Select({L"说明.doc"});
    List().OnCommand(CFtpListCtrl::ID_FTP_REFRESH);
    const int listings = m_window.Listings();
    ASSERT_TRUE(PumpUntil([&] { return m_window.Listings() > listings && !m_window.Queue().IsBusy(); }));
    // The refresh brings a new listing, so the selection has to be carried over by more than the
    // old rows.
    EXPECT_EQ(List().SelectedRows(), std::vector<int>{RowOf(L"说明.doc")});

    // Ascending by size the files hold 1, 3 and 2048 bytes, with the folder ahead of them. The
    // second click reverses all of it, the folder included, while ".." keeps the first row.
    ClickHeader(3);
    EXPECT_EQ(Rows(),
              (std::vector<std::wstring>{L"..", L"子目录", L"知识文件.txt", L"说明.doc", L"大文件.bin"}));
    ClickHeader(3);
    EXPECT_EQ(Rows(),
              (std::vector<std::wstring>{L"..", L"大文件.bin", L"说明.doc", L"知识文件.txt", L"子目录"}));
    // The selection belongs to the entry, not the index: the file was in row 3 after the first
    // click and is in row 2 now.
    EXPECT_EQ(List().SelectedRows(), std::vector<int>{RowOf(L"说明.doc")});
    // The type column does not sort.
    ClickHeader(4);
    EXPECT_EQ(Rows()[1], L"大文件.bin");

    // The tree follows: host, pub (not listed yet), 资料 (listed, selected), 子目录 (not listed yet).
    CFtpTreeCtrl& tree = *m_window.View().GetFtpTreeView()->GetTreeCtrl();
    wxTreeItemIdValue cookie;
    const wxTreeItemId host = tree.GetFirstChild(tree.GetRootItem(), cookie);
    ASSERT_TRUE(host.IsOk());
    EXPECT_EQ(tree.GetItemText(host), L"127.0.0.1");
    // The test listed the inner folder directly, so pub has a node only because it lies on the way
    // there.
    const wxTreeItemId pub = tree.FindChild(host, L"pub");
    const wxTreeItemId folder = tree.FindChild(pub, L"资料");
    ASSERT_TRUE(folder.IsOk());
    EXPECT_EQ(tree.GetOverlay(pub), CFtpTreeCtrl::OVERLAY_UNLISTED);
    EXPECT_EQ(tree.GetOverlay(folder), CFtpTreeCtrl::OVERLAY_NONE);
    EXPECT_EQ(tree.GetSelection(), folder);
    EXPECT_EQ(tree.ChildTexts(folder), std::vector<std::wstring>{L"子目录"});
    EXPECT_EQ(tree.GetItemPath(folder).GetPath(), L"/pub/资料/");
}

TEST_F(RemoteList, AnEmptyFolderShowsOnlyTheParentRowAndSaysSo) {
    Dir("空");
    ASSERT_TRUE(m_window.ListFolder(L"/pub/空/"));
    EXPECT_EQ(Rows(), std::vector<std::wstring>{L".."});
    // The ".." row does not count as content, so the text appears even though the list has a row.
    EXPECT_TRUE(List().EmptyText()->IsShown());
    EXPECT_EQ(List().EmptyText()->GetLabel(), L"<Empty directory listing>");
}

TEST_F(RemoteList, GoingUpStopsAtTheDocumentFolder) {
    for (const char* d : {"a", "a/b", "a/b/c", "a/b/c/d", "a/b/c/d/e"}) Dir(d);
    ASSERT_TRUE(m_window.ListFolder(L"/pub/a/b/c/d/"));
    // With /pub/ as the library root, /pub/a/b/c/d/ is itself the document folder. Going up is
    // refused at once and no command reaches the queue.
    EXPECT_FALSE(List().ChangeDir(List().GetCurrentPath(), L"..", false, 9));
    EXPECT_FALSE(m_window.Queue().IsBusy());
    ASSERT_TRUE(m_window.ListFolder(L"/pub/a/b/c/d/e/"));
    const int listings = m_window.Listings();
    // From one level further down the same call is allowed, as its target is the document folder
    // and not above it.
    EXPECT_TRUE(List().ChangeDir(List().GetCurrentPath(), L"..", false, 9));
    ASSERT_TRUE(PumpUntil([&] { return m_window.Listings() > listings && !m_window.Queue().IsBusy(); }));
    EXPECT_EQ(List().GetCurrentPath().GetPath(), L"/pub/a/b/c/d/");
    EXPECT_EQ(List().PendingRequests(), 0u);

    // The folder tree keeps to the same folder: a node above it cannot be chosen, one inside can.
    CFtpTreeCtrl& tree = *m_window.View().GetFtpTreeView()->GetTreeCtrl();
    wxTreeItemIdValue cookie;
    wxTreeItemId node = tree.GetFirstChild(tree.GetRootItem(), cookie);
    // Walks down from the host node, leaving `node` on the document folder d, which is selected
    // after the last listing.
    for (const wchar_t* name : {L"pub", L"a", L"b", L"c", L"d"}) node = tree.FindChild(node, name);
    ASSERT_TRUE(node.IsOk());
    const wxTreeItemId above = tree.GetItemParent(node);
    tree.SelectItem(above);
    // The tree puts the selection back before SelectItem returns, and asks the server for nothing.
    EXPECT_EQ(tree.GetSelection(), node);
    EXPECT_FALSE(m_window.Queue().IsBusy());
    const int before = m_window.Listings();
    tree.SelectItem(tree.FindChild(node, L"e"));
    ASSERT_TRUE(PumpUntil([&] { return m_window.Listings() > before && !m_window.Queue().IsBusy(); }));
    EXPECT_EQ(List().GetCurrentPath().GetPath(), L"/pub/a/b/c/d/e/");
}

TEST_F(RemoteList, DownloadBatchRecreatesTheTreeWithItsEmptyFolderAndTakesLinksAsFiles) {
    Dir("dl");
    File("dl/a.txt", "aaa");
    File("dl/b.txt", "bb");
    Dir("dl/tree");
    File("dl/tree/x.txt", "xx");
    Dir("dl/tree/empty");
    Dir("dl/tree/sub");
    File("dl/tree/sub/y.txt", "y");
    // The link points to its own folder. Followed as a directory it would lead the walk back into
    // the same place without end, so it has to be queued like a file.
    ASSERT_EQ(symlink(".", (m_pub + "/dl/tree/loop").c_str()), 0);
    ASSERT_TRUE(m_window.ListFolder(L"/pub/dl/"));
    Select({L"a.txt", L"b.txt", L"tree"});
    List().OnCommand(CFtpListCtrl::ID_FTP_DOWNLOAD);
    // The command only starts the walk, which needs listings from the server, so the list is busy
    // until the batch has been waited for.
    EXPECT_FALSE(List().IsIdle());
    ASSERT_TRUE(WaitBatch());
    EXPECT_TRUE(List().IsIdle());
    EXPECT_FALSE(m_window.Queue().IsLocked());
    EXPECT_EQ(List().GetCurrentPath().GetPath(), L"/pub/dl/");  // the batch root is listed again

    std::vector<std::pair<std::wstring, std::wstring>> queued;
    for (const auto& t : m_window.Host().transfers) queued.emplace_back(t.relativeFolder, t.fileName);
    // Sorted because the order in which the walk queues files is not part of what is tested.
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::pair<std::wstring, std::wstring>>{{L"", L"a.txt"},
                                                                          {L"", L"b.txt"},
                                                                          {L"tree", L"loop"},
                                                                          {L"tree", L"x.txt"},
                                                                          {L"tree/sub", L"y.txt"}}));
    // One start for the whole batch, in mode 2, rather than one for each file.
    EXPECT_EQ(m_window.Host().starts, std::vector<int>{2});

    // The host merely recorded the transfers, so nothing has been fetched up to here.
    m_window.RunDownloads();
    const std::string local = m_local.Path() + "/下载";
    EXPECT_EQ(vktest::ReadFile(local + "/a.txt"), "aaa");
    EXPECT_EQ(vktest::ReadFile(local + "/tree/sub/y.txt"), "y");
    // An empty folder gives no transfer that could create it, so the batch must have made it
    // locally during the walk.
    EXPECT_TRUE(fs::is_directory(local + "/tree/empty"));
}

TEST_F(RemoteList, HostileNamesWriteNothingOutsideTheTargetFolder) {
    CScriptedMessageBoxes boxes;
    Dir("bad");
    // On the Linux server these are ordinary file names, but a backslash or a colon can act as a
    // path separator or drive mark on Windows.
    for (const char* name : {"a\\b", "..\\x", "c:d", "ok.txt"}) File(std::string("bad/") + name, "data");
    Dir("bad/e\\f");
    File("bad/e\\f/inner.txt", "inner");
    ASSERT_TRUE(m_window.ListFolder(L"/pub/"));
    Select({L"bad"});
    List().OnCommand(CFtpListCtrl::ID_FTP_DOWNLOAD);
    ASSERT_TRUE(WaitBatch());
    // inner.txt has a harmless name but lies in the refused folder e\f, so it is not queued
    // either.
    ASSERT_EQ(m_window.Host().transfers.size(), 1u);
    EXPECT_EQ(m_window.Host().transfers[0].fileName, L"ok.txt");
    auto refused = List().RefusedNames();
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(refused, (std::vector<std::wstring>{L"..\\x", L"a\\b", L"c:d", L"e\\f"}));
    // The four refused names share one message box, which may appear only as further events are
    // pumped.
    ASSERT_TRUE(PumpUntil([&] { return boxes.Count() == 1; }));
    EXPECT_TRUE(boxes.Shown()[0].text.Contains(L"c:d"));

    m_window.RunDownloads();
    std::vector<std::string> written;
    // The walk covers the whole temporary directory, not just the download folder, so a file
    // written beside it would show up as well.
    for (const auto& e : fs::recursive_directory_iterator(m_local.Path()))
        written.push_back(fs::relative(e.path(), m_local.Path()).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"下载", "下载/bad", "下载/bad/ok.txt"}));
}

TEST_F(RemoteList, DeleteBatchRemovesDeepestFirstAndReportsWhatTheServerRefused) {
    CScriptedMessageBoxes boxes;
    // Answers the question that comes before the delete; without a yes nothing would be removed.
    boxes.Answer(wxYES);
    Dir("del");
    Dir("del/tree");
    File("del/tree/f1", "1");
    Dir("del/tree/sub");
    File("del/tree/sub/f2", "2");
    Dir("del/tree/sub/deep");
    File("del/tree/sub/deep/f3", "3");
    Dir("del/locked");
    File("del/locked/f4", "4");
    // Without write permission on the folder the server cannot delete f4, and then cannot remove
    // the folder either because it is not empty.
    chmod((m_pub + "/del/locked").c_str(), 0555);
    ASSERT_TRUE(m_window.ListFolder(L"/pub/del/"));
    Select({L"tree", L"locked"});
    List().OnCommand(CFtpListCtrl::ID_FTP_DELETE);
    ASSERT_TRUE(WaitBatch());
    // The first box is the question, the second the report at the end.
    ASSERT_TRUE(PumpUntil([&] { return boxes.Count() == 2; }));
    EXPECT_EQ(boxes.Shown()[0].text, L"确实要删除这 2 个目录?");

    const std::vector<std::string> removed = Logged("RMD");
    // deep, sub, tree and locked: the removal of the locked folder is tried and refused, but still
    // logged.
    ASSERT_EQ(removed.size(), 4u);
    // Gives the position of the first removal whose path ends in `tail`. The paths are sent with a
    // closing slash, so the tails carry one too.
    auto at = [&](const std::string& tail) {
        return std::find_if(
                   removed.begin(), removed.end(),
                   [&](const std::string& r) { return r.size() >= tail.size() && r.ends_with(tail); }) -
               removed.begin();
    };
    EXPECT_LT(at("deep/"), at("sub/"));
    EXPECT_LT(at("sub/"), at("tree/"));
    EXPECT_FALSE(fs::exists(m_pub + "/del/tree"));
    EXPECT_TRUE(fs::exists(m_pub + "/del/locked/f4"));
    // The folder is listed again after the deletes: it shows what they left.
    EXPECT_EQ(Rows(), (std::vector<std::wstring>{L"..", L"locked"}));
    const wxString report = boxes.Shown()[1].text;
    EXPECT_TRUE(report.Contains(L"/pub/del/locked/f4")) << report;
    EXPECT_TRUE(report.Contains(L"/pub/del/locked")) << report;
    EXPECT_FALSE(report.Contains(L"tree")) << report;
    // Write permission is given back so that the folder can be cleaned up after the test.
    chmod((m_pub + "/del/locked").c_str(), 0777);
}

TEST_F(RemoteList, RenameAndOpenNeedTheirRights) {
    File("r.txt", "r");
    Dir("into");
    ASSERT_TRUE(m_window.ListFolder(L"/pub/"));
    // Dropping the row on a folder moves it there: only with the upload right.
    Select({L"r.txt"});
    wxRect rect;
    ASSERT_TRUE(List().GetItemRect(RowOf(L"into"), rect));
    // A point 4 pixels into the folder's row at half its height, turned into screen coordinates
    // because the drop is given in those.
    const wxPoint onFolder = List().ClientToScreen(rect.GetPosition() + wxPoint(4, rect.height / 2));
    m_window.Host().upload = false;
    List().DropDraggedEntries(2, onFolder);
    // The refused drop sends nothing; the same drop with the right moves the file, which shows
    // that the point was good.
    EXPECT_FALSE(m_window.Queue().IsBusy());
    m_window.Host().upload = true;
    List().DropDraggedEntries(2, onFolder);
    ASSERT_TRUE(m_window.WaitIdle());
    EXPECT_TRUE(fs::exists(m_pub + "/into/r.txt"));
    // The file has just been moved away, so it is written again and listed before the next part
    // looks up its row.
    File("r.txt", "r");
    ASSERT_TRUE(m_window.ListFolder(L"/pub/"));
    const int row = RowOf(L"r.txt");
    Select({L"r.txt"});
    m_window.Host().upload = false;
    // Without the upload right no edit control opens, and the menu greys Rename too.
    List().EditLabel(row);
    EXPECT_EQ(List().GetEditControl(), nullptr);
    EXPECT_FALSE(List().MenuStates()[CFtpListCtrl::ID_FTP_RENAME]);

    m_window.Host().download = false;
    wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, List().GetId());
    activate.SetEventObject(&List());
    activate.m_itemIndex = row;
    List().ProcessWindowEvent(activate);
    EXPECT_TRUE(m_window.Host().transfers.empty());
    m_window.Host().download = true;
    // The same event is sent again with the right restored, so the host's answer is the only
    // difference between no transfer and one.
    List().ProcessWindowEvent(activate);
    ASSERT_EQ(m_window.Host().transfers.size(), 1u);

    // A name with a separator is refused before anything is sent.
    m_window.Host().upload = true;
    CScriptedMessageBoxes boxes;
    // The end-of-edit event is made by hand with the new name in its item, so no edit control has
    // to be opened.
    wxListEvent end(wxEVT_LIST_END_LABEL_EDIT, List().GetId());
    end.SetEventObject(&List());
    end.m_itemIndex = row;
    end.m_item.m_text = L"../r2.txt";
    end.m_item.m_itemId = row;
    List().ProcessWindowEvent(end);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_FALSE(m_window.Queue().IsBusy());
    // Only the text changes for the second try; a plain name goes to the server as a rename.
    end.m_item.m_text = L"r2.txt";
    List().ProcessWindowEvent(end);
    ASSERT_TRUE(m_window.WaitIdle());
    EXPECT_TRUE(fs::exists(m_pub + "/r2.txt"));
}

}  // namespace

namespace {

TEST_F(RemoteList, MakeDirectoryAsksForTheNameAndCreatesIt) {
    ASSERT_TRUE(m_window.ListFolder(L"/pub/"));
    // Acts as the user inside the modal dialog: it reads the fields, types a name, presses OK and
    // returns the dialog's result.
    CScopedModalDialogResponder r([](wxDialog& d) {
        auto* edit = static_cast<wxTextCtrl*>(d.FindWindow(CEnterSomething::IDC_TEXT));
        long from = 0, to = 0;
        edit->GetSelection(&from, &to);
        EXPECT_EQ(edit->GetValue(), L"新文件夹");
        // The proposed name has four characters, so all of it is selected and typing replaces it.
        EXPECT_EQ(to - from, 4);
        edit->SetValue(L"新目录");
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        d.ProcessWindowEvent(ok);
        return d.GetReturnCode();
    });
    List().OnCommand(CFtpListCtrl::ID_FTP_MAKE_DIR);
    ASSERT_TRUE(m_window.WaitIdle());
    EXPECT_TRUE(fs::is_directory(m_pub + "/新目录"));

    // A name that would leave the folder is refused with the message, and nothing is sent.
    CScriptedMessageBoxes boxes;
    // The first responder is still in scope; this later one answers the dialog opened from here
    // on.
    CScopedModalDialogResponder escape([](wxDialog& d) {
        static_cast<wxTextCtrl*>(d.FindWindow(CEnterSomething::IDC_TEXT))->SetValue(L"../外面");
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        d.ProcessWindowEvent(ok);
        return d.GetReturnCode();
    });
    List().OnCommand(CFtpListCtrl::ID_FTP_MAKE_DIR);
    EXPECT_FALSE(m_window.Queue().IsBusy());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_TRUE(boxes.Shown()[0].text.StartsWith(L"文件名不能包含以下字符："));
    // From /pub the name would have led to the server's root, so that is where the folder must not
    // exist.
    EXPECT_FALSE(fs::exists(m_server.Root() + "/外面"));
}

TEST_F(RemoteList, UploadsALocalFolderTreeOnlyUnderMaintenance) {
    const std::string up = m_local.Path() + "/上传";
    fs::create_directories(up + "/sub");
    vktest::WriteFile(up + "/f.txt", "f");
    vktest::WriteFile(up + "/sub/g.txt", "g");
    ASSERT_TRUE(m_window.ListFolder(L"/pub/"));
    CScriptedMessageBoxes boxes;
    m_window.Host().upload = false;
    // Without the upload right the whole call ends in one message, before any file is recorded.
    List().UploadFiles({Utf8ToWide(up)});
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, L"当前资料不在维护状态,请点击【资料维护】按钮再进行操作!");
    EXPECT_TRUE(m_window.Host().transfers.empty());

    m_window.Host().upload = true;
    List().UploadFiles({Utf8ToWide(up)});
    std::vector<std::pair<std::wstring, std::wstring>> queued;
    // The uploaded folder keeps its own name below the listed folder, and its subfolders follow:
    // 上传/sub/g.txt goes to /pub/上传/sub/.
    for (const auto& t : m_window.Host().transfers) {
        EXPECT_FALSE(t.download);
        queued.emplace_back(t.remoteFolder.GetPath(), t.fileName);
    }
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::pair<std::wstring, std::wstring>>{{L"/pub/上传/", L"f.txt"},
                                                                          {L"/pub/上传/sub/", L"g.txt"}}));
    EXPECT_EQ(m_window.Host().starts, std::vector<int>{2});
}

}  // namespace

namespace {

// Builds a key event without a real key press. Codes below 0x80 also serve as the character,
// higher ones carry none.
wxKeyEvent Key(wxEventType type, int code, bool control = false) {
    wxKeyEvent e(type);
    e.m_keyCode = code;
    e.m_uniChar = code < 0x80 ? static_cast<wxChar>(code) : static_cast<wxChar>(WXK_NONE);
    e.SetControlDown(control);
    return e;
}

TEST_F(RemoteList, KeysSelectFindDownloadAndGoUp) {
    for (const char* d : {"k", "k/a", "k/a/b", "k/a/b/c", "k/a/b/c/d"}) Dir(d);
    File("k/a/b/c/d/alpha.txt", "a");
    File("k/a/b/c/d/beta.txt", "b");
    Dir("k/a/b/c/d/sub");
    // The document folder is /pub/k/a/b/c/ (four levels below /pub/): the listed folder lies below it.
    ASSERT_TRUE(m_window.ListFolder(L"/pub/k/a/b/c/d/"));
    auto press = [&](wxEventType type, int code, bool control = false) {
        wxKeyEvent e = Key(type, code, control);
        e.SetEventObject(&List());
        List().ProcessWindowEvent(e);
    };
    press(wxEVT_KEY_DOWN, 'A', true);
    // Row 0 is "..", which Ctrl+A leaves out; rows 1 to 3 are the two files and the folder.
    EXPECT_EQ(List().SelectedRows(), (std::vector<int>{1, 2, 3}));

    // Typing finds the next row whose name starts with the text.
    press(wxEVT_CHAR, 'b');
    EXPECT_EQ(List().SelectedRows(), std::vector<int>{RowOf(L"beta.txt")});

    // Enter with "..", two files and a folder: the files are queued, the folder walked, ".." never.
    Select({L"..", L"alpha.txt", L"beta.txt", L"sub"});
    press(wxEVT_KEY_DOWN, WXK_RETURN);
    ASSERT_TRUE(WaitBatch());
    std::vector<std::wstring> names;
    for (const auto& t : m_window.Host().transfers) names.push_back(t.fileName);
    std::sort(names.begin(), names.end());
    // The folder sub is empty, so it adds no transfer and shows only as the local folder checked
    // next.
    EXPECT_EQ(names, (std::vector<std::wstring>{L"alpha.txt", L"beta.txt"}));
    EXPECT_TRUE(fs::is_directory(m_local.Path() + "/下载/sub"));

    // Backspace goes up one level.
    const int listings = m_window.Listings();
    press(wxEVT_KEY_DOWN, WXK_BACK);
    ASSERT_TRUE(PumpUntil([&] { return m_window.Listings() > listings && !m_window.Queue().IsBusy(); }));
    EXPECT_EQ(List().GetCurrentPath().GetPath(), L"/pub/k/a/b/c/");
}

}  // namespace

namespace {

TEST_F(RemoteList, TheMainWindowsOperationsDeleteAllAndDownloadAfterAsking) {
    Dir("doc");
    File("doc/a.txt", "a");
    Dir("doc/desc");
    File("doc/desc/d.rtf", "d");
    ASSERT_TRUE(m_window.ListFolder(L"/pub/doc/"));
    CScriptedMessageBoxes boxes;
    // The first call is answered with Cancel, so it returns false and queues nothing; the second,
    // after OK, goes ahead.
    boxes.Answer(wxCANCEL);
    EXPECT_FALSE(List().DownloadEntries({{0, L"a.txt"}}));
    EXPECT_TRUE(m_window.Host().transfers.empty());
    boxes.Answer(wxOK);
    // The first member of each pair tells a file (0) from a folder (1).
    EXPECT_TRUE(List().DownloadEntries({{0, L"a.txt"}, {1, L"desc"}}));
    ASSERT_TRUE(WaitBatch());
    // a.txt directly and d.rtf from walking the folder.
    EXPECT_EQ(m_window.Host().transfers.size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, L"下载文件可能持续一段时间,继续请确定!");

    List().DeleteAllEntries();
    EXPECT_EQ(List().GetItemCount(), 0);  // nothing shown until the folder's next listing
    ASSERT_TRUE(WaitBatch());
    EXPECT_FALSE(fs::exists(m_pub + "/doc/a.txt"));
    EXPECT_FALSE(fs::exists(m_pub + "/doc/desc"));
    // The relisting after the batch brings the ".." row back to the list that was emptied above.
    EXPECT_EQ(Rows(), std::vector<std::wstring>{L".."});
}

}  // namespace
