// The administrator's chooser of users for a document query (command 32987): a tree of the
// departments and their users to choose from, and the six kinds of query (approved, awaiting
// approval or deleted documents, of all items or of the item clicked in the library tree). "搜索"
// asks the library service for the chosen users' documents, which the documents pane then shows.
#pragma once
#include <wx/dialog.h>
#include <wx/treectrl.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMainFrame;
class CSessionTables;
class wxMenu;
class wxRadioButton;

class CSelGroupUserTreeCtrl : public wxTreeCtrl {
  public:
    enum { kIconDepartment = 0, kIconUser = 1, kIconChosen = 3 };

    explicit CSelGroupUserTreeCtrl(const CSessionTables& tables) : m_tables(tables) {}
    bool CreateTree(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
    // Departments of both department-id lists, in table order, each with its users below.
    void Fill();

    const std::vector<std::uint32_t>& ChosenUsers() const { return m_chosen; }
    int ClickedDepartmentId() const { return m_nClickedDepartmentId; }
    // A user node's choice flips; department nodes stay as they are.
    void ToggleNode(const wxTreeItemId& node);
    // A department node records its id and answers true: its menu is to be shown.
    bool RightClickNode(const wxTreeItemId& node);
    // The department's users become the whole choice; every other user shows unchosen.
    void ChooseAllUsersOfDepartment(int departmentId);
    // The whole choice goes, and every user node shows unchosen.
    void ClearChoiceOfDepartment(int departmentId);
    wxTreeItemId FindDepartmentNode(int departmentId) const;
    int UserIdOfNode(const wxTreeItemId& node) const;

  private:
    void ResetUserIcons();
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftDClick(wxMouseEvent& event);
    void OnRightDown(wxMouseEvent& event);

    const CSessionTables& m_tables;
    int m_nClickedDepartmentId = 0;
    std::vector<std::uint32_t> m_chosen;
};

class CGetSelMinuItemDlg : public wxDialog {
  public:
    enum {
        IDC_TREE = 1152,
        IDC_APPROVED_ALL = 1153,
        IDC_APPROVED_ITEM = 1154,
        IDC_AWAITING_ALL = 1150,
        IDC_AWAITING_ITEM = 1155,
        IDC_DELETED_ALL = 1151,
        IDC_DELETED_ITEM = 1156,
        ID_DEPT_CLEAR = 32988,
    };

    explicit CGetSelMinuItemDlg(CMainFrame* frame);

    CSelGroupUserTreeCtrl* Tree() const { return m_pTree; }
    // The radio buttons in the order 1153, 1154, 1150, 1155, 1151, 1156.
    wxRadioButton* Kind(int index) const { return m_kinds[index]; }
    // "搜索": true when the request went out and the dialog closed.
    bool Search();
    // The department menu, shown at a screen point; tests replace it.
    std::function<void(wxMenu& menu)> trackMenu;
    void ShowDepartmentMenu();

  private:
    CMainFrame& m_frame;
    CSelGroupUserTreeCtrl* m_pTree = nullptr;
    std::array<wxRadioButton*, 6> m_kinds{};
};

// The approval state and whether the clicked item is queried, by the kind's index as above.
struct UserDocumentsKind {
    std::uint8_t approvalState;
    bool clickedItem;
};
UserDocumentsKind UserDocumentsKindOf(int index);
