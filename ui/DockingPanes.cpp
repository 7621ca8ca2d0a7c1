/*
 * Arranges panes in groups, each group being one wxAUI pane of the frame whose container holds a
 * notebook with a page for every pane in it. A pane's group is found by asking the notebooks which
 * one holds its content, so a pane in no notebook is closed. Operations change the group and its
 * wxAUI info first, refill the auto-hide bar where that matters, and lay out the frame last.
 * Auto-hidden groups are hidden from wxAUI and slide out over the workspace under a timer. Capture
 * and Apply carry the groups to and from a saved layout; Reset replays the recorded default
 * placement.
 */
#include "ui/DockingPanes.h"

#include <wx/aui/dockart.h>
#include <wx/display.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "ui/FrameArt.h"

namespace vk {

namespace {

// What a layout may change of a group's wxAUI state; everything else stays as the code made it.
constexpr unsigned kLayoutStateBits = wxAuiPaneInfo::optionFloating | wxAuiPaneInfo::optionHidden |
                                      wxAuiPaneInfo::optionLeftDockable | wxAuiPaneInfo::optionRightDockable |
                                      wxAuiPaneInfo::optionTopDockable | wxAuiPaneInfo::optionBottomDockable |
                                      wxAuiPaneInfo::optionMaximized;
// A group counts as not dockable when all four of these bits are clear; IsNoDocking tests just
// that.
constexpr unsigned kDockableBits = wxAuiPaneInfo::optionLeftDockable | wxAuiPaneInfo::optionRightDockable |
                                   wxAuiPaneInfo::optionTopDockable | wxAuiPaneInfo::optionBottomDockable;

// The starting state of every group. DestroyOnClose stays off because DestroyGroup, not wxAUI,
// ends the container's life after it has taken the contents out.
wxAuiPaneInfo GroupPaneInfo(const wxString& name, int direction) {
    return wxAuiPaneInfo()
        .Name(name)
        .Direction(direction)
        .Layer(0)
        .BestSize(220, 300)
        .MinSize(60, 60)
        .FloatingSize(260, 360)
        .CaptionVisible(true)
        .CloseButton(true)
        .PinButton(false)
        .DestroyOnClose(false);
}

// The slide: a few steps of a quick tick to full width, then a slower tick that watches the
// pointer and the focus; the pointer must be away for a few ticks before the pane goes back.
constexpr int kSlideSteps = 5;
// Five steps of 15 ms bring a pane to full width in about 75 ms.
constexpr int kSlideTickMs = 15;
constexpr int kWatchTickMs = 100;
// At 100 ms a watch tick, a pane without the focus goes back about 0.3 s after the pointer left
// it.
constexpr int kPointerAwayTicks = 3;

// The pane info with its "name=" part replaced.
wxString WithName(const wxString& info, const wxString& name) {
    // The new name goes first and the loop drops the old one. With the name group3,
    // "name=group1;caption=A;layer=0" becomes "name=group3;caption=A;layer=0".
    wxString out = wxS("name=") + name;
    for (const wxString& part : wxSplit(info, ';', '\\')) {
        wxString key = part.BeforeFirst('=').Strip(wxString::both).Lower();
        if (key.empty() || key == wxS("name"))
            continue;
        // wxSplit has taken the backslash off an escaped semicolon, so it is put back; otherwise a
        // caption with a semicolon in it would break into two parts when wxAUI reads the string.
        wxString escaped = part;
        escaped.Replace(wxS(";"), wxS("\\;"));
        out += wxS(";") + escaped;
    }
    return out;
}

}  // namespace

// Moves a floating pane whose centre lies on no display to 40 pixels inside the frame's corner.
// Changes only the info; the caller lays out the frame afterwards.
void KeepFloatingOnScreen(wxAuiPaneInfo& info, const wxWindow* frame) {
    if (!info.IsFloating())
        return;
    // A size that was never set counts as 200 by 100, just to have a centre to test.
    const wxSize size(info.floating_size.x > 0 ? info.floating_size.x : 200,
                      info.floating_size.y > 0 ? info.floating_size.y : 100);
    // A pane at (2000, 100) sized 260 by 360 is tested at (2130, 280). One that hangs partly over
    // a screen's edge stays where it is as long as its centre is visible. The default position is
    // not a real place and is left alone.
    const wxPoint centre = info.floating_pos + wxSize(size.x / 2, size.y / 2);
    if (info.floating_pos != wxDefaultPosition && wxDisplay::GetFromPoint(centre) == wxNOT_FOUND)
        info.FloatingPosition(frame->GetScreenPosition() + wxPoint(40, 40));
}

// The auto-hide bar is made once and stays for good; RefreshAutoHideBar only refills it and shows
// or hides it.
CDockingPanes::CDockingPanes(wxWindow* frame, wxAuiManager& manager) : m_frame(frame), m_manager(manager) {
    m_frame->Bind(wxEVT_AUI_PANE_CLOSE, &CDockingPanes::OnPaneClose, this);
    m_autoHideBar = new wxAuiToolBar(m_frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxAUI_TB_VERTICAL | wxAUI_TB_PLAIN_BACKGROUND);
    m_autoHideBar->SetName(wxS("autohidebar"));
    m_autoHideBar->Bind(wxEVT_TOOL, &CDockingPanes::OnAutoHideButton, this);
    m_autoHideBar->Bind(wxEVT_MOTION, &CDockingPanes::OnAutoHideBarMotion, this);
    // Button ids are kAutoHideButtonBase plus the pane's id, so subtracting the base gives the
    // pane back. The HasPane test drops ids that are not a pane's.
    m_autoHideBar->Bind(wxEVT_AUITOOLBAR_RIGHT_CLICK, [this](wxAuiToolBarEvent& e) {
        const int id = e.GetId() - kAutoHideButtonBase;
        if (HasPane(id) && onPaneMenu)
            onPaneMenu(id, wxGetMousePosition());
    });
    m_slideTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &CDockingPanes::OnSlideTimer, this);
    // Layer 2 puts the bar outside the groups, which start in layer 0, so it keeps to the frame's
    // left edge. It starts hidden because no group is auto-hidden yet.
    m_manager.AddPane(m_autoHideBar, wxAuiPaneInfo()
                                         .Name(wxS("autohidebar"))
                                         .ToolbarPane()
                                         .Left()
                                         .Layer(2)
                                         .CaptionVisible(false)
                                         .Gripper(false)
                                         .Floatable(false)
                                         .Movable(false)
                                         .Hide());
}

