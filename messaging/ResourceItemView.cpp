/*
 * Keeps two parallel stores of the chosen documents: the visible list rows and m_records.
 * AddAttachment, DeleteSelected and Clear change both together, while SortByColumn reorders the
 * rows alone. Two zero-width columns carry the ids that lead from a row back to its record.
 */
#include "messaging/ResourceItemView.h"

#include <wx/artprov.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/sizer.h>

#include <algorithm>

#include "messaging/ListSort.h"
#include "messaging/MessagingIds.h"
#include "platform/ui/MessageBox.h"

bool CResourceItemView::CreateView(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    m_list = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_STATIC);
    auto* images = new wxImageList(16, 16, true, 1);
    images->Add(wxArtProvider::GetBitmap(wxART_NORMAL_FILE, wxART_OTHER, wxSize(16, 16)));
    // AssignImageList hands the image list to the control, which deletes it.
    m_list->AssignImageList(images, wxIMAGE_LIST_SMALL);
    m_list->AppendColumn(L" ", wxLIST_FORMAT_LEFT, 24);
    m_list->AppendColumn(L"名称", wxLIST_FORMAT_LEFT, 260);
    m_list->AppendColumn(L"路径", wxLIST_FORMAT_LEFT, 260);
    m_list->AppendColumn(L"资料ID", wxLIST_FORMAT_LEFT, 0);
    m_list->AppendColumn(L"知识库ID", wxLIST_FORMAT_LEFT, 0);
    // The id columns stay hidden.
    m_list->Bind(wxEVT_LIST_COL_BEGIN_DRAG, [](wxListEvent& e) {
        if (e.GetColumn() == 0 || e.GetColumn() >= 3)
            e.Veto();
    });
    m_list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { SortByColumn(e.GetColumn()); });
    m_list->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& e) {
        if (e.GetKeyCode() == WXK_DELETE)
            DeleteSelected();
        else
            e.Skip();
    });
    m_list->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) {
        wxMenu menu;
        if (OneRowSelected())
            menu.Append(ID_ATTACH_DELETE, L"删除");
        menu.Append(ID_ATTACH_CLEAR, L"清空");
        PopupMenu(&menu);
    });
    // The context menu's commands end here, as they are not skipped, and so do not climb to the
    // send window, which binds the same ids for its toolbar.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { DeleteSelected(); }, ID_ATTACH_DELETE);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Clear(); }, ID_ATTACH_CLEAR);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_list, 1, wxEXPAND);
    SetSizer(sizer);
    return true;
}

void CResourceItemView::AddAttachment(AttachmentRecord record) {
    // Duplicates are looked for before the limit is checked, so adding a listed document again to
    // a full list does nothing and shows no message. This also keeps each id pair unique, which
    // DeleteSelected relies on.
    for (const AttachmentRecord& r : m_records) {
        if (r.documentId == record.documentId && r.libraryId == record.libraryId)
            return;
    }
    if (m_records.size() >= kMaxDocuments) {
        VkMessageBox(L"每条消息只能附带最多10条附件!", L"提示", wxOK | wxICON_EXCLAMATION, this);
        return;
    }
    // New rows go to the end even when the list has been sorted; they are not sorted in.
    const long row = m_list->InsertItem(m_list->GetItemCount(), wxEmptyString, 0);
    m_list->SetItem(row, 1, record.name);
    m_list->SetItem(row, 2, record.path);
    m_list->SetItem(row, 3, record.documentId);
    m_list->SetItem(row, 4, record.libraryId);
    m_records.push_back(std::move(record));
}

void CResourceItemView::DeleteSelected() {
    if (!OneRowSelected())
        return;
    const long row = m_list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    // The ids must be read before the row goes. The row number cannot serve as an index into
    // m_records: after a sort, row 0 may belong to the third record.
    const std::wstring documentId = m_list->GetItemText(row, 3).ToStdWstring();
    const std::wstring libraryId = m_list->GetItemText(row, 4).ToStdWstring();
    m_list->DeleteItem(row);
    std::erase_if(m_records, [&](const AttachmentRecord& r) {
        return r.documentId == documentId && r.libraryId == libraryId;
    });
}

void CResourceItemView::Clear() {
    m_list->DeleteAllItems();
    m_records.clear();
}

void CResourceItemView::SortByColumn(int column) {
    // A column clicked for the first time sorts ascending, a second click on it descending; moving
    // to another column starts ascending again. The initial m_sortColumn of -1 matches no column,
    // so the first click is ascending too.
    m_sortAscending = column == m_sortColumn ? !m_sortAscending : true;
    m_sortColumn = column;
    // The records are not touched: they keep the order in which the documents were added.
    SortListRows(*m_list, column, m_sortAscending);
}
