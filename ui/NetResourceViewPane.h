// The network library pane (pane 212): the library combo, the pane's toolbar and the item tree of
// the library open on the library service, with every command on the tree. The session builds the
// tree through the pane (BuildTree, InsertTreeItem, RemoveTreeItem, SelectItemByCode); the tree's
// context menu is popped by the main frame so that its commands come back here through the frame.
#pragma once
#include <wx/imaglist.h>
#include <wx/panel.h>
#include <wx/treectrl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kb/LibraryItemTable.h"
#include "ui/CommandIds.h"
#include "ui/LibraryTreeDocuments.h"
#include "ui/LibraryTreeRules.h"

class CLibrarySession;
class CUserSession;
class CNetResourceViewPane;
class wxComboBox;
class wxTextCtrl;
class wxToolBar;

// An image list of 16 by 16 images cut from a strip whose top-left pixel gives the transparent colour.
wxImageList* LoadTreeImages(const wxBitmap& strip);
// The strip of the library tree's 33 images: three rows of twelve by level, by right level within.
wxBitmap LibraryTreeImageStrip();

// The item tree with its state; the label of a node is name + "(" + code + ")".
class CNetBiTreeCtrl : public wxTreeCtrl {
  public:
    CNetBiTreeCtrl(CNetResourceViewPane* pane, wxWindow* parent);

    // The nine command flags go to 0.
    void ClearCommandStates() { m_flags = librarytree::TreeCommandFlags(); }
    // Flags, new-item mode, clicked, cut and edited state all start again.
    void ResetState();
    // The selected node; none when nothing (or only the hidden root) is selected.
    wxTreeItemId SelectedNode() const;
    std::wstring LabelOf(const wxTreeItemId& node) const;
    std::wstring CodeOf(const wxTreeItemId& node) const;  // "" for a node without a code

    // The mouse as the tree sees it (window coordinates); the event handlers call these.
    void OnLeftPress(const wxPoint& point);
    void OnRightPress(const wxPoint& point);
    void OnRightRelease(const wxPoint& point);
    bool OnDoubleClick(const wxPoint& point);  // false: the default processing should not run
    // The label editor: at most 80 characters, and Esc noted; once per editor.
    void PrepareEditControl(wxTextCtrl* edit);
    // An open label edit ends as if Esc was pressed.
    void EndActiveEdit();

    wxTreeItemId m_hClickedItem;
    wxTreeItemId m_hEditedItem;
    std::wstring m_strClickedLabel;
    std::wstring m_strCutLabel;
    std::wstring m_strListedItemCode;
    std::wstring m_strEditedCode;
    std::wstring m_strNewItemName;
    int m_bNewItemMode = 0;
    librarytree::TreeCommandFlags m_flags;
    wxTreeItemId m_hCutItem;
    wxTreeItemId m_hDocumentsCutItem;

  private:
    // Steps of a left press or right release after the default processing: the flags of the hit node.
    void TakeClick(const wxPoint& point, bool leftPress);
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnBeginLabelEdit(wxTreeEvent& event);
    void OnEndLabelEdit(wxTreeEvent& event);
    CNetResourceViewPane* m_pPane;
    void RemoveLater(const wxTreeItemId& node);
    bool m_bEditDiscarded = false;                // the open label edit was left with Esc
    bool m_bEditOpen = false;                     // a label edit has begun and not yet ended
    std::vector<wxTreeItemId> m_pendingRemovals;  // placeholders whose edit has ended
};

class CNetResourceViewPane : public wxPanel {
  public:
    CNetResourceViewPane() = default;
    bool CreatePane(wxWindow* parent);

    // The session the tree shows and sends through; none: the tree only shows what it is given.
    void AttachSession(CLibrarySession* library, CUserSession* user);
    CLibrarySession* Library() const { return m_pLibrary; }
    CUserSession* User() const { return m_pUser; }
    // The document lists; the pane's own stub until one is set.
    void SetDocuments(CLibraryTreeDocuments* documents) {
        m_pDocuments = documents ? documents : &m_noDocuments;
    }
    CLibraryTreeDocuments& Documents() const { return *m_pDocuments; }
    // Set by the main frame: the context menu (variant of menu 141 at a screen point), showing a
    // pane, the search dialog of command 763.
    std::function<void(int variant, const wxPoint& screenPoint)> m_popupMenu;
    std::function<void(int paneId)> m_showPane;
    std::function<void()> m_runItemSearch;

