// The documents pane: the toolbar (document commands, the filter drop-down, the page box and the
// page buttons), the document list and the tip of cut-off cells. Its state and commands live in the
// session half it shows (CDocumentListSession); the new-document dialog and the custom time filter
// dialog open from here.
#pragma once
#include <wx/panel.h>

#include <functional>
#include <memory>

#include "ui/CellTip.h"

class CDocumentListSession;
class CMinuItemList;
class CNewMinuItemDlg;
class wxComboBox;
class wxMenu;
class wxToolBar;

class CClassViewPane : public wxPanel {
  public:
    CClassViewPane() = default;
    bool CreatePane(wxWindow* parent);
    void SetSession(CDocumentListSession* session);
    CDocumentListSession* Session() const { return m_pSession; }
    CMinuItemList* List() const { return m_pList; }
    wxToolBar* ToolBar() const { return m_pToolBar; }
    wxComboBox* PageBox() const { return m_pPageBox; }

    // The page box as the page-count reply fills it.
    void ClearPageBox();
    void AddPage(const wxString& text);
    void SelectPage(int index);

    // The new-document command (also from the web view, fromWebPage true).
    void NewDocument(bool fromWebPage);
    // The open new-document dialog, none when none is open.
    CNewMinuItemDlg* NewDocumentDialog() const { return m_pNewDocumentDlg; }
    void OnNewDocumentDialogClosed() { m_pNewDocumentDlg = nullptr; }
    // The custom time filter: its dialog, then the range (22921).
    void OnCustomTimeFilter();
    // The filter menu of the drop-down of 4107.
    static wxMenu* CreateFilterMenu();
    // A mouse move over the list with no button down (the list's coordinates): the full text of a
    // cut-off cell in the tip, not on the first move after a row was selected. False when no tip shows.
    bool ShowCellTip(const wxPoint& point);
    wxWindow* CellTip() const { return m_pTip ? m_pTip->Window() : nullptr; }

    // What the pane asks of the main window: the guard, the tree's clicked label and marker, the item
    // path, the library id, the title of the last web page, and the tracking of menu 143.
    std::function<bool()> canStartOperation;
    std::function<int()> newDocumentSource;
    std::function<wxString()> clickedTreeLabel;
    std::function<wxString()> lastPageTitle;
    std::function<void(int position, const wxPoint& screenPoint)> showContextMenu;
    // Runs the custom time dialog modally; true on OK. Tests replace it.
    std::function<bool()> runCustomTimeDialog;

  private:
    void OnSize(wxSizeEvent& event);
    void OnFilterCommand(wxCommandEvent& event);
    void OnUpdateFilterCommand(wxUpdateUIEvent& event);
    void OnPageBox(wxCommandEvent& event);
    void OnListMotion(wxMouseEvent& event);
    void Layout2();

    CDocumentListSession* m_pSession = nullptr;
    CMinuItemList* m_pList = nullptr;
    wxToolBar* m_pToolBar = nullptr;
    wxComboBox* m_pPageBox = nullptr;
    CNewMinuItemDlg* m_pNewDocumentDlg = nullptr;
    std::unique_ptr<CCellTip> m_pTip;
};