// The timer and the frame's close handler both call into this object, so they are cut off here.
// The frame must still exist at this point.
CDockingPanes::~CDockingPanes() {
    m_slideTimer.Stop();
    m_frame->Unbind(wxEVT_AUI_PANE_CLOSE, &CDockingPanes::OnPaneClose, this);
}

// Only registers the pane. It belongs to no group, and so counts as closed, until PlacePane,
// AttachAsTab, ShowPane or Apply puts it in one.
void CDockingPanes::AddPane(int id, const wxString& caption, wxWindow* content, int direction) {
    Pane p;
    p.caption = caption;
    p.content = content;
    p.direction = direction;
    m_panes[id] = p;
    m_order.push_back(id);
    if (content)
        content->Hide();
}

std::vector<int> CDockingPanes::PaneIds() const {
    return m_order;
}

wxString CDockingPanes::Caption(int id) const {
    auto it = m_panes.find(id);
    return it == m_panes.end() ? wxString() : it->second.caption;
}

wxWindow* CDockingPanes::Content(int id) const {
    auto it = m_panes.find(id);
    return it == m_panes.end() ? nullptr : it->second.content;
}

// Takes the lowest free number: with group1 and group3 in use it gives group2. The manager is
// asked too, because wxAUI finds panes by name and any other pane of the frame could have it. The
// name is not reserved, so NewGroup has to use it before the next call.
wxString CDockingPanes::UniqueGroupName() const {
    for (int n = 1;; ++n) {
        wxString name = wxString::Format(wxS("group%d"), n);
        if (!FindGroup(name) && !m_manager.GetPane(name).IsOk())
            return name;
    }
}

// Makes an empty group and registers it with wxAUI without laying out the frame; the caller fills
// it and calls Update. The returned pointer stays good while m_groups grows, since the vector
// holds unique_ptrs, but ends with DestroyGroup.
CDockingPanes::Group* CDockingPanes::NewGroup(const wxString& name, int direction) {
    auto g = std::make_unique<Group>();
    g->name = name;
    g->container = new wxPanel(m_frame, wxID_ANY);
    g->container->SetName(name);
    // Tabs can be dragged into another order, so the order of a group's panes is read from the
    // notebook and not from m_order.
    g->book = new wxAuiNotebook(g->container, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxAUI_NB_BOTTOM | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS);
    // Docked, wxAUI draws the caption; slid out, the group carries its own.
    auto* caption = new wxStaticText(g->container, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                     wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    caption->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_ACTIVECAPTION));
    caption->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_CAPTIONTEXT));
    caption->SetFont(caption->GetFont().Bold());
    // A sizer gives hidden windows no room, so the caption takes up space only while SlideOut has
    // it shown.
    caption->Hide();
    g->slideCaption = caption;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(caption, 0, wxEXPAND);
    sizer->Add(g->book, 1, wxEXPAND);
    g->container->SetSizer(sizer);
    g->book->Bind(wxEVT_AUINOTEBOOK_TAB_RIGHT_DOWN, &CDockingPanes::OnTabRightDown, this);
    g->book->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, &CDockingPanes::OnPageChanged, this);
    m_manager.AddPane(g->container, GroupPaneInfo(name, direction));
    m_groups.push_back(std::move(g));
    return m_groups.back().get();
}

