/*
 * Builds the recipient tree and keeps its nodes, the chosen list and the icons in step. Nodes hold
 * only names, so ids are looked up through the session by department and user name whenever a node
 * is clicked or redrawn. Fill rebuilds the nodes with offline icons, and the next ApplyOnlineUsers
 * turns on those who are online. Mouse clicks go through ToggleNode and RightClickNode, while the
 * department menu's commands travel from the tree up to the panel, which calls back into the tree.
 */
#include "messaging/GroupUserTreeCtrl.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>

#include "kb/UserSession.h"
#include "platform/ui/MessageBox.h"

namespace {

// A person mark: a filled circle, green when online, grey when not; a chosen user gets a tick.
wxBitmap UserIcon(const wxColour& fill, bool chosen) {
    wxBitmap bmp(16, 16);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    // A lightness of 60 is below 100, so the outline is a darker shade of the fill.
    dc.SetPen(wxPen(fill.ChangeLightness(60)));
    dc.SetBrush(wxBrush(fill));
    dc.DrawCircle(6, 5, 3);
    dc.DrawEllipse(1, 9, 11, 6);
    if (chosen) {
        dc.SetPen(wxPen(wxColour(200, 30, 30), 2));
        dc.DrawLine(9, 10, 11, 13);
        dc.DrawLine(11, 13, 15, 6);
    }
    // The bitmap has to leave the DC before a mask is set on it. The mask then makes the white
    // background transparent, and the bitmap owns the mask object.
    dc.SelectObject(wxNullBitmap);
    bmp.SetMask(new wxMask(bmp, *wxWHITE));
    return bmp;
}

wxBitmap DepartmentIcon() {
    wxBitmap bmp(16, 16);
    wxMemoryDC dc(bmp);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(120, 90, 20)));
    dc.SetBrush(wxBrush(wxColour(240, 200, 90)));
    dc.DrawRectangle(1, 4, 14, 10);
    dc.DrawRectangle(1, 2, 6, 3);
    dc.SelectObject(wxNullBitmap);
    bmp.SetMask(new wxMask(bmp, *wxWHITE));
    return bmp;
}

const wxColour kOnline(40, 170, 60), kOffline(150, 150, 150);

}  // namespace

// The order of the Add calls gives the image indexes, so it must match the kIcon constants:
// department 0, online 1, offline 2, chosen online 3, chosen offline 4.
wxImageList* CreateUserTreeImages() {
    auto* images = new wxImageList(16, 16, true, 5);
    images->Add(DepartmentIcon());
    images->Add(UserIcon(kOnline, false));
    images->Add(UserIcon(kOffline, false));
    images->Add(UserIcon(kOnline, true));
    images->Add(UserIcon(kOffline, true));
    return images;
}

// ---- CGroupUserTreeCtrl

bool CGroupUserTreeCtrl::CreateTree(wxWindow* parent) {
    if (!Create(parent, 255, wxDefaultPosition, wxDefaultSize,
                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_STATIC))
        return false;
    // AssignImageList hands ownership to the tree, which deletes the list itself; SetImageList
    // would leave that to the caller.
    AssignImageList(CreateUserTreeImages());
    // The root is hidden but must exist, because departments are appended below it and the
    // searches start from it.
    AddRoot(wxEmptyString);
    Bind(wxEVT_LEFT_DOWN, &CGroupUserTreeCtrl::OnLeftDown, this);
    // The second of two quick clicks arrives as a double click, not as another button down.
    // Binding both lets two fast clicks toggle twice.
    Bind(wxEVT_LEFT_DCLICK, &CGroupUserTreeCtrl::OnLeftDown, this);
    Bind(wxEVT_RIGHT_DOWN, &CGroupUserTreeCtrl::OnRightDown, this);
    return true;
}

bool CGroupUserTreeCtrl::IsOnline(int userId) const {
    const auto& online = m_session.m_tables.onlineUsers;
    return std::find(online.begin(), online.end(), userId) != online.end();
}

bool CGroupUserTreeCtrl::IsChosen(std::uint32_t userId) const {
    return std::find(m_chosen.begin(), m_chosen.end(), userId) != m_chosen.end();
}

