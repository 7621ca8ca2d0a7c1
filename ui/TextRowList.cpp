/*
 * Builds a single-selection report list and handles row lookup, header clicks and drags, and the
 * tip over cut-off cells. CreateList must run before the rest, since it creates the window, keeps
 * the column definitions that the drag handler consults and binds the handlers. A mouse move
 * travels through ShowCellTip and CutOffCellAt to m_tip, the one tip the list owns.
 */
#include "ui/TextRowList.h"

#include <algorithm>

#include "ui/MinuItemList.h"

bool CTextRowList::CreateList(wxWindow* parent, const std::vector<Column>& columns) {
    if (!Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_VRULES | wxBORDER_STATIC)) {
        return false;
    }
    m_columns = columns;
    m_images.Create(14, 13, true, 16);
    for (int i = 0; i < 16; ++i) m_images.Add(DocumentRowBitmap(i));
    // SetImageList leaves ownership with the caller, so the strip is a member and lives as long as
    // the list.
    SetImageList(&m_images, wxIMAGE_LIST_SMALL);
    for (std::size_t i = 0; i < columns.size(); ++i)
        InsertColumn(static_cast<long>(i), columns[i].title, wxLIST_FORMAT_LEFT, columns[i].width);
    Bind(wxEVT_LIST_COL_BEGIN_DRAG, &CTextRowList::OnColumnBeginDrag, this);
    Bind(wxEVT_LIST_COL_CLICK, &CTextRowList::OnColumnClick, this);
    Bind(wxEVT_MOTION, &CTextRowList::OnMouseMove, this);
    // No moves arrive once the pointer has left, so OnMouseMove could not take the tip down.
    Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
        m_tip.Hide();
        event.Skip();
    });
    return true;
}

long CTextRowList::FindRow(int columnA, const wxString& a, int columnB, const wxString& b) const {
    for (long row = 0; row < GetItemCount(); ++row)
        if (GetItemText(row, columnA) == a && GetItemText(row, columnB) == b)
            return row;
    return -1;
}

long CTextRowList::SingleSelection() const {
    if (GetSelectedItemCount() != 1)
        return -1;
    return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

void CTextRowList::SelectOnly(long row) {
    // The search resumes after r, so clearing r's state does not disturb the walk. A row out of
    // range, such as -1, leaves nothing selected.
    for (long r = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r != -1;
         r = GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        SetItemState(r, 0, wxLIST_STATE_SELECTED);
    if (row >= 0 && row < GetItemCount()) {
        SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        EnsureVisible(row);
    }
}

void CTextRowList::OnColumnBeginDrag(wxListEvent& event) {
    const int column = event.GetColumn();
    // A column index outside m_columns is refused too, which also keeps the lookup in range.
    if (column < 0 || static_cast<std::size_t>(column) >= m_columns.size() || !m_columns[column].resizable)
        event.Veto();
}

void CTextRowList::OnColumnClick(wxListEvent& event) {
    // Rows sorted by the clicked column's texts; every row's texts and image move together.
    const int column = event.GetColumn();
    if (column < 0)
        return;
    struct Row {
        std::vector<wxString> cells;
        int image;
    };
    // All rows are copied out first, because the sorted rows are written back over the same list
    // items.
    std::vector<Row> rows;
    const int columns = GetColumnCount();
    for (long r = 0; r < GetItemCount(); ++r) {
        Row row;
        for (int c = 0; c < columns; ++c) row.cells.push_back(GetItemText(r, c));
        wxListItem info;
        info.SetId(r);
        info.SetMask(wxLIST_MASK_IMAGE);
        GetItem(info);
        row.image = info.GetImage();
        rows.push_back(std::move(row));
    }
    // Equal texts keep their order, so clicking one header and then another sorts by the second
    // with ties in the first's order. The comparison is by text and ascending: "10" comes before
    // "9".
    std::stable_sort(rows.begin(), rows.end(),
                     [column](const Row& a, const Row& b) { return a.cells[column] < b.cells[column]; });
    for (long r = 0; r < static_cast<long>(rows.size()); ++r) {
        SetItemImage(r, rows[r].image);
        for (int c = 0; c < columns; ++c) SetItem(r, c, rows[r].cells[c]);
    }
}

long CTextRowList::RowAt(const wxPoint& point) const {
    return ListRowAt(*this, point);
}

bool CTextRowList::CutOffCellAt(const wxPoint& point, wxString& text, wxRect& rect) const {
    return ListCutOffCellAt(*this, point, text, rect);
}

bool CTextRowList::ShowCellTip(const wxPoint& point) {
    wxString text;
    wxRect cell;
    if (!CutOffCellAt(point, text, cell)) {
        m_tip.Hide();
        return false;
    }
    m_tip.Show(text, point, cell);
    return true;
}

void CTextRowList::OnMouseMove(wxMouseEvent& event) {
    // While a button is held the tip is left as it is, shown or hidden.
    if (!event.LeftIsDown() && !event.RightIsDown() && !event.MiddleIsDown()) {
        const wxPoint point = ScreenToClient(wxGetMousePosition());
        // The tip stays while the mouse is over its cell.
        if (!m_tip.Covers(point)) {
            ShowCellTip(point);
        }
    }
    event.Skip();
}
