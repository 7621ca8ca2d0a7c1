// Command bars, docking panes, the layout file and its presets, full screen, skins and themes, the
// task panel and the tray icon of the main frame.
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include "messaging/UserResourceMessageView.h"
#include "platform/core/ProgramPath.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "transfer/ui/ExplorerView.h"
#include "transfer/ui/FtpTransView.h"
#include "transfer/ui/QueueView.h"
#include "ui/BearchStationPane.h"
#include "ui/ClassViewPane.h"
#include "ui/CommandIds.h"
#include "ui/CurrentPane.h"
#include "ui/FrameArt.h"
#include "ui/FrameMenus.h"
#include "ui/MainFrame.h"
#include "ui/NetResourceViewPane.h"
#include "ui/PropertiesPane.h"
#include "ui/SearchItemView.h"
#include "ui/UrmManagerPane.h"
#include "ui/UserHelpPane.h"

namespace {

// Builds the main frame's toolbars, menus and dockable panes, and carries their arrangement from
// one run to the next and in and out of full screen. The toolbars must exist before DockPanes,
// which gives them to m_auiManager and creates m_pDockingPanes, the object that layout loading,
// saving and the pane menu work on. ExchangeLayout moves an arrangement between the screen and a
// LayoutArrangement, and LoadSavedLayout, SaveLayout and ToggleFullScreen go through it. Menus and
// tools may carry a mapped id; vk::MenuId gives that id and vk::CommandOf turns it back into the
// command.
constexpr UINT IDS_TASK_PANEL_GROUP = 301;  // "属性面板"
constexpr int ID_TASK_PANEL_ITEM = 400;

// wxAuiToolBar's kind of a label item (controls are wxITEM_MAX, labels the one after).
constexpr int kToolLabelKind = wxITEM_MAX + 1;

// What a layout may change of a toolbar's wxAUI state.
constexpr unsigned kBarLayoutBits = wxAuiPaneInfo::optionFloating | wxAuiPaneInfo::optionHidden;

// Every menu item of a menu and its sub-menus.
void CollectItems(wxMenu* menu, std::vector<wxMenuItem*>& out) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
        // An item that opens a sub-menu is replaced by that menu's items and is not collected
        // itself, so the result holds only items that can carry a command and a shortcut.
        if (item->IsSubMenu())
            CollectItems(item->GetSubMenu(), out);
        else if (!item->IsSeparator())
            out.push_back(item);
    }
}

int ToolBarIdOf(const wxAuiToolBar* bar) {
    long id = 0;
    // Mid(7) skips the seven letters of "toolbar", so "toolbar12" gives 12. A name without a
    // number after the prefix gives 0.
    return bar->GetName().Mid(7).ToLong(&id) ? static_cast<int>(id) : 0;  // "toolbar<id>"
}

// The commands of a toolbar's tools in order, 0 for a separator (labels are part of their combo).
std::vector<int> ToolIdsOf(wxAuiToolBar* bar) {
    // The ids are turned back into commands so that the list can be stored in the layout file and
    // compared with a stored one. A bar with a labelled combo A, a separator and a button B gives
    // {A, 0, B}.
    std::vector<int> ids;
    for (size_t i = 0; i < bar->GetToolCount(); ++i) {
        wxAuiToolBarItem* item = bar->FindToolByIndex(static_cast<int>(i));
        if (item->GetKind() == wxITEM_SEPARATOR)
            ids.push_back(0);
        else if (item->GetKind() != kToolLabelKind)
            ids.push_back(vk::CommandOf(item->GetId()));
    }
    return ids;
}

// The start arrangement in two columns on the left: next to the workspace the documents group (with
// the most room), the properties and the current documents; further out the other panes.
void ArrangeStartColumns(wxAuiManager& manager, const vk::CDockingPanes& panes) {
    using namespace vk;
    // Each column counts its own positions: the first near pane gets row 1, position 0, the second
    // row 1, position 1, while the first outer pane gets row 0, position 0. Only the front pane of
    // a tab group is placed, because the group docks as one wxAUI pane and would otherwise be
    // counted once per tab.
    int outer = 0, inner = 0;
    for (int id : panes.PaneIds()) {
        wxAuiPaneInfo& info = manager.GetPane(panes.GroupName(id));
        if (!info.IsOk() || info.dock_direction != wxAUI_DOCK_LEFT || panes.FrontPane(id) != id)
            continue;
        const bool near =
            id == ID_PANE_DOCUMENTS || id == ID_PANE_PROPERTIES || id == ID_PANE_CURRENT_DOCUMENTS;
        info.Row(near ? 1 : 0).Position(near ? inner++ : outer++);
        // dock_proportion is a share relative to the other panes of the same dock row, not a size
        // in pixels.
        if (id == ID_PANE_DOCUMENTS)
            info.dock_proportion = 300000;
    }
    manager.Update();
}

}  // namespace

// ---- creation

