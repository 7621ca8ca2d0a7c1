/*
 * Holds one list row for each open document and turns clicks, keys and menu choices on a row into
 * calls on the host or the library session. The row is the pane's only store: AddRow writes the
 * record's fields into columns, most of zero width, and ReadRow rebuilds the record from them when
 * an action needs it. Document id and library id together identify a row. SetSession has to supply
 * both pointers first, since an action whose pointer is null does nothing.
 */
#include "ui/CurrentPane.h"

#include <wx/menu.h>
#include <wx/sizer.h>

#include "kb/DocumentList.h"
#include "kb/DocumentListSession.h"
#include "kb/LibrarySession.h"
#include "ui/FrameMenus.h"

namespace {

// The record's fields in column order, from column 1.
std::wstring DocumentRecord::*const kColumnFields[] = {&DocumentRecord::name,
                                                       &DocumentRecord::path,
                                                       &DocumentRecord::documentId,
                                                       &DocumentRecord::itemCode,
                                                       &DocumentRecord::descriptionType,
                                                       &DocumentRecord::creator,
                                                       &DocumentRecord::creationTime,
                                                       &DocumentRecord::maintainer,
                                                       &DocumentRecord::modificationTime,
                                                       &DocumentRecord::descriptionFile,
                                                       &DocumentRecord::storagePath,
                                                       &DocumentRecord::lockFlag,
                                                       &DocumentRecord::libraryId,
                                                       &DocumentRecord::libraryRoot};

}  // namespace

// The column order is tied to kColumnFields and to the kCol constants, so a column moved here must
// move there too. Columns of width 0 carry data for ReadRow and the row lookups, not for display.
bool CCurrentMinuItemList::CreateList(wxWindow* parent) {
    return CTextRowList::CreateList(parent, {{L" ", 21, false},
                                             {L"资料名", 350, false},
                                             {L"资料路径", 300, true},
                                             {L"资料ID", 0, false},
                                             {L"项ID", 0, false},
                                             {L"资料描述类型", 0, false},
                                             {L"创建人", 0, false},
                                             {L"创建时间", 0, false},
                                             {L"维护人", 0, false},
                                             {L"修改时间", 0, false},
                                             {L"详细描述文件名", 0, false},
                                             {L"文件存放路径", 0, false},
                                             {L"锁定标识", 0, false},
                                             {L"知识库ID号", 0, false},
                                             {L"知识库主目录", 0, false}});
}

// Both ids must match for a duplicate, so the same document id from another library gets its own
// row. A duplicate leaves the existing row as it was.
bool CCurrentMinuItemList::AddRow(const DocumentRecord& record) {
    if (FindRow(kColDocumentId, record.documentId, kColLibraryId, record.libraryId) != -1)
        return false;
    const long row = InsertItem(GetItemCount(), wxString(), 2);
    // Column 0 has no field, hence the shift by one: column 3 takes kColumnFields[2], the document
    // id, and column 13 takes kColumnFields[12], the library id, as kColDocumentId and
    // kColLibraryId expect.
    for (int c = 1; c <= 14; ++c) SetItem(row, c, record.*kColumnFields[c - 1]);
    return true;
}

// A document that isn't listed is ignored, so a caller need not check first.
void CCurrentMinuItemList::RemoveDocumentRow(const wxString& libraryId, const wxString& documentId) {
    const long row = FindRow(kColDocumentId, documentId, kColLibraryId, libraryId);
    if (row != -1)
        DeleteItem(row);
}

void CCurrentMinuItemList::SetDocumentCell(const wxString& libraryId, const wxString& documentId,
                                           const wxString& text, int column) {
    const long row = FindRow(kColDocumentId, documentId, kColLibraryId, libraryId);
    // Column 0 and columns past the end are refused. Writing column 3 or 13 would change the ids
    // by which the row is found afterwards.
    if (row != -1 && column > 0 && column < GetColumnCount())
        SetItem(row, column, text);
}

// Exact reverse of AddRow over the same table. The row must exist; the callers in the pane test it
// beforehand.
DocumentRecord CCurrentMinuItemList::ReadRow(long row) const {
    DocumentRecord r;
    for (int c = 1; c <= 14; ++c) r.*kColumnFields[c - 1] = Cell(row, c).ToStdWstring();
    return r;
}

bool CCurrentPane::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY) || !m_list.CreateList(this))
        return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(&m_list, 1, wxEXPAND);
    SetSizer(sizer);
    // The keys are handled by the list's binding, so focus landing on the panel has to be passed
    // on for them to work.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_list.SetFocus(); });
    m_list.Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { FocusSelectedDocument(); });
    m_list.Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& event) {
        // Without Skip the list would not see the click and the selection would stay where it was.
        // If no single row is selected afterwards, -1 reaches ShowRowProperties and is dropped
        // there.
        event.Skip();
        // After the list's own handling has moved the selection.
        CallAfter([this] { ShowRowProperties(m_list.SingleSelection()); });
    });
    m_list.Bind(wxEVT_KEY_DOWN, &CCurrentPane::OnKeyDown, this);
    m_list.Bind(wxEVT_CONTEXT_MENU, &CCurrentPane::OnContextMenu, this);
    return true;
}