// The contents must outlive the group: each goes back to the frame, hidden, before the container
// is destroyed, because destroying a window destroys its children. The slide ends first, while the
// container still exists. Afterwards the pointer passed in is dead.
void CDockingPanes::DestroyGroup(Group* group) {
    if (group == m_slidGroup)
        SlideBack();
    while (group->book->GetPageCount() > 0) {
        wxWindow* page = group->book->GetPage(0);
        // RemovePage lets go of the page without deleting its window. The other pages move down,
        // so index 0 is always the next one.
        group->book->RemovePage(0);
        page->Hide();
        page->Reparent(m_frame);
    }
    m_manager.DetachPane(group->container);
    group->container->Destroy();
    std::erase_if(m_groups, [group](const std::unique_ptr<Group>& g) { return g.get() == group; });
}

// Null for an unknown id, for a pane without content and for a closed pane alike, so callers use
// it as their test for all three.
CDockingPanes::Group* CDockingPanes::GroupOf(int id) const {
    wxWindow* content = Content(id);
    if (!content)
        return nullptr;
    for (const auto& g : m_groups)
        if (g->book->GetPageIndex(content) != wxNOT_FOUND)
            return g.get();
    return nullptr;
}

CDockingPanes::Group* CDockingPanes::FindGroup(const wxString& name) const {
    for (const auto& g : m_groups)
        if (g->name == name)
            return g.get();
    return nullptr;
}

// Moves a pane into a group, out of its present one if it has one. The id must be registered, as
// at() throws otherwise. The page is added without being selected, so callers follow with
// SelectPane. A group left empty by the move stays registered unless the caller destroys it.
void CDockingPanes::AddToGroup(Group* group, int id) {
    Pane& p = m_panes.at(id);
    if (GroupOf(id))
        RemoveFromGroup(id);
    p.content->Reparent(group->book);
    group->book->AddPage(p.content, p.caption, false, CommandBitmap(id));
    p.content->Show();
    p.lastGroup = group->name;
    RefreshCaption(group);
}

// Leaves the content hidden under the frame and remembers the group's name, by which ShowPane
// finds the way back. The frame is not laid out here, so that CloseAll can do it once for all
// panes.
void CDockingPanes::RemoveFromGroup(int id) {
    Group* group = GroupOf(id);
    if (!group)
        return;
    Pane& p = m_panes.at(id);
    int index = group->book->GetPageIndex(p.content);
    group->book->RemovePage(static_cast<size_t>(index));
    p.content->Hide();
    p.content->Reparent(m_frame);
    p.lastGroup = group->name;
    if (group->book->GetPageCount() == 0) {
        // An empty group stays registered (the pane goes back into it) but is off the screen.
        m_manager.GetPane(group->container).Hide();
        // With the flag clear, the next RefreshAutoHideBar also ends a slide of this group.
        group->autoHidden = false;
    } else {
        RefreshCaption(group);
    }
}

// The notebook knows only windows, so the front page is looked up among the contents. 0 stands for
// no pane, and callers pass it on as such.
int CDockingPanes::SelectedPane(const Group* group) const {
    int sel = group->book->GetSelection();
    if (sel == wxNOT_FOUND)
        return 0;
    wxWindow* page = group->book->GetPage(static_cast<size_t>(sel));
    for (const auto& [id, p] : m_panes)
        if (p.content == page)
            return id;
    return 0;
}

// Changing the selection raises the page-changed event, and OnPageChanged then lays out the frame.
// The caption is refreshed here as well, since no change is reported when the page was already in
// front.
void CDockingPanes::SelectPane(Group* group, int id) {
    int index = group->book->GetPageIndex(Content(id));
    if (index != wxNOT_FOUND)
        group->book->SetSelection(static_cast<size_t>(index));
    RefreshCaption(group);
}

void CDockingPanes::RefreshCaption(Group* group) {
    // Tabs only where a group holds more than one pane; a single pane shows just its caption.
    group->book->SetTabCtrlHeight(group->book->GetPageCount() > 1 ? -1 : 0);
    // For a window it does not manage, GetPane returns a shared empty info that must not be
    // written to, hence the IsOk test.
    wxAuiPaneInfo& info = m_manager.GetPane(group->container);
    if (info.IsOk())
        info.Caption(Caption(SelectedPane(group)));
}

