// The docking panes of the main window on its wxAuiManager. Panes live in groups: a group is one
// wxAUI pane holding a tab strip of panes, the selected pane in front (its caption is the group's).
// A closed pane belongs to no group; showing it again puts it back into the group it left, or at
// its own side when that group is gone. An auto-hidden group is taken off the screen and shows as
// one button a pane (its icon, the caption as tooltip) on the auto-hide bar at the left edge; a
// button brings its pane back.
#pragma once
#include <wx/aui/auibar.h>
#include <wx/aui/auibook.h>
#include <wx/aui/framemanager.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "ui/LayoutFile.h"

namespace vk {

class CDockingPanes : public wxEvtHandler {
  public:
    CDockingPanes(wxWindow* frame, wxAuiManager& manager);
    ~CDockingPanes() override;
    CDockingPanes(const CDockingPanes&) = delete;
    CDockingPanes& operator=(const CDockingPanes&) = delete;

    // Registers a pane; its content window is a child of the frame. direction: wxAUI_DOCK_*.
    void AddPane(int id, const wxString& caption, wxWindow* content, int direction);
    bool HasPane(int id) const { return m_panes.count(id) != 0; }
    std::vector<int> PaneIds() const;
    wxString Caption(int id) const;
    wxWindow* Content(int id) const;

    // The start arrangement: a pane in a group of its own at its side; a pane tabbed onto another.
    void PlacePane(int id);
    void AttachAsTab(int id, int ontoId);

    bool ShowPane(int id, bool focus);  // false when there is no such pane
    void ClosePane(int id);
    void CloseAll();
    void FloatPane(int id);
    void SetNoDocking(int id, bool noDocking);
    bool IsNoDocking(int id) const;
    void SetAutoHide(int id, bool autoHide);
    bool IsAutoHidden(int id) const;
    void AutoHideAll();  // every open group that is not auto-hidden yet
    // Slides an auto-hidden pane out over the workspace (false when it is not auto-hidden); with
    // focus it keeps out while the focus stays inside, whatever the pointer does.
    bool SlideOut(int id, bool focus);
    void SlideBack();
    int SlidOutPane() const { return m_slid; }  // 0: none
    bool IsSlideDone() const;                   // the slide has reached its full width
    wxAuiToolBar* AutoHideBar() const { return m_autoHideBar; }

    bool IsClosed(int id) const;  // in no group
    bool IsShown(int id) const;   // in a group on the screen (may be behind another tab)
    bool IsFloating(int id) const;
    int FrontPane(int id) const;  // the selected pane of the group holding id; 0 when closed
    std::vector<int> GroupMembers(int id) const;
    wxString GroupName(int id) const;
    int PaneAtCaption(const wxPoint& framePoint) const;  // the front pane of the caption there; 0 none

    // The docking part of a layout: the groups with their wxAUI pane info and the dock sizes.
    void Capture(LayoutArrangement& out) const;
    // Rebuilds the groups of a layout and applies them together with the other pane-info parts
    // (the toolbars) in one perspective. False when the manager refused the perspective.
    bool Apply(const LayoutArrangement& layout, const std::vector<wxString>& otherParts);
    // The default arrangement of the start, as PlacePane and AttachAsTab made it.
    void Reset();

    // Where the slide reads the pointer and the focus; tests on a shared display set their own.
    std::function<wxPoint()> pointerPosition = [] { return wxGetMousePosition(); };
    std::function<wxWindow*()> focusedWindow = [] { return wxWindow::FindFocus(); };

    // Called with the pane and a screen point when the user asks for a pane's context menu.
    std::function<void(int paneId, const wxPoint& screenPoint)> onPaneMenu;

  private:
    struct Pane {
        wxString caption;
        wxWindow* content = nullptr;
        int direction = 0;
        wxString lastGroup;  // where a closed pane returns
    };
    struct Group {
        wxString name;
        wxPanel* container = nullptr;
        wxAuiNotebook* book = nullptr;
        wxWindow* slideCaption = nullptr;  // shown only while the group is slid out
        bool autoHidden = false;
    };

    Group* NewGroup(const wxString& name, int direction);
    void DestroyGroup(Group* group);
    Group* GroupOf(int id) const;
    Group* FindGroup(const wxString& name) const;
    void AddToGroup(Group* group, int id);
    void RemoveFromGroup(int id);
    int SelectedPane(const Group* group) const;
    void SelectPane(Group* group, int id);
    void RefreshCaption(Group* group);
    void RefreshAutoHideBar();
    wxString UniqueGroupName() const;
    void OnPaneClose(wxAuiManagerEvent& event);
    void OnTabRightDown(wxAuiNotebookEvent& event);
    void OnPageChanged(wxAuiNotebookEvent& event);
    void OnAutoHideButton(wxCommandEvent& event);
    void OnAutoHideBarMotion(wxMouseEvent& event);
    void OnSlideTimer(wxTimerEvent& event);
    wxRect SlideRect() const;  // the full place of the slid pane, in frame coordinates
    bool PointerOverSlide() const;

    wxWindow* m_frame;
    wxAuiManager& m_manager;
    std::map<int, Pane> m_panes;
    std::vector<int> m_order;  // registration order
    std::vector<std::unique_ptr<Group>> m_groups;
    wxAuiToolBar* m_autoHideBar = nullptr;
    std::vector<std::pair<int, std::vector<int>>> m_defaultPlan;  // (pane, tab onto) in start order
    // The slid-out pane: its group's container is shown over the workspace while the wxAUI pane
    // stays hidden; the timer widens it and then watches the pointer and the focus.
    int m_slid = 0;
    Group* m_slidGroup = nullptr;
    int m_slideWidth = 0;
    bool m_focusInside = false;
    int m_pointerAwayTicks = 0;
    wxTimer m_slideTimer;
};

// A floating pane whose place lies on no display (a layout of a larger or a second screen) comes
// back beside the frame.
void KeepFloatingOnScreen(wxAuiPaneInfo& info, const wxWindow* frame);

constexpr int kAutoHideButtonBase = 20000;  // + pane id: the auto-hide bar's buttons

}  // namespace vk
