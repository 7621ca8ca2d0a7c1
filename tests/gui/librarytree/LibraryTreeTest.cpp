// The library tree pane in the running client against kbserver: the tree built once the file server
// is connected, the last-used item, clicks with their flags, menu and icons by right level, adding,
// cutting and pasting items and documents, and the moves with their rights.
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <set>
#include <sstream>

#include "KbServerProcess.h"
#include "kb/KbPacket.h"
#include "tests/gui/support/ClientFixture.h"
#include "ui/CommandIds.h"
#include "ui/FrameMenus.h"
#include "ui/LibraryTreeRules.h"
#include "ui/NetResourceViewPane.h"

// Plays the user of the library tree pane: mouse, key and menu events go straight to the handlers,
// engine reports are posted to the frame, and the packets that reach kbserver are read back. Open
// logs in to a library but leaves the tree empty; the report 5000 builds it, so tests call
// ReportFileServerConnected next. Results are then checked in the labels shown, the session's item
// table or the server's own documents. SentWhenSettled marks the point where everything sent so
// far has been received and answered.
VK_GUI_TEST_APP(CKelmarApp);

namespace {

using namespace vk;

// The test data is found from VK_SOURCE_DIR; without it the tests must be started in the source
// directory.
std::string DataFile() {
    const char* src = std::getenv("VK_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/gui/librarytree/librarytree.ini";
}

// One entry of the last menu offered, with its id turned back by CommandOf into the command number
// that the tests compare.
struct MenuItemState {
    int command;
    bool enabled;
};

// Leaves the client connected to the user service with two libraries in its table and none open.
// Each test opens the one whose rights it needs.
class LibraryTree : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        ASSERT_TRUE(server.Start(DataFile())) << server.Error();
        ASSERT_TRUE(Start());
        f = Frame();
        WithoutFileServer();  // the engine's reports are posted by the tests
        pane = f->m_wndNetResourceView;
        tree = pane->Tree();
        CUserSession& user = f->UserSession();
        user.m_strUserServerAddr = L"127.0.0.1";
        user.m_nUserServerPort = server.UserPort();
        user.m_nUserId = 1001;
        user.m_strStatusText = L"张三 已登陆";
        ASSERT_TRUE(user.ConnectUserService());
        ASSERT_TRUE(server.WaitClient("user"));
        const struct {
            int id;
            const wchar_t* name;
            const wchar_t* access;
            int right;
        } libraries[] = {{1, L"技术资料库", L"lib-tech", 15}, {2, L"按项授权库", L"lib-per-item", 1}};
        // Library 1 has right 15. Library 2 has right 1, and the tests that open it set the rights
        // of its items through itemRights.
        for (const auto& l : libraries) {
            LibraryRecord r;
            r.libraryId = l.id;
            r.name = l.name;
            r.accessText = l.access;
            r.rightLevel = l.right;
            r.serviceAddress = L"127.0.0.1";
            r.servicePort = server.LibraryPort();
            user.m_tables.libraries.push_back(r);
        }
        // The pane must be visible and laid out, because Mouse aims at the rectangle of a label.
        f->m_pDockingPanes->ShowPane(ID_PANE_LIBRARY_TREE, true);
        f->m_auiManager.Update();
        // Replaces the popup, which would block on a user. It records what was offered and answers
        // with nextMenuChoice, which is used up by one menu: the next right click picks nothing
        // unless a test sets it again.
        f->m_trackPopupMenu = [this](wxMenu& menu, const wxPoint&) {
            shownMenu.clear();
            for (wxMenuItem* item : menu.GetMenuItems())
                if (!item->IsSeparator())
                    shownMenu.push_back({CommandOf(item->GetId()), item->IsEnabled()});
            const int choice = nextMenuChoice;
            nextMenuChoice = wxID_NONE;
            return choice == wxID_NONE ? wxID_NONE : LibraryTreeMenuId(choice);
        };
        vk_test::PumpPending();
        m_boxes.Clear();
    }

