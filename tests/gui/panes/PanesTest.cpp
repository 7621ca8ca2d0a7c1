// Docking panes, layout file and presets, full screen, skins, tray and status bar of the main frame.
#include <wx/dcmemory.h>
#include <wx/display.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include "tests/gui/app/ClientFixture.h"
#include "ui/CommandIds.h"
#include "ui/CustomizeDlg.h"
#include "ui/FrameArt.h"
#include "ui/FrameMenus.h"
#include "ui/FrameRoutes.h"
#include "ui/LayoutFile.h"
#include "ui/StatusBarPanes.h"
#include "ui/WebCommands.h"
#include "views/HtmlViewsView.h"

// Starts the real client in a test program folder, drives its main frame with commands and direct
// calls, and checks what the docking manager, panes, toolbars and status bar then report. Much of
// the state under test travels through the layout file: a run writes it at exit and the next start
// reads it, so many tests close and start the client more than once. A started client is needed
// before the frame or its panes are touched, and an answer for a message box has to be queued
// before the command that opens it. Windows that close do so through the event loop, so tests pump
// events before they count what is left.
VK_GUI_TEST_APP(CKelmarApp);

namespace {

using namespace vk;

// The client started from a program folder that also holds the preset layouts.
class Panes : public ClientFixture {
  protected:
    // The base set-up comes first because the copy goes into m_programDir. The presets must be in
    // place before Start(), since the tests that use them run the preset commands against this
    // folder.
    void SetUp() override {
        ClientFixture::SetUp();
        std::filesystem::copy(BinDir() + "/ResourceConfig_Net", m_programDir + "/ResourceConfig_Net",
                              std::filesystem::copy_options::recursive);
    }
    // Holds only for the default program path. A test that calls UseProgramPath gets its layout
    // file beside that other program and has to spell out the path itself.
    std::string LayoutPath() const { return m_programDir + "/VelkorKm_Client.xml"; }
    // Closing writes the layout file and starting reads it back. The frame afterwards is a new
    // object, so references and pointers taken from the old one must be fetched again. A failed
    // assertion here leaves this helper, not the test that called it.
    void Restart() {
        CloseClient();
        ASSERT_TRUE(Start());
    }
    // The reference belongs to the current frame and is good only until that frame closes.
    CDockingPanes& Docking() { return *Frame()->m_pDockingPanes; }
    // The event is handled before Run returns, but whatever a handler leaves for the event loop,
    // such as a window's destruction, still needs PumpPending or PumpUntil. Callers pass either
    // the plain command or its MenuId form.
    void Run(int command) {
        wxCommandEvent e(wxEVT_MENU, command);
        Frame()->ProcessWindowEvent(e);
    }
    // What the frame's update handlers say of a command, as a menu item would learn it.
    wxUpdateUIEvent Ask(int command) {
        // Returned by value so that a caller can tell two things apart: GetChecked gives the
        // state, while GetSetChecked says whether a handler set a check state at all.
        wxUpdateUIEvent e(MenuId(command));
        e.SetEventObject(Frame());
        Frame()->ProcessWindowEvent(e);
        return e;
    }
    bool BarShown(int toolbarId) {
        return Frame()->m_auiManager.GetPane(ToolBarPaneName(toolbarId)).IsShown();
    }
    // The docking manager knows tab groups, not single panes, so the side is looked up through the
    // group's name. Panes tabbed together therefore report the same side.
    int DockSide(int paneId) {
        return Frame()->m_auiManager.GetPane(Docking().GroupName(paneId)).dock_direction;
    }
    // Sorted so that the comparisons depend on which panes share a group and not on the order of
    // their tabs: 212, 202, 203 compares equal to {202, 203, 212}.
    std::vector<int> Members(int paneId) {
        auto m = Docking().GroupMembers(paneId);
        std::sort(m.begin(), m.end());
        return m;
    }
};

// Nothing writes a layout file before this start, so the built-in arrangement is what shows. That
// case has to stay silent, unlike a file that exists but is damaged.
TEST_F(Panes, FirstStartShowsTheStartArrangementWithoutAMessage) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(Members(ID_PANE_DOCUMENTS), (std::vector<int>{202, 203, 212}));
    // Any member's id leads to the group: the question is put through the library tree, and the
    // answer is the documents pane, which is in front.
    EXPECT_EQ(Docking().FrontPane(ID_PANE_LIBRARY_TREE), ID_PANE_DOCUMENTS);
    EXPECT_EQ(Frame()->m_auiManager.GetPane(Docking().GroupName(203)).caption,
              wxString::FromUTF8("资料窗口"));
    EXPECT_EQ(DockSide(ID_PANE_LOCAL_FILES), wxAUI_DOCK_RIGHT);
    for (int id : {199, 200, 201, 205, 206, 209, 210, 211}) {
        EXPECT_EQ(DockSide(id), wxAUI_DOCK_LEFT) << id;
        EXPECT_TRUE(Docking().IsShown(id)) << id;
    }
    EXPECT_FALSE(Docking().HasPane(ID_PANE_LOCAL_LIBRARY));
    EXPECT_FALSE(Docking().HasPane(ID_PANE_LOCAL_RECYCLE));
    for (int toolbar : {115, 112, 110, 705, 114, 124}) EXPECT_TRUE(BarShown(toolbar)) << toolbar;
    EXPECT_FALSE(BarShown(IDR_THEME_TOOLBAR));
    EXPECT_EQ(m_boxes.Count(), 0u);
    // An assertion rather than an expectation, because the lines below index the first element.
    ASSERT_EQ(Frame()->m_taskPanel.size(), 1u);
    EXPECT_EQ(Frame()->m_taskPanel[0].title, wxString::FromUTF8("属性面板"));
    EXPECT_EQ(Frame()->m_taskPanel[0].items[0].id, 400);
}

// The program name has no extension, so a search for a dot in the whole path would hit the folder
// name. Cutting "client.v4.60/VelkorKm_Client" at its first dot would give "client.xml" beside the
// folder, and the last line checks that no such file appears.
TEST_F(Panes, TheLayoutFileIsTheProgramPathWithXmlWhateverTheFoldersAreCalled) {
    const std::string dotted = m_dir.File("client.v4.60");
    std::filesystem::create_directories(dotted);
    std::filesystem::copy(m_programDir + "/Help_Net", dotted + "/Help_Net",
                          std::filesystem::copy_options::recursive);
    UseProgramPath(dotted + "/VelkorKm_Client");
    ASSERT_TRUE(Start());
    EXPECT_EQ(Frame()->m_strLayoutFile, wxString::FromUTF8(dotted + "/VelkorKm_Client.xml"));
    // The file is written at exit, so its existence can be checked only once the client is closed.
    CloseClient();
    EXPECT_TRUE(std::filesystem::exists(dotted + "/VelkorKm_Client.xml"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("client.xml")));
}