bool CMainFrame::CreateCommandBars() {
    SetName(wxS("XTPMainFrame"));
    SetIcon(vk::ProgramIcon());
    using namespace vk;
    // Menu items of commands above 0x7FFF carry a menu id: their events go on as the command.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent& e) {
            // The event is rebuilt under the real command id and sent through the frame again, so
            // handlers are bound once, to the command, whichever id the menu used. Source object
            // and int value are copied because handlers may read them; PopupMenuTool, for one,
            // places its menu by the source.
            wxCommandEvent command(wxEVT_MENU, CommandOf(e.GetId()));
            command.SetEventObject(e.GetEventObject());
            command.SetInt(e.GetInt());
            ProcessWindowEvent(command);
        },
        kMappedMenuIdFirst, kMappedMenuIdLast);
    Bind(
        wxEVT_UPDATE_UI,
        [this](wxUpdateUIEvent& e) {
            // The command's own handlers are asked through a second event. Only the answers they
            // really set are copied back: an unset enabled state reads as false, and copying it
            // would grey out items whose handler only sets a check mark.
            wxUpdateUIEvent ask(CommandOf(e.GetId()));
            ask.SetEventObject(this);
            if (!ProcessWindowEvent(ask))
                return;
            if (ask.GetSetEnabled())
                e.Enable(ask.GetEnabled());
            if (ask.GetSetChecked())
                e.Check(ask.GetChecked());
            if (ask.GetSetText())
                e.SetText(ask.GetText());
        },
        kMappedMenuIdFirst, kMappedMenuIdLast);
    Bind(wxEVT_MENU, &CMainFrame::OnShowPane, this, ID_PANE_FIRST, ID_PANE_LAST);
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, ID_PANE_FIRST, ID_PANE_LAST);
    Bind(wxEVT_MENU, &CMainFrame::OnAutoHideAllPanes, this, ID_AUTO_HIDE_ALL_PANES);
    Bind(wxEVT_MENU, &CMainFrame::OnFullScreen, this, ID_FULL_SCREEN);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateFullScreen, this, ID_FULL_SCREEN);
    Bind(wxEVT_MENU, &CMainFrame::OnSkin, this, ID_SKIN_BLUE, ID_SKIN_SYSTEM);
    Bind(wxEVT_MENU, &CMainFrame::OnTheme, this, ID_THEME_2002, ID_THEME_2005);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateTheme, this, ID_THEME_2002, ID_THEME_2005);
    Bind(wxEVT_MENU, &CMainFrame::OnClassicLayout, this, ID_CLASSIC_LAYOUT_1, ID_CLASSIC_LAYOUT_5);
    Bind(wxEVT_MENU, &CMainFrame::OnToggleTray, this, ID_TOGGLE_TRAY);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { PopupSkinMenu(); }, IDR_SKIN_MENU);
    Bind(wxEVT_RIGHT_UP, &CMainFrame::OnFrameRightUp, this);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent& e) { PopupMenuTool(e.GetId(), e.GetEventObject()); },
        IDM_MENU_TOOL_FIRST, IDM_MENU_TOOL_LAST);
    BindFrameCommands();
    BindDocumentViewCommands();
    return true;
}

bool CMainFrame::CreateToolbarsAndMenus() {
    // The menu bar is the store of the shortcuts: SetShortcut writes them into its labels, and
    // ApplyToolTips and ExchangeLayout read them from there. The toolbars made below are only
    // children of the frame until DockPanes gives them to the manager.
    SetMenuBar(vk::CreateMainMenuBar());
    for (const vk::ToolBarDef& def : vk::ToolBarDefinitions()) {
        wxAuiToolBar* bar = vk::CreateToolBar(this, def);
        bar->Bind(wxEVT_AUITOOLBAR_TOOL_DROPDOWN, &CMainFrame::OnToolDropDown, this);
        m_toolBars.push_back(bar);
        RememberCombos(bar);
    }
    CreateTaskPanel();
    return true;
}

// Runs for each new bar, also after RebuildToolBar, since a rebuilt bar has new combo windows. A
// bar without one of the combos leaves that pointer alone, so going through the bars one after
// another does not lose what an earlier one supplied.
void CMainFrame::RememberCombos(wxAuiToolBar* bar) {
    auto find = [bar](int command) {
        return dynamic_cast<wxComboBox*>(bar->FindWindow(vk::MenuId(command)));
    };
    if (auto* combo = find(vk::ID_SEARCH_COMBO))
        m_pSearchCombo = combo;
    if (auto* combo = find(vk::ID_DESCRIPTION_PAGE_BOX))
        m_pPageBox = combo;
    if (auto* combo = find(vk::ID_ADDRESS_COMBO))
        m_pAddressBar = combo;
}

wxAuiToolBar* CMainFrame::FindToolBar(int toolbarId) const {
    for (wxAuiToolBar* bar : m_toolBars)
        if (bar->GetName() == vk::ToolBarPaneName(toolbarId))
            return bar;
    return nullptr;
}

// The pane name made from the id ties a bar to its stored position: FindToolBar looks for it, and
// ExchangeLayout checks it before accepting a stored pane string.
void CMainFrame::AddToolBarPane(wxAuiToolBar* bar, const vk::ToolBarDef& def) {
    m_auiManager.AddPane(bar, wxAuiPaneInfo()
                                  .Name(vk::ToolBarPaneName(def.id))
                                  .Caption(def.title)
                                  .ToolbarPane()
                                  .Top()
                                  .Row(def.row)
                                  .LeftDockable(false)
                                  .RightDockable(false)
                                  .Show(def.shownAtStart));
}

