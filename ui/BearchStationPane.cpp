/*
 * Shows parked documents as list rows and turns keys, double clicks and menu choices into requests
 * to the session. Adding and removing normally make a round trip: the pane asks the session, and
 * the rows change when AddDockRow and RemoveDockRow are called back. Rows are identified by
 * document and library ids together, kept in hidden columns, so a row index is valid only until
 * the list changes.
 */
#include "ui/BearchStationPane.h"

#include <wx/menu.h>
#include <wx/sizer.h>

#include "kb/LibrarySession.h"
#include "ui/FrameMenus.h"

bool CBeachStationList::CreateList(wxWindow* parent) {
    // The column order must match the kCol values. The three columns of width 0 hold the ids that
    // FindRow searches and from which ReadRow rebuilds a record; the first column has only the
    // image.
    return CTextRowList::CreateList(parent, {{L" ", 21, false},
                                             {L"原资料名", 400, false},
                                             {L"停靠日期", 130, false},
                                             {L"原资料ID", 0, false},
                                             {L"原项ID", 0, false},
                                             {L"知识库ID号", 0, false}});
}

bool CBeachStationList::AddRow(const DockStationRecord& entry, bool open) {
    if (FindRow(kColDocumentId, entry.documentId, kColLibraryId, entry.libraryId) != -1)
        return false;
    // Inserted at the current count, so the new row goes to the end and the existing indexes stay
    // valid.
    const long row = InsertItem(GetItemCount(), wxString(), open ? 2 : 3);
    SetItem(row, kColName, entry.name);
    SetItem(row, kColTime, entry.time);
    SetItem(row, kColDocumentId, entry.documentId);
    SetItem(row, kColItemCode, entry.itemCode);
    SetItem(row, kColLibraryId, entry.libraryId);
    return true;
}

void CBeachStationList::UpdateEntryImage(const wxString& libraryId, const wxString& documentId, int state) {
    const long row = FindRow(kColDocumentId, documentId, kColLibraryId, libraryId);
    // A document that is not parked has no row, and its state change is ignored.
    if (row != -1)
        SetItemImage(row, state + 2);
}

void CBeachStationList::RemoveRow(const wxString& libraryId, const wxString& documentId) {
    const long row = FindRow(kColDocumentId, documentId, kColLibraryId, libraryId);
    if (row != -1)
        DeleteItem(row);
}

DockStationRecord CBeachStationList::ReadRow(long row) const {
    // Filled by position: the order follows the fields of DockStationRecord, not the columns.
    return {Cell(row, kColDocumentId).ToStdWstring(), Cell(row, kColName).ToStdWstring(),
            Cell(row, kColItemCode).ToStdWstring(), Cell(row, kColLibraryId).ToStdWstring(),
            Cell(row, kColTime).ToStdWstring()};
}

bool CBearchStationPane::CreatePane(wxWindow* parent) {
    // The pane must exist before it can be the list's parent. The list is a member as well as a
    // child window: its destructor runs before that of wxPanel and takes it out of the children,
    // so it is not deleted twice.
    if (!Create(parent, wxID_ANY) || !m_list.CreateList(this))
        return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(&m_list, 1, wxEXPAND);
    SetSizer(sizer);
    // The pane has no use for the keyboard itself and passes the focus on to the list.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_list.SetFocus(); });
    m_list.Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OpenSelectedEntry(); });
    m_list.Bind(wxEVT_KEY_DOWN, &CBearchStationPane::OnKeyDown, this);
    m_list.Bind(wxEVT_CONTEXT_MENU, &CBearchStationPane::OnContextMenu, this);
    return true;
}

void CBearchStationPane::SetSession(CLibrarySession* session,
                                    std::function<bool(const wxString&, const wxString&)> isOpen) {
    m_pSession = session;
    m_isOpen = std::move(isOpen);
}

void CBearchStationPane::LoadEntries(const std::vector<DockStationRecord>& entries) {
    m_list.DeleteAllItems();
    // Goes to the list directly, not through AddEntry, which would ask the session to park each
    // document again.
    for (const DockStationRecord& e : entries) m_list.AddRow(e, false);
}

void CBearchStationPane::AddEntry(const DockStationRecord& entry) {
    if (m_pSession)
        m_pSession->DockDocument(entry);  // the views hand the row back through AddDockRow
}

void CBearchStationPane::AddDockRow(const DockStationRecord& entry) {
    m_list.AddRow(entry, m_isOpen && m_isOpen(entry.libraryId, entry.documentId));
}

void CBearchStationPane::RemoveDockRow(const std::wstring& libraryId, const std::wstring& documentId) {
    m_list.RemoveRow(libraryId, documentId);
}

void CBearchStationPane::UpdateEntryImage(const wxString& libraryId, const wxString& documentId, int state) {
    m_list.UpdateEntryImage(libraryId, documentId, state);
}

// With a session the row goes when RemoveDockRow is called back; without one nobody would call, so
// the row is deleted here.
void CBearchStationPane::RemoveDocumentEntry(const wxString& libraryId, const wxString& documentId) {
    if (m_pSession)
        m_pSession->UndockDocument(libraryId.ToStdWstring(), documentId.ToStdWstring());
    else
        m_list.RemoveRow(libraryId, documentId);
}

void CBearchStationPane::RemoveSelectedEntry() {
    const long row = m_list.SingleSelection();
    if (row == -1)
        return;
    // Copied before the removal, because afterwards the same index may belong to the next row.
    const DockStationRecord entry = m_list.ReadRow(row);
    RemoveDocumentEntry(entry.libraryId, entry.documentId);
    // Searched again by ids: if the callback has already deleted the row, deleting by index would
    // take its neighbour.
    if (m_list.FindRow(CBeachStationList::kColDocumentId, entry.documentId, CBeachStationList::kColLibraryId,
                       entry.libraryId) == row)
        m_list.DeleteItem(row);  // no session took it
    // The selection moves up: removing row 2 selects row 1, while removing row 0 passes -1.
    m_list.SelectOnly(row > 0 ? row - 1 : -1);
}

void CBearchStationPane::OpenSelectedEntry() {
    const long row = m_list.SingleSelection();
    if (row == -1 || !m_pSession)
        return;
    // onOpenSent runs only when the session reports that the open went out, so a refused one
    // leaves the focus alone.
    if (m_pSession->OpenDockEntry(m_list.ReadRow(row)) && onOpenSent)
        onOpenSent();
}

void CBearchStationPane::OnKeyDown(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            OpenSelectedEntry();
            // Returning without Skip keeps the list from acting on the key as well.
            return;
        case WXK_DELETE:
        case WXK_NUMPAD_DELETE:
            RemoveSelectedEntry();
            return;
        default:
            event.Skip();
    }
}

void CBearchStationPane::OnContextMenu(wxContextMenuEvent& event) {
    // Both commands act on a single selected row, so no menu appears without one.
    if (m_list.SingleSelection() == -1)
        return;
    wxMenu menu;
    menu.Append(vk::MenuId(vk::ID_DOCK_OPEN), wxS("打开\tEnter"));
    menu.Append(vk::MenuId(vk::ID_DOCK_REMOVE), wxS("移除\tDel"));
    // Tracked by the main window, which forwards the chosen command here.
    const wxPoint at = event.GetPosition() == wxDefaultPosition ? wxGetMousePosition() : event.GetPosition();
    if (popupMenu)
        popupMenu(menu, at);
}
