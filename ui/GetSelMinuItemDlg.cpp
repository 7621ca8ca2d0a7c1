/*
 * Lets a library administrator tick users in a department tree, pick one of six document kinds and
 * request those users' documents. The tree shows the user session's tables and keeps the chosen
 * ids in m_chosen, with the node icons changed alongside. A right click on a department records
 * its id before the dialog pops a menu, whose handlers then read that id back. Search runs its
 * checks first and only then clears the document list, sets the query state and sends the request;
 * a refused search leaves the dialog open.
 */
#include "ui/GetSelMinuItemDlg.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/statline.h>

#include <algorithm>

#include "kb/LibraryServicePackets.h"
#include "kb/LibrarySession.h"
#include "kb/UserSession.h"
#include "messaging/GroupUserTreeCtrl.h"
#include "platform/ui/MessageBox.h"
#include "ui/ClassViewPane.h"
#include "ui/CommandIds.h"
#include "ui/DockingPanes.h"
#include "ui/FrameDocuments.h"
#include "ui/FrameMenus.h"
#include "ui/MainFrame.h"

namespace {

// Pairs of approvalState and clickedItem, in the order of the dialog's radio buttons: button index
// 3 gives {1, true}, state 1 limited to the clicked item. Reordering either array alone would
// search for the wrong kind.
constexpr UserDocumentsKind kKinds[6] = {{0, false}, {0, true}, {1, false}, {1, true}, {2, false}, {2, true}};

}  // namespace

// Out-of-range indexes are clamped, not rejected: -1 yields the first kind and 9 the last.
UserDocumentsKind UserDocumentsKindOf(int index) {
    return kKinds[std::clamp(index, 0, 5)];
}

// ---- the tree

bool CSelGroupUserTreeCtrl::CreateTree(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                                       const wxSize& size) {
    // The root is hidden, so departments appear as the top level; lines at root give them their
    // expand buttons.
    if (!Create(parent, id, pos, size,
                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_SUNKEN)) {
        return false;
    }
    // Assign, unlike Set, hands the image list to the tree, which deletes it.
    AssignImageList(CreateUserTreeImages());
    Bind(wxEVT_LEFT_DOWN, &CSelGroupUserTreeCtrl::OnLeftDown, this);
    Bind(wxEVT_LEFT_DCLICK, &CSelGroupUserTreeCtrl::OnLeftDClick, this);
    Bind(wxEVT_RIGHT_DOWN, &CSelGroupUserTreeCtrl::OnRightDown, this);
    // Labels are names the tables look users up by: an edited one would name nobody.
    Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, [](wxTreeEvent& e) { e.Veto(); });
    return true;
}

// Rebuilds the tree from the tables and drops the choice with it, since new nodes all start with
// the unchosen icon. Only departments listed in DepartmentUnion appear, in table order; one
// without users still gets a node.
void CSelGroupUserTreeCtrl::Fill() {
    DeleteAllItems();
    m_chosen.clear();
    const wxTreeItemId root = AddRoot(wxString());
    const std::vector<int> shown = m_tables.DepartmentUnion();
    for (const DepartmentRecord& dept : m_tables.departments) {
        if (std::find(shown.begin(), shown.end(), dept.departmentId) == shown.end()) {
            continue;
        }
        const wxTreeItemId node = AppendItem(root, dept.name, kIconDepartment, kIconDepartment);
        SetItemBold(node);
        for (const UserRecord& user : m_tables.users) {
            if (user.departmentId == dept.departmentId) {
                AppendItem(node, user.name, kIconUser, kIconUser);
            }
        }
        Expand(node);
    }
}

// Nodes carry no id, so it is looked up from the department's text and then the user's. An invalid
// node, the root or a department gives -1, which callers take as "not a user".
int CSelGroupUserTreeCtrl::UserIdOfNode(const wxTreeItemId& node) const {
    if (!node.IsOk()) {
        return -1;
    }
    const wxTreeItemId parent = GetItemParent(node);
    if (!parent.IsOk() || parent == GetRootItem()) {
        return -1;
    }
    const int dept = m_tables.FindDepartmentIdByName(GetItemText(parent).ToStdWstring());
    return m_tables.FindUserIdByName(dept, GetItemText(node).ToStdWstring());
}

