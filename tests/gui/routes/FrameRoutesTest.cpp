// The main frame's table of pane commands in the running client against kbserver: every command
// that reaches the frame lands on its pane with its enabling, the administrator commands refuse
// other users in their handlers, the panes' menus run through the frame and a pane's toolbar runs
// a command once.
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "KbServerProcess.h"
#include "kb/DocumentListSession.h"
#include "kb/KbPacket.h"
#include "tests/gui/app/ClientFixture.h"
#include "ui/BearchStationPane.h"
#include "ui/ClassViewPane.h"
#include "ui/CommandIds.h"
#include "ui/CurrentPane.h"
#include "ui/DocumentCommandIds.h"
#include "ui/FrameDocuments.h"
#include "ui/FrameMenus.h"
#include "ui/FrameRoutes.h"
#include "ui/GetSelMinuItemDlg.h"
#include "ui/NetResourceViewPane.h"
#include "ui/PropertiesPane.h"
#include "ui/UrmManagerPane.h"

// Sends wx menu, update and context-menu events into the live main frame and its panes, then
// judges the result by what the panes hold, which message boxes appeared and which packets the
// server process received. The fixture starts the server, fills the session tables by hand and
// opens library 60, so a test begins with a loaded item tree and an emptied packet record. Tests
// reach the frame through the pointer f, which is valid only after SetUp has succeeded. Reading
// the server's packets also consumes them, so the order of the calls to Sent decides which
// requests a check sees.
VK_GUI_TEST_APP(CKelmarApp);