// Makes one change of each kind, restarts and looks for each of them: closed panes, a merged tab
// group, the tab in front, an auto-hidden pane and a hidden toolbar.
TEST_F(Panes, TheLayoutIsSavedAtExitAndComesBackAtTheNextStart) {
    ASSERT_TRUE(Start());
    CDockingPanes& panes = Docking();
    panes.ClosePane(ID_PANE_DOCK_STATION);   // open again at the next start
    panes.ClosePane(ID_PANE_USER_MESSAGES);  // stays closed
    // Puts pane 206 or 205 in the other's group, so that after the restart asking for either one's
    // group must give both.
    panes.AttachAsTab(ID_PANE_PROPERTIES, ID_PANE_CURRENT_DOCUMENTS);
    panes.ShowPane(ID_PANE_SEARCH_RESULTS, false);
    Frame()->RunPaneMenuCommand(ID_PANE_REMOTE_FILES, ID_PANE_AUTO_HIDE);
    // Hide only changes the pane's record in the manager; Update applies it to the window.
    Frame()->m_auiManager.GetPane(ToolBarPaneName(IDR_PANES_TOOLBAR)).Hide();
    Frame()->m_auiManager.Update();
    Restart();

    EXPECT_TRUE(wxFileName::FileExists(LayoutPath()));
    EXPECT_EQ(m_boxes.Count(), 0u);
    // The earlier reference points into the frame that Restart closed, so the panes are fetched
    // anew.
    CDockingPanes& again = Docking();
    EXPECT_TRUE(again.IsShown(ID_PANE_DOCK_STATION));
    EXPECT_TRUE(again.IsClosed(ID_PANE_USER_MESSAGES));
    EXPECT_EQ(Members(ID_PANE_CURRENT_DOCUMENTS), (std::vector<int>{205, 206}));
    EXPECT_EQ(again.FrontPane(ID_PANE_DOCUMENTS), ID_PANE_SEARCH_RESULTS);
    EXPECT_TRUE(again.IsAutoHidden(ID_PANE_REMOTE_FILES));
    EXPECT_FALSE(BarShown(IDR_PANES_TOOLBAR));
    EXPECT_TRUE(BarShown(IDR_MAINFRAME));

    // The sections the file keeps.
    LayoutDocument doc;
    // The second run is still open, so this reads what the first run's exit wrote. The load and
    // both sections are asserted because the lines below dereference them.
    ASSERT_EQ(LoadLayoutFile(LayoutPath(), doc), LayoutLoad::Loaded);
    ASSERT_TRUE(doc.taskPanel && doc.normal);
    EXPECT_TRUE(doc.normal->hasCommandBars && doc.normal->hasDockingPane);
    EXPECT_EQ(doc.normal->shortcuts.at(ID_SAVE_ACTIVE), "Ctrl+S");
    // Full screen was not entered in the run that wrote the file, so there is no arrangement of
    // that mode to store.
    EXPECT_FALSE(doc.fullScreen);
}

TEST_F(Panes, StoredToolsAndShortcutsAreAppliedAtTheStart) {
    // A start and an exit produce a complete, valid layout file, which the test then edits through
    // LayoutDocument instead of writing the XML by hand.
    ASSERT_TRUE(Start());
    CloseClient();
    LayoutDocument doc;
    ASSERT_EQ(LoadLayoutFile(LayoutPath(), doc), LayoutLoad::Loaded);
    // The stored list replaces the toolbar's own tools. In it 0 stands for a separator, and 4242
    // is a number that no command has.
    for (LayoutBar& b : doc.normal->bars)
        if (b.id == IDR_MAINFRAME)
            b.controls = std::vector<int>{ID_SAVE_ACTIVE, 0, ID_FILE_PRINT, 4242};
    doc.normal->shortcuts[ID_SAVE_ALL] = "Ctrl+Shift+S";
    doc.normal->shortcuts[ID_FULL_SCREEN] = "no such keys";
    ASSERT_TRUE(SaveLayoutFile(LayoutPath(), doc));

    ASSERT_TRUE(Start());
    wxAuiToolBar* bar = Frame()->FindToolBar(IDR_MAINFRAME);
    ASSERT_NE(bar, nullptr);
    std::vector<int> tools;
    // Reads the toolbar back in the notation of the stored list: separators become 0, and
    // CommandOf turns a tool's id into its command number, so the two lists compare directly.
    for (size_t i = 0; i < bar->GetToolCount(); ++i) {
        wxAuiToolBarItem* item = bar->FindToolByIndex(static_cast<int>(i));
        tools.push_back(item->GetKind() == wxITEM_SEPARATOR ? 0 : CommandOf(item->GetId()));
    }
    EXPECT_EQ(tools, (std::vector<int>{ID_SAVE_ACTIVE, 0, ID_FILE_PRINT}));  // an unknown tool is dropped
    wxMenuItem* saveAll = Frame()->GetMenuBar()->FindItem(MenuId(ID_SAVE_ALL));
    ASSERT_NE(saveAll, nullptr);
    // A menu label holds its shortcut after a tab. AfterFirst gives an empty string when there is
    // no tab, so a missing shortcut fails the comparison too.
    EXPECT_EQ(saveAll->GetItemLabel().AfterFirst('\t'), "Ctrl+Shift+S");
    wxMenuItem* fullScreen = Frame()->GetMenuBar()->FindItem(MenuId(ID_FULL_SCREEN));
    EXPECT_EQ(fullScreen->GetItemLabel().AfterFirst('\t'),
              "Alt+Shift+Return");  // unknown keys change nothing
    EXPECT_EQ(m_boxes.Count(), 0u);
}

// Sets options through the sheet, checks them in the running frame and again after a restart,
// which shows that they went both to the frame and to the file.
TEST_F(Panes, TheCustomizationSheetChangesShortcutsAndOptionsThatTheLayoutKeeps) {
    ASSERT_TRUE(Start());
    {
        // The sheet lives in a block of its own because the frame is its parent: it has to be
        // destroyed before Restart closes that frame.
        CCustomizeDlg dlg(Frame(), Frame()->GetMenuBar(), true);
        EXPECT_TRUE(dlg.SelectCommand(ID_SAVE_ALL));  // all commands
        // Keys go to the command selected last. A refused text leaves that selection in place, so
        // the next call still gives its keys to ID_SAVE_ALL.
        EXPECT_FALSE(dlg.AssignKeys("Ctrl+Nowhere"));
        EXPECT_TRUE(dlg.AssignKeys("Ctrl+Shift+E"));
        dlg.ShowCategory(1);  // 文件(&F)
        EXPECT_TRUE(dlg.SelectCommand(ID_FILE_PRINT));
        dlg.ShowCategory(2);  // 新建网页(&N)
        // Selection searches the category on show, so the print command that was found in the file
        // menu's category is not found in this one.
        EXPECT_FALSE(dlg.SelectCommand(ID_FILE_PRINT));
        dlg.SetToolTips(false);
        Frame()->ApplyCustomization(dlg);
    }
    EXPECT_FALSE(Frame()->m_bToolTips);
    Restart();
    EXPECT_FALSE(Frame()->m_bToolTips);
    EXPECT_EQ(Frame()->GetMenuBar()->FindItem(MenuId(ID_SAVE_ALL))->GetItemLabel().AfterFirst('\t'),
              "Ctrl+Shift+E");
}

