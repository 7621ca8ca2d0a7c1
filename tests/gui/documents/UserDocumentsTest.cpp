// The administrator's chooser of users for a document query, in a real dialog against kbserver: the
// tree and its choice, the 0x1101 request each query kind sends and the rows it brings, and the
// refusals that send nothing.
#include <wx/radiobut.h>

#include <algorithm>

#include "KbServerProcess.h"
#include "kb/KbPacket.h"
#include "tests/gui/app/ClientFixture.h"
#include "ui/CommandIds.h"
#include "ui/FrameDocuments.h"
#include "ui/FrameMenus.h"
#include "ui/GetSelMinuItemDlg.h"

// Drives the user chooser of the document query through its own calls and command events, and
// checks both ends: the bytes that reach kbserver and the rows that come back. The fixture starts
// the server on a data file, fills the session's tables by hand, opens library 60 and then shows
// the dialog. A test toggles users in the tree, picks a kind and searches. The search helper waits
// out the request and hands back its 0x1101 packets, while m_boxes records the message of a
// refusal.
VK_GUI_TEST_APP(CKelmarApp);

namespace {

using Packet = CKbServerProcess::Packet;

// Department 1 with 120 users (2000...), department 2 with two (3000, 3001), department 3 listed
// nowhere. Documents: by 2000 approved in 010101 and 010102, by 3000 approved and deleted, by 3001
// awaiting approval.
std::string DataText() {
    std::string s =
        "[server]\nlibrarySession = 82001\n"
        "[library 60]\nname = 用户资料库\naccess = lib-users\nright = 15\n"
        "[item 60 010000]\nname = 文档\n[item 60 010100]\nname = 清单\n"
        "[item 60 010101]\nname = 甲\n[item 60 010102]\nname = 乙\n";
    // Status 0 is approved, 1 awaiting approval and 2 deleted. 7004 and 7005 differ only in their
    // item, so a query for deleted documents of 010101 must bring 7004 alone.
    struct D {
        int id;
        const char* item;
        int creator, status;
    } docs[] = {{7001, "010101", 2000, 0}, {7002, "010102", 2000, 0}, {7003, "010101", 3000, 0},
                {7004, "010101", 3000, 2}, {7005, "010102", 3000, 2}, {7006, "010101", 3001, 1}};
    for (const D& d : docs)
        s += "[document " + std::to_string(d.id) + "]\nlibrary = 60\nitem = " + d.item + "\nname = 资料" +
             std::to_string(d.id) + "\ncreator = " + std::to_string(d.creator) +
             "\nstatus = " + std::to_string(d.status) + "\n";
    return s;
}

class UserDocuments : public ClientFixture {
  protected:
    // The server has to listen before OpenLibrary connects to its port, and the library record
    // must be in the table by then. An ASSERT that fails in here returns early and leaves dlg
    // null, which TearDown allows for.
    void SetUp() override {
        ClientFixture::SetUp();
        const std::string path = m_dir.File("kbdata.ini");
        ASSERT_TRUE(vk_test::WriteFile(path, DataText()));
        ASSERT_TRUE(server.Start(path)) << server.Error();
        ASSERT_TRUE(Start());
        f = Frame();
        WithoutFileServer();
        CSessionTables& t = f->UserSession().m_tables;
        t.departments = {{1, L"研发部", 0}, {2, L"市场部", 0}, {3, L"后勤部", 0}};
        for (int i = 0; i < 120; ++i) t.users.push_back({2000 + i, L"研发" + std::to_wstring(i), 1, 0});
        t.users.push_back({3000, L"王五", 2, 0});
        t.users.push_back({3001, L"赵六", 2, 0});
        t.users.push_back({4000, L"钱七", 3, 0});
        // Department 1 is in both lists and must still show once. Department 3 is in neither, so
        // user 4000 has no node.
        t.deptListA = {1};
        t.deptListB = {2, 1};
        t.administeredLibraries = {60};
        f->UserSession().m_nUserId = 1001;
        LibraryRecord r;
        r.rightLevel = 15, r.libraryId = 60, r.accessText = L"lib-users", r.name = L"用户资料库";
        r.serviceAddress = L"127.0.0.1", r.servicePort = server.LibraryPort();
        t.libraries.push_back(r);
        f->LibrarySession().OpenLibrary(60);
        ASSERT_TRUE(vk_test::PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions > 0; }));
        // Takes the packets of the library login out of the record, so that the first search finds
        // its own request alone.
        server.Received("library");
        m_boxes.Clear();
        dlg = new CGetSelMinuItemDlg(f);
        dlg->Show();
    }
    // The dialog goes before the frame that is its parent. dlg is still null when SetUp stopped
    // early.
    void TearDown() override {
        if (dlg)
            dlg->Destroy();
        ClientFixture::TearDown();
    }
    CDocumentListSession& List() { return f->m_pDocuments->List(); }
    CSelGroupUserTreeCtrl& Tree() { return *dlg->Tree(); }
    // Compares whole labels among the department's direct children, so 研发1 does not match 研发10. An
    // unknown name gives an invalid id.
    wxTreeItemId User(int dept, const wchar_t* name) {
        const wxTreeItemId d = Tree().FindDepartmentNode(dept);
        wxTreeItemIdValue cookie;
        for (wxTreeItemId u = Tree().GetFirstChild(d, cookie); u.IsOk(); u = Tree().GetNextChild(d, cookie))
            if (Tree().GetItemText(u) == name)
                return u;
        return {};
    }
    // Kinds 0 and 2 ask for all items, while 1, 3 and 5 need an item clicked in the library tree.
    // SetValue raises no radio event in wxWidgets, so the dialog has to read the button when it
    // searches.
    void ChooseKind(int index) { dlg->Kind(index)->SetValue(true); }
    // Searches and waits for the listing to end; answers the 0x1101 packets sent.
    std::vector<Packet> SearchAndCollect() {
        // A refused search starts no request, so there is no busy state to wait out and the result
        // is empty.
        const bool sent = dlg->Search();
        if (sent) {
            EXPECT_TRUE(vk_test::PumpUntil([&] { return f->LibrarySession().m_bBusy == 0; }));
        }
        server.Command("WAITRECV library 1 300");
        std::vector<Packet> out;
        for (Packet& p : server.Received("library"))
            if (p.code == 0x1101)
                out.push_back(p);
        return out;
    }
    std::vector<std::wstring> RowIds() {
        std::vector<std::wstring> ids;
        for (int i = 0; i < List().Model().Count(); ++i) ids.push_back(List().ReadRow(i).documentId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static std::uint32_t U32(const Packet& p, size_t at) { return KbGetU32(p.bytes.data() + at); }
    // Reads a fixed-width text field up to its first NUL. Without a NUL the whole width is
    // returned.
    static std::string Field(const Packet& p, size_t at, size_t width) {
        std::string s(reinterpret_cast<const char*>(p.bytes.data() + at), width);
        return s.substr(0, s.find('\0'));
    }

    CKbServerProcess server;
    CMainFrame* f = nullptr;
    CGetSelMinuItemDlg* dlg = nullptr;
};

}  // namespace