    // Opens a library through the combo, as the session's choice of the last library does, and
    // waits for its item packets.
    void Open(int index) {
        // Set back to 0, so that the wait below ends on this library's item packets and not on an
        // earlier one's.
        f->LibrarySession().m_nItemTreeCompletions = 0;
        if (pane->Combo()->GetCount() == 0) {
            // The combo as the session fills it, without its posted choice of the last library.
            for (const LibraryRecord& r : f->UserSession().m_tables.libraries)
                f->m_pLibraryViews->AddLibraryComboEntry(r.name + L"(127.0.0.1:" +
                                                         std::to_wstring(r.servicePort) + L") [" +
                                                         std::to_wstring(r.libraryId) + L"]");
        }
        pane->SelectLibraryComboEntry(index);
        pane->SwitchLibrary();
        ASSERT_TRUE(vk_test::PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions > 0; }, 5000));
        server.Received("library");
        m_boxes.Clear();
    }
    // The engine's first report of the file-server connection builds the tree, which lists the
    // documents of an item; answers what the client sent, once that listing is answered.
    std::vector<CKbServerProcess::Packet> ReportFileServerConnected() {
        // The sent packets are gathered first and the wait for the listing follows, since a
        // session still busy refuses the next request.
        ReportEngineStatus(5000);
        auto sent = SentWhenSettled();
        vk_test::PumpUntil([&] { return f->LibrarySession().m_bBusy == 0; }, 5000);
        return sent;
    }
    // 5000 reports the file server connected, 5100 that the connection failed. The message is
    // posted, so it is handled once the loop runs.
    void ReportEngineStatus(UINT id) {
        PostMessage(f, WM_KB_ENGINE_STATUS, id, 0);
        vk_test::PumpPending();
    }
    // The library connection is reset by the server; the client learns it at its next send.
    void DropLibraryConnection() {
        ASSERT_TRUE(server.Drop("library"));
        vk_test::PumpUntil([] { return false; }, 300);
    }
    // The placeholder of a new child: the last child of its parent.
    wxTreeItemId LastChild(const std::wstring& parent) { return tree->GetLastChild(Node(parent)); }
    // Walks the tree from the root with a stack of open nodes and compares the codes. Tests look a
    // node up again for each use, because a rebuilt tree has new handles. An unknown code gives an
    // invalid id, which tests also use to show that a node is gone.
    wxTreeItemId Node(const std::wstring& code) {
        std::vector<wxTreeItemId> open{tree->GetRootItem()};
        while (!open.empty()) {
            const wxTreeItemId at = open.back();
            open.pop_back();
            wxTreeItemIdValue cookie;
            for (wxTreeItemId c = tree->GetFirstChild(at, cookie); c.IsOk();
                 c = tree->GetNextChild(at, cookie)) {
                if (tree->CodeOf(c) == code)
                    return c;
                open.push_back(c);
            }
        }
        return wxTreeItemId();
    }
    std::vector<std::wstring> ChildLabels(const wxTreeItemId& parent) {
        std::vector<std::wstring> out;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(parent, cookie); c.IsOk();
             c = tree->GetNextChild(parent, cookie))
            out.push_back(tree->LabelOf(c));
        return out;
    }
    // Scrolls the node into view first, as wxWidgets gives no rectangle for an item out of sight.
    // The point lies 2 pixels inside the text and at half its height, so a hit test finds the
    // label.
    wxPoint LabelPoint(const wxTreeItemId& node) {
        tree->EnsureVisible(node);
        wxRect r;
        EXPECT_TRUE(tree->GetBoundingRect(node, r, true));
        return wxPoint(r.x + 2, r.y + r.height / 2);
    }
    // pump false: a label edit the event begins must not meet the loop (another window of the
    // display taking the focus would end it) before the test ends it.
    void Mouse(wxEventType type, const wxTreeItemId& node, bool pump = true) {
        wxMouseEvent e(type);
        e.SetPosition(LabelPoint(node));
        e.SetEventObject(tree);
        tree->GetEventHandler()->ProcessEvent(e);
        if (pump)
            vk_test::PumpPending();
    }
    void LeftClick(const std::wstring& code) { Mouse(wxEVT_LEFT_DOWN, Node(code)); }
    // The tree gets the press and then the release, as from a real button; pump applies to the
    // release alone.
    void RightClick(const std::wstring& code, bool pump = true) {
        Mouse(wxEVT_RIGHT_DOWN, Node(code));
        Mouse(wxEVT_RIGHT_UP, Node(code), pump);
    }
    void Key(int code, bool shift = false) {
        wxKeyEvent k(wxEVT_KEY_DOWN);
        k.m_keyCode = code;
        k.m_shiftDown = shift;
        k.SetEventObject(tree);
        tree->GetEventHandler()->ProcessEvent(k);
        vk_test::PumpPending();
    }
    // Types into the open label editor and ends it with Enter or Esc, as the keyboard does.
    void EndEdit(const wxString& text, int key = WXK_RETURN) {
        // Fails the test when no label is being edited. An empty text leaves the editor's content
        // as it is, which the Esc case uses.
        wxTextCtrl* edit = tree->GetEditControl();
        ASSERT_NE(edit, nullptr);
        if (!text.empty())
            edit->SetValue(text);
        wxKeyEvent k(wxEVT_CHAR);
        k.m_keyCode = key;
        k.SetEventObject(edit);
        edit->GetEventHandler()->ProcessEvent(k);
        vk_test::PumpPending();
    }
    // Needs an open library connection, since it sends the keep-alive itself. The keep-alive has
    // code 0 and is filtered out, so an empty result means that the client sent nothing else.
    std::vector<CKbServerProcess::Packet> SentWhenSettled() {
        // A keep-alive is answered after everything before it: once its answer is in, all is.
        f->LibrarySession().SendLibraryServiceKeepAlive();
        EXPECT_EQ(server.Command("WAITLAST library 0 5000"), "OK");
        // A condition that never holds keeps the loop running for the full time, in which the
        // client can handle the replies.
        vk_test::PumpUntil([] { return false; }, 150);
        std::vector<CKbServerProcess::Packet> out;
        for (auto& p : server.Received("library"))
            if (p.code != 0)
                out.push_back(std::move(p));
        return out;
    }
    static std::string Codes(const std::vector<CKbServerProcess::Packet>& packets) {
        std::ostringstream out;
        for (const auto& p : packets) out << std::hex << p.code << ' ';
        return out.str();
    }
    // A field that fills its width has no NUL and comes back whole.
    static std::string Text(const CKbServerProcess::Packet& p, std::size_t at, std::size_t width) {
        std::string s(reinterpret_cast<const char*>(p.bytes.data() + at), width);
        return s.substr(0, s.find('\0'));
    }
    // Asks the server itself where the documents are; the answer pairs them with their items, as
    // in 900001:010101.
    std::string Documents(int library) { return server.Command("LIB DOCUMENTS " + std::to_string(library)); }
    // Writes the record of the last-used item that the tree build compares with the current login:
    // address, port, user and library, then the item to select.
    void Remember(int port, int user, int library, const std::wstring& item) {
        auto& profile = CProfile::Instance();
        profile.WriteString(L"LastHistory", L"ServerIP", L"127.0.0.1");
        profile.WriteInt(L"LastHistory", L"ServerPort", port);
        profile.WriteInt(L"LastHistory", L"UserID", user);
        profile.WriteInt(L"LastHistory", L"ResourceID", library);
        profile.WriteString(L"LastHistory", L"ItemID", item);
    }

    CKbServerProcess server;
    CMainFrame* f = nullptr;
    CNetResourceViewPane* pane = nullptr;
    CNetBiTreeCtrl* tree = nullptr;
    std::vector<MenuItemState> shownMenu;
    CLibraryTreeDocuments lists;  // document lists of the tree's own, for a test that hands it a cut
    // wxID_NONE dismisses the menu without a choice.
    int nextMenuChoice = wxID_NONE;
};