bool CMainFrame::DockPanes() {
    using namespace vk;
    // Needs the bars of CreateToolbarsAndMenus and an existing m_pWorkspace, which is used below
    // without a check. Content windows may be null.
    for (wxAuiToolBar* bar : m_toolBars) {
        if (const ToolBarDef* def = FindToolBarDefinition(ToolBarIdOf(bar)))
            AddToolBarPane(bar, *def);
    }

    // The tray icon; a desktop without a tray leaves the window without one.
    m_pTrayIcon = std::make_unique<CTrayIcon>(this, ID_TOGGLE_TRAY);
    // The result is not looked at here; MinimizeToTray asks the icon itself whether it is in the
    // tray.
    m_pTrayIcon->Create(ProgramIcon(), wxS("知识文件管理客户端!"));

    m_pDockingPanes = std::make_unique<CDockingPanes>(this, m_auiManager);
    m_pDockingPanes->onPaneMenu = [this](int id, const wxPoint& pt) { ShowPaneMenu(id, pt); };
    const struct {
        int id;
        wxWindow* window;
        int side;
    } panes[] = {
        {ID_PANE_LOCAL_FILES, (m_wndExplorerView), wxAUI_DOCK_RIGHT},
        {ID_PANE_SITE_NAVIGATION, m_wndUrmManager, wxAUI_DOCK_LEFT},
        {ID_PANE_HELP_NAVIGATION, m_wndUserHelp, wxAUI_DOCK_LEFT},
        {ID_PANE_LIBRARY_TREE, m_wndNetResourceView, wxAUI_DOCK_LEFT},
        {ID_PANE_DOCUMENTS, m_wndClassView, wxAUI_DOCK_LEFT},
        {ID_PANE_SEARCH_RESULTS, m_wndSearchItemView, wxAUI_DOCK_LEFT},
        {ID_PANE_PROPERTIES, m_wndPropertiesPane, wxAUI_DOCK_LEFT},
        {ID_PANE_CURRENT_DOCUMENTS, m_wndCurrentPane, wxAUI_DOCK_LEFT},
        {ID_PANE_DOCK_STATION, m_wndBearchStation, wxAUI_DOCK_LEFT},
        {ID_PANE_USER_MESSAGES, (m_wndUserMessageView), wxAUI_DOCK_LEFT},
        {ID_PANE_REMOTE_FILES, (m_wndFtpTransView), wxAUI_DOCK_LEFT},
        {ID_PANE_TRANSFER_LIST, (m_wndQueueView), wxAUI_DOCK_LEFT},
    };
    for (const auto& p : panes) {
        wxWindow* content = p.window;
        if (!content) {
            // A pane whose own window could not be made shows an empty window under its caption.
            content = new wxPanel(this, wxID_ANY);
        }
        m_pDockingPanes->AddPane(p.id, CommandText(p.id), content, p.side);
        m_pDockingPanes->PlacePane(p.id);
    }
    // Tabs are joined after the loop, when both panes of each pair have been added. The columns
    // come last because ArrangeStartColumns places one front pane per group and so has to see the
    // finished groups.
    m_pDockingPanes->AttachAsTab(ID_PANE_DOCUMENTS, ID_PANE_SEARCH_RESULTS);
    m_pDockingPanes->AttachAsTab(ID_PANE_LIBRARY_TREE, ID_PANE_DOCUMENTS);
    m_pDockingPanes->ShowPane(ID_PANE_DOCUMENTS, false);
    ArrangeStartColumns(m_auiManager, *m_pDockingPanes);

    m_pWorkspace->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [this](wxAuiNotebookEvent& e) {
        // Put off with CallAfter so that the tabs are hooked once the notebook has finished its
        // page change. Skip lets other handlers of the same event run as well.
        CallAfter([this] { HookWorkspaceTabs(); });
        e.Skip();
    });

    // The look at start: the 2005 theme, no skin.
    m_nCurrentTheme = ID_THEME_2005;
    m_nCurrentSkin = ID_SKIN_SYSTEM;
    // The skin and theme passed here must match the two command ids set just above: OnSkin and
    // OnTheme change one id each, and ApplyCurrentLook then derives the whole look from both.
    ApplyLook(m_auiManager, m_pWorkspace, m_toolBars, Skin::System, Theme::Gradient2005);
    return true;
}

void CMainFrame::CreateStatusBarPanes() {
    m_pStatusPanes = std::make_unique<vk::CStatusBarPanes>(this);
    SetStatusBarPane(m_pStatusPanes->FieldOf(vk::ID_INDICATOR_MESSAGE));  // menu prompts
}

void CMainFrame::SetUserPaneText(const wxString& text) {
    if (m_pStatusPanes)
        m_pStatusPanes->SetUserText(text);
}

// Before the status panes exist the text goes to the plain status bar; with neither, it is
// dropped.
void CMainFrame::SetMessageText(const wxString& text) {
    if (m_pStatusPanes)
        m_pStatusPanes->SetMessageText(text);
    else if (GetStatusBar())
        SetStatusText(text);
}

void CMainFrame::SetWebProgress(int percent) {
    // Values outside the gauge's range are cut off: 130 shows as 100 and -5 as 0.
    if (m_pStatusPanes && m_pStatusPanes->WebProgress())
        m_pStatusPanes->WebProgress()->SetValue(std::clamp(percent, 0, 100));
}

// ---- the layout file