TEST_F(Panes, TheOptionsPagePutsCommandsAndMenusOnToolbarsAndNamesShortcutsInTips) {
    ASSERT_TRUE(Start());
    // Looks the toolbar up at each call, so the lambda still works on the new frame after Restart.
    // A toolbar that is not found gives an empty list instead of a crash.
    const auto tools = [&](int toolbar) {
        std::vector<int> ids;
        wxAuiToolBar* bar = Frame()->FindToolBar(toolbar);
        for (size_t i = 0; bar && i < bar->GetToolCount(); ++i)
            ids.push_back(CommandOf(bar->FindToolByIndex(static_cast<int>(i))->GetId()));
        return ids;
    };
    const auto has = [&](int toolbar, int id) {
        const std::vector<int> ids = tools(toolbar);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    const int fileMenuTool = IDM_MENU_TOOL_FIRST;  // the first menu of the menu bar
    {
        CCustomizeDlg dlg(Frame(), Frame()->GetMenuBar(), true);
        Frame()->PrepareCustomization(dlg);
        const wxArrayString categories = dlg.OptionCategories();
        ASSERT_GE(categories.size(), 3u);
        EXPECT_EQ(categories.front(), wxString::FromUTF8("所有命令"));
        EXPECT_EQ(categories.back(), wxString::FromUTF8("内置菜单"));
        EXPECT_TRUE(dlg.SelectOptionCommand(ID_FULL_SCREEN));  // all commands
        ASSERT_TRUE(dlg.SelectToolBar(IDR_MAINFRAME));
        EXPECT_FALSE(has(IDR_MAINFRAME, ID_FULL_SCREEN));
        // Adding works on the frame's toolbar at once: the next check finds the tool there
        // although ApplyCustomization has not run yet.
        EXPECT_TRUE(dlg.AddToToolBar());
        EXPECT_FALSE(dlg.AddToToolBar());  // once a toolbar
        EXPECT_TRUE(has(IDR_MAINFRAME, ID_FULL_SCREEN));
        // The built-in menus are the last category, so its index is one less than the count. Menu
        // tools are numbered from IDM_MENU_TOOL_FIRST in menu order, which makes fileMenuTool + 2
        // the third menu.
        dlg.ShowOptionCategory(static_cast<int>(categories.size()) - 1);
        EXPECT_TRUE(dlg.SelectOptionCommand(fileMenuTool));
        EXPECT_TRUE(dlg.AddToToolBar());
        EXPECT_TRUE(dlg.SelectOptionCommand(fileMenuTool + 2));  // 编辑: added and taken off again
        EXPECT_TRUE(dlg.AddToToolBar());
        EXPECT_TRUE(dlg.RemoveFromToolBar());
        // The second removal is refused because the tool is already off the toolbar.
        EXPECT_FALSE(dlg.RemoveFromToolBar());
        dlg.SetShortcutTips(true);
        Frame()->ApplyCustomization(dlg);
    }
    // The menu tool opens its menu; the tips name the shortcut.
    int shownItems = 0;
    // Stands in for the real popup, which would wait for a user. It records the size of the menu
    // and returns wxID_NONE, as if nothing had been chosen.
    Frame()->m_trackPopupMenu = [&](wxMenu& menu, const wxPoint&) {
        shownItems = static_cast<int>(menu.GetMenuItemCount());
        return wxID_NONE;
    };
    Run(fileMenuTool);
    EXPECT_GT(shownItems, 5);
    wxAuiToolBar* standard = Frame()->FindToolBar(IDR_MAINFRAME);
    // The tip is the command's name followed by its shortcut in brackets.
    EXPECT_EQ(standard->FindTool(ID_SAVE_ALL)->GetShortHelp(), wxString::FromUTF8("保存全部 (Ctrl+E)"));

    // The layout keeps the toolbar and the option.
    Restart();
    EXPECT_TRUE(Frame()->m_bShortcutTips);
    EXPECT_TRUE(has(IDR_MAINFRAME, ID_FULL_SCREEN));
    EXPECT_TRUE(has(IDR_MAINFRAME, fileMenuTool));
    // A tool that was added and taken off again in the same session must leave no trace in the
    // stored toolbar.
    EXPECT_FALSE(has(IDR_MAINFRAME, fileMenuTool + 2));
    EXPECT_EQ(Frame()->FindToolBar(IDR_MAINFRAME)->FindTool(ID_SAVE_ALL)->GetShortHelp(),
              wxString::FromUTF8("保存全部 (Ctrl+E)"));
}

TEST_F(Panes, ADamagedLayoutIsReportedAndReplacedByTheStartArrangement) {
    // The two texts fail at different stages: the first breaks off and is not well-formed XML, the
    // second parses but names a dock direction that does not exist. Both must end in the same
    // message and the same arrangement.
    for (const std::string& damaged :
         {std::string("<Settings><NormalLayout>"),
          std::string("<Settings><NormalLayout><DockingPane><Group info=\"name=group1;"
                      "dir=sideways\" panes=\"203\"/></DockingPane></NormalLayout>"
                      "</Settings>")}) {
        ASSERT_TRUE(vk_test::WriteFile(LayoutPath(), damaged));
        // Clears the previous round's box, so that the count of 1 below belongs to this start
        // alone.
        m_boxes.Clear();
        ASSERT_TRUE(Start());
        ASSERT_EQ(m_boxes.Count(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].text, wxString::FromUTF8("系统启动界面设置异常，请启动后重新布置界面!"));
        EXPECT_EQ(m_boxes.Shown()[0].caption, wxString::FromUTF8("提示启动异常"));
        EXPECT_EQ(Members(ID_PANE_DOCUMENTS), (std::vector<int>{202, 203, 212}));
        // The client has to be closed before the next round, because its exit writes the layout
        // file and would overwrite the damaged text put there for the next start.
        CloseClient();
        LayoutDocument doc;
        EXPECT_EQ(LoadLayoutFile(LayoutPath(), doc), LayoutLoad::Loaded);  // the exit wrote a sound one
    }
}

// Each round has two runs: the first copies the preset over the layout file and must not change
// its own arrangement, the second starts from the copy and must match the table.
TEST_F(Panes, EachPresetIsCopiedAndShownAtTheNextStart) {
    struct Preset {
        int number;
        std::vector<int> tabbedWith203;  // the group that holds 203
        std::vector<int> toolbarsShown;
        bool documentsAutoHidden;
    };
    // For preset 5, for example, the second run must have 202, 203 and 212 in one auto-hidden
    // group, with toolbars 112 and 110 shown and the other four hidden.
    const Preset presets[] = {
        {1, {200, 201, 202, 203, 212}, {115, 112, 110}, false},
        {2, {202, 203, 212}, {115, 112, 110, 114}, false},
        {3, {202, 203}, {115, 112, 110, 705}, false},
        {4, {202, 203}, {115, 112, 110, 114, 705}, false},
        {5, {202, 203, 212}, {112, 110}, true},
    };
    for (const Preset& p : presets) {
        SCOPED_TRACE(p.number);
        ASSERT_TRUE(Start());
        const std::string preset = vk_test::ReadFile(m_programDir + "/ResourceConfig_Net/ClassicType" +
                                                     std::to_string(p.number) + ".xml");
        // Read in each round rather than fixed, because a round after the first starts with the
        // arrangement that the previous preset left behind.
        const std::vector<int> before = Members(ID_PANE_DOCUMENTS);
        // Queued before the command, since the question is asked while Run is still handling it.
        // With No the program goes on.
        m_boxes.Answer(wxNO);
        // The preset commands are numbered in a row, so preset 3 is ID_CLASSIC_LAYOUT_1 + 2.
        Run(ID_CLASSIC_LAYOUT_1 + p.number - 1);
        ASSERT_EQ(m_boxes.Count(), 1u);
        EXPECT_EQ(m_boxes.Shown()[0].text,
                  wxString::FromUTF8("您是否要需要重新启动程序使得布局更换立刻生效?"));
        EXPECT_EQ(m_boxes.Shown()[0].caption, wxString::FromUTF8("提示"));
        EXPECT_EQ(Members(ID_PANE_DOCUMENTS), before);  // this run goes on as it was
        CloseClient();
        // Compared before the second start, because that run's exit saves a layout of its own over
        // the copy.
        EXPECT_EQ(vk_test::ReadFile(LayoutPath()), preset);  // the exit left the preset alone
        m_boxes.Clear();
        ASSERT_TRUE(Start());
        EXPECT_EQ(m_boxes.Count(), 0u);
        EXPECT_EQ(Members(ID_PANE_DOCUMENTS), p.tabbedWith203);
        EXPECT_EQ(Docking().IsAutoHidden(ID_PANE_DOCUMENTS), p.documentsAutoHidden);
        // Goes through all six toolbars and not just those listed, so that one left visible by
        // mistake fails too. Toolbar 124 is in no preset's list and must be hidden each time.
        for (int toolbar : {115, 112, 110, 705, 114, 124}) {
            const bool shown =
                std::find(p.toolbarsShown.begin(), p.toolbarsShown.end(), toolbar) != p.toolbarsShown.end();
            EXPECT_EQ(BarShown(toolbar), shown) << toolbar;
        }
        CloseClient();
    }
}

TEST_F(Panes, APresetWithYesStartsTheProgramAgainAndCloses) {
    // A program folder with a space: the new start must get the whole path.
    const std::string folder = m_dir.File("my programs");
    std::filesystem::create_directories(folder);
    for (const char* sub : {"Help_Net", "ResourceConfig_Net"})
        std::filesystem::copy(m_programDir + "/" + sub, folder + "/" + sub,
                              std::filesystem::copy_options::recursive);
    const std::string program = folder + "/VelkorKm_Client";
    // A shell script plays the program that is started again. It leaves "<its own path>.started"
    // behind; $0 is in quotes because the path holds a space, which would otherwise split it into
    // two names.
    ASSERT_TRUE(vk_test::WriteFile(program, "#!/bin/sh\ntouch \"$0.started\"\n"));
    // Includes the execute permission, without which the script could not be started.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    UseProgramPath(program);
    ASSERT_TRUE(Start());
    // A weak reference turns null when the window is destroyed, whereas the plain frame pointer
    // would be left dangling.
    wxWeakRef<wxWindow> ref(Frame());
    m_boxes.Answer(wxYES);
    Run(ID_CLASSIC_LAYOUT_1 + 1);
    EXPECT_TRUE(vk_test::PumpUntil([&] { return !ref; }));
    // The script runs as a separate process, so its file may appear some time after the frame is
    // gone.
    EXPECT_TRUE(vk_test::PumpUntil([&] { return std::filesystem::exists(program + ".started"); }));
    EXPECT_EQ(vk_test::ReadFile(folder + "/VelkorKm_Client.xml"),
              vk_test::ReadFile(folder + "/ResourceConfig_Net/ClassicType2.xml"));
}

TEST_F(Panes, ALayoutPutsNoBarOrPaneOutOfReach) {
    ASSERT_TRUE(Start());
    // A floating pane saved on a screen that is gone.
    Frame()->RunPaneMenuCommand(ID_PANE_DOCK_STATION, ID_PANE_FLOAT);
    // The position is written straight into the manager's record, far outside any usual screen,
    // and goes to the layout file with the exit.
    Frame()->m_auiManager.GetPane(Docking().GroupName(ID_PANE_DOCK_STATION)).FloatingPosition(-15000, -9000);
    Frame()->m_auiManager.Update();
    CloseClient();
    LayoutDocument doc;
    ASSERT_EQ(LoadLayoutFile(LayoutPath(), doc), LayoutLoad::Loaded);
    for (LayoutBar& b : doc.normal->bars) {
        if (b.id == IDR_WEB_TOOLBAR)
            b.paneInfo.Replace(wxS("dir=1;"), wxS("dir=5;"));  // the centre
        if (b.id == IDR_DESCRIPTION_BAR)
            b.paneInfo.Replace(wxS("dir=1;"), wxS("dir=2;"));  // the right side
    }
    ASSERT_TRUE(SaveLayoutFile(LayoutPath(), doc));
    // wxAuiToolBar asserts on every idle event when it is docked anywhere else.
    static int asserts = 0;
    asserts = 0;
    // Installed before the start so that assertions raised while the frame is being built are
    // counted as well. The previous handler is put back before the count is checked.
    const wxAssertHandler_t previous = wxSetAssertHandler(
        [](const wxString&, int, const wxString&, const wxString&, const wxString&) { ++asserts; });
    ASSERT_TRUE(Start());
    for (int toolbar : {IDR_WEB_TOOLBAR, IDR_DESCRIPTION_BAR})
        EXPECT_EQ(Frame()->m_auiManager.GetPane(ToolBarPaneName(toolbar)).dock_direction, wxAUI_DOCK_TOP)
            << toolbar;
    const wxAuiPaneInfo& floating = Frame()->m_auiManager.GetPane(Docking().GroupName(ID_PANE_DOCK_STATION));
    EXPECT_TRUE(floating.IsFloating());
    EXPECT_NE(wxDisplay::GetFromPoint(floating.floating_pos), wxNOT_FOUND);
    // Forces a new layout, and the pump that follows gives the toolbars the events in which they
    // would assert.
    Frame()->SendSizeEvent();
    vk_test::PumpPending();
    wxSetAssertHandler(previous);
    EXPECT_EQ(asserts, 0);
    EXPECT_EQ(m_boxes.Count(), 0u);
}

TEST_F(Panes, AMissingPresetIsReportedAndTheLayoutFileStaysAsItWas) {
    ASSERT_TRUE(Start());
    // The first run only produces a layout file. Its bytes are the reference for the comparison at
    // the end.
    CloseClient();
    const std::string saved = vk_test::ReadFile(LayoutPath());
    ASSERT_TRUE(Start());
    // Removed while the client runs: the command must notice the missing file when it is used.
    std::filesystem::remove(m_programDir + "/ResourceConfig_Net/ClassicType3.xml");
    Run(ID_CLASSIC_LAYOUT_1 + 2);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].text, wxString::FromUTF8("经典窗口布局3号文件丢失,设置失败!"));
    EXPECT_EQ(m_boxes.Shown()[0].caption, wxString::FromUTF8("错误"));
    EXPECT_FALSE(Frame()->m_bPresetLayoutCopied);
    // Compared while the client is still open, because its exit may write the file again.
    EXPECT_EQ(vk_test::ReadFile(LayoutPath()), saved);
}