// ---- the build and the last-used item

struct LastItemCase {
    // portDelta is added to the server's real port: 1 gives a port that cannot match, 0 the right
    // one.
    int portDelta, user, library;
    bool restored;
};

class LastItem : public LibraryTree, public ::testing::WithParamInterface<LastItemCase> {};

// The item is restored when address, port, user and library all agree with the login. Otherwise
// the build falls back to the first third-level item, whose documents are asked for although no
// node is selected.
TEST_P(LastItem, TheTreeWaitsForTheFileServerAndTheItemComesBackOnlyWhenAllFourMatch) {
    const LastItemCase c = GetParam();
    Open(0);
    // Written after the login, which records the library it opened.
    Remember(server.UserPort() + c.portDelta, c.user, c.library, L"010102");
    EXPECT_EQ(tree->GetChildrenCount(tree->GetRootItem()), 0u)
        << "no tree before the file server is connected";

    const auto sent = ReportFileServerConnected();
    EXPECT_EQ(ChildLabels(tree->GetRootItem()),
              (std::vector<std::wstring>{L"设计文档(010000)", L"市场(020000)"}));
    EXPECT_EQ(ChildLabels(Node(L"010100")), (std::vector<std::wstring>{L"协议(010101)", L"规范(010102)"}));
    EXPECT_TRUE(tree->IsBold(Node(L"010000")));
    EXPECT_FALSE(tree->IsBold(Node(L"010100")));
    EXPECT_TRUE(tree->IsExpanded(Node(L"010000")));
    EXPECT_EQ(tree->GetItemImage(Node(L"010000")), 5);  // level 0, right 15
    EXPECT_EQ(tree->GetItemImage(Node(L"010102")), 29);
    ASSERT_EQ(sent.size(), 1u) << Codes(sent);
    EXPECT_EQ(sent[0].code, 0x1100);
    const wxTreeItemId selected = tree->SelectedNode();
    if (c.restored) {
        EXPECT_EQ(Text(sent[0], 10, 7), "010102");
        ASSERT_TRUE(selected.IsOk());
        EXPECT_EQ(tree->CodeOf(selected), L"010102");
    } else {
        EXPECT_EQ(Text(sent[0], 10, 7), "010101");  // the first third-level item
        EXPECT_FALSE(selected.IsOk()) << tree->LabelOf(selected);
    }
    // Only the first report after a switch builds the tree.
    tree->Delete(Node(L"020000"));
    // Were the tree built a second time, 020000 would be back at the root.
    ReportEngineStatus(5000);
    EXPECT_EQ(ChildLabels(tree->GetRootItem()), (std::vector<std::wstring>{L"设计文档(010000)"}));
}