void CMainFrame::LoadSavedLayout() {
    // Runs after DockPanes, since m_pDockingPanes is used without a check and the start
    // arrangement made there is what remains when the file gives none.
    vk::LayoutDocument doc;
    wxString error;
    const vk::LayoutLoad result = vk::LoadLayoutFile(m_strLayoutFile, doc, &error);
    // No file, or one that cannot be read, is no reason for a message: the panes stay as DockPanes
    // left them and only the task panel needs its default content.
    if (result == vk::LayoutLoad::Missing || result == vk::LayoutLoad::Unreadable) {
        ResetTaskPanel();
        return;
    }
    bool ok = result == vk::LayoutLoad::Loaded;
    if (ok) {
        if (doc.taskPanel)
            m_taskPanel = *doc.taskPanel;
        else
            ResetTaskPanel();
        // The result feeds ok, so a file that was read properly but whose arrangement cannot be
        // applied is treated like a damaged one. A file without a normal section keeps the start
        // arrangement and still counts as loaded.
        if (doc.normal)
            ok = ExchangeLayout(*doc.normal, true, true);
        // Without a full-screen section the pointer stays null, which makes the next
        // ToggleFullScreen use its built-in first arrangement.
        m_pFullScreenLayout.reset();
        if (doc.fullScreen)
            m_pFullScreenLayout = std::make_unique<vk::LayoutArrangement>(*doc.fullScreen);
    }
    if (!ok) {
        // A damaged file is reported and the start arrangement stays; the next exit replaces it.
        wxLogDebug("layout file %s: %s", m_strLayoutFile, error);
        // The failure may have come after parts of the file were taken over, so panes, columns,
        // full-screen layout and task panel are all set back, not just the part that failed.
        m_pDockingPanes->Reset();
        ArrangeStartColumns(m_auiManager, *m_pDockingPanes);
        m_pFullScreenLayout.reset();
        ResetTaskPanel();
        VkMessageBox(wxS("系统启动界面设置异常，请启动后重新布置界面!"), wxS("提示启动异常"),
                     wxOK | wxICON_EXCLAMATION, this);
    }
}

void CMainFrame::LoadPaneContents() {
    // Every pane but the user messages is open after the start, also when the layout closed it.
    using namespace vk;
    // Only closed panes are touched; one that is open stays where the layout put it. This has to
    // follow LoadSavedLayout, or the layout could close the panes again.
    for (int id :
         {ID_PANE_SITE_NAVIGATION, ID_PANE_HELP_NAVIGATION, ID_PANE_LIBRARY_TREE, ID_PANE_SEARCH_RESULTS,
          ID_PANE_LOCAL_FILES, ID_PANE_CURRENT_DOCUMENTS, ID_PANE_DOCK_STATION, ID_PANE_REMOTE_FILES,
          ID_PANE_TRANSFER_LIST, ID_PANE_DOCUMENTS, ID_PANE_PROPERTIES}) {
        if (m_pDockingPanes->IsClosed(id))
            m_pDockingPanes->ShowPane(id, true);
    }
}

void CMainFrame::SaveLayout() {
    if (m_bPresetLayoutCopied || !m_pDockingPanes)
        return;  // the copied preset is the next start's layout
    vk::LayoutDocument doc;
    doc.taskPanel = m_taskPanel;
    // Leaving full screen first also swaps the stored arrangement: afterwards the screen shows the
    // normal one and m_pFullScreenLayout holds the full-screen one, which is what the two sections
    // written below expect.
    if (m_bFullScreen)
        ToggleFullScreen();  // the normal arrangement goes to "NormalLayout"
    vk::LayoutArrangement normal;
    // The tool lists are written with the normal arrangement only; ToggleFullScreen captures
    // without them, so the full-screen section has bar positions but no tools.
    ExchangeLayout(normal, false, true);
    doc.normal = normal;
    if (m_pFullScreenLayout)
        doc.fullScreen = *m_pFullScreenLayout;
    if (!vk::SaveLayoutFile(m_strLayoutFile, doc))
        wxLogDebug("layout file %s not written", m_strLayoutFile);
}

