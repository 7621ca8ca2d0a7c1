// The main frame's side of the library tree pane: the pane gets the session, the context menu 141
// is popped here so that its commands arrive in the frame, and the frame hands each of them to the
// pane, enabled by the pane's flags.
#include <wx/menu.h>

#include "ui/ClassViewPane.h"
#include "ui/CommandIds.h"
#include "ui/FrameDocuments.h"
#include "ui/FrameMenus.h"
#include "ui/GetSelMinuItemDlg.h"
#include "ui/LibraryTreeRules.h"
#include "ui/MainFrame.h"
#include "ui/NetResourceViewPane.h"

namespace {

const int kTreeCommands[] = {
    vk::ID_ITEM_APPROVED_DOCS,   vk::ID_ITEM_SEARCH,         vk::ID_ITEM_ADD_CHILD,
    vk::ID_ITEM_DELETE,          vk::ID_ITEM_RENAME,         vk::ID_ITEM_CUT,
    vk::ID_ITEM_PASTE,           vk::ID_ITEM_MOVE_UP,        vk::ID_ITEM_MOVE_DOWN,
    vk::ID_ITEM_CUT_ALL_DOCS,    vk::ID_ITEM_APPROVED_BY_ME, vk::ID_ITEM_NOT_APPROVED_BY_ME,
    vk::ID_ITEM_UNAPPROVED_DOCS, vk::ID_ITEM_DELETED_DOCS};

// The document list as the tree sees it. The current-documents pane has no cut of its own yet.
class CFrameTreeDocuments : public CLibraryTreeDocuments {
  public:
    explicit CFrameTreeDocuments(CFrameDocuments& documents) : m_documents(documents) {}
    void SetNewDocumentPermission(int permitted) override {
        DocumentCommandFlags& flags = m_documents.List().Flags();
        flags.newDocument = flags.saved.newDocument = permitted;
    }
    void SetNewDocumentSource(int marker) override { m_documents.m_nNewDocumentSource = marker; }
    int NewDocumentSource() const override { return m_documents.m_nNewDocumentSource; }
    void SetClickedLabel(const std::wstring& label) override { m_documents.m_strClickedLabel = label; }
    void ClearList() override { m_documents.List().ClearList(); }
    void DeleteAllRows() override { m_documents.List().ClearList(); }
    void ClearDocumentCuts() override { m_documents.List().ClearCut(); }
    const DocumentRecord* CutDocument() const override { return m_documents.List().CutDocument(); }
    void RemoveDocumentRow(const std::wstring& documentId, const std::wstring& libraryId) override {
        m_documents.List().RemoveDocumentRow(documentId, libraryId);
    }
    void AddDocumentRow(const DocumentRecord& record) override { m_documents.List().AddDocumentRow(record); }

  private:
    CFrameDocuments& m_documents;
};

}  // namespace

void CMainFrame::BindLibraryTreeCommands() {
    CNetResourceViewPane* pane = m_wndNetResourceView;
    if (!pane)
        return;
    if (m_pDocuments)
        m_pTreeDocuments = std::make_unique<CFrameTreeDocuments>(*m_pDocuments);
    pane->AttachSession(&LibrarySession(), &UserSession());
    if (m_pTreeDocuments)
        pane->SetDocuments(m_pTreeDocuments.get());
    pane->m_popupMenu = [this](int variant, const wxPoint& screen) { PopupLibraryTreeMenu(variant, screen); };
    pane->m_showPane = [this](int paneId) {
        if (m_pDockingPanes)
            m_pDockingPanes->ShowPane(paneId, false);
    };
    // The search dialog of command 763 comes with the search work; until then the command does nothing.
    for (int command : kTreeCommands) {
        Bind(
            wxEVT_MENU, [pane, command](wxCommandEvent&) { pane->RunCommand(command); }, command);
        Bind(
            wxEVT_UPDATE_UI,
            [pane, command](wxUpdateUIEvent& e) { e.Enable(pane->IsCommandEnabled(command)); }, command);
    }
    // 32987 under its own id: the user chooser's command of the same number never reaches it.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { OnItemDocumentsOfUsers(); }, vk::IDM_ITEM_DOCS_OF_USERS);
    Bind(
        wxEVT_UPDATE_UI,
        [pane](wxUpdateUIEvent& e) { e.Enable(pane->IsCommandEnabled(vk::ID_ITEM_DOCS_OF_USERS)); },
        vk::IDM_ITEM_DOCS_OF_USERS);
}

void CMainFrame::OnLibraryCleared() {
    if (m_wndNetResourceView)
        m_wndNetResourceView->OnLibraryCleared();
}

void CMainFrame::OnItemDocumentsOfUsers() {
    // Administrators only, whatever menu sent it.
    if (!m_wndNetResourceView || !m_wndNetResourceView->IsCommandEnabled(vk::ID_ITEM_DOCS_OF_USERS))
        return;
    ++m_nDocumentsOfUsersRequests;
    CGetSelMinuItemDlg dlg(this);
    if (m_runUserChooser) {
        m_runUserChooser(dlg);
    } else {
        dlg.ShowModal();
    }
}

void CMainFrame::PopupLibraryTreeMenu(int variant, const wxPoint& screenPoint) {
    std::unique_ptr<wxMenu> menu(vk::CreateLibraryTreeMenu(librarytree::MenuCommands(variant)));
    menu->UpdateUI(this);  // the items show the pane's flags
    const int chosen = TrackPopupMenu(*menu, ScreenToClient(screenPoint));
    if (chosen == wxID_NONE)
        return;
    wxMenuItem* item = menu->FindItem(chosen == vk::IDM_ITEM_DOCS_OF_USERS ? chosen : vk::MenuId(chosen));
    if (item && !item->IsEnabled())
        return;
    wxCommandEvent run(wxEVT_MENU, chosen);
    run.SetEventObject(this);
    ProcessWindowEvent(run);
}