namespace {

using namespace vk;
using Packet = CKbServerProcess::Packet;
// These request codes are what Sent() filters by. In both requests the document id is read as a
// 32-bit number at byte 10.
constexpr std::uint16_t kSetDocumentState = 0x1106;
constexpr std::uint16_t kDocumentInfo = 0x1109;

// Builds a record for library 60, the one SetUp opens. The id is also worked into the name and the
// storage path, so records with different ids differ there too. The tests vary only the id and the
// status.
DocumentRecord Doc(const wchar_t* id, const wchar_t* status, const wchar_t* lock = L"0") {
    DocumentRecord r;
    r.documentId = id;
    r.name = L"资料" + std::wstring(id);
    r.path = L"库\\一\\二\\三";
    r.itemCode = L"010101";
    r.descriptionType = L"1";
    r.storagePath = L"01\\01\\01\\" + std::wstring(id) + L"\\";
    r.creator = r.maintainer = L"2000";
    r.lockFlag = lock;
    r.libraryId = L"60";
    r.libraryRoot = L"/tmp/";
    r.status = status;
    return r;
}

class FrameRoutes : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // The data file has to exist before the server starts, because its path is the start
        // argument. Library 60, its access text and its right value of 15 are repeated in the
        // LibraryRecord below and have to be changed together.
        const std::string path = m_dir.File("kbdata.ini");
        ASSERT_TRUE(vk_test::WriteFile(path,
                                       "[server]\nlibrarySession = 82001\n"
                                       "[library 60]\nname = 路由库\naccess = lib-routes\nright = 15\n"
                                       "[item 60 010000]\nname = 文档\n[item 60 010100]\nname = 清单\n"
                                       "[item 60 010101]\nname = 甲\n"));
        ASSERT_TRUE(server.Start(path)) << server.Error();
        ASSERT_TRUE(Start());
        // Taken only once Start() has succeeded; the helpers below use f without checking it for
        // null.
        f = Frame();
        WithoutFileServer();
        CSessionTables& t = f->UserSession().m_tables;
        // The user begins as administrator of library 60. Tests that need an ordinary user clear
        // this set, and may fill it again later.
        t.administeredLibraries = {60};
        CUserSession& user = f->UserSession();
        user.m_nUserId = 1001;
        // The port is read from the running server, so this has to come after server.Start, and
        // both values have to be set before ConnectUserService is called.
        user.m_strUserServerAddr = L"127.0.0.1";
        user.m_nUserServerPort = server.UserPort();
        ASSERT_TRUE(user.ConnectUserService());
        ASSERT_TRUE(server.WaitClient("user"));
        LibraryRecord r;
        r.rightLevel = 15, r.libraryId = 60, r.accessText = L"lib-routes", r.name = L"路由库";
        r.serviceAddress = L"127.0.0.1", r.servicePort = server.LibraryPort();
        // The record goes into the table before OpenLibrary(60) is called, since the call passes
        // only the id and the address and port are in the record.
        t.libraries.push_back(r);
        f->LibrarySession().OpenLibrary(60);
        // The item tree arrives through the event loop. Waiting for its first completion keeps the
        // loading from overlapping with a test's own commands.
        ASSERT_TRUE(vk_test::PumpUntil([&] { return f->LibrarySession().m_nItemTreeCompletions > 0; }));
        f->Session().FileServer().m_bFileServerConnected = 1;
        // Discards the packets that opening the library caused, so that a later Sent() reports
        // only what the test itself triggered.
        server.Received("library");
        m_boxes.Clear();
    }
    CDocumentListSession& List() { return f->m_pDocuments->List(); }
    // The id the command's menu item carries.
    static int ItemId(const FrameRoute& r) { return r.boundId == r.command ? MenuId(r.command) : r.boundId; }
    // Hands the event straight to the frame without asking the update handlers first, so a command
    // runs here even if its menu item would be greyed out. The pump afterwards lets pending events
    // finish before the caller checks anything.
    void Run(int itemId) {
        wxCommandEvent e(wxEVT_MENU, itemId);
        e.SetEventObject(f);
        f->ProcessWindowEvent(e);
        vk_test::PumpPending();
    }
    // What the frame's update handlers say of a menu item: enabled unless a handler says otherwise.
    bool Enabled(int itemId) {
        wxUpdateUIEvent e(itemId);
        e.SetEventObject(f);
        f->ProcessWindowEvent(e);
        // GetSetEnabled() is true only if a handler called Enable(). An item that no handler
        // answers therefore counts as enabled, which is why the route's own enabling is checked
        // separately for commands that should have none.
        return !e.GetSetEnabled() || e.GetEnabled();
    }
    // The requests of a code sent to the library service, once all of them are answered.
    std::vector<Packet> Sent(std::uint16_t code) {
        // The keep-alive is sent after the requests under test, so it marks their end: once it has
        // been dealt with, the earlier ones have been too.
        f->LibrarySession().SendLibraryServiceKeepAlive();
        EXPECT_EQ(server.Command("WAITLAST library 0 5000"), "OK");
        // The condition is never true, so this simply runs the event loop for the 100 ms given,
        // which lets the client handle the answers.
        vk_test::PumpUntil([] { return false; }, 100);
        std::vector<Packet> out;
        // Received() empties the server's record, so packets with another code are dropped here
        // and a second call sees only newer ones. The minimum of 14 bytes covers the document id,
        // which takes up bytes 10 to 13.
        for (Packet& p : server.Received("library"))
            if (p.code == code && p.bytes.size() >= 14)
                out.push_back(std::move(p));
        return out;
    }
    // Right-clicks a list; the frame's menu tracker answers the command chosen.
    void ChooseFromMenu(wxWindow* list, int command) {
        std::vector<int> shown;
        // Stands in for the popup, which would otherwise wait for a real click. It notes the
        // commands offered, leaving out separators, and returns the chosen item's id as if the
        // user had picked it.
        f->m_trackPopupMenu = [&shown, command](wxMenu& menu, const wxPoint&) {
            for (wxMenuItem* item : menu.GetMenuItems())
                if (!item->IsSeparator())
                    shown.push_back(CommandOf(item->GetId()));
            return MenuId(command);
        };
        // A context menu event carries screen coordinates, so the point 5,5 inside the list is
        // converted first.
        wxContextMenuEvent e(wxEVT_CONTEXT_MENU, list->GetId(), list->ClientToScreen(wxPoint(5, 5)));
        e.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(e);
        vk_test::PumpPending();
        // The replacement refers to the local vector shown, so it must not outlive this call.
        f->m_trackPopupMenu = nullptr;
        EXPECT_FALSE(shown.empty()) << "no menu for " << command;
    }

    // Started in SetUp before anything asks it for a port.
    CKbServerProcess server;
    CMainFrame* f = nullptr;
};

}  // namespace