TEST_F(UserDocuments, TreeShowsListedDepartmentsAndTheChoiceFollowsClicksAndDepartmentCommands) {
    // Departments of either list, in table order; a department in neither is left out.
    wxTreeItemIdValue cookie;
    std::vector<wxString> shown;
    for (wxTreeItemId d = Tree().GetFirstChild(Tree().GetRootItem(), cookie); d.IsOk();
         d = Tree().GetNextChild(Tree().GetRootItem(), cookie))
        shown.push_back(Tree().GetItemText(d));
    EXPECT_EQ(shown, (std::vector<wxString>{L"研发部", L"市场部"}));
    EXPECT_EQ(Tree().GetChildrenCount(Tree().FindDepartmentNode(1), false), 120u);

    const wxTreeItemId first = User(1, L"研发0"), wang = User(2, L"王五");
    Tree().ToggleNode(first);
    Tree().ToggleNode(Tree().FindDepartmentNode(2));  // a department is not chosen
    EXPECT_EQ(Tree().ChosenUsers(), (std::vector<std::uint32_t>{2000}));
    EXPECT_EQ(Tree().GetItemImage(first), CSelGroupUserTreeCtrl::kIconChosen);

    // The department menu, from a right click on a department node only.
    std::vector<wxString> menuItems;
    // Stands in for the popup, which would wait for a real user, and records the labels offered.
    dlg->trackMenu = [&](wxMenu& menu) {
        for (wxMenuItem* item : menu.GetMenuItems()) menuItems.push_back(item->GetItemLabelText());
    };
    EXPECT_FALSE(Tree().RightClickNode(wang));
    ASSERT_TRUE(Tree().RightClickNode(Tree().FindDepartmentNode(2)));
    dlg->ShowDepartmentMenu();
    EXPECT_EQ(menuItems, (std::vector<wxString>{L"选择该部门下所有用户", L"清空选择"}));
    // The command names no department: it works on the one right-clicked last, here 2.
    wxCommandEvent choose(wxEVT_MENU, vk::IDM_DEPT_CHOOSE_ALL_USERS);
    dlg->GetEventHandler()->ProcessEvent(choose);
    // The second department's users replace the choice, and the first's no longer look chosen.
    EXPECT_EQ(Tree().ChosenUsers(), (std::vector<std::uint32_t>{3000, 3001}));
    EXPECT_EQ(Tree().GetItemImage(first), CSelGroupUserTreeCtrl::kIconUser);
    EXPECT_EQ(Tree().GetItemImage(wang), CSelGroupUserTreeCtrl::kIconChosen);
    // User 2000 joins 3000 and 3001, so the choice spans two departments. If the command cleared
    // department 2 alone, 2000 would be left.
    Tree().ToggleNode(first);
    wxCommandEvent clear(wxEVT_MENU, vk::MenuId(CGetSelMinuItemDlg::ID_DEPT_CLEAR));
    dlg->GetEventHandler()->ProcessEvent(clear);  // empties the whole choice
    EXPECT_TRUE(Tree().ChosenUsers().empty());
    EXPECT_EQ(Tree().GetItemImage(first), CSelGroupUserTreeCtrl::kIconUser);
    EXPECT_EQ(Tree().GetItemImage(wang), CSelGroupUserTreeCtrl::kIconUser);

    Tree().ChooseAllUsersOfDepartment(9);  // gone meanwhile
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, "您选择的部门已经无效!");
}