// Puts the pane in a new group at its own side and records that for Reset as an entry with no
// target. The caller calls Update once all panes are placed.
void CDockingPanes::PlacePane(int id) {
    if (!HasPane(id))
        return;
    Group* group = NewGroup(UniqueGroupName(), m_panes.at(id).direction);
    AddToGroup(group, id);
    SelectPane(group, id);
    m_defaultPlan.push_back({id, {}});
}

// Does nothing unless the target is in a group already, so it has to be placed first. PlacePane(1)
// and then AttachAsTab(2, 1) record {1, {}} and {2, {1}}, and Reset replays them in that order.
void CDockingPanes::AttachAsTab(int id, int ontoId) {
    Group* target = GroupOf(ontoId);
    if (!target || !HasPane(id) || id == ontoId)
        return;
    Group* old = GroupOf(id);
    AddToGroup(target, id);
    // Here the emptied group is destroyed instead of kept: the pane has moved for good and will
    // not come back to it.
    if (old && old->book->GetPageCount() == 0)
        DestroyGroup(old);
    m_defaultPlan.push_back({id, {ontoId}});
}

// Brings a pane to the front whether it is closed, auto-hidden or behind another tab. False only
// for an unknown id.
bool CDockingPanes::ShowPane(int id, bool focus) {
    if (!HasPane(id))
        return false;
    Group* group = GroupOf(id);
    if (!group) {
        // A closed pane goes back to the group it left if that still exists; otherwise it gets a
        // new one at its own side.
        group = FindGroup(m_panes.at(id).lastGroup);
        if (!group)
            group = NewGroup(UniqueGroupName(), m_panes.at(id).direction);
        AddToGroup(group, id);
    }
    // Auto-hide belongs to the whole group, so the other tabs are docked again along with this
    // pane.
    if (group->autoHidden) {
        group->autoHidden = false;
        RefreshAutoHideBar();
    }
    SelectPane(group, id);
    m_manager.GetPane(group->container).Show();
    m_manager.Update();
    // The focus comes after Update, because a window that is not yet shown cannot take it.
    if (focus)
        m_panes.at(id).content->SetFocus();
    return true;
}

// An id of 0, as SelectedPane gives for an empty group, is in no group and falls out here.
void CDockingPanes::ClosePane(int id) {
    if (!GroupOf(id))
        return;
    RemoveFromGroup(id);
    RefreshAutoHideBar();
    m_manager.Update();
}

void CDockingPanes::CloseAll() {
    for (int id : m_order) RemoveFromGroup(id);
    RefreshAutoHideBar();
    m_manager.Update();
}

void CDockingPanes::FloatPane(int id) {
    Group* group = GroupOf(id);
    if (!group)
        return;
    // Floating acts on a whole wxAUI pane, so one tab of several needs a group of its own first;
    // the others stay where they are.
    if (group->book->GetPageCount() > 1) {
        // A tab leaves its group and floats on its own.
        Group* own = NewGroup(UniqueGroupName(), m_panes.at(id).direction);
        AddToGroup(own, id);
        SelectPane(own, id);
        group = own;
    }
    wxAuiPaneInfo& info = m_manager.GetPane(group->container);
    if (info.IsDocked())
        info.Float();
    info.Show();
    m_manager.Update();
}

// The setting is kept in the wxAUI info of the container, so it holds for every tab of the group.
void CDockingPanes::SetNoDocking(int id, bool noDocking) {
    Group* group = GroupOf(id);
    if (!group)
        return;
    m_manager.GetPane(group->container).Dockable(!noDocking);
    m_manager.Update();
}

bool CDockingPanes::IsNoDocking(int id) const {
    Group* group = GroupOf(id);
    if (!group)
        return false;
    return (m_manager.GetPane(group->container).state & kDockableBits) == 0;
}

// Works on the whole group that holds the pane. wxAUI sees the group as hidden; only the
// autoHidden flag tells this from a closed one.
void CDockingPanes::SetAutoHide(int id, bool autoHide) {
    Group* group = GroupOf(id);
    if (!group || group->autoHidden == autoHide)
        return;
    group->autoHidden = autoHide;
    wxAuiPaneInfo& info = m_manager.GetPane(group->container);
    // A floating group is docked first, so that it returns to a side of the frame when auto-hide
    // is turned off.
    if (autoHide && info.IsFloating())
        info.Dock();
    info.Show(!autoHide);
    // Before Update, so that one layout takes in both the group and the bar's new size. When
    // auto-hide is turned off, this also ends the group's slide.
    RefreshAutoHideBar();
    m_manager.Update();
}