// Compares the frame's routes with a table written out by hand, then switches each command's
// enabling source off and on and watches the menu item follow. A new route needs a row here, and a
// changed target or administrator mark needs its row changed.
TEST_F(FrameRoutes, EveryCommandReachesItsPaneAndItsEnablingSource) {
    CNetResourceViewPane* tree = f->m_wndNetResourceView;
    // These are references into the live panes, so writing a flag changes what the frame's update
    // handlers read next.
    librarytree::TreeCommandFlags& tf = tree->Tree()->m_flags;
    DocumentCommandFlags& df = List().Flags();
    CUrlList& sites = *f->m_wndUrmManager->GetList();
    using Source = std::function<void(bool on)>;
    // Turns a pointer to a flag member into a switch for that flag. The flags object is captured
    // by reference, the member pointer by value, so the switch stays usable after this lambda
    // returns.
    const auto treeFlag = [&](int librarytree::TreeCommandFlags::*flag) {
        return Source([&tf, flag](bool on) { tf.*flag = on ? 1 : 0; });
    };
    // With whenSet false the switch is inverted. ID_DOC_LOCK uses this on the locked flag: on =
    // true stores 0 and the item is enabled, on = false stores 1 and it is disabled. ID_DOC_UNLOCK
    // uses the same flag the normal way round.
    const auto listFlag = [&](int DocumentCommandFlags::*flag, bool whenSet = true) {
        return Source([&df, flag, whenSet](bool on) { df.*flag = on == whenSet ? 1 : 0; });
    };
    const auto siteFlag = [&](int CUrlList::*flag) {
        return Source([&sites, flag](bool on) { sites.*flag = on; });
    };
    // An empty std::function; the loop below tests for it to recognise commands that have no
    // enabling source.
    const Source always;
    struct Row {
        int command;
        int boundId;  // 0: the command's own
        const char* target;
        bool administratorOnly;
        Source source;  // empty: always enabled
    };
    // A boundId is given only where the frame binds an IDM_ id that differs from the command. The
    // approve and restore rows are administrator-only yet always enabled, so their refusal has to
    // come from the handler, which the next test covers.
    const Row rows[] = {
        {ID_ITEM_APPROVED_DOCS, 0, "library tree", false, treeFlag(&librarytree::TreeCommandFlags::list)},
        {ID_ITEM_SEARCH, 0, "library tree", false, treeFlag(&librarytree::TreeCommandFlags::list)},
        {ID_ITEM_ADD_CHILD, 0, "library tree", false, treeFlag(&librarytree::TreeCommandFlags::addChild)},
        {ID_ITEM_DELETE, 0, "library tree", false, treeFlag(&librarytree::TreeCommandFlags::remove)},
        {ID_ITEM_RENAME, 0, "library tree", false, treeFlag(&librarytree::TreeCommandFlags::rename)},
        {ID_ITEM_CUT, 0, "library tree", false, treeFlag(&librarytree::TreeCommandFlags::cut)},
        {ID_ITEM_PASTE, 0, "library tree", false, treeFlag(&librarytree::TreeCommandFlags::paste)},
        // The moves follow the rule of the selected node; none is selected here.
        {ID_ITEM_MOVE_UP, 0, "library tree", false, [](bool on) { ASSERT_FALSE(on); }},
        {ID_ITEM_MOVE_DOWN, 0, "library tree", false, [](bool on) { ASSERT_FALSE(on); }},
        {ID_ITEM_CUT_ALL_DOCS, 0, "library tree", false,
         treeFlag(&librarytree::TreeCommandFlags::cutDocuments)},
        {ID_ITEM_APPROVED_BY_ME, 0, "library tree", false, treeFlag(&librarytree::TreeCommandFlags::list)},
        {ID_ITEM_NOT_APPROVED_BY_ME, 0, "library tree", false,
         treeFlag(&librarytree::TreeCommandFlags::list)},
        {ID_ITEM_UNAPPROVED_DOCS, 0, "library tree", false, treeFlag(&librarytree::TreeCommandFlags::list)},
        {ID_ITEM_DELETED_DOCS, 0, "library tree", false, treeFlag(&librarytree::TreeCommandFlags::list)},
        {ID_ITEM_DOCS_OF_USERS, IDM_ITEM_DOCS_OF_USERS, "library tree", true,
         treeFlag(&librarytree::TreeCommandFlags::list)},
        {ID_LIBRARY_SEARCH, 0, "search dialog", false,
         [this](bool on) { f->LibrarySession().m_nLibraryId = on ? 60 : -1; }},
        {ID_DOC_OPEN, 0, "document list", false, listFlag(&DocumentCommandFlags::open)},
        {ID_DOC_NEW, 0, "documents pane", false, listFlag(&DocumentCommandFlags::newDocument)},
        {ID_DOC_ADD_DESCRIPTION, 0, "document list", false, listFlag(&DocumentCommandFlags::addDescription)},
        {ID_DOC_DELETE_DESCRIPTION, 0, "document list", false,
         listFlag(&DocumentCommandFlags::deleteDescription)},
        {ID_DOC_ADD_TO_DOCK, 0, "document list", false, listFlag(&DocumentCommandFlags::addToDock)},
        {ID_DOC_CUT, 0, "documents pane", false, listFlag(&DocumentCommandFlags::cut)},
        {ID_DOC_DELETE, 0, "document list", false, listFlag(&DocumentCommandFlags::remove)},
        {ID_DOC_CLEAR_LIST, 0, "documents pane", false, always},
        {ID_DOC_ATTACH_TO_MESSAGE, 0, "documents pane", false, listFlag(&DocumentCommandFlags::attach)},
        {ID_DOC_APPROVE_LOCK, 0, "document list", true, always},
        {ID_DOC_APPROVE_NO_LOCK, 0, "document list", true, always},
        {ID_DOC_RESTORE, 0, "document list", true, always},
        {ID_DOC_LOCK, 0, "document list", false, listFlag(&DocumentCommandFlags::locked, false)},
        {ID_DOC_UNLOCK, 0, "document list", false, listFlag(&DocumentCommandFlags::locked)},
        {ID_OPEN_DOC_FOCUS, 0, "current documents", false, always},
        {ID_OPEN_DOC_CLOSE, 0, "current documents", false, always},
        {ID_OPEN_DOC_ADD_TO_DOCK, 0, "current documents", false, always},
        {ID_OPEN_DOC_ATTACH_TO_MESSAGE, 0, "current documents", false,
         [this](bool on) { f->m_wndCurrentPane->List().m_bRowUsed = on; }},
        {ID_DOCK_OPEN, 0, "dock station", false, always},
        {ID_DOCK_REMOVE, 0, "dock station", false, always},
        {ID_SITE_OPEN, 0, "site navigation", false, siteFlag(&CUrlList::m_bSelected)},
        {ID_SITE_NEW, 0, "site navigation", false, always},
        {ID_SITE_CUT, 0, "site navigation", false, siteFlag(&CUrlList::m_bSelected)},
        {ID_SITE_PASTE, 0, "site navigation", false, siteFlag(&CUrlList::m_bPaste)},
        {ID_SITE_DELETE, 0, "site navigation", false, siteFlag(&CUrlList::m_bSelected)},
        {ID_SITE_MODIFY, 0, "site navigation", false, siteFlag(&CUrlList::m_bSelected)},
        {ID_SITE_NEW_GROUP, 0, "site navigation", false, always},
        {ID_SITE_DELETE_GROUP, 0, "site navigation", false, siteFlag(&CUrlList::m_bGroup)},
        {ID_SITE_MODIFY_GROUP, 0, "site navigation", false, siteFlag(&CUrlList::m_bGroup)},
        {ID_SEARCH_OPEN, IDM_SEARCH_OPEN, "search results", false, always},
        {ID_SEARCH_TO_MESSAGE, IDM_SEARCH_TO_MESSAGE, "search results", false, always},
        {ID_SEARCH_TO_DOCK_STATION, IDM_SEARCH_TO_DOCK_STATION, "search results", false, always},
        {ID_SEARCH_TO_DOCUMENTS, IDM_SEARCH_TO_DOCUMENTS, "search results", false, always},
    };
    // The loop finds a row whose route is gone; this count finds a route that has no row. Together
    // with the duplicate check they make the match one to one.
    EXPECT_EQ(f->PaneRoutes().size(), std::size(rows))
        << "a route without a row here, or a row without a route";
    std::set<int> bound;
    for (const Row& row : rows) {
        const int boundId = row.boundId ? row.boundId : row.command;
        SCOPED_TRACE(testing::Message() << "command " << row.command);
        const FrameRoute* r = f->FindRoute(boundId);
        // An assertion rather than an expectation, because r is dereferenced from here on.
        ASSERT_NE(r, nullptr);
        // insert() reports false in second if the id is already in the set, so two rows bound to
        // one id fail here.
        EXPECT_TRUE(bound.insert(boundId).second) << "bound twice";
        EXPECT_EQ(r->command, row.command);
        EXPECT_STREQ(r->target, row.target);
        EXPECT_EQ(r->administratorOnly, row.administratorOnly);
        const int item = ItemId(*r);
        if (!row.source) {
            EXPECT_FALSE(r->enabled) << "has an update handler";
            EXPECT_TRUE(Enabled(item));
            continue;
        }
        // Off, on, then off again: the item has to follow this very flag, and since many rows
        // share the tree's list flag, the next row starts from a cleared one.
        row.source(false);
        EXPECT_FALSE(Enabled(item));
        if (row.command == ID_ITEM_MOVE_UP || row.command == ID_ITEM_MOVE_DOWN)
            continue;
        row.source(true);
        EXPECT_TRUE(Enabled(item));
        row.source(false);
    }
    // An administrator's tree command is off for anyone else, whatever the tree's flags say.
    tf.list = 1;
    f->UserSession().m_tables.administeredLibraries.clear();
    EXPECT_FALSE(Enabled(IDM_ITEM_DOCS_OF_USERS));
    // This command is not marked administrator-only in the table, yet its enabling also depends on
    // administering the library: it is off here although the list flag is 1.
    EXPECT_FALSE(Enabled(MenuId(ID_ITEM_DELETED_DOCS)));
}

