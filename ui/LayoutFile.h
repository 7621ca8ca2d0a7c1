// The layout file beside the program and the preset layouts: the arrangement of command bars and
// docking panes between runs. Root "Settings" with the sections "TaskPanel", "NormalLayout" and
// "FullScreenLayout"; each layout section holds "CommandBars", "Shortcuts", "Options" and
// "DockingPane". Bars and pane groups are kept as wxAUI pane-info strings, one element each, so
// that a section can be applied with one wxAuiManager::LoadPerspective.
#pragma once
#include <wx/string.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vk {

struct LayoutBar {
    int id = 0;
    wxString paneInfo;                         // wxAUI pane info of the toolbar pane
    std::optional<std::vector<int>> controls;  // tool ids in order (0 a separator), when exchanged
};

// One group of docking panes: one wxAUI pane whose panes are tabs, the selected one in front.
struct LayoutPaneGroup {
    wxString paneInfo;       // wxAUI pane info of the group
    std::vector<int> panes;  // pane ids in tab order
    int selected = 0;
    bool autoHidden = false;
};

struct LayoutArrangement {
    bool hasCommandBars = false;
    std::vector<LayoutBar> bars;
    std::map<int, wxString> shortcuts;     // command id -> accelerator text ("Ctrl+S")
    std::map<wxString, wxString> options;  // command-bar options by name
    bool hasDockingPane = false;
    std::vector<LayoutPaneGroup> groups;
    std::vector<wxString> dockSizes;  // "dock_size(dir,layer,row)=size"
};

struct TaskPanelItem {
    int id = 0;
    wxString caption;
    bool selected = false;
    bool draggable = true;
};

struct TaskPanelGroup {
    wxString title;
    bool expanded = true;
    std::vector<TaskPanelItem> items;
};

struct LayoutDocument {
    std::optional<std::vector<TaskPanelGroup>> taskPanel;
    std::optional<LayoutArrangement> normal;
    std::optional<LayoutArrangement> fullScreen;
};

enum class LayoutLoad { Loaded, Missing, Unreadable, Malformed };

// Parses layout text. Malformed: not well-formed XML, no root "Settings", or a section whose
// content is not a layout (bad pane info, bad numbers, a pane in two groups); error says what.
LayoutLoad ParseLayout(const std::string& text, LayoutDocument& out, wxString* error = nullptr);
LayoutLoad LoadLayoutFile(const wxString& path, LayoutDocument& out, wxString* error = nullptr);
std::string FormatLayout(const LayoutDocument& doc);
// Writes beside the target and renames over it, so that a failed write leaves the old file whole.
bool SaveLayoutFile(const wxString& path, const LayoutDocument& doc);

// A pane-info string that wxAuiManager::LoadPaneInfo takes without complaint: known keys only,
// whole numbers where numbers belong, and a name.
bool IsValidPaneInfo(const wxString& info);
bool IsValidDockSize(const wxString& entry);
wxString PaneNameOf(const wxString& paneInfo);  // the value of "name=", empty when none

}  // namespace vk