bool CDockingPanes::IsAutoHidden(int id) const {
    Group* group = GroupOf(id);
    return group && group->autoHidden;
}

// Takes the same steps as SetAutoHide for every group on the screen, with a single refresh and
// layout at the end. Empty and hidden groups are passed over.
void CDockingPanes::AutoHideAll() {
    for (const auto& g : m_groups) {
        if (g->autoHidden || g->book->GetPageCount() == 0 || !m_manager.GetPane(g->container).IsShown())
            continue;
        g->autoHidden = true;
        wxAuiPaneInfo& info = m_manager.GetPane(g->container);
        if (info.IsFloating())
            info.Dock();
        info.Hide();
    }
    RefreshAutoHideBar();
    m_manager.Update();
}

// An auto-hidden pane is still in its group and so is not closed.
bool CDockingPanes::IsClosed(int id) const {
    return GroupOf(id) == nullptr;
}

// True also for a pane behind another tab, since the group is what is tested. A pane that is slid
// out does not count as shown, because its group stays auto-hidden.
bool CDockingPanes::IsShown(int id) const {
    Group* group = GroupOf(id);
    return group && !group->autoHidden && m_manager.GetPane(group->container).IsShown();
}

bool CDockingPanes::IsFloating(int id) const {
    Group* group = GroupOf(id);
    return group && m_manager.GetPane(group->container).IsFloating();
}

int CDockingPanes::FrontPane(int id) const {
    Group* group = GroupOf(id);
    return group ? SelectedPane(group) : 0;
}

// In tab order, left to right as the notebook has them.
std::vector<int> CDockingPanes::GroupMembers(int id) const {
    std::vector<int> ids;
    Group* group = GroupOf(id);
    if (!group)
        return ids;
    for (size_t i = 0; i < group->book->GetPageCount(); ++i)
        for (const auto& [pid, p] : m_panes)
            if (p.content == group->book->GetPage(i))
                ids.push_back(pid);
    return ids;
}

wxString CDockingPanes::GroupName(int id) const {
    Group* group = GroupOf(id);
    return group ? group->name : wxString();
}

// Finds the pane in front of the docked group whose caption is under the point, or 0. wxAUI paints
// captions on the frame itself, so there is no window to ask.
int CDockingPanes::PaneAtCaption(const wxPoint& framePoint) const {
    const int captionHeight = m_manager.GetArtProvider()->GetMetric(wxAUI_DOCKART_CAPTION_SIZE);
    for (const auto& g : m_groups) {
        const wxAuiPaneInfo& info = m_manager.GetPane(g->container);
        if (!info.IsOk() || !info.IsShown() || !info.IsDocked() || !g->container->IsShown())
            continue;
        // The caption lies right above the container: with a container at y 50 and a caption
        // height of 20 it covers y 30 to 49. Floating groups were skipped because their
        // container's position is relative to another window.
        wxRect r = g->container->GetRect();
        wxRect caption(r.x, r.y - captionHeight, r.width, captionHeight);
        if (caption.Contains(framePoint))
            return SelectedPane(g.get());
    }
    return 0;
}

// Builds the bar anew from the autoHidden flags, with one button for each pane of an auto-hidden
// group. It only sets the bar's wxAUI info, so callers have to call Update afterwards.
void CDockingPanes::RefreshAutoHideBar() {
    // A slid pane that is docked again, closed or moved to another group is out of the slide.
    if (m_slidGroup && (!m_slidGroup->autoHidden || GroupOf(m_slid) != m_slidGroup))
        SlideBack();
    m_autoHideBar->ClearTools();
    bool any = false;
    for (const auto& g : m_groups) {
        if (!g->autoHidden)
            continue;
        for (size_t i = 0; i < g->book->GetPageCount(); ++i)
            for (const auto& [id, p] : m_panes)
                if (p.content == g->book->GetPage(i)) {
                    m_autoHideBar->AddTool(kAutoHideButtonBase + id, wxString(), CommandBitmap(id),
                                           Caption(id));
                    any = true;
                }
    }
    // Realize works out the bar's size from its tools, so it must run before GetBestSize is read
    // below.
    m_autoHideBar->Realize();
    wxAuiPaneInfo& info = m_manager.GetPane(m_autoHideBar);
    info.Show(any);
    if (any)
        info.BestSize(m_autoHideBar->GetBestSize());
}

void CDockingPanes::OnAutoHideButton(wxCommandEvent& event) {
    const int id = event.GetId() - kAutoHideButtonBase;
    if (!HasPane(id))
        return;
    // A click slides the pane out with the focus, once the bar's own click handling is over.
    m_frame->CallAfter([this, id] { SlideOut(id, true); });
}