// Flips one user in or out of the choice. List and icon change together, because Search reads only
// the list while the user sees only the icon. Department nodes are ignored.
void CSelGroupUserTreeCtrl::ToggleNode(const wxTreeItemId& node) {
    const int id = UserIdOfNode(node);
    if (id < 0) {
        return;
    }
    const auto it = std::find(m_chosen.begin(), m_chosen.end(), static_cast<std::uint32_t>(id));
    if (it != m_chosen.end()) {
        m_chosen.erase(it);
        SetItemImage(node, kIconUser);
    } else {
        m_chosen.push_back(static_cast<std::uint32_t>(id));
        SetItemImage(node, kIconChosen);
    }
}

// Accepts department nodes only and remembers the id for the menu commands that follow; for a user
// node it returns false and the remembered id stays as it was.
bool CSelGroupUserTreeCtrl::RightClickNode(const wxTreeItemId& node) {
    if (!node.IsOk() || GetItemParent(node) != GetRootItem()) {
        return false;
    }
    m_nClickedDepartmentId = m_tables.FindDepartmentIdByName(GetItemText(node).ToStdWstring());
    return true;
}

// Returns an invalid item when no department node matches, so callers must test IsOk before using
// it.
wxTreeItemId CSelGroupUserTreeCtrl::FindDepartmentNode(int departmentId) const {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId node = GetFirstChild(GetRootItem(), cookie); node.IsOk();
         node = GetNextChild(GetRootItem(), cookie)) {
        if (m_tables.FindDepartmentIdByName(GetItemText(node).ToStdWstring()) == departmentId) {
            return node;
        }
    }
    return {};
}

void CSelGroupUserTreeCtrl::ResetUserIcons() {
    wxTreeItemIdValue deptCookie;
    for (wxTreeItemId dept = GetFirstChild(GetRootItem(), deptCookie); dept.IsOk();
         dept = GetNextChild(GetRootItem(), deptCookie)) {
        wxTreeItemIdValue cookie;
        for (wxTreeItemId user = GetFirstChild(dept, cookie); user.IsOk();
             user = GetNextChild(dept, cookie)) {
            SetItemImage(user, kIconUser);
        }
    }
}

