/*
 * Passes what the library session wants shown on to the pane that displays it. An update normally
 * goes to the recording base first and then to its pane, if that exists, so a missing pane loses
 * the display but not the record. Questions work the other way round: the live control answers
 * when there is one, and the base's record is the fallback. The base calls carry the class name
 * because a plain call would reach the same override again and recurse without end.
 */
#include "ui/FrameLibraryViews.h"

#include "ui/CommandIds.h"
#include "ui/MainFrame.h"
#include "ui/NetResourceViewPane.h"
#include "ui/PropertiesPane.h"
#include "ui/SearchItemView.h"

// Each call is recorded by the base as well, so that what the session showed can be read back.

void CFrameLibraryViews::ShowLibraryPane() {
    CLibraryViews::ShowLibraryPane();
    if (m_frame.m_pDockingPanes)
        m_frame.m_pDockingPanes->ShowPane(vk::ID_PANE_LIBRARY_TREE, false);
}

void CFrameLibraryViews::ClearLibraryCombo() {
    CLibraryViews::ClearLibraryCombo();
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView)
        pane->ClearLibraryCombo();
}

void CFrameLibraryViews::AddLibraryComboEntry(const std::wstring& text) {
    CLibraryViews::AddLibraryComboEntry(text);
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView)
        pane->AddLibraryComboEntry(text);
}

void CFrameLibraryViews::SelectLibraryComboEntry(int index) {
    CLibraryViews::SelectLibraryComboEntry(index);
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView)
        pane->SelectLibraryComboEntry(index);
}

std::wstring CFrameLibraryViews::SelectedLibraryEntry() const {
    // The pane is asked first because the user can change the combo without a call to
    // SelectLibraryComboEntry here, which would leave the base's record behind.
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView)
        return pane->SelectedLibraryEntry();
    return CLibraryViews::SelectedLibraryEntry();
}

void CFrameLibraryViews::ClearTree() {
    CLibraryViews::ClearTree();
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView)
        pane->DeleteAllTreeNodes();
}

void CFrameLibraryViews::BuildTree(const std::vector<LibraryItemRecord>& items) {
    CLibraryViews::BuildTree(items);
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView)
        pane->BuildTree(items);
}

void CFrameLibraryViews::InsertTreeItem(const std::wstring& code, const std::wstring& parent,
                                        const std::wstring& name) {
    CLibraryViews::InsertTreeItem(code, parent, name);
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView)
        pane->InsertTreeItem(code, parent, name);
}

void CFrameLibraryViews::RemoveTreeItem(const std::wstring& code) {
    CLibraryViews::RemoveTreeItem(code);
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView)
        pane->RemoveTreeItem(code);
}

void CFrameLibraryViews::SelectItemByCode(const std::wstring& code) {
    CLibraryViews::SelectItemByCode(code);
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView)
        pane->SelectItemByCode(code);
}

void CFrameLibraryViews::ResetTreeState() {
    CLibraryViews::ResetTreeState();
    if (CNetResourceViewPane* pane = m_frame.m_wndNetResourceView)
        pane->ResetTreeState();
}

void CFrameLibraryViews::SetKeywordsEditable(bool editable) {
    CLibraryViews::SetKeywordsEditable(editable);
    if (CPropertiesPane* pane = m_frame.m_wndPropertiesPane)
        pane->SetKeywordsEditable(editable);
}

// Also reached from the document list, through CFrameDocuments::ShowDocumentProperties, so the
// record and the properties pane change together for both sources.
void CFrameLibraryViews::ShowDocument(const DocumentRecord& record) {
    CLibraryViews::ShowDocument(record);
    if (CPropertiesPane* pane = m_frame.m_wndPropertiesPane)
        pane->ShowDocument(record);
}

void CFrameLibraryViews::OnKeywordsReply(int documentId, std::vector<std::wstring> keywords) {
    // The pane comes before the base here, against the usual order: the base call moves the
    // keywords away, and a pane served after it would read a moved-from vector.
    if (CPropertiesPane* pane = m_frame.m_wndPropertiesPane)
        pane->OnKeywordsReply(documentId, keywords);
    CLibraryViews::OnKeywordsReply(documentId, std::move(keywords));
}

void CFrameLibraryViews::OnUserNameReply(const UserNameRecord& user, int queryKind) {
    CLibraryViews::OnUserNameReply(user, queryKind);
    if (CPropertiesPane* pane = m_frame.m_wndPropertiesPane)
        pane->OnUserNameReply(user, queryKind);
}

void CFrameLibraryViews::UpdateModifiedTime(const std::wstring& documentId, const std::wstring& time) {
    CLibraryViews::UpdateModifiedTime(documentId, time);
    if (CPropertiesPane* pane = m_frame.m_wndPropertiesPane)
        pane->UpdateModifiedTime(documentId, time);
}

void CFrameLibraryViews::ShowSearchResultsPane() {
    CLibraryViews::ShowSearchResultsPane();
    if (m_frame.m_pDockingPanes)
        m_frame.m_pDockingPanes->ShowPane(vk::ID_PANE_SEARCH_RESULTS, false);
}

void CFrameLibraryViews::ClearResultList(int list) {
    CLibraryViews::ClearResultList(list);
    if (CSearchItemView* view = m_frame.m_wndSearchItemView) {
        // List 1 has its own clearing call; any other number clears the second list. The tab gets
        // the number unchanged, so callers should pass 1 or 2. With 2, the second list is emptied
        // and tab 2 comes to the front.
        list == 1 ? view->ClearResultList1() : view->ClearResultList2();
        view->SelectResultTab(list);
    }
}

void CFrameLibraryViews::AddResultLine(int list, const std::wstring& line) {
    CLibraryViews::AddResultLine(list, line);
    if (CSearchItemView* view = m_frame.m_wndSearchItemView)
        view->AddResultLine(list, line);
}

int CFrameLibraryViews::ResultLineCount() const {
    // The view's counter is shared by both lists and starts again at each clearing.
    if (const CSearchItemView* view = m_frame.m_wndSearchItemView)
        return view->ResultCount();
    return CLibraryViews::ResultLineCount();
}

void CFrameLibraryViews::AddAttachment(const AttachmentRecord& attachment) {
    CLibraryViews::AddAttachment(attachment);
    // Goes to the frame without a test for a message window. CFrameDocuments::AttachToMessage
    // makes that test before it calls here; other callers reach the frame directly.
    m_frame.AddMessageAttachment(attachment);
}
