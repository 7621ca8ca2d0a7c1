/*
 * Carries out the document session's window requests on the main frame: opening and finding
 * windows, setting titles, and filling the page box, the current-documents pane and the local file
 * browser. Windows pass through here as untyped pointers, which Frame checks against the
 * workspace's pages before they are used. Several overrides call CDocumentViews first and then
 * update a widget if the frame has it, so they also work with that widget absent. BindPageCommands
 * leads the frame's page commands back to the session.
 */
#include "ui/FrameDocumentViews.h"

#include <wx/combobox.h>

#include "kb/KbPacket.h"
#include "transfer/ui/ExplorerView.h"
#include "ui/BearchStationPane.h"
#include "ui/CommandIds.h"
#include "ui/CurrentPane.h"
#include "ui/FrameMenus.h"
#include "ui/MainFrame.h"
#include "ui/WebCommands.h"
#include "views/HtmlViewsView.h"
#include "views/RichEditControlView.h"

CChildFrameBase* CFrameDocumentViews::Frame(const void* frame) const {
    // Only frames the workspace still holds are touched: a stale entry is never dereferenced.
    if (!frame || !m_frame.m_pWorkspace)
        return nullptr;
    // The handle is compared by address alone and the page itself is cast, which relies on the
    // workspace holding CChildFrameBase pages and nothing else.
    for (size_t i = 0; i < m_frame.m_pWorkspace->GetPageCount(); ++i)
        if (m_frame.m_pWorkspace->GetPage(i) == frame)
            return static_cast<CChildFrameBase*>(m_frame.m_pWorkspace->GetPage(i));
    return nullptr;
}

// Null comes back when there is no template, the file does not open or the document has no view.
// The title goes on both the document and its frame, once the file is open.
const void* CFrameDocumentViews::OpenRichTextWindow(const std::wstring& path, const std::wstring& title) {
    CMultiDocTemplate* t = m_frame.m_pRichTextTemplate;
    CDocument* doc = t ? t->OpenDocumentFile(wxString(path)) : nullptr;
    if (!doc || doc->Views().empty())
        return nullptr;
    doc->SetTitle(title);
    CChildFrameBase* frame = doc->Views()[0]->GetParentFrame();
    m_frame.SetDocumentFrameTitle(frame, title);
    return frame;
}

// One description window is remembered and reused while it is still in the workspace with a pages
// view active; otherwise a new one takes its place.
const void* CFrameDocumentViews::DescriptionWindow() {
    if (CChildFrameBase* f = Frame(descriptionFrame);
        f && dynamic_cast<CHtmlViewsView*>(f->GetActiveView())) {
        m_frame.ActivateDocumentFrame(f);
        return f;
    }
    CHtmlViewsView* view = m_frame.m_pWebCommands ? m_frame.m_pWebCommands->NewHtmlDocument() : nullptr;
    if (!view)
        return nullptr;
    // Scripts are turned off when the window is made, before NavigateDescription sends a page to
    // it; a reused window is not touched again.
    if (view->GetBrowser())
        view->GetBrowser()->DisableScripts();
    descriptionFrame = view->GetParentFrame();
    return descriptionFrame;
}

// Loads into the remembered window and never opens one, so DescriptionWindow has to come first;
// without a window only the base class hears of the page.
void CFrameDocumentViews::NavigateDescription(const std::wstring& path, const std::wstring& title) {
    CDocumentViews::NavigateDescription(path, title);
    CChildFrameBase* f = Frame(descriptionFrame);
    auto* view = f ? dynamic_cast<CHtmlViewsView*>(f->GetActiveView()) : nullptr;
    if (!view)
        return;
    view->Navigate(FileUrl(path));
    if (CDocument* doc = view->GetDocument())
        doc->SetTitle(title);
    m_frame.SetDocumentFrameTitle(f, title);
}

bool CFrameDocumentViews::IsPagesWindow(const void* frame) const {
    CChildFrameBase* f = Frame(frame);
    return f && dynamic_cast<CHtmlViewsView*>(f->GetActiveView()) != nullptr;
}

void CFrameDocumentViews::ActivateWindow(const void* frame) {
    if (CChildFrameBase* f = Frame(frame))
        m_frame.ActivateDocumentFrame(f);
}

const void* CFrameDocumentViews::ActiveWindow() const {
    return m_frame.GetActiveDocumentFrame();
}

void CFrameDocumentViews::SetAddressText(const std::wstring& text) {
    CDocumentViews::SetAddressText(text);
    m_frame.SetAddressText(text);
}

void CFrameDocumentViews::SetWindowTitle(const std::wstring& documentName) {
    CDocumentViews::SetWindowTitle(documentName);
    // The parts are joined by a bare hyphen: title "Library" and document "Report" give
    // "Library-Report".
    m_frame.SetTitle(wxString(m_frame.UserSession().m_strAppTitle) + "-" + documentName);
}

// Image 0 marks an open entry and 1 a closed one. Closing does not take the row out of the
// current-documents pane; RemoveCurrentDocument does that.
void CFrameDocumentViews::MarkDocumentOpen(const DocumentRecord& record, bool open) {
    CDocumentViews::MarkDocumentOpen(record, open);
    if (m_frame.m_wndBearchStation)
        m_frame.m_wndBearchStation->UpdateEntryImage(record.libraryId, record.documentId, open ? 0 : 1);
    if (open) {
        // A window opened from the cache is marked without the fetched open's row: add it here too.
        DocumentRecord row = record;
        row.path = m_frame.LibrarySession().FormatItemPath(record.itemCode);
        AddCurrentDocument(row);
    }
}