// With loading false the section is emptied and filled from the screen; with loading true the
// section is applied to the screen. withControls says whether the tools of each bar take part too.
// The result is false only when the docking panes refuse the arrangement.
bool CMainFrame::ExchangeLayout(vk::LayoutArrangement& section, bool loading, bool withControls) {
    using namespace vk;
    if (!loading) {
        section = LayoutArrangement();
        section.hasCommandBars = true;
        for (wxAuiToolBar* bar : m_toolBars) {
            LayoutBar b;
            b.id = ToolBarIdOf(bar);
            b.paneInfo = m_auiManager.SavePaneInfo(m_auiManager.GetPane(bar));
            if (withControls)
                b.controls = ToolIdsOf(bar);
            section.bars.push_back(b);
        }
        std::vector<wxMenuItem*> items;
        for (size_t i = 0; GetMenuBar() && i < GetMenuBar()->GetMenuCount(); ++i)
            CollectItems(GetMenuBar()->GetMenu(i), items);
        // GetAccel returns a new object that the caller owns, hence the unique_ptr. Shortcuts are
        // filed under the command rather than the menu id, so SetShortcut can map them again on
        // loading.
        for (wxMenuItem* item : items)
            if (std::unique_ptr<wxAcceleratorEntry> accel{item->GetAccel()}; accel && accel->IsOk())
                section.shortcuts[CommandOf(item->GetId())] = accel->ToRawString();
        section.options[wxS("toolTips")] = m_bToolTips ? wxS("1") : wxS("0");
        section.options[wxS("shortcutTips")] = m_bShortcutTips ? wxS("1") : wxS("0");
        m_pDockingPanes->Capture(section);
        return true;
    }

    // Rebuilding comes first because it replaces the bar windows and their panes; the pane states
    // remembered below must belong to the bars that stay.
    if (withControls)
        for (const LayoutBar& b : section.bars)
            if (b.controls)
                RebuildToolBar(b.id, *b.controls);
    // The toolbars of the section, or as they are now when it has none.
    std::vector<wxString> barParts;
    std::map<wxString, wxAuiPaneInfo> fixed;
    // Taken before Apply overwrites the panes; the loop at the end uses these copies to restore
    // what a file may not change.
    for (wxAuiToolBar* bar : m_toolBars) fixed[bar->GetName()] = m_auiManager.GetPane(bar);
    if (section.hasCommandBars) {
        // A pane string counts only if its bar exists and the name inside the string is that bar's
        // own. An entry with id 5 whose string names toolbar 7 is dropped, as it would otherwise
        // move the wrong bar.
        for (const LayoutBar& b : section.bars)
            if (FindToolBar(b.id) && PaneNameOf(b.paneInfo) == ToolBarPaneName(b.id))
                barParts.push_back(b.paneInfo);
    } else {
        for (wxAuiToolBar* bar : m_toolBars)
            barParts.push_back(m_auiManager.SavePaneInfo(m_auiManager.GetPane(bar)));
    }
    // Shortcuts go into the menu labels before ApplyToolTips runs, since the tips read them from
    // there.
    for (const auto& [id, keys] : section.shortcuts) SetShortcut(id, keys);
    auto tips = section.options.find(wxS("toolTips"));
    if (tips != section.options.end()) {
        // Anything but "0" switches the option on; a section without the option leaves the present
        // setting alone.
        m_bToolTips = tips->second != wxS("0");
        wxToolTip::Enable(m_bToolTips);
    }
    auto shortcutTips = section.options.find(wxS("shortcutTips"));
    if (shortcutTips != section.options.end())
        m_bShortcutTips = shortcutTips->second != wxS("0");
    ApplyToolTips();
    bool ok = true;
    if (section.hasDockingPane) {
        ok = m_pDockingPanes->Apply(section, barParts);
    } else {
        // A section without docking panes still has to place its bars, so the present panes are
        // captured and applied again together with the new bar strings, which leaves the panes
        // where they are.
        LayoutArrangement current;
        m_pDockingPanes->Capture(current);
        ok = m_pDockingPanes->Apply(current, barParts);
    }
    // Captions, sizes and the kind of each bar are the code's, whatever the file says.
    for (wxAuiToolBar* bar : m_toolBars) {
        wxAuiPaneInfo& info = m_auiManager.GetPane(bar);
        const wxAuiPaneInfo& before = fixed[bar->GetName()];
        // Only the floating and hidden bits come from the layout, the rest from the copy made
        // earlier. If the file says hidden and left-dockable while the code has the bar shown and
        // not left-dockable, the result is hidden and not left-dockable.
        info.state = (before.state & ~kBarLayoutBits) | (info.state & kBarLayoutBits);
        // A bar docks at the top or the bottom; wxAuiToolBar cannot lay itself out anywhere else.
        if (info.dock_direction != wxAUI_DOCK_TOP && info.dock_direction != wxAUI_DOCK_BOTTOM)
            info.dock_direction = before.dock_direction;
        vk::KeepFloatingOnScreen(info, this);
        info.best_size = before.best_size;  // a toolbar is as large as its tools
        info.min_size = before.min_size;
        info.max_size = before.max_size;
        if (const ToolBarDef* def = FindToolBarDefinition(ToolBarIdOf(bar)))
            info.Caption(def->title);
    }
    m_auiManager.Update();
    return ok;
}

void CMainFrame::RebuildToolBar(int toolbarId, const std::vector<int>& controls) {
    // Makes a new bar window with the wanted tools and puts it in the place of the old one. It
    // does not update the manager, so the caller has to; ChangeToolBar and ExchangeLayout both do
    // so afterwards. An unknown id or a bar that does not exist changes nothing.
    const vk::ToolBarDef* def = vk::FindToolBarDefinition(toolbarId);
    wxAuiToolBar* old = FindToolBar(toolbarId);
    if (!def || !old)
        return;
    // The toolbar's own tools and the commands and menus the customisation sheet adds; the rest of a
    // stored list is dropped.
    vk::ToolBarDef changed = *def;
    changed.tools.clear();
    for (int id : controls) {
        if (id == 0) {
            changed.tools.push_back({0, vk::ToolDef::Separator});
            continue;
        }
        // A tool from the bar's definition is copied whole, so a combo or a drop-down button keeps
        // its kind; added commands become plain buttons. For {A, 0, X}, with A in the definition
        // and X neither a menu tool nor a command with a text, the new bar holds A and a
        // separator.
        const auto known = std::find_if(def->tools.begin(), def->tools.end(), [id](const vk::ToolDef& t) {
            return t.kind != vk::ToolDef::Separator && t.id == id;
        });
        if (known != def->tools.end())
            changed.tools.push_back(*known);
        else if (vk::IsMenuTool(id))
            changed.tools.push_back({id, vk::ToolDef::Button, true});
        else if (!vk::CommandText(id).empty())
            changed.tools.push_back({id, vk::ToolDef::Button});  // added on the customisation sheet
    }
    // An unchanged list keeps the existing window, so loading a layout with the usual tools does
    // not recreate the bars.
    if (ToolIdsOf(old) == controls)
        return;
    // The position has to be saved while the old bar still has its pane. Detaching comes before
    // Destroy so that the manager does not keep a pointer to a dead window, and replacing the
    // entry in place keeps both m_toolBars valid and the order of the bars.
    const wxString info = m_auiManager.SavePaneInfo(m_auiManager.GetPane(old));
    wxAuiToolBar* bar = vk::CreateToolBar(this, changed);
    bar->Bind(wxEVT_AUITOOLBAR_TOOL_DROPDOWN, &CMainFrame::OnToolDropDown, this);
    m_auiManager.DetachPane(old);
    std::replace(m_toolBars.begin(), m_toolBars.end(), old, bar);
    old->Destroy();
    AddToolBarPane(bar, *def);
    m_auiManager.LoadPaneInfo(info, m_auiManager.GetPane(bar));
    // The saved string describes the pane but not its window, so the pane is tied to the new bar
    // explicitly.
    m_auiManager.GetPane(bar).window = bar;
    RememberCombos(bar);
    // The new bar's tools have not yet been given tips that follow the shortcut option.
    ApplyToolTips();
}