// Runs the same four commands first as an ordinary user and then as administrator of library 60.
// The second half shows that the silence of the first comes from the missing right and not from a
// command that does nothing anyway.
TEST_F(FrameRoutes, ApproveRestoreAndDocumentsOfUsersDoNothingForAUserWhoIsNotAnAdministrator) {
    int chooserRuns = 0;
    // Replaces the modal user chooser with a counter, so the test cannot block on a dialog and can
    // tell whether it would have opened.
    f->m_runUserChooser = [&](CGetSelMinuItemDlg&) { ++chooserRuns; };
    f->m_wndNetResourceView->Tree()->m_flags.list = 1;
    List().AddDocument(Doc(L"7001", L"1"));  // awaiting approval
    List().AddDocument(Doc(L"7002", L"1"));
    List().AddDocument(Doc(L"7003", L"2"));  // deleted
    // Looks the row up by document and library id each time, because an approved or restored
    // document leaves the list and the remaining rows move up.
    const auto runOn = [&](const wchar_t* id, int command) {
        List().SelectRow(List().Model().Find(id, L"60"));
        Run(MenuId(command));
    };

    f->UserSession().m_tables.administeredLibraries.clear();
    runOn(L"7001", ID_DOC_APPROVE_LOCK);
    runOn(L"7002", ID_DOC_APPROVE_NO_LOCK);
    runOn(L"7003", ID_DOC_RESTORE);
    Run(IDM_ITEM_DOCS_OF_USERS);
    // Reading the packets here also empties the record, so the count of three further down belongs
    // to the administrator's run alone.
    EXPECT_TRUE(Sent(kSetDocumentState).empty());
    EXPECT_EQ(List().Model().Count(), 3);
    EXPECT_EQ(chooserRuns, 0);
    // The refusal is silent: no message box tells the user why nothing happened.
    EXPECT_EQ(m_boxes.Count(), 0u);

    // The same commands from an administrator: each sends its state change for its document.
    f->UserSession().m_tables.administeredLibraries = {60};
    runOn(L"7001", ID_DOC_APPROVE_LOCK);
    runOn(L"7002", ID_DOC_APPROVE_NO_LOCK);
    runOn(L"7003", ID_DOC_RESTORE);
    Run(IDM_ITEM_DOCS_OF_USERS);
    const std::vector<Packet> sent = Sent(kSetDocumentState);
    // Stops the test if the count is wrong, since the next lines index into the vector. Packets
    // keep the order of sending, so index 0 is the first approval and index 2 the restore.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(KbGetU32(sent[0].bytes.data() + 10), 7001u);
    EXPECT_EQ(KbGetU32(sent[2].bytes.data() + 10), 7003u);
    // Each successful state change takes its document out of the list, so three documents leave
    // none.
    EXPECT_EQ(List().Model().Count(), 0);
    EXPECT_EQ(chooserRuns, 1);
}