// Replaces the whole choice: with users 4 and 7 chosen elsewhere, choosing a department of 11 and
// 12 leaves just 11 and 12.
void CSelGroupUserTreeCtrl::ChooseAllUsersOfDepartment(int departmentId) {
    const wxTreeItemId dept = FindDepartmentNode(departmentId);
    if (!dept.IsOk()) {
        VkMessageBox(L"您选择的部门已经无效!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    // The choice is replaced, so no other node may still look chosen.
    m_chosen.clear();
    ResetUserIcons();
    wxTreeItemIdValue cookie;
    for (wxTreeItemId user = GetFirstChild(dept, cookie); user.IsOk(); user = GetNextChild(dept, cookie)) {
        // The search in m_chosen keeps an id single even if two nodes look up the same user.
        const int id = UserIdOfNode(user);
        if (id >= 0 &&
            std::find(m_chosen.begin(), m_chosen.end(), static_cast<std::uint32_t>(id)) == m_chosen.end()) {
            m_chosen.push_back(static_cast<std::uint32_t>(id));
            SetItemImage(user, kIconChosen);
        }
    }
}

void CSelGroupUserTreeCtrl::ClearChoiceOfDepartment(int departmentId) {
    if (!FindDepartmentNode(departmentId).IsOk()) {
        VkMessageBox(L"您选择的部门已经无效!", L"错误", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    // The whole choice goes, so every node shows unchosen, not only this department's.
    m_chosen.clear();
    ResetUserIcons();
}

void CSelGroupUserTreeCtrl::OnLeftDown(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId node = HitTest(event.GetPosition(), flags);
    // Only the icon and label count, so a click on the expand button opens a department without
    // touching the choice.
    if (node.IsOk() && (flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL))) {
        ToggleNode(node);
    }
    // Skipping lets the native control go on to select or expand the node.
    event.Skip();
}

// The second press of a quick pair arrives as a double click instead of a left down. Toggling here
// too makes both presses count, so a double click ends with the user as before.
void CSelGroupUserTreeCtrl::OnLeftDClick(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId node = HitTest(event.GetPosition(), flags);
    if (node.IsOk() && (flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL))) {
        ToggleNode(node);
    }
    event.Skip();
}

void CSelGroupUserTreeCtrl::OnRightDown(wxMouseEvent& event) {
    int flags = 0;
    const wxTreeItemId node = HitTest(event.GetPosition(), flags);
    if (!node.IsOk() || !(flags & (wxTREE_HITTEST_ONITEMICON | wxTREE_HITTEST_ONITEMLABEL))) {
        return;
    }
    // This handler does not skip the event, so it selects the node itself.
    SelectItem(node);
    // The department id must be stored before the menu opens, as its commands read it. In a
    // top-level window of another type the id is stored but no menu appears.
    if (RightClickNode(node)) {
        if (auto* dlg = dynamic_cast<CGetSelMinuItemDlg*>(wxGetTopLevelParent(this))) {
            dlg->ShowDepartmentMenu();
        }
    }
}

// ---- the dialog

CGetSelMinuItemDlg::CGetSelMinuItemDlg(CMainFrame* frame)
    : wxDialog(frame, wxID_ANY, L"管理员指定用户或部门资料获取"), m_frame(*frame) {
    const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    SetClientSize(size(282, 214));
    m_pTree = new CSelGroupUserTreeCtrl(frame->UserSession().m_tables);
    m_pTree->CreateTree(this, IDC_TREE, at(7, 7), size(129, 200));
    new wxStaticBox(this, wxID_ANY, L"当前选择的用户或者部门:", at(149, 7), size(117, 160));
    struct Radio {
        int id;
        const wchar_t* text;
        int y;
    };
    static const Radio kRadios[6] = {
        {IDC_APPROVED_ALL, L"已审料全部资料", 30}, {IDC_APPROVED_ITEM, L"已审核选择项资料", 48},
        {IDC_AWAITING_ALL, L"未审核全部资料", 77}, {IDC_AWAITING_ITEM, L"未审核选择项资料", 95},
        {IDC_DELETED_ALL, L"已删除全部资料", 126}, {IDC_DELETED_ITEM, L"已删除选择项资料", 143}};
    // Only the first button starts a group, so all six exclude each other despite the separator
    // lines. The index i is also the index into the kinds table.
    for (int i = 0; i < 6; ++i) {
        m_kinds[i] = new wxRadioButton(this, kRadios[i].id, kRadios[i].text, at(163, kRadios[i].y),
                                       size(96, 10), i == 0 ? wxRB_GROUP : 0);
    }
    m_kinds[0]->SetValue(true);
    new wxStaticLine(this, wxID_ANY, at(164, 67), size(98, 1));
    new wxStaticLine(this, wxID_ANY, at(164, 114), size(98, 1));
    auto* ok = new wxButton(this, wxID_OK, L"搜索", at(149, 193), size(58, 14));
    new wxButton(this, wxID_CANCEL, L"取消", at(225, 193), size(42, 14));
    ok->SetDefault();
    // The handler does not skip the event, so the default OK handling never closes the dialog;
    // Search closes it on success.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Search(); }, wxID_OK);
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) { m_pTree->ChooseAllUsersOfDepartment(m_pTree->ClickedDepartmentId()); },
        vk::IDM_DEPT_CHOOSE_ALL_USERS);
    // The id must be mapped the same way here and in ShowDepartmentMenu, or the menu item would
    // not reach this handler.
    Bind(
        wxEVT_MENU,
        [this](wxCommandEvent&) { m_pTree->ClearChoiceOfDepartment(m_pTree->ClickedDepartmentId()); },
        vk::MenuId(ID_DEPT_CLEAR));
    m_pTree->Fill();
}