// Clicks and cuts an item first, so there are flags and a pending cut to lose when 5100 arrives.
// The combo must survive, as it is where the user opens the library again.
TEST_F(LibraryTree, AFailedFileServerConnectionClosesTheLibraryAndKeepsTheCombo) {
    Open(0);
    ReportFileServerConnected();
    LeftClick(L"010200");
    Key('X');
    ASSERT_FALSE(tree->m_strCutLabel.empty());
    ReportEngineStatus(5100);
    EXPECT_EQ(tree->GetChildrenCount(tree->GetRootItem()), 0u);
    EXPECT_TRUE(tree->m_strCutLabel.empty());
    EXPECT_EQ(tree->m_flags, librarytree::TreeCommandFlags());
    EXPECT_EQ(pane->Combo()->GetCount(), 2u);
    EXPECT_EQ(pane->Combo()->GetSelection(), 0);
    EXPECT_EQ(f->LibrarySession().m_nLibraryId, -1);
}

// The first case agrees in everything; the others each change one value: the port, the user, the
// library.
INSTANTIATE_TEST_SUITE_P(Profiles, LastItem,
                         ::testing::Values(LastItemCase{0, 1001, 1, true}, LastItemCase{1, 1001, 1, false},
                                           LastItemCase{0, 1002, 1, false}, LastItemCase{0, 1001, 2, false}));

// The new item comes last although its key 0 is below the others', so the insert does not sort by
// key. The click on 010101 then puts the stored handle inside the subtree that is removed, to show
// that it is dropped too.
TEST_F(LibraryTree, AnItemAddedLaterStandsAfterItsSiblingsAndRemovalTakesItsSubtree) {
    Open(0);
    ReportFileServerConnected();
    LibraryItemRecord late;
    late.itemCode = L"010300";
    late.name = L"后加";
    late.sortKey = 0;  // smaller than its siblings' keys
    f->LibrarySession().AddLibraryItem(late, L"010000");
    EXPECT_EQ(ChildLabels(Node(L"010000")),
              (std::vector<std::wstring>{L"接口说明(010100)", L"架构(010200)", L"后加(010300)"}));
    LeftClick(L"010101");
    f->LibrarySession().RemoveLibraryItem(L"010000");
    EXPECT_EQ(ChildLabels(tree->GetRootItem()), (std::vector<std::wstring>{L"市场(020000)"}));
    EXPECT_FALSE(tree->m_hClickedItem.IsOk()) << "no handle is left on a removed node";
}

// ---- clicks: flags, menu and icons by right level