// Switches to full screen and back twice, then exits in full screen and starts again. The two
// modes must keep separate arrangements, first in memory and then in the layout file.
TEST_F(Panes, FullScreenOnAndOffKeepsTheArrangementOfEachMode) {
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    Run(ID_FULL_SCREEN);
    EXPECT_TRUE(f->IsFullScreen());
    EXPECT_TRUE(Ask(ID_FULL_SCREEN).GetChecked());
    EXPECT_TRUE(BarShown(IDR_FULLSCREEN_BAR));
    for (int toolbar : {115, 112, 110, 705, 114}) EXPECT_FALSE(BarShown(toolbar)) << toolbar;
    for (int id : Docking().PaneIds()) EXPECT_TRUE(Docking().IsClosed(id)) << id;
    EXPECT_NE(f->GetMenuBar(), nullptr);
    Docking().ShowPane(ID_PANE_DOCK_STATION, false);  // the user's full-screen arrangement

    Run(ID_FULL_SCREEN);
    EXPECT_FALSE(f->IsFullScreen());
    EXPECT_FALSE(Ask(ID_FULL_SCREEN).GetChecked());
    EXPECT_TRUE(BarShown(IDR_MAINFRAME));
    EXPECT_EQ(Members(ID_PANE_DOCUMENTS), (std::vector<int>{202, 203, 212}));
    EXPECT_TRUE(Docking().IsShown(ID_PANE_LOCAL_FILES));

    Run(ID_FULL_SCREEN);
    // The dock station was opened in the first full-screen visit, so it has to be back on the
    // second, while the local files pane stays closed although the normal mode shows it.
    EXPECT_TRUE(Docking().IsShown(ID_PANE_DOCK_STATION));
    EXPECT_TRUE(Docking().IsClosed(ID_PANE_LOCAL_FILES));
    EXPECT_FALSE(BarShown(IDR_MAINFRAME));

    // Exit in full screen: the normal arrangement and the full-screen one both go to the file.
    CloseClient();
    LayoutDocument doc;
    ASSERT_EQ(LoadLayoutFile(LayoutPath(), doc), LayoutLoad::Loaded);
    ASSERT_TRUE(doc.normal && doc.fullScreen);
    // Tells whether the pane is in one of the arrangement's groups, not which one. A pane that is
    // closed in full screen is expected in none of that mode's groups.
    auto groupOf = [](const LayoutArrangement& a, int pane) {
        for (const LayoutPaneGroup& g : a.groups)
            if (std::find(g.panes.begin(), g.panes.end(), pane) != g.panes.end())
                return true;
        return false;
    };
    EXPECT_TRUE(groupOf(*doc.normal, ID_PANE_LOCAL_FILES));
    EXPECT_TRUE(groupOf(*doc.fullScreen, ID_PANE_DOCK_STATION));
    EXPECT_FALSE(groupOf(*doc.fullScreen, ID_PANE_LOCAL_FILES));

    ASSERT_TRUE(Start());
    // The last run ended in full screen, yet the program starts in the normal mode; only the
    // arrangement of full screen is kept, not the mode itself.
    EXPECT_FALSE(Frame()->IsFullScreen());
    EXPECT_TRUE(BarShown(IDR_MAINFRAME));
    Run(ID_FULL_SCREEN);  // the stored full-screen arrangement of the last run
    EXPECT_TRUE(Docking().IsShown(ID_PANE_DOCK_STATION));
    EXPECT_TRUE(Docking().IsClosed(ID_PANE_LOCAL_FILES));
}