// Adds a command at the end of a bar or removes its first occurrence, and returns whether the bar
// was changed. Separators cannot be edited this way: their id 0 is refused with the other ids that
// are not positive.
bool CMainFrame::ChangeToolBar(int toolbarId, int command, bool add) {
    wxAuiToolBar* bar = FindToolBar(toolbarId);
    if (!bar || command <= 0 || (!vk::IsMenuTool(command) && vk::CommandText(command).empty()))
        return false;
    std::vector<int> controls = ToolIdsOf(bar);
    const auto at = std::find(controls.begin(), controls.end(), command);
    // Covers both pointless requests in one test: adding finds the command (true == true), or
    // removing does not (false == false).
    if (add == (at != controls.end()))
        return false;  // already there, or not there to remove
    if (add)
        controls.push_back(command);
    else
        controls.erase(at);
    RebuildToolBar(toolbarId, controls);
    m_auiManager.Update();
    return true;
}

void CMainFrame::ApplyToolTips() {
    // A tool's tip is its command's text, with the menu bar's shortcut when that option is on.
    for (wxAuiToolBar* bar : m_toolBars) {
        for (size_t i = 0; i < bar->GetToolCount(); ++i) {
            wxAuiToolBarItem* item = bar->FindToolByIndex(static_cast<int>(i));
            if (!item || item->GetKind() == wxITEM_SEPARATOR || item->GetKind() == kToolLabelKind)
                continue;
            const int command = vk::CommandOf(item->GetId());
            wxString tip = vk::CommandText(command);
            if (tip.empty())
                continue;
            const wxMenuItem* menuItem = GetMenuBar() ? GetMenuBar()->FindItem(vk::MenuId(command)) : nullptr;
            // The part of a menu label after the tab is the shortcut. "Open\tCtrl+O" gives
            // "Ctrl+O", and a tool whose command text is "Open" gets the tip "Open (Ctrl+O)".
            const wxString keys = menuItem ? menuItem->GetItemLabel().AfterFirst('\t') : wxString();
            if (m_bShortcutTips && !keys.empty())
                tip += wxS(" (") + keys + wxS(")");
            item->SetShortHelp(tip);
        }
    }
}

void CMainFrame::SetShortcut(int commandId, const wxString& keys) {
    wxLogNull quiet;  // keys wx does not know are dropped without a word
    wxAcceleratorEntry entry;
    // Empty keys are valid and remove the shortcut, so they skip the parsing; other keys must
    // parse before the label is touched.
    if (!GetMenuBar() || (!keys.empty() && !entry.FromString(keys)))
        return;  // unknown keys change nothing
    wxMenuItem* item = GetMenuBar()->FindItem(vk::MenuId(commandId));
    if (!item)
        return;
    // wxWidgets takes an item's accelerator from the label text after the tab, so changing the
    // label changes the key. With "F3", "Open\tCtrl+O" becomes "Open\tF3"; with empty keys it
    // becomes "Open".
    wxString label = item->GetItemLabel().BeforeFirst('\t');
    item->SetItemLabel(keys.empty() ? label : label + wxS("\t") + keys);
}

// ---- task panel

void CMainFrame::CreateTaskPanel() {
    if (m_pTaskPanel)
        return;
    // Hosted by no pane: it keeps the items that live in the layout file, out of sight.
    m_pTaskPanel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(0, 0));
    m_pTaskPanel->SetName(wxS("TaskPanel"));
    m_pTaskPanel->Hide();
}

void CMainFrame::ResetTaskPanel() {
    m_taskPanel.clear();
    AddTaskPanelGroup(IDS_TASK_PANEL_GROUP);
    vk::TaskPanelItem item;
    item.id = ID_TASK_PANEL_ITEM;
    item.selected = true;
    item.draggable = false;
    // back() is the group that AddTaskPanelGroup has just appended to the emptied list.
    m_taskPanel.back().items.push_back(item);
}

void CMainFrame::AddTaskPanelGroup(UINT titleId) {
    vk::TaskPanelGroup group;
    group.title = LoadResString(titleId);
    group.expanded = true;
    m_taskPanel.push_back(group);
}

// ---- pane commands

void CMainFrame::OnShowPane(wxCommandEvent& event) {
    if (m_pDockingPanes)
        m_pDockingPanes->ShowPane(event.GetId(), true);  // 204 and 208 have no pane
}

void CMainFrame::OnAutoHideAllPanes(wxCommandEvent&) {
    if (m_pDockingPanes)
        m_pDockingPanes->AutoHideAll();
}

void CMainFrame::PreparePaneMenu(wxMenu& menu, int paneId) const {
    using namespace vk;
    // Expects an existing m_pDockingPanes, which ShowPaneMenu has checked. For an auto-hidden
    // pane, float and dock are greyed and left unticked; for others exactly one of them is ticked,
    // depending on whether docking is forbidden.
    const bool autoHidden = m_pDockingPanes->IsAutoHidden(paneId);
    menu.Check(MenuId(ID_PANE_AUTO_HIDE), autoHidden);
    menu.Enable(MenuId(ID_PANE_FLOAT), !autoHidden);
    menu.Enable(MenuId(ID_PANE_DOCK), !autoHidden);
    if (!autoHidden) {
        const bool noDocking = m_pDockingPanes->IsNoDocking(paneId);
        menu.Check(MenuId(ID_PANE_FLOAT), noDocking);
        menu.Check(MenuId(ID_PANE_DOCK), !noDocking);
    }
}