// Hovering slides a pane out without the focus, so it goes back when the pointer leaves.
void CDockingPanes::OnAutoHideBarMotion(wxMouseEvent& event) {
    event.Skip();  // the bar's own hover look
    const wxAuiToolBarItem* item = m_autoHideBar->FindToolByPosition(event.GetX(), event.GetY());
    if (!item)
        return;
    const int id = item->GetId() - kAutoHideButtonBase;
    // Motion events come in streams; the pane that is already out is left alone.
    if (HasPane(id) && id != m_slid)
        SlideOut(id, false);
}

// Shows an auto-hidden pane over the workspace; false when its group is not auto-hidden. If
// another tab of the same group is already out, only the page and caption change and the slide
// does not start over.
bool CDockingPanes::SlideOut(int id, bool focus) {
    Group* group = GroupOf(id);
    if (!group || !group->autoHidden)
        return false;
    if (m_slidGroup && m_slidGroup != group)
        SlideBack();
    // The pane in front first: selecting a page may lay the frame out, which hides the container.
    if (SelectedPane(group) != id)
        SelectPane(group, id);
    // Read after SelectPane, since the layout that may run there can have hidden the container,
    // and then the slide has to start again.
    const bool sliding = m_slidGroup == group && group->container->IsShown();
    m_slid = id;
    m_slidGroup = group;
    m_pointerAwayTicks = 0;
    group->slideCaption->SetLabel(wxS(" ") + Caption(id));
    if (!sliding) {
        m_focusInside = false;
        m_slideWidth = 0;
        // SlideRect takes its width from m_slidGroup, so that is set before this call.
        const wxRect full = SlideRect();
        group->slideCaption->Show();
        // Starts one pixel wide at full height; OnSlideTimer widens it from here.
        group->container->SetSize(full.x, full.y, 1, full.height);
        group->container->Show();
        group->container->Raise();
        m_slideTimer.Start(kSlideTickMs);
    }
    if (focus)
        Content(id)->SetFocus();
    return true;
}

// Ends the slide at once, without an animation, and may be called when nothing is out. The group
// is held in a local because the shared state is cleared first.
void CDockingPanes::SlideBack() {
    Group* group = m_slidGroup;
    m_slideTimer.Stop();
    m_slidGroup = nullptr;
    m_slid = 0;
    m_slideWidth = 0;
    m_focusInside = false;
    if (!group)
        return;
    group->slideCaption->Hide();
    // A group that is no longer auto-hidden keeps its container visible, as wxAUI is about to dock
    // it.
    if (group->autoHidden)
        group->container->Hide();
    // Gives the slide caption's room back to the notebook.
    group->container->Layout();
}

bool CDockingPanes::IsSlideDone() const {
    return m_slidGroup && m_slideWidth >= SlideRect().width;
}

wxRect CDockingPanes::SlideRect() const {
    // Beside the auto-hide bar, over the workspace, down to the bottom of the frame's client area,
    // as wide as the group was when it was docked.
    const wxRect bar = m_autoHideBar->GetRect();
    const wxSize client = m_frame->GetClientSize();
    int width = 220;
    if (m_slidGroup) {
        const wxAuiPaneInfo& info = m_manager.GetPane(m_slidGroup->container);
        // The width wxAUI last gave the group comes first, then its best size, then 220.
        if (info.rect.width > 0)
            width = info.rect.width;
        else if (info.best_size.x > 0)
            width = info.best_size.x;
    }
    const int left = bar.GetRight() + 1;
    // Leaves 40 pixels of the frame free but never goes below 60. With the bar ending at x 29,
    // left is 30: a client width of 1000 keeps 220, one of 250 cuts it to 180, and one of 100
    // gives the minimum of 60.
    width = std::max(60, std::min(width, client.x - left - 40));
    return wxRect(left, bar.y, width, std::max(60, client.y - bar.y));
}

// The bar counts as part of the slide, so moving between a button and its pane does not send the
// pane back.
bool CDockingPanes::PointerOverSlide() const {
    const wxPoint at = pointerPosition();
    return (m_slidGroup && m_slidGroup->container->GetScreenRect().Contains(at)) ||
           m_autoHideBar->GetScreenRect().Contains(at);
}

