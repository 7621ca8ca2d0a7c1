// The department and user tree of the send window, from which the user chooses the recipients: a
// top-level node per department, its users below, each user's icon telling online or offline and
// chosen or not. CItemTreeView hosts the tree and sends the user service's keep-alive every 10
// seconds while a user is logged in, whether the send window is shown or hidden.
#pragma once
#include <wx/panel.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <cstdint>
#include <vector>

class CUserSession;
class wxImageList;

// User icons of the tree (department nodes show kIconDepartment).
enum : int {
    kIconDepartment = 0,
    kIconOnline = 1,
    kIconOffline = 2,
    kIconChosenOnline = 3,
    kIconChosenOffline = 4,
};

// The icons of the user trees (send window and chooser): 16 by 16, in the order above.
wxImageList* CreateUserTreeImages();

class CGroupUserTreeCtrl : public wxTreeCtrl {
  public:
    explicit CGroupUserTreeCtrl(CUserSession& session) : m_session(session) {}
    bool CreateTree(wxWindow* parent);

    // The chosen recipients, each once, in the order chosen.
    const std::vector<std::uint32_t>& ChosenUsers() const { return m_chosen; }
    bool IsChosen(std::uint32_t userId) const;
    // Every chosen user gets its unchosen icon; the list itself stays.
    void ResetChosenUserImages();
    void ClearChosenUsers() { m_chosen.clear(); }
    // Marks the user chosen (icon) and appends it, unless it is chosen already.
    void AddChosenUser(std::uint32_t userId);
    void SetUserImage(int userId, int icon);
    // A complete online list has arrived: the users that came online or went offline change icon.
    void ApplyOnlineUsers();
    // The department commands: choose its online users (after clearing its choice), or clear it.
    void ChooseOnlineUsersOfDepartment(int departmentId);
    void ClearDepartmentChoice(int departmentId);

    int ClickedUserId() const { return m_nClickedUserId; }
    int ClickedDepartmentId() const { return m_nClickedDepartmentId; }
    // A click (left button) on a node: toggles a user node's choice.
    void ToggleNode(const wxTreeItemId& node);
    // A right click on a node: records the user or department; answers true when the department menu
    // is to be shown.
    bool RightClickNode(const wxTreeItemId& node);
    // The user id of a user node, -1 when it is none (or not in the tables).
    int UserIdOfNode(const wxTreeItemId& node) const;
    wxTreeItemId FindUserNode(int userId) const;

  private:
    bool IsOnline(int userId) const;
    wxTreeItemId FindDepartmentNode(int departmentId) const;
    void OnLeftDown(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);

    CUserSession& m_session;
    int m_nClickedUserId = 0;
    int m_nClickedDepartmentId = 0;
    std::vector<std::uint32_t> m_chosen;
};

class CItemTreeView : public wxPanel {
  public:
    // Command ids of the department menu.
    enum { ID_DEPT_SELECT_ONLINE = 32929, ID_DEPT_CLEAR_SELECTION = 32930 };
    static constexpr int kKeepAliveMs = 10000;

    explicit CItemTreeView(CUserSession& session) : m_tree(session), m_session(session) {}
    ~CItemTreeView() override;
    bool CreateView(wxWindow* parent);
    CGroupUserTreeCtrl& Tree() { return m_tree; }

    void DeleteAllNodes();
    void AddDepartmentNode(const wxString& name);
    void AddUserNode(const wxString& name);
    // Fills the tree from the session tables: the departments given, in table order, with their users.
    void Fill(const std::vector<int>& departments);
    // 32929 and 32930 on the department last right-clicked.
    void OnDepartmentCommand(int id);
    void OnKeepAliveTimer();

  private:
    CGroupUserTreeCtrl m_tree;
    CUserSession& m_session;
    wxTreeItemId m_department;
    wxTimer m_timer;
};
