// The main window's menus and toolbars: the menu bar, the tray, pane and tab menus, and the
// toolbar definitions that the frame turns into docked wxAuiToolBar panes.
#pragma once
#include <wx/aui/auibar.h>
#include <wx/menu.h>
#include <wx/string.h>

#include <vector>

namespace vk {

wxMenuBar* CreateMainMenuBar();  // menu 115
wxMenu* CreateTrayMenu();        // first sub-menu of 258, 32944 first (its default item)
wxMenu* CreatePaneMenu();        // first sub-menu of 125: 浮动, 停靠, 自动隐藏, 隐藏
wxMenu* CreateWindowsMenu();     // second sub-menu of 252, opened on a workspace tab
wxMenu* CreateSkinMenu();        // 620: the three skins
// The drop-down of a split or drop-down toolbar button; nullptr for any other id.
wxMenu* CreateToolDropDownMenu(int toolId);

// The text of a command as its menu item shows it, without mnemonic and accelerator; empty when
// the command is not on the menu bar.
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
// The toolbar of a definition, as a child of parent. Combo boxes get the tool's id.
wxAuiToolBar* CreateToolBar(wxWindow* parent, const ToolBarDef& def);

}  // namespace vk