TEST_F(LibraryTree, RightLevelsGiveTheMenuItsEnabledCommandsAndTheNodesTheirIcons) {
    Open(1);  // per-item rights
    ReportFileServerConnected();
    // The right is put on 010000 and holds for the items below it, so one entry tests all three
    // levels.
    for (int right : {1, 2, 6, 7, 8, 15}) {
        f->UserSession().m_tables.itemRights = {{L"010000", right}};
        f->LibrarySession().BuildLibraryTree();  // the rights applied again, the tree built again
        // Waits out the listing that the build asks for, before the clicks begin.
        SentWhenSettled();
        const struct {
            const wchar_t* code;
            int level;
        } nodes[] = {{L"010000", 0}, {L"010100", 1}, {L"010101", 2}};
        for (const auto& n : nodes) {
            EXPECT_EQ(tree->GetItemImage(Node(n.code)), librarytree::ItemImageIndex(n.level, right));
            LeftClick(n.code);
            RightClick(n.code);
            ASSERT_FALSE(shownMenu.empty()) << right << " " << n.code;
            std::set<int> enabled, shown;
            for (const MenuItemState& item : shownMenu) {
                shown.insert(item.command);
                if (item.enabled)
                    enabled.insert(item.command);
            }
            // Four commands are open to every right tried here. For right 15 the rest adds up by
            // level: 010000 gets 764, 767 and 768, while 010101 gets 767, 768, 769, 776, 771 and
            // 772.
            std::set<int> expected = {762, 763, 32949, 32950};
            // Right 8 therefore gives five commands on 010100 but only the basic four on 010101.
            if ((right == 8 || right == 15) && n.level < 2)
                expected.insert(764);
            if (right == 15) {
                expected.insert({767, 768});
                if (n.level > 0)
                    expected.insert(769);
                if (n.level == 2)
                    expected.insert(776);
                if (n.level > 0)
                    expected.insert({771, 772});  // full right on the parent
            }
            EXPECT_EQ(enabled, expected) << "right " << right << " on " << n.code;
            // Not an administrator: variants 3 to 5, without the administrators' commands.
            const std::vector<int>& variant = librarytree::MenuCommands(3 + n.level);
            std::set<int> offered(variant.begin(), variant.end());
            // The recorded menu leaves separators out, so the table's 0 entries go too before the
            // two are compared.
            offered.erase(0);
            EXPECT_EQ(shown, offered);
            EXPECT_FALSE(shown.count(ID_ITEM_UNAPPROVED_DOCS));
        }
    }
}

// Sends the commands to the frame without any menu, so a greyed entry cannot be what stops them.
// The same two commands run before and after the user becomes an administrator of library 1.
TEST_F(LibraryTree, AdministratorCommandsCheckTheRightInTheirOwnHandlers) {
    int choosers = 0;
    f->m_runUserChooser = [&](CGetSelMinuItemDlg&) { ++choosers; };
    Open(0);
    ReportFileServerConnected();
    LeftClick(L"010101");
    ASSERT_EQ(tree->m_flags.list, 1);
    // Not an administrator: the command does nothing even when sent from elsewhere.
    server.Received("library");
    wxCommandEvent run(wxEVT_MENU, ID_ITEM_DELETED_DOCS);
    f->ProcessWindowEvent(run);
    wxCommandEvent docsOfUsers(wxEVT_MENU, IDM_ITEM_DOCS_OF_USERS);
    f->ProcessWindowEvent(docsOfUsers);
    EXPECT_TRUE(SentWhenSettled().empty());
    EXPECT_EQ(f->m_nDocumentsOfUsersRequests, 0);
    EXPECT_FALSE(pane->IsCommandEnabled(ID_ITEM_UNAPPROVED_DOCS));

    f->UserSession().m_tables.administeredLibraries = {1};
    EXPECT_TRUE(pane->IsCommandEnabled(ID_ITEM_DELETED_DOCS));
    f->ProcessWindowEvent(run);
    const auto sent = SentWhenSettled();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x1100);
    EXPECT_EQ(sent[0].bytes[48], 2);  // deleted documents
    // The listing just sent is marked as answered by hand, or the busy guard could refuse the next
    // command.
    f->LibrarySession().m_bBusy = 0;
    f->ProcessWindowEvent(docsOfUsers);
    EXPECT_EQ(f->m_nDocumentsOfUsersRequests, 1);
    EXPECT_EQ(choosers, 1);
    // The user chooser's command of the same number is not the tree's.
    wxCommandEvent chooser(wxEVT_MENU, ID_DEPT_CHOOSE_ALL_USERS);
    f->ProcessWindowEvent(chooser);
    EXPECT_EQ(f->m_nDocumentsOfUsersRequests, 1);
}

// ---- adding items

// The right on 010000 and below: 8 in the per-item library, 15 in the full-right one.
class AddChild : public LibraryTree, public ::testing::WithParamInterface<int> {};