// The pane keeps plain pointers and never deletes them, so both objects must outlive its use of
// them.
void CCurrentPane::SetSession(CLibrarySession* session, CDocumentListHost* host) {
    m_pSession = session;
    m_pHost = host;
}

void CCurrentPane::ShowRowProperties(long row) {
    if (row < 0 || row >= m_list.GetItemCount())
        return;
    // Set even when there is no host, and not reset by the pane.
    m_list.m_bRowUsed = 1;
    if (m_pHost)
        m_pHost->ShowDocumentProperties(m_list.ReadRow(row));
    m_list.m_bSkipNextTip = 1;
}

// The row test comes before the flag test, so a move over the empty area doesn't use up the flag.
// After a click on a row, the first move over a row clears it and shows nothing; the second
// reaches the base class.
bool CCurrentMinuItemList::ShowCellTip(const wxPoint& point) {
    if (RowAt(point) < 0) {
        return false;
    }
    if (m_bSkipNextTip) {
        m_bSkipNextTip = 0;
        return false;
    }
    return CTextRowList::ShowCellTip(point);
}

void CCurrentPane::FocusSelectedDocument() {
    const long row = m_list.SingleSelection();
    if (row == -1 || !m_pSession)
        return;
    // The callback runs only if the session reports success, so a failed request leaves the focus
    // alone.
    if (m_pSession->FocusOpenDocument(m_list.ReadRow(row)) && onOpenSent)
        onOpenSent();
}

void CCurrentPane::CloseSelectedDocument() {
    const long row = m_list.SingleSelection();
    if (row == -1 || !m_pHost)
        return;
    // The ids are passed from a copy, which stays valid if the row is deleted while the host is
    // still closing the window.
    const DocumentRecord r = m_list.ReadRow(row);
    // The row goes when the closing window says so.
    m_pHost->CloseDocumentWindow(r.documentId, r.libraryId);
}

void CCurrentPane::AddSelectedToDockStation() {
    const long row = m_list.SingleSelection();
    if (row == -1 || !m_pHost)
        return;
    const DocumentRecord r = m_list.ReadRow(row);
    m_pHost->AddDockEntry({r.documentId, r.name, r.itemCode, r.libraryId, KbLocalTimeText()});
}

void CCurrentPane::AddSelectedToMessageAttachments() {
    const long row = m_list.SingleSelection();
    if (row == -1 || !m_pHost)
        return;
    const DocumentRecord r = m_list.ReadRow(row);
    m_pHost->AttachToMessage({r.documentId, r.libraryId, r.name, r.path});
}

void CCurrentPane::OnKeyDown(wxKeyEvent& event) {
    const long count = m_list.GetItemCount();
    // Read before the list handles the key, so for the arrows this is still the old row.
    const long selected = m_list.SingleSelection();
    switch (event.GetKeyCode()) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            FocusSelectedDocument();
            // Returning without Skip keeps Enter from the list, whose activated event would run
            // the same command a second time.
            m_list.SelectOnly(selected);
            return;
        case WXK_F7:
            CloseSelectedDocument();
            return;
        case WXK_END:
            // Home and End are carried out here and not passed on; in an empty list they do
            // nothing.
            if (count > 0) {
                m_list.SelectOnly(count - 1);
                ShowRowProperties(count - 1);
            }
            return;
        case WXK_HOME:
            if (count > 0) {
                m_list.SelectOnly(0);
                ShowRowProperties(0);
            }
            return;
        case WXK_UP:
            // The list moves the selection only after Skip below, so the properties shown are
            // those of the row it will land on: from row 3, row 2.
            if (selected > 0)
                ShowRowProperties(selected - 1);
            break;
        case WXK_DOWN:
            // With 5 rows the last index is 4, and Down on it shows nothing new. Without a
            // selection the arrow is left to the list.
            if (selected != -1 && selected < count - 1)
                ShowRowProperties(selected + 1);
            break;
        default:
            break;
    }
    event.Skip();
}

void CCurrentPane::OnContextMenu(wxContextMenuEvent& event) {
    if (m_list.SingleSelection() == -1)
        return;
    // Set before the menu opens, because the attach command's enabling depends on it.
    m_list.m_bRowUsed = 1;
    wxMenu menu;
    // The text after the tab only labels the entry here; OnKeyDown handles Enter and F7 in the
    // list.
    menu.Append(vk::MenuId(vk::ID_OPEN_DOC_FOCUS), wxS("焦点显示\tEnter"));
    menu.Append(vk::MenuId(vk::ID_OPEN_DOC_CLOSE), wxS("关闭\tF7"));
    menu.AppendSeparator();
    menu.Append(vk::MenuId(vk::ID_OPEN_DOC_ADD_TO_DOCK), wxS("加入停靠站"));
    menu.Append(vk::MenuId(vk::ID_OPEN_DOC_ATTACH_TO_MESSAGE), wxS("添加到用户消息附件区"));
    // Tracked by the main window, which forwards the chosen command here.
    const wxPoint at = event.GetPosition() == wxDefaultPosition ? wxGetMousePosition() : event.GetPosition();
    // A menu opened from the keyboard has no position, so the mouse position stands in. The menu
    // lives on the stack, so the callback must finish with it before returning.
    if (popupMenu)
        popupMenu(menu, at);
}