// Runs in two phases: it widens the pane until it is fully out, then watches when to send it back.
// The focus decides first; the pointer matters only while the focus has not been inside.
void CDockingPanes::OnSlideTimer(wxTimerEvent&) {
    if (!m_slidGroup || !m_slidGroup->container->IsShown()) {
        // The frame's layout took it off the screen.
        SlideBack();
        return;
    }
    const wxRect full = SlideRect();
    if (m_slideWidth < full.width) {
        // The added 1 makes up for the integer division, so the full width is reached in five
        // ticks: 220 grows by 45 at a time, through 45, 90, 135 and 180 to 220.
        m_slideWidth = std::min(full.width, m_slideWidth + full.width / kSlideSteps + 1);
        m_slidGroup->container->SetSize(full.x, full.y, m_slideWidth, full.height);
        m_slidGroup->container->Raise();
        // Starting a running timer again just changes its interval, here to the slower watch.
        if (m_slideWidth >= full.width)
            m_slideTimer.Start(kWatchTickMs);
        return;
    }
    bool focusInside = false;
    // Climbs from the focused window through its parents, so the focus in any control inside the
    // pane counts.
    for (wxWindow* w = focusedWindow(); w && !focusInside; w = w->GetParent())
        focusInside = w == m_slidGroup->container;
    if (focusInside) {
        m_focusInside = true;
        m_pointerAwayTicks = 0;
        return;
    }
    // Once the focus has been inside, losing it sends the pane back on this tick, wherever the
    // pointer is.
    if (m_focusInside) {
        SlideBack();  // the focus went elsewhere
        return;
    }
    if (PointerOverSlide()) {
        m_pointerAwayTicks = 0;
        return;
    }
    if (++m_pointerAwayTicks >= kPointerAwayTicks)
        SlideBack();
}

// The veto keeps wxAUI from closing the whole group with all its tabs. Closes of panes that are
// not groups are passed on.
void CDockingPanes::OnPaneClose(wxAuiManagerEvent& event) {
    wxAuiPaneInfo* info = event.GetPane();
    for (const auto& g : m_groups) {
        if (!info || info->window != g->container)
            continue;
        // The close button closes the pane in front; the group goes once it is empty.
        event.Veto();
        const int id = SelectedPane(g.get());
        // Put off until wxAUI has finished with the event, since ClosePane changes the panes and
        // lays out the frame. The id is taken now, so the pane that was in front at the click is
        // the one closed.
        m_frame->CallAfter([this, id] { ClosePane(id); });
        return;
    }
    event.Skip();
}

void CDockingPanes::OnTabRightDown(wxAuiNotebookEvent& event) {
    auto* book = dynamic_cast<wxAuiNotebook*>(event.GetEventObject());
    if (!book || event.GetSelection() == wxNOT_FOUND)
        return;
    // The tab comes from the event and not from the selection, as a right click can hit a tab that
    // is not in front.
    wxWindow* page = book->GetPage(static_cast<size_t>(event.GetSelection()));
    for (const auto& [id, p] : m_panes)
        if (p.content == page && onPaneMenu)
            onPaneMenu(id, wxGetMousePosition());
}

void CDockingPanes::OnPageChanged(wxAuiNotebookEvent& event) {
    for (const auto& g : m_groups)
        if (g->book == event.GetEventObject()) {
            RefreshCaption(g.get());
            m_manager.Update();
        }
    event.Skip();
}

// Writes the groups that hold panes, each with its wxAUI info, its panes in tab order, the one in
// front and the auto-hide flag. The flag is kept apart because the info only says that the group
// is hidden.
void CDockingPanes::Capture(LayoutArrangement& out) const {
    out.hasDockingPane = true;
    out.groups.clear();
    out.dockSizes.clear();
    for (const auto& g : m_groups) {
        if (g->book->GetPageCount() == 0)
            continue;  // closed panes are in no group
        LayoutPaneGroup lg;
        lg.paneInfo = m_manager.SavePaneInfo(m_manager.GetPane(g->container));
        for (size_t i = 0; i < g->book->GetPageCount(); ++i)
            for (const auto& [id, p] : m_panes)
                if (p.content == g->book->GetPage(i))
                    lg.panes.push_back(id);
        lg.selected = SelectedPane(g.get());
        lg.autoHidden = g->autoHidden;
        out.groups.push_back(lg);
    }
    // The dock sizes belong to no pane and can be read only from the whole perspective string, so
    // they are picked out of it.
    for (const wxString& part : wxSplit(m_manager.SavePerspective(), '|', '\0'))
        if (part.StartsWith(wxS("dock_size")))
            out.dockSizes.push_back(part);
}

