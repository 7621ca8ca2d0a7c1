// The main window's menus and toolbars: the menu bar, the tray, pane and tab menus, and the
// toolbar definitions that the frame turns into docked wxAuiToolBar panes.
#pragma once
#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/string.h>

#include <vector>

namespace vk {

// wx menu items take ids below 0x7FFF only, while many commands are above it. Menu items carry
// a menu id in place of such a command; the main frame turns their events back into the command,
// so handlers, toolbars and layout files only ever see command ids.
constexpr int kMappedMenuIdFirst = 0x6000;
constexpr int kMappedMenuIdLast = 0x6FFF;
int MenuId(int command);    // the id of the command's menu items
int CommandOf(int menuId);  // the command of a menu item's id (the id itself when not mapped)

wxMenuBar* CreateMainMenuBar();     // menu 115
wxMenu* CreateEditMenu();           // its third sub-menu "编辑(&E)", also a text window's context menu
wxMenu* CreateTextPopupMenu();      // 162 "TEXT_POPUP", a rich-text window's context menu
wxMenu* CreateTrayMenu();           // first sub-menu of 258, 32944 first (its default item)
wxMenu* CreatePaneMenu();           // first sub-menu of 125: 浮动, 停靠, 自动隐藏, 隐藏
wxMenu* CreateWindowsMenu();        // second sub-menu of 252, opened on a workspace tab
wxMenu* CreateSkinMenu();           // 620: the three skins
wxMenu* CreateSearchResultsMenu();  // "SearchView" of 189, under the internal ids of FrameRoutes.h
// A sub-menu of 141, the library tree's context menu: its commands in order (0 a separator).
wxMenu* CreateLibraryTreeMenu(const std::vector<int>& commands);
// The id of a tree command's menu item (32987 has an id of its own, see CommandIds.h).
int LibraryTreeMenuId(int command);
wxString LibraryTreeCommandText(int command);  // without its shortcut
// The drop-down of a split or drop-down toolbar button; nullptr for any other id.
wxMenu* CreateToolDropDownMenu(int toolId);

// A toolbar button of the customisation sheet that opens one menu of the menu bar: the id is this
// plus the menu's position.
constexpr int IDM_MENU_TOOL_FIRST = 0x7300;
constexpr int IDM_MENU_TOOL_LAST = 0x731F;
bool IsMenuTool(int id);
wxMenu* CreateMenuToolMenu(int id);  // a copy of that menu; nullptr for any other id

// The text of a command as its menu item shows it, without mnemonic and accelerator; empty when
// the command is not on the menu bar. A menu tool's text is its menu's.
wxString CommandText(int commandId);

struct ToolDef {
    enum Kind { Button, SplitButton, DropDown, Combo, Separator };
    int id = 0;
    Kind kind = Button;
    bool caption = false;  // label shown beside the icon
    int width = 0;         // combo boxes only
};

struct ToolBarDef {
    int id = 0;
    wxString title;
    bool shownAtStart = true;
    int row = 0;  // toolbar row at the top of the window
    std::vector<ToolDef> tools;
};

const std::vector<ToolBarDef>& ToolBarDefinitions();
const ToolBarDef* FindToolBarDefinition(int toolbarId);
wxString ToolBarPaneName(int toolbarId);  // "toolbar115"
// The toolbar of a definition, as a child of parent. Tools and combo boxes carry MenuId(command).
wxAuiToolBar* CreateToolBar(wxWindow* parent, const ToolBarDef& def);

}  // namespace vk