// Follows document 7001 from the current documents to the dock station, then opens and removes it
// there, each time by a right click and a choice in the frame's menu.
TEST_F(FrameRoutes, TheCurrentDocumentsAndDockStationMenusRunThroughTheFrame) {
    CCurrentPane* current = f->m_wndCurrentPane;
    CBeachStationList& dock = f->m_wndBearchStation->List();
    f->m_pDockingPanes->ShowPane(ID_PANE_CURRENT_DOCUMENTS, false);
    current->AddDocument(Doc(L"7001", L"0"));
    current->List().SelectOnly(0);
    ChooseFromMenu(&current->List(), ID_OPEN_DOC_ADD_TO_DOCK);
    ASSERT_EQ(dock.GetItemCount(), 1);
    EXPECT_EQ(dock.GetItemText(0, CBeachStationList::kColDocumentId), L"7001");
    // The right click used the row: 38808 is on from now on, also with nothing selected.
    current->List().SelectOnly(-1);
    EXPECT_TRUE(Enabled(MenuId(ID_OPEN_DOC_ATTACH_TO_MESSAGE)));

    // Opening from the dock station asks the server for access to the document.
    f->m_pDockingPanes->ShowPane(ID_PANE_DOCK_STATION, false);
    dock.SelectOnly(0);
    ChooseFromMenu(&dock, ID_DOCK_OPEN);
    const std::vector<Packet> sent = Sent(kDocumentInfo);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(KbGetU32(sent[0].bytes.data() + 10), 7001u);
    EXPECT_EQ(f->m_nFocusPaneAfterOpen, 2);
    // Opening keeps the library session busy for a while; the removal waits for it to end, for at
    // most 3000 ms.
    vk_test::PumpUntil([&] { return f->LibrarySession().m_bBusy == 0; }, 3000);
    dock.SelectOnly(0);
    ChooseFromMenu(&dock, ID_DOCK_REMOVE);
    EXPECT_EQ(dock.GetItemCount(), 0);
}

