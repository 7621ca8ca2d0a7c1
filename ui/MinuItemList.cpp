/*
 * Shows a document session's rows in a virtual report list: text and images are fetched from the
 * session's model when the control asks for them, so the control itself holds little more than the
 * row count. User actions travel the other way, as calls into the session or through the callbacks
 * for the menu, page and command keys. After Create, InitColumns must set up images and columns,
 * and RefreshRows must follow changes of the model. ShowSelection marks a row without reporting it
 * back to the session. With no session the list is empty and its handlers leave the session's work
 * undone.
 */
#include "ui/MinuItemList.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>

#include "kb/DocumentListSession.h"
#include "ui/DocumentCommandIds.h"

namespace {

constexpr int kImageWidth = 14, kImageHeight = 13, kMinColumnWidth = 15;

// The sixteen row images: approved own, approved other, awaiting approval, deleted, each open and
// closed; the second eight carry the lock.
wxBitmap RowBitmap(int index) {
    static const wxColour kBase[] = {wxColour(40, 140, 40), wxColour(40, 90, 200), wxColour(220, 150, 0),
                                     wxColour(170, 40, 40)};
    wxBitmap bmp(kImageWidth, kImageHeight, 24);
    wxMemoryDC dc(bmp);
    // Magenta is the transparent colour: SetMask below removes it, so nothing visible may be drawn
    // in it.
    dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
    dc.Clear();
    // Expects an index from 0 to 15. For 13, 13 % 8 = 5 and 5 / 2 = 2 give the orange of awaiting
    // approval, the odd number means closed, and 13 >= 8 adds the lock.
    const wxColour colour = kBase[(index % 8) / 2];
    const bool open = index % 2 == 0;
    dc.SetPen(wxPen(colour));
    dc.SetBrush(open ? wxBrush(colour) : *wxWHITE_BRUSH);
    dc.DrawRectangle(1, 1, 10, 11);
    if (index >= 8) {
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        // Ends exactly at the bitmap's corner: 8 + 6 = 14 wide and 7 + 6 = 13 high.
        dc.DrawRectangle(8, 7, 6, 6);
    }
    // The bitmap must leave the DC before the mask is made from it. SetMask then takes ownership
    // of the new mask.
    dc.SelectObject(wxNullBitmap);
    bmp.SetMask(new wxMask(bmp, wxColour(255, 0, 255)));
    return bmp;
}

// The header image of column 0: a stack of two pages, the upper one with its corner folded.
wxBitmap HeaderBitmap() {
    wxBitmap bmp(kImageWidth, kImageHeight, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(wxColour(255, 0, 255)));
    dc.Clear();
    dc.SetPen(wxPen(wxColour(90, 90, 90)));
    dc.SetBrush(wxBrush(wxColour(225, 225, 225)));
    dc.DrawRectangle(4, 0, 9, 11);
    dc.SetBrush(*wxWHITE_BRUSH);
    // The edge from (7,2) to (10,5) cuts the corner; the two lines after it meet at (7,5) and form
    // the fold.
    const wxPoint page[] = {{1, 2}, {7, 2}, {10, 5}, {10, 12}, {1, 12}};
    dc.DrawPolygon(5, page);
    dc.DrawLine(7, 2, 7, 5);
    dc.DrawLine(7, 5, 10, 5);
    dc.SelectObject(wxNullBitmap);
    bmp.SetMask(new wxMask(bmp, wxColour(255, 0, 255)));
    return bmp;
}

}  // namespace

wxBitmap DocumentRowBitmap(int index) {
    return RowBitmap(index);
}

bool CMinuItemList::Create(wxWindow* parent, wxWindowID id) {
    if (!wxListCtrl::Create(parent, id, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxVSCROLL | wxBORDER_STATIC)) {
        return false;
    }
    // Handlers are bound only once the native control exists; on failure nothing is bound.
    Bind(wxEVT_LIST_ITEM_SELECTED, &CMinuItemList::OnSelected, this);
    Bind(wxEVT_LIST_ITEM_DESELECTED, &CMinuItemList::OnDeselected, this);
    Bind(wxEVT_LIST_ITEM_ACTIVATED, &CMinuItemList::OnActivated, this);
    Bind(wxEVT_LIST_COL_CLICK, &CMinuItemList::OnColumnClick, this);
    Bind(wxEVT_LIST_COL_BEGIN_DRAG, &CMinuItemList::OnColumnBeginDrag, this);
    Bind(wxEVT_LIST_COL_END_DRAG, &CMinuItemList::OnColumnEndDrag, this);
    Bind(wxEVT_CONTEXT_MENU, &CMinuItemList::OnContextMenu, this);
    // The char hook comes before the control's own key handling, which lets OnKeyDown swallow a
    // key by not skipping it.
    Bind(wxEVT_CHAR_HOOK, &CMinuItemList::OnKeyDown, this);
    return true;
}

void CMinuItemList::InitColumns() {
    m_images.Create(kImageWidth, kImageHeight, true, 17);
    // Positions 0 to 15 are what the model's image field refers to. The header image follows at
    // 16, and kHeaderImage has to match that.
    for (int i = 0; i < 16; ++i) m_images.Add(RowBitmap(i));
    m_images.Add(HeaderBitmap());
    // SetImageList leaves ownership with m_images, which must therefore live as long as the
    // control uses it.
    SetImageList(&m_images, wxIMAGE_LIST_SMALL);
    const auto& columns = DocumentColumns();
    for (int c = 0; c < kDocumentColumnCount; ++c) {
        InsertColumn(c, columns[static_cast<std::size_t>(c)].title, wxLIST_FORMAT_LEFT,
                     columns[static_cast<std::size_t>(c)].width);
    }
    wxListItem header;
    // With the image mask alone, the title and width set above stay untouched.
    header.SetMask(wxLIST_MASK_IMAGE);
    header.SetImage(kHeaderImage);
    SetColumn(0, header);
}