namespace {

// The darkest pixel of a field of the status bar as its paint draws it (0 black, 765 white). The
// bar draws into a bitmap: on the shared test display another test's window may cover the screen's.
int DarkestInField(CMainStatusBar* bar, int field) {
    wxRect rect;
    if (!bar->GetFieldRect(field, rect))
        return -1;
    const wxSize size = bar->GetClientSize();
    wxBitmap bitmap(size.x, size.y);
    {
        // The inner block ends the memory DC before the bitmap is read, since a bitmap should not
        // be converted while it is still selected into a DC.
        wxMemoryDC memory(bitmap);
        bar->DrawFields(memory);
    }
    // Clipped to the bitmap because GetSubImage requires a rectangle that lies wholly inside the
    // image.
    const wxImage image = bitmap.ConvertToImage().GetSubImage(rect.Intersect(wxRect(size)));
    int darkest = 765;
    for (int y = 0; y < image.GetHeight(); ++y)
        for (int x = 0; x < image.GetWidth(); ++x)
            darkest = std::min(darkest, image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y));
    return darkest;
}

}  // namespace

// The user pane's text is as dark as the message pane's, not greyed like disabled text.
TEST_F(Panes, TheUserPaneIsDrawnInTheNormalTextColour) {
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    auto* bar = dynamic_cast<CMainStatusBar*>(f->GetStatusBar());
    ASSERT_NE(bar, nullptr);
    // Both fields need text: an empty one would give the darkest pixel of its background, and the
    // user pane has no width at all without text.
    f->SetMessageText(wxString::FromUTF8("正在连接"));
    f->SetUserPaneText(wxString::FromUTF8("张三 已登陆"));
    vk_test::PumpPending();
    // The difference between the two colours is the yardstick. If the text sums to 0 and the
    // shadow to 480, the gap is 480 and the fields may differ by 240: greyed text would be about
    // 480 lighter and fail, while smoothed edges pass.
    const wxColour text = bar->GetForegroundColour(),
                   grey = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
    const int gap =
        std::abs((text.Red() + text.Green() + text.Blue()) - (grey.Red() + grey.Green() + grey.Blue()));
    ASSERT_GT(gap, 60) << "the theme's text and shadow colours are too close to tell apart";
    const int user = DarkestInField(bar, 0), message = DarkestInField(bar, 1);
    ASSERT_GE(user, 0);
    EXPECT_LE(std::abs(user - message), gap / 2) << user << " " << message;
}