void CMainFrame::RunPaneMenuCommand(int paneId, int command) {
    using namespace vk;
    CDockingPanes& panes = *m_pDockingPanes;
    switch (command) {
        case ID_PANE_AUTO_HIDE:
            panes.SetAutoHide(paneId, !panes.IsAutoHidden(paneId));
            break;
        case ID_PANE_HIDE:
            panes.ClosePane(paneId);
            break;
        case ID_PANE_FLOAT:
            // Choosing the entry that is already ticked does nothing. A pane that already floats
            // is only marked as not dockable, so it keeps its place on the screen.
            if (!panes.IsNoDocking(paneId)) {
                if (!panes.IsFloating(paneId))
                    panes.FloatPane(paneId);
                panes.SetNoDocking(paneId, true);
            }
            break;
        case ID_PANE_DOCK:
            if (panes.IsNoDocking(paneId))
                panes.SetNoDocking(paneId, false);
            break;
        default:
            break;
    }
}

void CMainFrame::ShowPaneMenu(int paneId, const wxPoint& screenPoint) {
    if (!m_pDockingPanes || m_pDockingPanes->IsClosed(paneId))
        return;
    std::unique_ptr<wxMenu> menu(vk::CreatePaneMenu());
    PreparePaneMenu(*menu, paneId);
    // TrackPopupMenu hands back the chosen command, or wxID_NONE when the menu was dismissed, so
    // the command runs here with the pane id at hand instead of arriving as a menu event that does
    // not name the pane.
    const int command = TrackPopupMenu(*menu, ScreenToClient(screenPoint));
    if (command != wxID_NONE)
        RunPaneMenuCommand(paneId, command);
}

void CMainFrame::OnFrameRightUp(wxMouseEvent& event) {
    // A right click on a pane caption opens the menu of the pane in front.
    const int pane = m_pDockingPanes ? m_pDockingPanes->PaneAtCaption(event.GetPosition()) : 0;
    // The caption test works in client coordinates while ShowPaneMenu expects a screen point,
    // hence the conversion. Clicks elsewhere are skipped so that they get their normal handling.
    if (pane)
        ShowPaneMenu(pane, ClientToScreen(event.GetPosition()));
    else
        event.Skip();
}

void CMainFrame::OnToolDropDown(wxAuiToolBarEvent& event) {
    auto* bar = dynamic_cast<wxAuiToolBar*>(event.GetEventObject());
    // A click on the button itself rather than on its arrow is skipped, so it still runs the
    // tool's own command.
    if (!bar || !event.IsDropDownClicked()) {
        event.Skip();
        return;
    }
    std::unique_ptr<wxMenu> menu(vk::CreateToolDropDownMenu(vk::CommandOf(event.GetToolId())));
    if (!menu)
        return;
    const wxRect r = bar->GetToolRect(event.GetToolId());
    // The tool's rectangle is relative to the bar and the popup point to the frame, so the corner
    // goes through screen coordinates; the menu opens right under the tool.
    const int command = TrackPopupMenu(*menu, ScreenToClient(bar->ClientToScreen(r.GetBottomLeft())));
    if (command != wxID_NONE) {
        wxCommandEvent run(wxEVT_MENU, command);
        run.SetEventObject(this);
        ProcessWindowEvent(run);
    }
}

void CMainFrame::PopupMenuTool(int id, wxObject* source) {
    std::unique_ptr<wxMenu> menu(vk::CreateMenuToolMenu(id));
    if (!menu)
        return;
    wxPoint at = ScreenToClient(wxGetMousePosition());
    // When the command came from something other than a toolbar there is no tool to hang the menu
    // on, and it opens at the mouse pointer.
    if (auto* bar = dynamic_cast<wxAuiToolBar*>(source))
        at = ScreenToClient(bar->ClientToScreen(bar->GetToolRect(id).GetBottomLeft()));
    const int command = TrackPopupMenu(*menu, at);
    if (command != wxID_NONE) {
        // The event carries the menu id; when that is a mapped one, the handler bound in
        // CreateCommandBars turns it back into the command.
        wxCommandEvent run(wxEVT_MENU, vk::MenuId(command));
        run.SetEventObject(this);
        ProcessWindowEvent(run);
    }
}

void CMainFrame::PopupSkinMenu() {
    std::unique_ptr<wxMenu> menu(vk::CreateSkinMenu());
    const int command = TrackPopupMenu(*menu, ScreenToClient(wxGetMousePosition()));
    if (command != wxID_NONE) {
        wxCommandEvent run(wxEVT_MENU, command);
        ProcessWindowEvent(run);
    }
}

// ---- full screen

void CMainFrame::OnFullScreen(wxCommandEvent&) {
    ToggleFullScreen();
}

void CMainFrame::OnUpdateFullScreen(wxUpdateUIEvent& event) {
    event.Check(m_bFullScreen != 0);
}