// Builds the groups first, then one perspective string for all panes of the frame, and loads that.
// The result is LoadPerspective's; the groups are rebuilt either way.
bool CDockingPanes::Apply(const LayoutArrangement& layout, const std::vector<wxString>& otherParts) {
    // Rebuild the groups: every group of the layout with its panes; the rest are closed.
    std::vector<Group*> old;
    // DestroyGroup erases from m_groups, so the loop runs over a copy of the pointers.
    for (const auto& g : m_groups) old.push_back(g.get());
    for (Group* g : old) DestroyGroup(g);
    struct Built {
        wxString info;
        bool autoHidden;
    };
    std::vector<std::pair<Group*, Built>> built;
    for (const LayoutPaneGroup& lg : layout.groups) {
        std::vector<int> ids;
        // Ids that are not registered here are dropped, and a group left without panes is not
        // built.
        for (int id : lg.panes)
            if (HasPane(id))
                ids.push_back(id);
        if (ids.empty())
            continue;
        // A name that another pane of the frame already has would make the layout ambiguous.
        wxString name = PaneNameOf(lg.paneInfo);
        wxString info = lg.paneInfo;
        // When the name changes, the saved info has to change with it, because LoadPerspective
        // matches each part to a pane by its name.
        if (!name.StartsWith(wxS("group")) || FindGroup(name) || m_manager.GetPane(name).IsOk()) {
            name = UniqueGroupName();
            info = WithName(info, name);
        }
        Group* group = NewGroup(name, m_panes.at(ids.front()).direction);
        for (int id : ids) AddToGroup(group, id);
        SelectPane(group,
                   std::find(ids.begin(), ids.end(), lg.selected) != ids.end() ? lg.selected : ids.front());
        built.push_back({group, {info, lg.autoHidden}});
    }
    for (auto& [id, p] : m_panes)
        if (!GroupOf(id))
            p.lastGroup.clear();  // a closed pane comes back at its own side

    // Panes the layout does not speak of (the workspace) keep their state.
    std::set<wxString> named;
    // A name listed here comes from the layout, so its current state is not added below; otherwise
    // the pane would be in the string twice.
    for (const wxString& part : otherParts) named.insert(PaneNameOf(part));
    for (const auto& [group, b] : built) named.insert(group->name);
    // wxAUI's own format: LoadPerspective expects this header and then parts that end in a bar.
    wxString perspective = wxS("layout2|");
    wxAuiPaneInfoArray& all = m_manager.GetAllPanes();
    for (size_t i = 0; i < all.GetCount(); ++i)
        if (!named.count(all.Item(i).name))
            perspective += m_manager.SavePaneInfo(all.Item(i)) + wxS("|");
    for (const wxString& part : otherParts) perspective += part + wxS("|");
    for (const auto& [group, b] : built) perspective += b.info + wxS("|");
    for (const wxString& d : layout.dockSizes) perspective += d + wxS("|");

    // LoadPerspective replaces the whole state; keep the options that the code sets.
    std::map<wxString, unsigned> fixedState;
    // Read before the load, which overwrites the state.
    for (const auto& [group, b] : built) fixedState[group->name] = m_manager.GetPane(group->container).state;
    // The false puts off the layout, so the states can be mended before anything is drawn.
    const bool ok = m_manager.LoadPerspective(perspective, false);
    for (const auto& [group, b] : built) {
        wxAuiPaneInfo& info = m_manager.GetPane(group->container);
        // Floating, hidden, maximised and the dockable sides come from the layout; the rest, such
        // as the close button and the visible caption, comes from GroupPaneInfo.
        info.state = (fixedState[group->name] & ~kLayoutStateBits) | (info.state & kLayoutStateBits);
        if (info.best_size.x <= 0 || info.best_size.y <= 0)
            info.BestSize(220, 300);
        info.MinSize(60, 60);
        KeepFloatingOnScreen(info, m_frame);  // saved with a screen that is gone
        group->autoHidden = b.autoHidden;
        // Hidden whatever the saved info says, since an auto-hidden group must appear only through
        // the bar.
        if (group->autoHidden)
            info.Hide();
        RefreshCaption(group);
    }
    RefreshAutoHideBar();
    m_manager.Update();
    return ok;
}

void CDockingPanes::Reset() {
    // A copy, because PlacePane and AttachAsTab record into m_defaultPlan again while the loop
    // below runs over the old entries.
    const auto plan = m_defaultPlan;
    std::vector<Group*> old;
    for (const auto& g : m_groups) old.push_back(g.get());
    for (Group* g : old) DestroyGroup(g);
    m_defaultPlan.clear();
    // Kept in the recorded order, so each target is in its group before another pane is attached
    // to it.
    for (const auto& [id, onto] : plan) {
        if (onto.empty())
            PlacePane(id);
        else
            AttachAsTab(id, onto.front());
    }
    // A pane outside the plan gets an empty name here, so ShowPane will give it a new group at its
    // own side.
    for (auto& [id, p] : m_panes) p.lastGroup = GroupName(id);
    RefreshAutoHideBar();
    m_manager.Update();
}

}  // namespace vk