TEST_F(Panes, StatusBarPanesInTheirOrderWithTheirTexts) {
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    CStatusBarPanes& panes = *f->m_pStatusPanes;
    wxStatusBar* bar = f->GetStatusBar();
    // The position in this array is the field number in the status bar, so order[2] = 38809 must
    // sit in field 2.
    const int order[] = {38804, 0, 38809, 32867, 33001, 33000, 38805, 38806};
    ASSERT_EQ(bar->GetFieldsCount(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(panes.FieldOf(order[i]), i);
    // A negative width makes a field take the space that the fixed fields leave over, so the
    // message pane grows with the window.
    EXPECT_EQ(bar->GetStatusWidth(1), -1);
    EXPECT_EQ(bar->GetStatusWidth(2), 100);
    EXPECT_EQ(bar->GetStatusWidth(6), 180);
    EXPECT_EQ(bar->GetStatusWidth(7), 14);
    EXPECT_EQ(bar->GetStatusWidth(0), 0);  // the user pane has no text yet

    // The message pane's "就绪" gives way to the start page's status line; its loading ends at 0.
    ASSERT_EQ(f->m_webViews.size(), 1u);
    // The page loads while events are pumped, so its final text is waited for, up to 30 seconds,
    // instead of being read at once.
    ASSERT_TRUE(
        vk_test::PumpUntil([&] { return panes.GetPaneText(ID_INDICATOR_MESSAGE) == wxS("完成"); }, 30000))
        << panes.GetPaneText(ID_INDICATOR_MESSAGE);
    // Closes the web page so that a late status text from it cannot overwrite the message set
    // next.
    f->m_webViews[0]->GetParentFrame()->CloseFrame();
    vk_test::PumpPending();
    f->SetMessageText(wxString::FromUTF8("正在连接"));
    EXPECT_EQ(bar->GetStatusText(1), wxString::FromUTF8("正在连接"));
    f->SetUserPaneText(wxString::FromUTF8("张三 已登陆"));
    EXPECT_EQ(panes.GetPaneText(ID_INDICATOR_USER), wxString::FromUTF8("张三 已登陆"));
    EXPECT_GT(bar->GetStatusWidth(0), 0);
    EXPECT_EQ(panes.UserFont().GetWeight(), wxFONTWEIGHT_BOLD);
    // Whoever writes the user pane's field, the pane fits the text.
    bar->SetStatusText(wxString::FromUTF8("李四四四四四四四四 已登陆"), 0);
    EXPECT_GT(bar->GetStatusWidth(0), panes.Bar()->GetTextExtent(wxString::FromUTF8("张三 已登陆")).x);

    EXPECT_EQ(panes.WebProgress()->GetRange(), 100);
    EXPECT_EQ(panes.WebProgress()->GetValue(), 0);
    f->SetWebProgress(40);
    EXPECT_EQ(panes.WebProgress()->GetValue(), 40);
    // A value above the range is held at the maximum: 250 becomes 100.
    f->SetWebProgress(250);
    EXPECT_EQ(panes.WebProgress()->GetValue(), 100);
    EXPECT_EQ(panes.IdleProgress()->GetRange(), 1000);
    EXPECT_TRUE(panes.Animation()->IsPlaying());
    const std::pair<int, const char*> icons[] = {
        {32867, "登陆远程知识库"}, {33001, "更改用户密码"}, {33000, "打开用户消息发送平台"}};
    for (const auto& [id, tip] : icons) {
        ASSERT_NE(panes.IconPane(id), nullptr);
        EXPECT_EQ(panes.IconPane(id)->GetToolTipText(), wxString::FromUTF8(tip));
        // An icon pane has no label text; its tooltip alone says what it is for.
        EXPECT_FALSE(panes.IconPane(id)->GetLabel().size() > 0);
    }
}

TEST_F(Panes, FrameCommandsAreEnabledAndMarkedAsTheirStateSays) {
    ASSERT_TRUE(Start());
    for (int id = ID_PANE_FIRST; id <= ID_PANE_LAST; ++id) {
        wxUpdateUIEvent e = Ask(id);
        EXPECT_TRUE(e.GetEnabled()) << id;
        // No update handler may set a check state for the pane commands, neither on nor off.
        EXPECT_FALSE(e.GetSetChecked()) << id;
    }
    EXPECT_FALSE(Ask(ID_FULL_SCREEN).GetChecked());
    EXPECT_TRUE(Ask(ID_THEME_2005).GetChecked());
    EXPECT_FALSE(Ask(ID_THEME_2002).GetChecked());
    // The themes exclude each other: choosing one must also take the mark off the other, so both
    // are asked again.
    Run(ID_THEME_2002);
    EXPECT_TRUE(Ask(ID_THEME_2002).GetChecked());
    EXPECT_FALSE(Ask(ID_THEME_2005).GetChecked());
    // The site-navigation forwarders: new address and new group always, the rest by the pane's flags.
    for (int id = ID_SITE_OPEN; id <= ID_SITE_MODIFY_GROUP; ++id) {
        const bool always = id == ID_SITE_NEW || id == ID_SITE_NEW_GROUP;
        const wxUpdateUIEvent e = Ask(id);
        // A command counts as enabled when no handler has an opinion or when one enables it. If a
        // handler disables it, GetSetEnabled is true and GetEnabled false, which gives !true ||
        // false = false.
        EXPECT_EQ(!e.GetSetEnabled() || e.GetEnabled(), always) << id;
    }
    // Print preview hides the workspace and the panes, and brings them back afterwards.
    CMainFrame* f = Frame();
    f->OnSetPreviewMode(true);
    EXPECT_FALSE(f->m_auiManager.GetPane(f->m_pWorkspace).IsShown());
    EXPECT_FALSE(Docking().IsShown(ID_PANE_DOCUMENTS));
    f->OnSetPreviewMode(false);
    EXPECT_TRUE(f->m_auiManager.GetPane(f->m_pWorkspace).IsShown());
    EXPECT_TRUE(Docking().IsShown(ID_PANE_DOCUMENTS));
    // 204 and 208 have no pane: nothing happens.
    Run(ID_PANE_LOCAL_LIBRARY);
    Run(ID_PANE_LOCAL_RECYCLE);
    EXPECT_FALSE(Docking().HasPane(ID_PANE_LOCAL_LIBRARY));
    // A closed pane comes back where it was, with the focus.
    Docking().ClosePane(ID_PANE_LIBRARY_TREE);
    Run(ID_PANE_LIBRARY_TREE);
    EXPECT_EQ(Members(ID_PANE_LIBRARY_TREE), (std::vector<int>{202, 203, 212}));
    EXPECT_EQ(Docking().FrontPane(ID_PANE_LIBRARY_TREE), ID_PANE_LIBRARY_TREE);
    // A menu item of a command above 0x7FFF runs the command.
    Run(MenuId(ID_AUTO_HIDE_ALL_PANES));
    EXPECT_TRUE(Docking().IsAutoHidden(ID_PANE_LOCAL_FILES));
    EXPECT_TRUE(Docking().IsAutoHidden(ID_PANE_DOCUMENTS));
}

TEST_F(Panes, SearchResultCommandsAskForTheChosenDocument) {
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    Run(IDM_SEARCH_OPEN);  // nothing chosen: nothing asked
    EXPECT_EQ(m_boxes.Count(), 0u);
    EXPECT_EQ(f->m_nFocusPaneAfterOpen, 0);
    // Sets the chosen document directly, as if a row of the search results had been picked.
    f->m_nSearchDocumentId = 42;
    // The numbers the properties pane's own commands carry never run the search results' variant.
    for (int command : {ID_SEARCH_OPEN, ID_SEARCH_TO_MESSAGE, ID_SEARCH_TO_DOCK_STATION}) {
        // Each number is sent both plain and in its MenuId form, because either may reach the
        // frame.
        Run(command);
        Run(MenuId(command));
    }
    EXPECT_EQ(m_boxes.Count(), 0u);
    m_boxes.Answer(wxNO);  // no library service: the request asks to reconnect first
    Run(IDM_SEARCH_OPEN);
    ASSERT_EQ(m_boxes.Count(), 1u);
    EXPECT_EQ(m_boxes.Shown()[0].caption, wxString::FromUTF8("重连网络"));
    // The pane to focus is noted before the request's outcome is known: it is 3 although the
    // reconnect question was answered with No.
    EXPECT_EQ(f->m_nFocusPaneAfterOpen, 3);
}

TEST_F(Panes, ThePaneMenuActsOnItsPane) {
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    // The menu is attached to no window, so the test owns it. One menu serves the whole test, and
    // PreparePaneMenu must reset its marks for whichever pane it is given next.
    std::unique_ptr<wxMenu> menu(CreatePaneMenu());
    f->PreparePaneMenu(*menu, ID_PANE_PROPERTIES);
    EXPECT_TRUE(menu->IsChecked(MenuId(ID_PANE_DOCK)));
    EXPECT_FALSE(menu->IsChecked(MenuId(ID_PANE_FLOAT)));

    f->RunPaneMenuCommand(ID_PANE_SEARCH_RESULTS, ID_PANE_FLOAT);  // a tab floats on its own
    EXPECT_TRUE(Docking().IsFloating(ID_PANE_SEARCH_RESULTS));
    EXPECT_EQ(Members(ID_PANE_DOCUMENTS), (std::vector<int>{203, 212}));
    f->PreparePaneMenu(*menu, ID_PANE_SEARCH_RESULTS);
    EXPECT_TRUE(menu->IsChecked(MenuId(ID_PANE_FLOAT)));
    f->RunPaneMenuCommand(ID_PANE_SEARCH_RESULTS, ID_PANE_DOCK);
    // Docking again must also clear the mark that keeps a pane from docking, or the pane could not
    // be docked by hand afterwards.
    EXPECT_FALSE(Docking().IsNoDocking(ID_PANE_SEARCH_RESULTS));

    f->RunPaneMenuCommand(ID_PANE_PROPERTIES, ID_PANE_AUTO_HIDE);
    f->PreparePaneMenu(*menu, ID_PANE_PROPERTIES);
    EXPECT_TRUE(menu->IsChecked(MenuId(ID_PANE_AUTO_HIDE)));
    EXPECT_FALSE(menu->IsEnabled(MenuId(ID_PANE_FLOAT)));
    EXPECT_FALSE(menu->IsEnabled(MenuId(ID_PANE_DOCK)));
    // The same command switches auto-hide on and off, so the second call brings the pane back into
    // the layout.
    f->RunPaneMenuCommand(ID_PANE_PROPERTIES, ID_PANE_AUTO_HIDE);
    EXPECT_TRUE(Docking().IsShown(ID_PANE_PROPERTIES));

    f->RunPaneMenuCommand(ID_PANE_PROPERTIES, ID_PANE_HIDE);
    EXPECT_TRUE(Docking().IsClosed(ID_PANE_PROPERTIES));

    // A right click on a tab group opens the menu of the pane in front.
    int menuFor = 0;
    // Replaces the handler that would open the menu, so the test only records which pane was asked
    // for.
    Docking().onPaneMenu = [&](int id, const wxPoint&) { menuFor = id; };
    wxAuiNotebook* book = nullptr;
    // Climbs from the pane's content to the notebook around it, however many windows lie between
    // them.
    for (wxWindow* w = Docking().Content(ID_PANE_DOCUMENTS); w && !book; w = w->GetParent())
        book = dynamic_cast<wxAuiNotebook*>(w);
    ASSERT_NE(book, nullptr);
    wxAuiNotebookEvent right(wxEVT_AUINOTEBOOK_TAB_RIGHT_DOWN, book->GetId());
    right.SetEventObject(book);
    // The event carries a page index and not a pane id, so the pane in question is found from the
    // page that was clicked.
    right.SetSelection(book->GetPageIndex(Docking().Content(ID_PANE_DOCUMENTS)));
    book->GetEventHandler()->ProcessEvent(right);
    EXPECT_EQ(menuFor, ID_PANE_DOCUMENTS);
}

TEST_F(Panes, AnAutoHiddenPaneSlidesOutOverTheWorkspaceWhileThePointerOrTheFocusIsInIt) {
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    f->SetSize(1400, 900);
    vk_test::PumpPending();
    Run(MenuId(ID_AUTO_HIDE_ALL_PANES));  // the workspace reaches the auto-hide bar
    vk_test::PumpPending();
    wxAuiToolBar* bar = Docking().AutoHideBar();
    // The buttons of the auto-hide bar are numbered by adding the pane's id to a fixed base.
    const int tool = kAutoHideButtonBase + ID_PANE_PROPERTIES;
    ASSERT_NE(bar->FindTool(tool), nullptr);
    const wxRect r = bar->GetToolRect(tool);
    const wxPoint button(r.x + r.width / 2, r.y + r.height / 2);
    const wxRect work = f->m_pWorkspace->GetScreenRect();
    // The display is shared with other tests' windows: the pointer and the focus are the test's.
    wxPoint pointer = bar->ClientToScreen(button);
    wxWindow* focus = nullptr;
    // The two hooks capture the local variables by reference, so assigning to pointer or focus
    // later in the test moves them for the panes as well.
    Docking().pointerPosition = [&] { return pointer; };
    Docking().focusedWindow = [&] { return focus; };
    wxWindow* content = Docking().Content(ID_PANE_PROPERTIES);
    // Waits for the end of the slide as well, because the pane's rectangle is measured right
    // afterwards.
    const auto slidOut = [&] {
        return Docking().SlidOutPane() == ID_PANE_PROPERTIES && Docking().IsSlideDone();
    };
    const auto slidBack = [&] { return Docking().SlidOutPane() == 0; };
    // The condition is never true, so the event loop runs for the whole time. A plain sleep would
    // stop the timers, and the pane would stay out even if it should have slid back.
    const auto wait = [](int ms) { vk_test::PumpUntil([] { return false; }, ms); };

    // Hovering the button slides the pane out over the workspace; the docked arrangement stays.
    wxMouseEvent hover(wxEVT_MOTION);
    hover.SetPosition(button);
    hover.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(hover);
    ASSERT_TRUE(vk_test::PumpUntil(slidOut, 3000));
    EXPECT_TRUE(content->IsShownOnScreen());
    const wxRect slid = content->GetScreenRect();
    EXPECT_TRUE(slid.Intersects(work));
    EXPECT_GT(slid.width, 100);
    // A pane that has slid out is still auto-hidden and does not count as shown, since it lies
    // over the layout without being docked in it.
    EXPECT_TRUE(Docking().IsAutoHidden(ID_PANE_PROPERTIES));
    EXPECT_FALSE(Docking().IsShown(ID_PANE_PROPERTIES));
    // Inside the pane it stays; once the pointer is away it slides back.
    pointer = slid.GetPosition() + wxPoint(slid.width / 2, slid.height / 2);
    wait(500);
    EXPECT_EQ(Docking().SlidOutPane(), ID_PANE_PROPERTIES);
    // A point near the right edge of the workspace, clear of both the pane and its button.
    pointer = wxPoint(work.GetRight() - 20, work.y + work.height / 2);
    ASSERT_TRUE(vk_test::PumpUntil(slidBack, 3000));
    EXPECT_FALSE(content->IsShownOnScreen());

    // A click slides it out with the focus: the pointer may leave, the focus leaving takes it back.
    wxCommandEvent click(wxEVT_TOOL, tool);
    click.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(vk_test::PumpUntil(slidOut, 3000));
    // The pointer is still at the far edge of the workspace, so from here on the focus alone keeps
    // the pane out.
    focus = content;
    wait(500);
    EXPECT_EQ(Docking().SlidOutPane(), ID_PANE_PROPERTIES);
    focus = f->m_pWorkspace;
    ASSERT_TRUE(vk_test::PumpUntil(slidBack, 3000));

    // The pane menu docks it again.
    f->RunPaneMenuCommand(ID_PANE_PROPERTIES, ID_PANE_AUTO_HIDE);
    EXPECT_TRUE(Docking().IsShown(ID_PANE_PROPERTIES));
    EXPECT_EQ(bar->FindTool(tool), nullptr);
}

TEST_F(Panes, WindowsCloseByKind) {
    ASSERT_TRUE(Start());  // the help start page: one web page window
    CMainFrame* f = Frame();
    const std::string text = m_dir.File("a.txt");
    ASSERT_TRUE(vk_test::WriteFile(text, "text"));
    auto pages = [f] { return f->m_pWorkspace->GetPageCount(); };
    auto openText = [&] { ASSERT_NE(App()->m_pTextTemplate->OpenDocumentFile(text), nullptr); };
    ASSERT_EQ(pages(), 1u);
    Run(ID_CLOSE_OTHER_WINDOWS);  // one window: nothing closes
    EXPECT_EQ(pages(), 1u);
    Run(ID_CLOSE_SAME_KIND);  // it is closed
    // A closed window leaves the workspace only when pending events are handled, so each count of
    // pages follows a pump.
    vk_test::PumpPending();
    EXPECT_EQ(pages(), 0u);
    Run(ID_CLOSE_ACTIVE_WINDOW);  // no active window: nothing

    f->OpenHelpIndex();
    f->m_pWebCommands->OnNewBlankPage();  // the help page would open in the web view in front
    openText();
    openText();
    // The page in front decides what its "kind" is: with a web page selected, the two text windows
    // close and the two web pages stay.
    f->m_pWorkspace->SetSelection(0);  // a web page window
    Run(ID_CLOSE_OTHER_KINDS);
    vk_test::PumpPending();
    ASSERT_EQ(pages(), 2u);
    for (size_t i = 0; i < pages(); ++i)
        EXPECT_EQ(CMainFrame::KindOf(dynamic_cast<CChildFrameBase*>(f->m_pWorkspace->GetPage(i))),
                  CMainFrame::ChildKind::Web);
    EXPECT_EQ(f->m_webViews.size(), 2u);

    openText();
    Run(ID_CLOSE_WEB_WINDOWS);
    vk_test::PumpPending();
    EXPECT_EQ(pages(), 1u);
    EXPECT_TRUE(f->m_webViews.empty());
    f->OpenHelpIndex();
    Run(ID_CLOSE_NON_WEB_WINDOWS);
    vk_test::PumpPending();
    ASSERT_EQ(pages(), 1u);
    EXPECT_EQ(CMainFrame::KindOf(dynamic_cast<CChildFrameBase*>(f->m_pWorkspace->GetPage(0))),
              CMainFrame::ChildKind::Web);

    // The workspace's tabs: a click outside them is not taken; a double click on one closes the page.
    EXPECT_FALSE(f->OnWorkspaceNotify(0x0204, wxPoint(-50, -50)));
    int menus = 0;
    f->m_trackPopupMenu = [&](wxMenu& menu, const wxPoint&) {
        ++menus;
        EXPECT_NE(menu.FindItem(MenuId(ID_REFRESH_PAGE)), nullptr);
        return wxID_NONE;
    };
    vk_test::PumpUntil([&] { return f->m_pWorkspace->GetPageCount() == 1; });
    // The tab strip is a child of the workspace, so its rectangle is in workspace coordinates. A
    // point 12 pixels in and halfway down falls on the first tab.
    wxRect tab;
    for (wxWindow* child : f->m_pWorkspace->GetChildren())
        if (auto* tabs = dynamic_cast<wxAuiTabCtrl*>(child))
            tab = tabs->GetRect();
    const wxPoint onTab(tab.x + 12, tab.y + tab.height / 2);
    EXPECT_TRUE(f->OnWorkspaceNotify(0x0204, onTab));
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(f->OnWorkspaceNotify(0x0203, onTab));
    vk_test::PumpPending();
    EXPECT_EQ(pages(), 0u);

    // The same through the tab strip's own mouse event.
    f->OpenHelpIndex();
    vk_test::PumpPending();
    ASSERT_EQ(pages(), 1u);
    for (wxWindow* child : f->m_pWorkspace->GetChildren())
        if (auto* tabs = dynamic_cast<wxAuiTabCtrl*>(child)) {
            wxMouseEvent dclick(wxEVT_LEFT_DCLICK);
            // This event goes to the tab strip itself, so the position is in the strip's own
            // coordinates, without the offset that was added above.
            dclick.SetPosition(wxPoint(12, tabs->GetClientSize().y / 2));
            dclick.SetEventObject(tabs);
            tabs->GetEventHandler()->ProcessEvent(dclick);
        }
    vk_test::PumpPending();
    EXPECT_EQ(pages(), 0u);
}

TEST_F(Panes, SkinsThemesAndTheTray) {
    ASSERT_TRUE(Start());
    CMainFrame* f = Frame();
    wxAuiDockArt* art = f->m_auiManager.GetArtProvider();
    EXPECT_EQ(art->GetMetric(wxAUI_DOCKART_GRADIENT_TYPE), wxAUI_GRADIENT_HORIZONTAL);  // 2005 at start
    Run(ID_SKIN_BLUE);
    // The art provider is asked for again after each command, since a skin change may replace the
    // object and leave the old pointer invalid.
    art = f->m_auiManager.GetArtProvider();
    EXPECT_EQ(art->GetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR), SkinColoursFor(Skin::Blue).activeCaption);
    Run(ID_SKIN_BLANK);
    art = f->m_auiManager.GetArtProvider();
    EXPECT_EQ(art->GetColour(wxAUI_DOCKART_BACKGROUND_COLOUR), SkinColoursFor(Skin::Blank).background);
    Run(ID_THEME_2002);
    // The theme is changed while the blank skin is on, so the gradient must follow the theme
    // whichever skin is in use.
    EXPECT_EQ(f->m_auiManager.GetArtProvider()->GetMetric(wxAUI_DOCKART_GRADIENT_TYPE), wxAUI_GRADIENT_NONE);
    Run(ID_SKIN_SYSTEM);
    EXPECT_EQ(f->m_auiManager.GetArtProvider()->GetColour(wxAUI_DOCKART_BACKGROUND_COLOUR),
              SkinColoursFor(Skin::System).background);

    // The tray menu, its default item first; the window goes away and comes back.
    std::unique_ptr<wxMenu> tray(f->m_pTrayIcon->BuildMenu());
    ASSERT_GE(tray->GetMenuItemCount(), 5u);
    EXPECT_EQ(CommandOf(tray->FindItemByPosition(0)->GetId()), ID_TOGGLE_TRAY);
    for (int id : {ID_LOGIN, ID_SEND_WINDOW, vk::ID_APP_ABOUT, ID_APP_EXIT})
        EXPECT_NE(tray->FindItem(MenuId(id)), nullptr) << id;
    Run(ID_TOGGLE_TRAY);
    EXPECT_TRUE(f->m_bInTray);
    if (f->m_pTrayIcon->IsInTray()) {
        EXPECT_FALSE(f->IsShown());  // else it only minimises (no window manager here to show it)
    }
    Run(ID_TOGGLE_TRAY);
    EXPECT_FALSE(f->m_bInTray);
    EXPECT_TRUE(f->IsShown());

    // 退出 closes the main window with its whole exit.
    wxWeakRef<wxWindow> ref(f);
    Run(ID_APP_EXIT);
    EXPECT_TRUE(vk_test::PumpUntil([&] { return !ref; }));
}

}  // namespace
