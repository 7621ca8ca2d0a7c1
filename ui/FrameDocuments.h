// The main frame's side of the document list: the session half of the documents pane, what it
// reaches through the frame (the open document windows, the panes beside it, the busy guard), the
// context menu 143, whose commands the frame forwards to the list, and the web view's "file into the
// library", which opens the new-document dialog.
#pragma once
#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/weakref.h>

#include <memory>

#include "kb/DocumentListSession.h"

class CClassViewPane;
class CMainFrame;
class CWebPageFiler;
class wxMenu;

class CFrameDocuments : public CDocumentListHost {
  public:
    explicit CFrameDocuments(CMainFrame& frame);
    ~CFrameDocuments() override;

    CDocumentListSession& List() { return *m_pList; }
    CWebPageFiler* PageFiler() const { return m_pFiler.get(); }
    // Sub-menu of menu 143 by position (1 to 7).
    static std::unique_ptr<wxMenu> CreateContextMenu(int position);
    void ShowContextMenu(int position, const wxPoint& screenPoint);

    // The library tree's new-document source (1: a third-level item was clicked) and the clicked
    // label ("name(code)"), as the tree leaves them.
    int m_nNewDocumentSource = 0;
    wxString m_strClickedLabel;

    // ---- CDocumentListHost
    void RefreshRows() override;
    void RefreshRow(int row) override;
    void ShowSelection(int row) override;
    void ClearPageBox() override;
    void AddPage(const std::wstring& text) override;
    void SelectPage(int index) override;
    bool CanStartOperation() override;
    bool IsDocumentOpen(const std::wstring& documentId, const std::wstring& libraryId) const override;
    bool IsDocumentIdOpen(const std::wstring& documentId) const override;
    void CloseDocumentWindow(const std::wstring& documentId, const std::wstring& libraryId) override;
    void ShowDocumentProperties(const DocumentRecord& record) override;
    void AddDockEntry(const DockStationRecord& entry) override;
    void RemoveDockEntry(const std::wstring& libraryId, const std::wstring& documentId) override;
    void AttachToMessage(const AttachmentRecord& attachment) override;
    void DeleteRemoteFile(const std::wstring& folder, const std::wstring& name) override;
    void FocusListAfterOpen() override;
    void ForgetOtherCuts() override;
    void SetCurrentDocumentCell(const std::wstring& libraryId, const std::wstring& documentId,
                                const std::wstring& text, int column) override;
    bool OpenResourceDocument(const DocumentRecord& record, bool descriptionChanged) override;
    void SetBrowserDocumentCommands(int compareDownload, int upload, int beginMaintenance,
                                    int endMaintenance) override;
    void ClearBrowserCommands() override;

  private:
    CClassViewPane* Pane() const;

    CMainFrame& m_frame;
    std::unique_ptr<CDocumentListSession> m_pList;
    std::unique_ptr<CWebPageFiler> m_pFiler;
    wxWeakRef<CClassViewPane> m_pane;
};
