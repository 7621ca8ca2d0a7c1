#include "ui/CellTip.h"

#include <wx/listctrl.h>
#include <wx/popupwin.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>

void CCellTip::Show(wxString text, const wxPoint& point, const wxRect& cell) {
    if (!m_pTip) {
        m_pTip = new wxPopupWindow(m_owner, wxBORDER_SIMPLE);
        m_pTip->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
        m_pText = new wxStaticText(m_pTip, wxID_ANY, wxString(), wxPoint(2, 1));
        m_pText->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    }
    text.Replace("\r\n", "\n");
    m_pText->SetLabel(text);
    m_pTip->SetClientSize(m_pText->GetBestSize() + wxSize(4, 2));
    // Below the cell (above it at the foot of the screen), never under the pointer: a tip under the
    // pointer takes it from the list, whose leave event would hide the tip at once.
    m_pTip->Position(m_owner->ClientToScreen(wxPoint(point.x, cell.y)), wxSize(0, cell.height + 1));
    m_cell = cell;
    m_pTip->Show();
}

void CCellTip::Hide() {
    if (m_pTip && m_pTip->IsShown()) {
        m_pTip->Hide();
    }
}

wxWindow* CCellTip::Window() const {
    return m_pTip && m_pTip->IsShown() ? m_pTip : nullptr;
}

long ListRowAt(const wxListCtrl& list, const wxPoint& point) {
    // Found by the rows' rectangles, which are in the same coordinates as the cells' below.
    for (long row = std::max(0L, list.GetTopItem()); row < list.GetItemCount(); ++row) {
        wxRect r;
        if (!list.GetItemRect(row, r) || r.y > point.y) {
            break;
        }
        if (point.y < r.y + r.height) {
            return row;
        }
    }
    return -1;
}

bool ListCutOffCellAt(const wxListCtrl& list, const wxPoint& point, wxString& text, wxRect& rect) {
    const long row = ListRowAt(list, point);
    if (row < 0) {
        return false;
    }
    // Columns keep their order here: the display position is the column's index.
    for (int column = 0; column < list.GetColumnCount(); ++column) {
        wxRect cell;
        if (!list.GetSubItemRect(row, column, cell, wxLIST_RECT_LABEL) || cell.width <= 0 ||
            point.x < cell.x || point.x >= cell.x + cell.width) {
            continue;
        }
        const wxString cellText = list.GetItemText(row, column);
        if (cell.width >= list.GetTextExtent(cellText).x + 5) {
            return false;
        }
        text = cellText;
        rect = cell;
        return true;
    }
    return false;
}