void CMainFrame::ToggleFullScreen() {
    // The flag is flipped before anything is rearranged, and the present arrangement is captured
    // before the other is applied, or it would be lost. Tool lists are left out in both
    // directions, so switching never rebuilds a bar.
    m_bFullScreen = !m_bFullScreen;
    auto current = std::make_unique<vk::LayoutArrangement>();
    ExchangeLayout(*current, false, false);
    if (m_pFullScreenLayout && m_pFullScreenLayout->hasCommandBars) {
        ExchangeLayout(*m_pFullScreenLayout, true, false);
    } else {
        // First use: only the menu bar and the full-screen toolbar stay, and every pane closes.
        for (wxAuiToolBar* bar : m_toolBars)
            m_auiManager.GetPane(bar).Show(bar == FindToolBar(vk::IDR_FULLSCREEN_BAR));
        m_pDockingPanes->CloseAll();
    }
    // The stored layout always holds the arrangement of the mode that is not on screen.
    m_pFullScreenLayout = std::move(current);
    ShowFullScreen(m_bFullScreen != 0,
                   wxFULLSCREEN_NOCAPTION | wxFULLSCREEN_NOBORDER | wxFULLSCREEN_NOSTATUSBAR);
    m_auiManager.Update();
    Layout();
}

// ---- skins and themes

void CMainFrame::OnSkin(wxCommandEvent& event) {
    m_nCurrentSkin = event.GetId();
    ApplyCurrentLook();
}

void CMainFrame::OnTheme(wxCommandEvent& event) {
    m_nCurrentTheme = event.GetId();
    ApplyCurrentLook();
}

void CMainFrame::OnUpdateTheme(wxUpdateUIEvent& event) {
    event.Check(event.GetId() == m_nCurrentTheme);
}

void CMainFrame::ApplyCurrentLook() {
    vk::ApplyLook(m_auiManager, m_pWorkspace, m_toolBars, vk::SkinForCommand(m_nCurrentSkin),
                  vk::ThemeForCommand(m_nCurrentTheme));
    const vk::SkinColours colours = vk::SkinColoursFor(vk::SkinForCommand(m_nCurrentSkin));
    if (wxStatusBar* bar = GetStatusBar()) {
        // An invalid wxColour gives the status bar back its default background, so choosing the
        // system look undoes the colour of an earlier skin.
        bar->SetBackgroundColour(m_nCurrentSkin == vk::ID_SKIN_SYSTEM ? wxColour() : colours.background);
        bar->Refresh();
    }
    Refresh(true);
    Update();
    Layout();
}

// ---- preset layouts

void CMainFrame::OnClassicLayout(wxCommandEvent& event) {
    // The command ids are taken as consecutive: the first gives 1 and so ClassicType1.xml, the
    // next ClassicType2.xml.
    const int number = event.GetId() - vk::ID_CLASSIC_LAYOUT_1 + 1;
    const wxString preset =
        m_strProgramFolder + wxString::Format(wxS("ResourceConfig_Net/ClassicType%d.xml"), number);
    if (!wxFileName::FileExists(preset)) {
        VkMessageBox(wxString::Format(wxS("经典窗口布局%d号文件丢失,设置失败!"), number), wxS("错误"),
                     wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    {
        wxLogNull quiet;  // a failed copy is not reported; the flag is set all the same
        wxCopyFile(preset, m_strProgramFolder + wxS("VelkorKm_Client.xml"), true);
    }
    // From here on SaveLayout does nothing, whether or not the user restarts now; otherwise
    // closing the program would write the present arrangement over the preset.
    m_bPresetLayoutCopied = 1;
    if (VkMessageBox(wxS("您是否要需要重新启动程序使得布局更换立刻生效?"), wxS("提示"),
                     wxYES_NO | wxICON_QUESTION, this) != wxYES)
        return;
    {
        // The program as one argument: a folder with a space in its name stays one path.
        wxLogNull quiet;
        const std::wstring program = GetModuleFilePath();
        // wxExecute wants an array ended by a null pointer. The pointer in it belongs to program,
        // which therefore has to live until the call returns.
        const wchar_t* const argv[] = {program.c_str(), nullptr};
        wxExecute(argv, wxEXEC_ASYNC);
    }
    // Closing is put off until this menu handler has returned, so the frame is not closed from
    // inside its own event.
    CallAfter([this] { Close(); });
}

// ---- tray

void CMainFrame::OnToggleTray(wxCommandEvent&) {
    m_bInTray = !m_bInTray;
    if (m_bInTray)
        MinimizeToTray();
    else
        MaximizeFromTray();
}

void CMainFrame::MinimizeToTray() {
    // Without a tray there is no icon to come back from: the window only minimises.
    if (m_pTrayIcon && m_pTrayIcon->IsInTray())
        Hide();
    else
        Iconize(true);
}

void CMainFrame::MaximizeFromTray() {
    // Undoes both forms of MinimizeToTray: Show brings back a hidden window and Iconize(false) a
    // minimised one. Raise then puts it in front of other windows.
    Show();
    Iconize(false);
    Raise();
}

// ---- print preview

void CMainFrame::OnSetPreviewMode(bool preview) {
    if (preview) {
        // The whole arrangement is saved before the panes are hidden, toolbars staying visible.
        // Calls have to alternate: a second true in a row would save the arrangement with the
        // panes already hidden.
        m_strPreviewPerspective = m_auiManager.SavePerspective();
        wxAuiPaneInfoArray& all = m_auiManager.GetAllPanes();
        for (size_t i = 0; i < all.GetCount(); ++i)
            if (!all.Item(i).IsToolbar())
                all.Item(i).Hide();
    } else if (!m_strPreviewPerspective.empty()) {
        // The false argument holds back the manager's own update, as the Update below serves both
        // branches. Clearing the string makes a further call with false leave the panes alone.
        m_auiManager.LoadPerspective(m_strPreviewPerspective, false);
        m_strPreviewPerspective.clear();
    }
    m_auiManager.Update();
}