// A row is identified by document id and library id together, and a negative result means it is
// absent. A document already listed is skipped, base class included, so MarkDocumentOpen may
// repeat an earlier add.
void CFrameDocumentViews::AddCurrentDocument(const DocumentRecord& record) {
    if (m_frame.m_wndCurrentPane &&
        m_frame.m_wndCurrentPane->List().FindRow(CCurrentMinuItemList::kColDocumentId, record.documentId,
                                                 CCurrentMinuItemList::kColLibraryId, record.libraryId) < 0) {
        CDocumentViews::AddCurrentDocument(record);
        m_frame.m_wndCurrentPane->AddDocument(record);
    }
}

void CFrameDocumentViews::RemoveCurrentDocument(const std::wstring& libraryId,
                                                const std::wstring& documentId) {
    CDocumentViews::RemoveCurrentDocument(libraryId, documentId);
    if (m_frame.m_wndCurrentPane)
        m_frame.m_wndCurrentPane->RemoveDocumentRow(libraryId, documentId);
}

void CFrameDocumentViews::ShowLocalFolder(const std::wstring& folder) {
    CExplorerView* explorer = m_frame.m_wndExplorerView;
    if (!explorer)
        return;
    // The browser belongs to the document whose folder it shows.
    const DocumentRecord& doc = m_frame.LibrarySession().m_currentDocument;
    // The owner fields go in before the folder is set. A creator of "42" gives 42, an empty one
    // -1, and an empty library id becomes "0".
    explorer->m_nDocumentOwnerId = doc.creator.empty() ? -1 : static_cast<int>(KbParseDecimal(doc.creator));
    explorer->m_strDocumentItemCode = doc.itemCode;
    explorer->m_strDocumentLibraryId = doc.libraryId.empty() ? L"0" : doc.libraryId;
    explorer->SetLocalFolder(folder);
}

void CFrameDocumentViews::RefreshLocalBrowser() {
    CExplorerView* explorer = m_frame.m_wndExplorerView;
    if (explorer && !explorer->CurrentFolder().empty())
        explorer->SetLocalFolder(explorer->CurrentFolder());
}

void CFrameDocumentViews::FocusRememberedPane() {
    m_frame.FocusPane(m_frame.m_nFocusPaneAfterOpen);
}

void CFrameDocumentViews::ClearCommandStates() {
    m_frame.LibrarySession().ClearDocumentLists();
    if (m_frame.m_wndExplorerView)
        m_frame.m_wndExplorerView->DisableItemButtons();
}

void CFrameDocumentViews::RestoreCommandStates() {
    m_frame.LibrarySession().RestoreCommandStates();
    if (m_frame.m_wndExplorerView)
        m_frame.m_wndExplorerView->RestoreItemButtons();
}

void CFrameDocumentViews::SetPageList(const std::vector<std::wstring>& pages, int selection) {
    CDocumentViews::SetPageList(pages, selection);
    wxComboBox* box = m_frame.m_pPageBox;
    if (!box)
        return;
    box->Clear();
    for (const std::wstring& page : pages) box->Append(wxString(page));
    // With three pages the indexes 0 to 2 are accepted; -1 or 3 leaves the refilled box without a
    // selection.
    if (selection >= 0 && selection < static_cast<int>(box->GetCount()))
        box->SetSelection(selection);
}

void CFrameDocumentViews::SetPageBoxText(const std::wstring& text) {
    CDocumentViews::SetPageBoxText(text);
    // ChangeValue, unlike SetValue, sends no text event for a change made by the program.
    if (m_frame.m_pPageBox)
        m_frame.m_pPageBox->ChangeValue(wxString(text));
}

void CFrameDocumentViews::BindPageCommands() {
    // The handlers keep a reference to this session, so it must outlive their bindings. The member
    // pointers are copied into each lambda because the command list is gone when the loop ends.
    CDocumentSession& docs = m_frame.Session().Documents();
    struct Command {
        int id;
        void (CDocumentSession::*run)();
        bool (CDocumentSession::*enabled)() const;
    };
    for (const Command& c : {Command{vk::ID_FIRST_DESCRIPTION_PAGE, &CDocumentSession::OnFirstPage,
                                     &CDocumentSession::CanFirstPage},
                             Command{vk::ID_PREV_DESCRIPTION_PAGE, &CDocumentSession::OnPreviousPage,
                                     &CDocumentSession::CanPreviousPage},
                             Command{vk::ID_NEXT_DESCRIPTION_PAGE, &CDocumentSession::OnNextPage,
                                     &CDocumentSession::CanNextPage}}) {
        m_frame.Bind(
            wxEVT_MENU, [&docs, run = c.run](wxCommandEvent&) { (docs.*run)(); }, vk::MenuId(c.id));
        m_frame.Bind(
            wxEVT_UPDATE_UI,
            [&docs, enabled = c.enabled](wxUpdateUIEvent& e) { e.Enable((docs.*enabled)()); },
            vk::MenuId(c.id));
    }
    // A page chosen from the list or typed and confirmed; a name not in the list does nothing.
    const auto select = [this, &docs](wxCommandEvent&) {
        if (m_frame.m_pPageBox)
            docs.OnPageBoxSelect(m_frame.m_pPageBox->GetValue().ToStdWstring());
    };
    m_frame.Bind(wxEVT_COMBOBOX, select, vk::MenuId(vk::ID_DESCRIPTION_PAGE_BOX));
    m_frame.Bind(wxEVT_TEXT_ENTER, select, vk::MenuId(vk::ID_DESCRIPTION_PAGE_BOX));
}

bool CFrameDocumentViews::SaveActiveWebPage(const std::wstring& folder) {
    CDocumentViews::SaveActiveWebPage(folder);
    // Success is judged by the frame alone; the outcome of the base call is not looked at.
    return m_frame.SaveActiveWebPage(wxString(folder));
}