// Turns each top-level label back into an id and compares that, since nodes store no id. An
// invalid item is returned when none matches.
wxTreeItemId CGroupUserTreeCtrl::FindDepartmentNode(int departmentId) const {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId n = GetFirstChild(GetRootItem(), cookie); n.IsOk();
         n = GetNextChild(GetRootItem(), cookie)) {
        if (m_session.FindDepartmentIdByName(GetItemText(n).ToStdWstring()) == departmentId)
            return n;
    }
    return {};
}

// Goes from id to names, then matches the department label and the user label below it. A user
// without a known department or name gives an invalid item.
wxTreeItemId CGroupUserTreeCtrl::FindUserNode(int userId) const {
    const int dept = m_session.FindUserDepartmentId(userId);
    const std::wstring user = m_session.FindUserName(userId);
    const std::wstring deptName = m_session.FindDepartmentName(dept);
    if (dept == -1 || user.empty() || deptName.empty())
        return {};
    wxTreeItemIdValue cookie;
    for (wxTreeItemId d = GetFirstChild(GetRootItem(), cookie); d.IsOk();
         d = GetNextChild(GetRootItem(), cookie)) {
        if (GetItemText(d) != deptName)
            continue;
        // The inner walk needs its own cookie, or it would destroy the position of the walk over
        // the departments.
        wxTreeItemIdValue inner;
        for (wxTreeItemId u = GetFirstChild(d, inner); u.IsOk(); u = GetNextChild(d, inner)) {
            if (GetItemText(u) == user)
                return u;
        }
        // The search ends with the first department of that name, even when the user is not below
        // it.
        return {};
    }
    return {};
}

int CGroupUserTreeCtrl::UserIdOfNode(const wxTreeItemId& node) const {
    if (!node.IsOk())
        return -1;
    // A node directly below the hidden root is a department, so it answers -1 and callers can pass
    // any node.
    const wxTreeItemId parent = GetItemParent(node);
    if (!parent.IsOk() || parent == GetRootItem())
        return -1;
    const int dept = m_session.FindDepartmentIdByName(GetItemText(parent).ToStdWstring());
    return m_session.FindUserIdByName(dept, GetItemText(node).ToStdWstring());
}

// Sets the normal and the selected image together; otherwise a selected node would go on showing
// its old state. A user without a node is skipped.
void CGroupUserTreeCtrl::SetUserImage(int userId, int icon) {
    const wxTreeItemId node = FindUserNode(userId);
    if (!node.IsOk())
        return;
    SetItemImage(node, icon);
    SetItemImage(node, icon, wxTreeItemIcon_Selected);
}

// Walks m_chosen to find the icons to reset, so it has to run before ClearChosenUsers empties that
// list.
void CGroupUserTreeCtrl::ResetChosenUserImages() {
    for (std::uint32_t id : m_chosen) {
        const int userId = static_cast<int>(id);
        SetUserImage(userId, IsOnline(userId) ? kIconOnline : kIconOffline);
    }
}

// The icon is set even for a user already chosen, and the id is recorded even when the tree has no
// node for it.
void CGroupUserTreeCtrl::AddChosenUser(std::uint32_t userId) {
    const int id = static_cast<int>(userId);
    SetUserImage(id, IsOnline(id) ? kIconChosenOnline : kIconChosenOffline);
    if (!IsChosen(userId))
        m_chosen.push_back(userId);
}

// Works on the clicked node directly, and department nodes fall out at -1. For example, an offline
// user's icon goes from 2 to 4 on the first click and back to 2 on the next.
void CGroupUserTreeCtrl::ToggleNode(const wxTreeItemId& node) {
    const int userId = UserIdOfNode(node);
    if (userId == -1)
        return;
    const bool online = IsOnline(userId);
    const auto id = static_cast<std::uint32_t>(userId);
    if (IsChosen(id)) {
        std::erase(m_chosen, id);
        SetItemImage(node, online ? kIconOnline : kIconOffline);
        SetItemImage(node, online ? kIconOnline : kIconOffline, wxTreeItemIcon_Selected);
    } else {
        m_chosen.push_back(id);
        SetItemImage(node, online ? kIconChosenOnline : kIconChosenOffline);
        SetItemImage(node, online ? kIconChosenOnline : kIconChosenOffline, wxTreeItemIcon_Selected);
    }
}