    // ---- what the session calls
    void BuildTree(std::vector<LibraryItemRecord> records);
    void SelectItemByCode(const std::wstring& code);
    void InsertTreeItem(const std::wstring& code, const std::wstring& parentCode, const std::wstring& name);
    void RemoveTreeItem(const std::wstring& code);
    void DeleteAllTreeNodes();  // and the command flags
    void RetrieveControlData() {}
    void ResetTreeState();
    void SwitchLibrary();     // the combo's choice (or the open library again)
    void OnLibraryCleared();  // the open library was closed: the tree empties, the combo stays
    void SetItemRightImage(const wxTreeItemId& node, int level, int right);
    // A document was cut in a list: the tree's cut of an item or of an item's documents ends.
    void ForgetCutItem();

    // ---- the library combo
    void ClearLibraryCombo();
    void AddLibraryComboEntry(const std::wstring& text);
    void SelectLibraryComboEntry(int index);  // without a notification
    std::wstring SelectedLibraryEntry() const;

    // ---- the commands of the tree (menu 141, toolbar 701, keys)
    void ShowApprovedDocuments() { ListDocuments(vk::ID_ITEM_APPROVED_DOCS); }
    void SearchFromItem();
    void AddChildItem();
    void AddRootItem();
    void DeleteSelectedItem();
    void RenameSelectedItem();
    void OnCutItem();
    void OnPasteItem();
    void MoveItemUp() { MoveSelectedItem(true); }
    void MoveItemDown() { MoveSelectedItem(false); }
    void CutItemDocuments();
    void ShowApprovedByMe() { ListDocuments(vk::ID_ITEM_APPROVED_BY_ME); }
    void ShowNotApprovedByMe() { ListDocuments(vk::ID_ITEM_NOT_APPROVED_BY_ME); }
    void ShowUnapprovedDocuments() { ListDocuments(vk::ID_ITEM_UNAPPROVED_DOCS); }
    void ShowDeletedDocuments() { ListDocuments(vk::ID_ITEM_DELETED_DOCS); }
    // Runs a command of the tree by its id; false for an id that is none of them.
    bool RunCommand(int command);
    // Whether the command is enabled now (the update handlers of the toolbar and the frame).
    bool IsCommandEnabled(int command) const;
    // Exchanges two sibling items (labels, icons, children) and their sort keys.
    void SwapSiblingItems(const wxTreeItemId& first, const wxTreeItemId& second);

    CNetBiTreeCtrl* Tree() const { return m_pTree; }
    wxComboBox* Combo() const { return m_pCombo; }
    wxToolBar* ToolBar() const { return m_pToolBar; }
    bool IsLibraryAdministrator() const;
    int ItemRight(const std::wstring& code) const;
    librarytree::ClickContext MakeClickContext() const;
    // Starts the label edit of a node (its name only, at most 80 characters).
    void BeginLabelEdit(const wxTreeItemId& node);

  private:
    void CreateToolBar();
    void ListDocuments(int command);
    void MoveSelectedItem(bool up);
    void AppendChildren(const wxTreeItemId& node, const std::wstring& code, int level);
    void RebuildFromTable();
    wxTreeItemId AppendNode(const wxTreeItemId& parent, const LibraryItemRecord& record, int level);
    wxTreeItemId FindTopLevel(const std::wstring& code) const;
    wxTreeItemId FindChild(const wxTreeItemId& parent, const std::wstring& code, std::size_t digits) const;
    void ShowError(const std::wstring& text, const std::wstring& caption);

    CNetBiTreeCtrl* m_pTree = nullptr;
    wxToolBar* m_pToolBar = nullptr;
    wxComboBox* m_pCombo = nullptr;
    wxFont m_comboFont;
    CLibrarySession* m_pLibrary = nullptr;
    CUserSession* m_pUser = nullptr;
    CLibraryTreeDocuments m_noDocuments;
    CLibraryTreeDocuments* m_pDocuments = &m_noDocuments;

    friend class CNetBiTreeCtrl;
};