// The menu lives on the stack, so trackMenu, when set in place of the real popup, must not keep it
// after returning.
void CGetSelMinuItemDlg::ShowDepartmentMenu() {
    wxMenu menu;
    menu.Append(vk::IDM_DEPT_CHOOSE_ALL_USERS, L"选择该部门下所有用户");
    menu.Append(vk::MenuId(ID_DEPT_CLEAR), L"清空选择");
    if (trackMenu) {
        trackMenu(menu);
    } else {
        PopupMenu(&menu);
    }
}

// Returns true only once the request has gone out. Every check comes before the first change to
// the list or the session, so a refusal there leaves both untouched.
bool CGetSelMinuItemDlg::Search() {
    CLibrarySession& library = m_frame.LibrarySession();
    // The menu offers the command to administrators only, but it must not run for anybody else.
    if (!m_frame.UserSession().IsCurrentLibraryAdministrator()) {
        VkMessageBox(L"您不是当前资料库的管理员!", L"提示", wxOK | wxICON_EXCLAMATION, this);
        return false;
    }
    if (!library.CheckRequestAnswered()) {
        return false;
    }
    const std::vector<std::uint32_t>& chosen = m_pTree->ChosenUsers();
    if (chosen.empty()) {
        VkMessageBox(L"请选择要需要查询的用户!", L"提示", wxOK | wxICON_EXCLAMATION, this);
        return false;
    }
    // The request holds 100 ids; the rest would be left out without a word.
    if (chosen.size() > libraryservice::kMaxQueryUsers) {
        VkMessageBox(L"一次最多只能查询100个用户的资料，请减少选择的用户!", L"提示",
                     wxOK | wxICON_EXCLAMATION, this);
        return false;
    }
    int kind = -1;
    for (int i = 0; i < 6; ++i) {
        if (m_kinds[i]->GetValue()) {
            kind = i;
        }
    }
    if (kind < 0) {
        return false;
    }
    const UserDocumentsKind k = UserDocumentsKindOf(kind);
    // Kinds not tied to a clicked item send this fixed code.
    std::wstring code = L"000000";
    if (k.clickedItem) {
        code.clear();
        const std::wstring label =
            m_frame.m_pDocuments ? m_frame.m_pDocuments->m_strClickedLabel.ToStdWstring() : std::wstring();
        // The label must end in a six-character code in brackets: "Report(012345)" has 14
        // characters, so index 6 is the bracket and the code starts at 7. The length test comes
        // first because the subtraction is unsigned and would wrap on a short label.
        if (label.size() >= 8 && label.back() == L')' && label[label.size() - 8] == L'(') {
            code = label.substr(label.size() - 7, 6);
        }
        // An empty code would ask the server for no item at all.
        if (code.size() != 6 ||
            !std::all_of(code.begin(), code.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
            VkMessageBox(L"请先在资料库中选择一个资料项!", L"提示", wxOK | wxICON_EXCLAMATION, this);
            return false;
        }
    }
    if (m_frame.m_pDockingPanes) {
        m_frame.m_pDockingPanes->ShowPane(vk::ID_PANE_DOCUMENTS, false);
    }
    if (m_frame.m_pDocuments) {
        CDocumentListSession& list = m_frame.m_pDocuments->List();
        list.ClearList();
        list.ResetTimeFilter();
        list.ResetTypeFilter();
    }
    // The approval state is not an argument of the request, so it is set on the session before
    // sending.
    library.m_documentQuery.approvalState = k.approvalState;
    library.m_bBusy = 1;
    if (!library.RequestUserDocuments(chosen, code)) {
        return false;
    }
    // Reached only after a successful send, so a failed one keeps the previous item code.
    library.m_strCurrentItemCode = code;
    // EndModal is valid only for a dialog shown modally; otherwise the dialog is hidden, not
    // destroyed, and keeps its choice.
    if (IsModal()) {
        EndModal(wxID_OK);
    } else {
        SetReturnCode(wxID_OK);
        Hide();
    }
    return true;
}