void CMinuItemList::RefreshRows() {
    const long count = m_pSession ? m_pSession->Model().Count() : 0;
    if (GetItemCount() != count) {
        SetItemCount(count);
    }
    if (count > 0) {
        // Needed even when the count is unchanged, since the rows may hold other documents now.
        Refresh();
    }
}

void CMinuItemList::RefreshRowAt(int row) {
    if (row >= 0 && row < GetItemCount()) {
        RefreshItem(row);
    }
}

void CMinuItemList::ShowSelection(int row) {
    // Changing item states raises the same events as a click. While this is set, OnSelected and
    // OnDeselected ignore them, so the session is not told of its own choice. A row of -1 just
    // clears the selection.
    m_bShowingSelection = true;
    const long selected = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (selected >= 0 && selected != row) {
        SetItemState(selected, 0, wxLIST_STATE_SELECTED);
    }
    if (row >= 0 && row < GetItemCount()) {
        SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    m_bShowingSelection = false;
}

wxString CMinuItemList::OnGetItemText(long item, long column) const {
    // The control can still ask for rows of the old count after the model has shrunk, hence the
    // check against the model. Column 0 has an image and no text.
    if (!m_pSession || item < 0 || item >= m_pSession->Model().Count() || column <= 0 ||
        column >= kDocumentColumnCount) {
        return wxString();
    }
    return wxString(m_pSession->Model().Text(static_cast<int>(item), static_cast<int>(column)));
}

int CMinuItemList::OnGetItemImage(long item) const {
    if (!m_pSession || item < 0 || item >= m_pSession->Model().Count()) {
        return -1;
    }
    return m_pSession->Model().At(static_cast<int>(item)).image;
}

int CMinuItemList::OnGetItemColumnImage(long item, long column) const {
    return column == 0 ? OnGetItemImage(item) : -1;
}

void CMinuItemList::OnSelected(wxListEvent& event) {
    event.Skip();
    if (m_bShowingSelection || !m_pSession) {
        return;
    }
    m_pSession->SelectRow(static_cast<int>(event.GetIndex()));
    m_bSkipNextTip = 1;
}

void CMinuItemList::OnDeselected(wxListEvent& event) {
    event.Skip();
    if (m_bShowingSelection || !m_pSession) {
        return;
    }
    // A selection that moves to another row deselects first; only an empty selection counts.
    CallAfter([this] {
        // Runs later, so the session is tested again. A session that already has no selected row
        // is not told twice.
        if (m_pSession && GetSelectedItemCount() == 0 && m_pSession->SelectedRow() >= 0) {
            m_pSession->SelectRow(-1);
        }
    });
}

void CMinuItemList::OnActivated(wxListEvent& event) {
    if (m_pSession) {
        m_pSession->OpenRow(m_pSession->SelectedRow());
    }
    event.Skip();
}

void CMinuItemList::OnColumnClick(wxListEvent& event) {
    if (m_pSession) {
        m_pSession->SortByColumn(event.GetColumn());
    }
}

void CMinuItemList::OnColumnBeginDrag(wxListEvent& event) {
    // Every width but the path's is frozen.
    if (event.GetColumn() != kColPath) {
        event.Veto();
    }
}

void CMinuItemList::OnColumnEndDrag(wxListEvent& event) {
    event.Skip();
    const int column = event.GetColumn();
    // Deferred until the drag is finished, so the final width is measured: a column dragged to 4
    // is widened to 15.
    CallAfter([this, column] {
        if (column >= 0 && column < GetColumnCount() && GetColumnWidth(column) < kMinColumnWidth) {
            SetColumnWidth(column, kMinColumnWidth);
        }
    });
}

void CMinuItemList::OnContextMenu(wxContextMenuEvent& event) {
    if (!m_pSession) {
        return;
    }
    wxPoint point = event.GetPosition();
    // A menu opened from the keyboard has no mouse position and appears at the list's top left
    // corner.
    point = point == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(point);
    const int position = m_pSession->PrepareContextMenu();
    if (onContextMenu) {
        onContextMenu(position, ClientToScreen(point));
    }
}

void CMinuItemList::OnKeyDown(wxKeyEvent& event) {
    if (!m_pSession) {
        event.Skip();
        return;
    }
    const DocumentCommandFlags& flags = m_pSession->Flags();
    switch (event.GetKeyCode()) {
        case WXK_PAGEUP:
        case WXK_PAGEDOWN:
            if (onPageKey) {
                onPageKey(event.GetKeyCode() == WXK_PAGEDOWN);
            }
            if (GetItemCount() > 0) {
                // The count is read after the page callback, so it is that of the list as it now
                // stands. ShowSelection does not report to the session, so SelectRow is called as
                // well. Returning without Skip keeps the control from moving the selection itself.
                ShowSelection(0);
                m_pSession->SelectRow(0);
            }
            return;
        case WXK_INSERT:
            if (flags.newDocument && onCommandKey) {
                onCommandKey(vk::ID_DOC_NEW);
            }
            break;
        case WXK_DELETE:
            if (flags.remove && onCommandKey) {
                onCommandKey(vk::ID_DOC_DELETE);
            }
            break;
        case 'X':
        case WXK_F9:
            // Ctrl+X and Ctrl+F9 both cut, and a key that did so is consumed. Without Ctrl, or
            // with cutting disabled, the key goes on to the control, as Insert and Delete do in
            // either case.
            if (event.ControlDown() && flags.cut && onCommandKey) {
                onCommandKey(vk::ID_DOC_CUT);
                return;
            }
            break;
        default:
            break;
    }
    event.Skip();
}