// Does nothing unless the login result is 0. A user node only records its user id and leaves the
// last clicked department as it was. A department is recorded even when the answer is false; the
// menu is allowed only for departments listed in deptListB.
bool CGroupUserTreeCtrl::RightClickNode(const wxTreeItemId& node) {
    if (m_session.m_nLoginResult != 0 || !node.IsOk())
        return false;
    const wxTreeItemId parent = GetItemParent(node);
    if (parent.IsOk() && parent != GetRootItem()) {
        m_nClickedUserId = UserIdOfNode(node);
        return false;
    }
    m_nClickedDepartmentId = m_session.FindDepartmentIdByName(GetItemText(node).ToStdWstring());
    const auto& administered = m_session.m_tables.deptListB;
    return std::find(administered.begin(), administered.end(), m_nClickedDepartmentId) != administered.end();
}

// Compares the new online list with the one applied last and redraws only the differences. With
// previous {2, 5} and current {5, 9}, user 9 comes online, 2 goes offline and 5 is not touched.
void CGroupUserTreeCtrl::ApplyOnlineUsers() {
    std::vector<int> current = m_session.m_tables.onlineUsers;
    // set_difference needs both ranges sorted. The sorted copy is what gets stored as the previous
    // list, so that one is in order the next time, and the session's own online list keeps its
    // order.
    std::sort(current.begin(), current.end());
    std::vector<int>& previous = m_session.m_tables.previousOnlineUsers;
    std::vector<int> cameOnline, wentOffline;
    std::set_difference(current.begin(), current.end(), previous.begin(), previous.end(),
                        std::back_inserter(cameOnline));
    std::set_difference(previous.begin(), previous.end(), current.begin(), current.end(),
                        std::back_inserter(wentOffline));
    previous = current;
    for (int id : cameOnline) SetUserImage(id, IsChosen(id) ? kIconChosenOnline : kIconOnline);
    for (int id : wentOffline) SetUserImage(id, IsChosen(id) ? kIconChosenOffline : kIconOffline);
}

// Clears the department's choice first, so members who were chosen but are now offline drop out.
// If 3 is online and 4 is offline but chosen, the result is 3 alone. Choices in other departments
// stay.
void CGroupUserTreeCtrl::ChooseOnlineUsersOfDepartment(int departmentId) {
    const wxTreeItemId dept = FindDepartmentNode(departmentId);
    if (!dept.IsOk()) {
        VkMessageBox(L"您选择的部门已经无效!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    ClearDepartmentChoice(departmentId);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId u = GetFirstChild(dept, cookie); u.IsOk(); u = GetNextChild(dept, cookie)) {
        const int id = m_session.FindUserIdByName(departmentId, GetItemText(u).ToStdWstring());
        // After the clearing, IsChosen still matters when two nodes resolve to the same id: it
        // keeps that id from being added twice.
        if (id == -1 || IsChosen(static_cast<std::uint32_t>(id)) || !IsOnline(id))
            continue;
        m_chosen.push_back(static_cast<std::uint32_t>(id));
        SetItemImage(u, kIconChosenOnline);
        SetItemImage(u, kIconChosenOnline, wxTreeItemIcon_Selected);
    }
}

void CGroupUserTreeCtrl::ClearDepartmentChoice(int departmentId) {
    const wxTreeItemId dept = FindDepartmentNode(departmentId);
    if (!dept.IsOk()) {
        VkMessageBox(L"您选择的部门已经无效!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    wxTreeItemIdValue cookie;
    for (wxTreeItemId u = GetFirstChild(dept, cookie); u.IsOk(); u = GetNextChild(dept, cookie)) {
        const int id = m_session.FindUserIdByName(departmentId, GetItemText(u).ToStdWstring());
        if (id == -1 || !IsChosen(static_cast<std::uint32_t>(id)))
            continue;
        std::erase(m_chosen, static_cast<std::uint32_t>(id));
        const int icon = IsOnline(id) ? kIconOnline : kIconOffline;
        SetItemImage(u, icon);
        SetItemImage(u, icon, wxTreeItemIcon_Selected);
    }
}

void CGroupUserTreeCtrl::OnLeftDown(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId node = HitTest(event.GetPosition(), flags);
    // Only the label and the icon toggle a choice, so a click on the expand button or on empty
    // space leaves it alone.
    if (node.IsOk() && (flags & (wxTREE_HITTEST_ONITEMLABEL | wxTREE_HITTEST_ONITEMICON)))
        ToggleNode(node);
    // Skip passes the click on to the control, which still has to select and expand nodes.
    event.Skip();
}

void CGroupUserTreeCtrl::OnRightDown(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId node = HitTest(event.GetPosition(), flags);
    if (!node.IsOk())
        return;
    // The event is not skipped here, so the node is selected explicitly to show what the menu
    // refers to.
    SelectItem(node);
    if (RightClickNode(node)) {
        wxMenu menu;
        menu.Append(CItemTreeView::ID_DEPT_SELECT_ONLINE, L"选择该部门所有在线用户");
        menu.Append(CItemTreeView::ID_DEPT_CLEAR_SELECTION, L"清空选择");
        // PopupMenu returns only after the menu is closed, so a menu on the stack lives long
        // enough. The command event rises to the parent panel's handler.
        PopupMenu(&menu, event.GetPosition());
    }
}

// ---- CItemTreeView

CItemTreeView::~CItemTreeView() {
    // The timer's events go to this panel, so it is stopped before the panel is torn down.
    m_timer.Stop();
}

bool CItemTreeView::CreateView(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    if (!m_tree.CreateTree(this))
        return false;
    m_tree.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(&m_tree, 1, wxEXPAND);
    SetSizer(sizer);
    // The two ids form a range with both ends included, so one handler serves both commands.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent& e) { OnDepartmentCommand(e.GetId()); }, ID_DEPT_SELECT_ONLINE,
        ID_DEPT_CLEAR_SELECTION);
    // The owner must be set before Start, or the ticks would not reach the handler bound to this
    // panel.
    m_timer.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnKeepAliveTimer(); });
    m_timer.Start(kKeepAliveMs);
    return true;
}