TEST_F(UserDocuments, EachKindSendsItsStateAndItemAndTheRowsOfTheChosenUsersArrive) {
    Tree().ToggleNode(User(1, L"研发0"));
    Tree().ToggleNode(User(2, L"王五"));
    std::vector<Packet> sent = SearchAndCollect();  // approved, all items
    ASSERT_EQ(sent.size(), 1u);
    // User ids start at 44 with room for 100 of them: 44 + 100 * 4 = 444, where the count stands.
    // The state byte at 448 brings the size to 449.
    ASSERT_EQ(sent[0].bytes.size(), 449u);
    EXPECT_EQ(Field(sent[0], 10, 7), "000000");
    EXPECT_EQ((std::vector<std::uint32_t>{U32(sent[0], 44), U32(sent[0], 48), U32(sent[0], 52)}),
              (std::vector<std::uint32_t>{2000, 3000, 0}));
    EXPECT_EQ(U32(sent[0], 444), 2u);
    EXPECT_EQ(sent[0].bytes[448], 0);
    // 7004 and 7005 are by user 3000 too but deleted, and 7006 is by a user who is not chosen.
    EXPECT_EQ(RowIds(), (std::vector<std::wstring>{L"7001", L"7002", L"7003"}));
    EXPECT_EQ(f->LibrarySession().m_strCurrentItemCode, L"000000");
    EXPECT_EQ(dlg->GetReturnCode(), wxID_OK);

    // Deleted documents of the clicked item: whatever the pane's filters were, none is sent.
    f->LibrarySession().m_documentQuery.typeFilter = 2;
    f->LibrarySession().m_documentQuery.beginDate = L"2020-01-01";
    // The item code is taken from the brackets of the label, so this search asks for 010101.
    f->m_pDocuments->m_strClickedLabel = L"甲(010101)";
    ChooseKind(5);
    sent = SearchAndCollect();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Field(sent[0], 10, 7), "010101");
    EXPECT_EQ(Field(sent[0], 17, 11), "");
    EXPECT_EQ(U32(sent[0], 40), 0u);
    EXPECT_EQ(sent[0].bytes[448], 2);
    EXPECT_EQ(RowIds(), (std::vector<std::wstring>{L"7004"}));
    EXPECT_EQ(f->LibrarySession().m_strCurrentItemCode, L"010101");

    // Adds 3001 to the two users still chosen from the searches before, hence the count of 3.
    Tree().ToggleNode(User(2, L"赵六"));
    ChooseKind(2);  // awaiting approval, all items
    sent = SearchAndCollect();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes[448], 1);
    EXPECT_EQ(U32(sent[0], 444), 3u);
    EXPECT_EQ(RowIds(), (std::vector<std::wstring>{L"7006"}));
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// Each case breaks one rule and keeps the others, so the message tells which check refused the
// search.
TEST_F(UserDocuments, RefusedSearchesSendNothingAndKeepTheDialogOpen) {
    struct Case {
        const char* what;
        int chosen;            // users of department 1 chosen
        int kind;              // radio index
        const wchar_t* label;  // the library tree's clicked label
        bool administrator;
        const char* message;
    } cases[] = {
        {"nobody chosen", 0, 0, L"", true, "请选择要需要查询的用户!"},
        {"more than 100", 101, 0, L"", true, "一次最多只能查询100个用户的资料，请减少选择的用户!"},
        {"no item clicked", 1, 1, L"", true, "请先在资料库中选择一个资料项!"},
        {"a label without a code", 1, 3, L"甲", true, "请先在资料库中选择一个资料项!"},
        {"not an administrator", 1, 0, L"", false, "您不是当前资料库的管理员!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new dialog starts with no user chosen. Destroy only queues a top-level window for
        // deletion in wxWidgets, so dlg is pointed at the new one at once.
        dlg->Destroy();
        dlg = new CGetSelMinuItemDlg(f);
        dlg->Show();
        for (int i = 0; i < c.chosen; ++i) Tree().ToggleNode(User(1, (L"研发" + std::to_wstring(i)).c_str()));
        ASSERT_EQ(Tree().ChosenUsers().size(), static_cast<size_t>(c.chosen));
        ChooseKind(c.kind);
        f->m_pDocuments->m_strClickedLabel = c.label;
        // Set again in every case. The last case leaves the list empty, and the command check
        // after the loop depends on that, so a case without an administrator must stay last.
        f->UserSession().m_tables.administeredLibraries =
            c.administrator ? std::vector<int>{60} : std::vector<int>{};
        m_boxes.Clear();
        EXPECT_TRUE(SearchAndCollect().empty());
        ASSERT_EQ(m_boxes.Count(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].text, c.message);
        EXPECT_TRUE(dlg->IsShown());
        // A refusal must not leave the session busy, or the next request would be turned away.
        EXPECT_EQ(f->LibrarySession().m_bBusy, 0);
    }
    // The tree's command opens the chooser for an administrator only.
    int runs = 0;
    f->m_runUserChooser = [&](CGetSelMinuItemDlg& chooser) {
        ++runs;
        EXPECT_EQ(chooser.GetTitle(), L"管理员指定用户或部门资料获取");
    };
    wxCommandEvent command(wxEVT_MENU, vk::IDM_ITEM_DOCS_OF_USERS);
    f->ProcessWindowEvent(command);
    EXPECT_EQ(runs, 0);
}