// Follows one new item through its three stages: a placeholder with its editor open, the request
// 0x1002, and the node that the reply brings in its place.
TEST_P(AddChild, TheNewChildIsSentAndTheReplyInsertsIt) {
    const int right = GetParam();
    Open(right == 15 ? 0 : 1);
    // The rights have to be in the table before the build, which applies them to the items.
    if (right != 15)
        f->UserSession().m_tables.itemRights = {{L"010000", right}};
    ReportFileServerConnected();
    LeftClick(L"010100");
    pane->ToolBar()->UpdateWindowUI();  // the pane's own toolbar follows the same flags
    EXPECT_TRUE(pane->ToolBar()->GetToolEnabled(MenuId(ID_ITEM_ADD_CHILD)));
    EXPECT_FALSE(pane->ToolBar()->GetToolEnabled(MenuId(ID_ITEM_PASTE)));
    nextMenuChoice = ID_ITEM_ADD_CHILD;
    RightClick(L"010100", false);
    ASSERT_EQ(tree->m_bNewItemMode, 1);
    // ZZ holds the place of the pair that the server has yet to give: 0101ZZ becomes 010103, the
    // number after 010102.
    EXPECT_EQ(tree->m_strEditedCode, L"0101ZZ");
    EXPECT_EQ(tree->LabelOf(LastChild(L"010100")), L"新建资料小项") << "the editor shows the name alone";
    // The spaces around the name must not survive: the label comes back as 新协议(010103).
    EndEdit(L"  新协议  ");
    const auto sent = SentWhenSettled();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x1002);
    // The parent's code takes 7 bytes from 91, and the user's id follows at 98.
    EXPECT_EQ(Text(sent[0], 91, 7), "010100");
    EXPECT_EQ(KbGetU32(sent[0].bytes.data() + 98), 1001u);
    ASSERT_TRUE(vk_test::PumpUntil([&] { return Node(L"010103").IsOk(); }, 5000));
    EXPECT_EQ(ChildLabels(Node(L"010100")),
              (std::vector<std::wstring>{L"协议(010101)", L"规范(010102)", L"新协议(010103)"}));
    EXPECT_FALSE(Node(L"0101ZZ").IsOk());
    EXPECT_EQ(tree->m_bNewItemMode, 0);
}

INSTANTIATE_TEST_SUITE_P(Rights, AddChild, ::testing::Values(15, 8));

// Esc and a name of spaces end quietly, while 41 characters are refused with a box. In all three
// cases the placeholder has to go, or it would still stand among the children in the next round.
TEST_F(LibraryTree, EscOrAnEmptyOrTooLongNameRemovesThePlaceholderAndSendsNothing) {
    Open(0);
    ReportFileServerConnected();
    const struct {
        wxString text;
        int key;
        bool refused;
    } cases[] = {{wxString(), WXK_ESCAPE, false},
                 {wxS("   "), WXK_RETURN, false},
                 {wxString(41, wxUniChar(L'项')), WXK_RETURN, true}};
    for (const auto& c : cases) {
        LeftClick(L"010000");
        RightClick(L"010000");
        // Called directly, since the right click before it offered a menu but chose nothing.
        pane->AddChildItem();
        ASSERT_EQ(tree->m_strEditedCode, L"01ZZ00");
        EXPECT_EQ(tree->LabelOf(LastChild(L"010000")), L"新建资料大项");
        m_boxes.Clear();
        EndEdit(c.text, c.key);
        EXPECT_EQ(ChildLabels(Node(L"010000")),
                  (std::vector<std::wstring>{L"接口说明(010100)", L"架构(010200)"}));
        EXPECT_EQ(m_boxes.Count(), c.refused ? 1u : 0u);
        EXPECT_EQ(tree->m_bNewItemMode, 0);
    }
    EXPECT_TRUE(SentWhenSettled().empty());
}

// Two edits are begun but one request comes of them. The first is dropped when the second begins;
// the second ends through the lost focus and keeps its default name.
TEST_F(LibraryTree, AnEditLeftByTheFocusEndsOnceAndANewEditEndsTheOpenOne) {
    Open(0);
    ReportFileServerConnected();
    LeftClick(L"010000");
    RightClick(L"010000");
    pane->AddChildItem();
    // A second new item first ends the open one, unsent.
    pane->AddRootItem();
    wxTextCtrl* edit = tree->GetEditControl();
    ASSERT_NE(edit, nullptr);
    // The focus goes elsewhere: the edit ends with the text as it stands, once.
    wxFocusEvent lost(wxEVT_KILL_FOCUS, edit->GetId());
    lost.SetEventObject(edit);
    edit->GetEventHandler()->ProcessEvent(lost);
    vk_test::PumpPending();
    EXPECT_EQ(tree->GetEditControl(), nullptr);
    EXPECT_EQ(ChildLabels(Node(L"010000")),
              (std::vector<std::wstring>{L"接口说明(010100)", L"架构(010200)"}));
    const auto sent = SentWhenSettled();
    ASSERT_EQ(sent.size(), 1u) << Codes(sent);
    EXPECT_EQ(sent[0].code, 0x1002);
    EXPECT_EQ(Text(sent[0], 91, 7), "000000");
    // The server gives the new root item the next first pair, 03 after 01 and 02.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return Node(L"030000").IsOk(); }, 5000));
    EXPECT_EQ(tree->LabelOf(Node(L"030000")), L"网络知识库根项(030000)");
    EXPECT_EQ(ChildLabels(tree->GetRootItem()).size(), 3u) << "no placeholder is left";
}