// A command event travels from the toolbar up through its parent windows, so the pane and the
// frame could both act on one click. The number of questions and the ids in the requests show who
// handled it.
TEST_F(FrameRoutes, APaneToolbarCommandRunsOnce) {
    f->m_pDockingPanes->ShowPane(ID_PANE_DOCUMENTS, false);
    List().AddDocument(Doc(L"7001", L"0"));
    List().SelectRow(0);
    List().Flags().remove = 1;
    // The answer is set before the click because the question is modal. Cancelling also keeps 7001
    // in the list and selected, which the properties pane checks below rely on.
    m_boxes.Answer(wxCANCEL);
    wxToolBar* bar = f->m_wndClassView->ToolBar();
    // In wxWidgets wxEVT_TOOL is the same event type as wxEVT_MENU, so handlers bound for menu
    // commands receive this click too.
    wxCommandEvent click(wxEVT_TOOL, MenuId(ID_DOC_DELETE));
    click.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(click);
    vk_test::PumpPending();
    ASSERT_EQ(m_boxes.Count(), 1u);  // one question, not one from the pane and one from the frame
    EXPECT_EQ(m_boxes.Shown()[0].text, L"确定要删除该资料吗?");

    // 32946 and 32947 of the properties pane ask for the document shown there (7001, selected
    // above), never for the one the search results hold.
    f->m_nSearchDocumentId = 9999;
    CPropertiesPane* properties = f->m_wndPropertiesPane;
    // Called only to empty the packet record before the properties pane's requests are collected.
    Sent(kDocumentInfo);
    // Each command is sent in three ways: by the pane's own tool id, by the bare command number
    // and by its menu id. All of them have to ask for 7001.
    for (int command : {ID_SEARCH_TO_MESSAGE, ID_SEARCH_TO_DOCK_STATION}) {
        wxCommandEvent tool(wxEVT_TOOL, properties->ToolIdOf(command));
        tool.SetEventObject(properties->ToolBar());
        properties->ToolBar()->GetEventHandler()->ProcessEvent(tool);
        Run(command);
        Run(MenuId(command));
    }
    std::vector<Packet> asked = Sent(kDocumentInfo);
    // Without this check the loop below would pass on an empty list.
    EXPECT_FALSE(asked.empty());
    for (const Packet& p : asked) EXPECT_EQ(KbGetU32(p.bytes.data() + 10), 7001u);
    Run(IDM_SEARCH_TO_DOCK_STATION);  // the search results' own
    asked = Sent(kDocumentInfo);
    // The IDM_ id belongs to the search results' route, so exactly one request goes out, and it
    // names 9999 instead of the selected document.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(KbGetU32(asked[0].bytes.data() + 10), 9999u);
    // Byte 14 is the one directly after the four-byte document id.
    EXPECT_EQ(asked[0].bytes[14], 2);
}
