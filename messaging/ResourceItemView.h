// The documents that go out with the next message, at most 10, in the order they were added. The
// list can be sorted for reading; the records keep their order, and a row is matched to its record
// by document id and library id, never by position.
#pragma once
#include <wx/listctrl.h>
#include <wx/panel.h>

#include <vector>

#include "kb/DocumentRecords.h"

class CResourceItemView : public wxPanel {
  public:
    static constexpr std::size_t kMaxDocuments = 10;
    bool CreateView(wxWindow* parent);

    // Adds the document unless it is listed; refuses an eleventh with a message.
    void AddAttachment(AttachmentRecord record);
    // ID_ATTACH_DELETE: the selected row and its record.
    void DeleteSelected();
    // ID_ATTACH_CLEAR.
    void Clear();
    const std::vector<AttachmentRecord>& Records() const { return m_records; }
    bool OneRowSelected() const { return m_list->GetSelectedItemCount() == 1; }
    wxListCtrl* List() { return m_list; }
    // Sorts the rows by a column's text; each call on the same column turns the direction round.
    void SortByColumn(int column);

  private:
    wxListCtrl* m_list = nullptr;
    std::vector<AttachmentRecord> m_records;
    int m_sortColumn = -1;
    bool m_sortAscending = true;
};