// ---- cut and paste

TEST_F(LibraryTree, ASecondLevelItemMovesUnderAnotherParentAndItsSubtreeIsRecoded) {
    Open(0);
    ReportFileServerConnected();
    LeftClick(L"010200");
    RightClick(L"010200");
    Key('X');  // the plain key cuts
    EXPECT_EQ(tree->m_strCutLabel, L"架构(010200)");

    LeftClick(L"010000");
    // The flag allows the paste here, and the refusal comes when it runs, because 010200 already
    // lies under 010000.
    EXPECT_EQ(tree->m_flags.paste, 1);
    Key('V');
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, wxS("不能粘贴到同一个父项下!"));
    EXPECT_EQ(tree->m_strCutLabel, L"架构(010200)") << "a refused paste keeps the cut";
    EXPECT_TRUE(SentWhenSettled().empty());

    LeftClick(L"020000");
    RightClick(L"020000");
    nextMenuChoice = ID_ITEM_PASTE;
    RightClick(L"020000");
    const auto sent = SentWhenSettled();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x1007);
    EXPECT_EQ(Text(sent[0], 10, 7), "010200");
    EXPECT_EQ(Text(sent[0], 17, 7), "020000");
    EXPECT_TRUE(tree->m_strCutLabel.empty());
    // Item and child both take the first pair of the new parent: 010200 becomes 020200 and 010201
    // becomes 020201.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return Node(L"020200").IsOk(); }, 5000));
    EXPECT_FALSE(Node(L"010200").IsOk());
    EXPECT_EQ(ChildLabels(Node(L"020200")), (std::vector<std::wstring>{L"总体(020201)"}));
    EXPECT_NE(f->LibrarySession().m_libraryItems.Find(L"020201"), nullptr);
}

TEST_F(LibraryTree, DocumentsOfAnItemArePastedWith0x100AAndADroppedConnectionKeepsTheCut) {
    Open(0);
    ReportFileServerConnected();
    LeftClick(L"010101");
    RightClick(L"010101");
    nextMenuChoice = ID_ITEM_CUT_ALL_DOCS;
    RightClick(L"010101");
    ASSERT_TRUE(tree->m_hDocumentsCutItem.IsOk());

    // The connection drops: the paste cannot go out, and nothing of the cut is lost.
    DropLibraryConnection();
    LeftClick(L"020101");
    ASSERT_EQ(tree->m_flags.paste, 1);
    Key('V');
    EXPECT_EQ(f->LibrarySession().m_bLibraryServiceOpen, 0);
    EXPECT_TRUE(tree->m_hDocumentsCutItem.IsOk());
    EXPECT_EQ(tree->m_strCutLabel, L"协议(010101)");
    EXPECT_EQ(Documents(1), "OK 900001:010101 900002:010101 900003:020101");

    // Connected again, the same paste goes out.
    ASSERT_TRUE(f->LibrarySession().ConnectKnowledgeService());
    ASSERT_TRUE(server.WaitClient("library"));
    ASSERT_TRUE(f->LibrarySession().LoginCurrentLibrary());
    // The first login was counted in Open, so the item packets of the second have arrived once the
    // count passes 1.
    ASSERT_TRUE(vk_test::PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions > 1; }, 5000));
    server.Received("library");
    LeftClick(L"020101");
    Key(WXK_F7);
    const auto sent = SentWhenSettled();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x100A);
    // The two codes of 7 bytes begin at 10 and 17 and end the packet: 17 + 7 = 24.
    EXPECT_EQ(sent[0].length, 24u);
    EXPECT_EQ(Text(sent[0], 10, 7), "010101");
    EXPECT_EQ(Text(sent[0], 17, 7), "020101");
    EXPECT_FALSE(tree->m_hDocumentsCutItem.IsOk());
    EXPECT_TRUE(tree->m_strCutLabel.empty());
    EXPECT_EQ(Documents(1), "OK 900001:020101 900002:020101 900003:020101");
}