void CItemTreeView::OnKeepAliveTimer() {
    m_session.SendRecipientKeepAlive();
}

void CItemTreeView::DeleteAllNodes() {
    m_tree.DeleteChildren(m_tree.GetRootItem());
    // The remembered department was among the deleted nodes. Resetting it makes AddUserNode ignore
    // calls until a new department is added.
    m_department = wxTreeItemId();
}

// The new node becomes the parent for the AddUserNode calls that follow.
void CItemTreeView::AddDepartmentNode(const wxString& name) {
    m_department = m_tree.AppendItem(m_tree.GetRootItem(), name, kIconDepartment, kIconDepartment);
    m_tree.SetItemBold(m_department);
}

void CItemTreeView::AddUserNode(const wxString& name) {
    if (!m_department.IsOk())
        return;
    m_tree.AppendItem(m_department, name, kIconOffline, kIconOffline);
    // Expanding comes after the append because a node without children cannot be opened.
    m_tree.Expand(m_department);
}

void CItemTreeView::Fill(const std::vector<int>& departments) {
    DeleteAllNodes();
    const CSessionTables& t = m_session.m_tables;
    for (const DepartmentRecord& d : t.departments) {
        if (std::find(departments.begin(), departments.end(), d.departmentId) == departments.end())
            continue;
        AddDepartmentNode(d.name);
        for (const UserRecord& u : t.users) {
            if (u.departmentId == d.departmentId)
                AddUserNode(u.name);
        }
    }
    // The chosen users keep their mark across a refill.
    for (std::uint32_t id : m_tree.ChosenUsers())
        m_tree.SetUserImage(static_cast<int>(id), kIconChosenOffline);
    // Every user has just been drawn offline. With the previous list empty, the next
    // ApplyOnlineUsers counts all online users as newly arrived and corrects their icons, the
    // chosen ones included.
    m_session.m_tables.previousOnlineUsers.clear();
}

void CItemTreeView::OnDepartmentCommand(int id) {
    const int dept = m_tree.ClickedDepartmentId();
    // Zero is the initial value, meaning that no department has been right-clicked yet.
    if (dept == 0) {
        VkMessageBox(L"无效的选择用户组!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    if (id == ID_DEPT_SELECT_ONLINE)
        m_tree.ChooseOnlineUsersOfDepartment(dept);
    else
        m_tree.ClearDepartmentChoice(dept);
}
