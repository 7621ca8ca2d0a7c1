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
}

void CMainFrame::OnLibraryCleared() {
    if (m_wndNetResourceView)
        m_wndNetResourceView->OnLibraryCleared();
}

void CMainFrame::OnItemDocumentsOfUsers() {
    // Administrators only, whatever menu or key sent it.
    if (!UserSession().IsCurrentLibraryAdministrator() || !m_wndNetResourceView ||
        !m_wndNetResourceView->IsCommandEnabled(vk::ID_ITEM_DOCS_OF_USERS))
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
    PopupPaneMenu(*menu, screenPoint);
}