TEST_F(LibraryTree, ACutDocumentMovesWith0x1008AndTheListedItemGainsItsRow) {
    Open(0);
    ReportFileServerConnected();
    // The tree's side of the move, with a cut document the tree is handed.
    pane->SetDocuments(&lists);
    DocumentRecord cut;
    cut.documentId = L"900001";
    cut.itemCode = L"010101";
    cut.libraryId = L"1";
    cut.name = L"资料1";
    lists.listCut = cut;
    f->LibrarySession().m_bBusy = 0;
    LeftClick(L"020101");
    tree->m_strListedItemCode = L"020101";  // the list shows the target
    Key('V');
    const auto sent = SentWhenSettled();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x1008);
    EXPECT_EQ(Text(sent[0], 10, 7), "020101");
    EXPECT_EQ(KbGetU32(sent[0].bytes.data() + 17), 900001u);
    ASSERT_EQ(lists.rows.size(), 1u);
    EXPECT_EQ(lists.rows[0].itemCode, L"020101");
    EXPECT_FALSE(lists.CutDocument());
    // Gives the pane the frame's own lists back, so it does not keep a pointer to a member of the
    // fixture.
    pane->SetDocuments(f->m_pTreeDocuments.get());
    EXPECT_EQ(Documents(1), "OK 900001:020101 900002:010101 900003:020101");
}

// ---- moves

TEST_F(LibraryTree, ShiftUpWithoutFullRightOnTheParentSendsNothing) {
    Open(1);
    // Right 8 is enough to add children, as AddChild shows, but a move needs 15 on the parent.
    f->UserSession().m_tables.itemRights = {{L"010000", 8}};
    ReportFileServerConnected();
    LeftClick(L"010102");
    // 010102 has a sibling above it, so its place would allow the move and the right is what stops
    // it.
    Key(WXK_UP, true);
    EXPECT_TRUE(SentWhenSettled().empty());
    EXPECT_EQ(ChildLabels(Node(L"010100")), (std::vector<std::wstring>{L"协议(010101)", L"规范(010102)"}));
}

// A move exchanges the keys of two neighbours and sends one packet for each: 010200 takes 2 and
// 010100 takes 5. The keys run through all items of the file, so neighbours need not have adjacent
// ones.
TEST_F(LibraryTree, MovesActOnTheSelectedNodeAndSwapBothSortKeys) {
    Open(0);
    ReportFileServerConnected();
    LeftClick(L"010200");
    // A right click elsewhere keeps the selection; the menu's move acts on the selected node.
    RightClick(L"020000");
    nextMenuChoice = ID_ITEM_MOVE_UP;
    RightClick(L"020000");
    const auto sent = SentWhenSettled();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(Text(sent[0], 10, 7), "010200");
    EXPECT_EQ(Text(sent[1], 10, 7), "010100");
    EXPECT_EQ(KbGetU32(sent[0].bytes.data() + 17), 2u);  // 010100's key (its place in the file)
    EXPECT_EQ(KbGetU32(sent[1].bytes.data() + 17), 5u);
    EXPECT_EQ(ChildLabels(Node(L"010000")),
              (std::vector<std::wstring>{L"架构(010200)", L"接口说明(010100)"}));
    EXPECT_EQ(ChildLabels(Node(L"010200")), (std::vector<std::wstring>{L"总体(010201)"}));
    EXPECT_EQ(ChildLabels(Node(L"010100")), (std::vector<std::wstring>{L"协议(010101)", L"规范(010102)"}));
    EXPECT_EQ(ChildLabels(tree->GetRootItem()).front(), L"设计文档(010000)")
        << "the right-clicked node did not move";

    // A swap whose sends fail changes no key, and the tree shows the table again.
    DropLibraryConnection();
    m_boxes.Clear();
    LeftClick(L"010101");
    Key(WXK_DOWN, true);
    // Starts at 0, so a lookup that finds nothing cannot pass as the expected 3.
    std::uint32_t key = 0;
    f->LibrarySession().GetItemSortKey(L"010101", key);
    EXPECT_EQ(key, 3u);
    // A swap is a pair of sends, yet its failure is reported once.
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, wxS("连接网络知识库服务器失败!"));
    EXPECT_EQ(ChildLabels(Node(L"010100")), (std::vector<std::wstring>{L"协议(010101)", L"规范(010102)"}));
}

}  // namespace
