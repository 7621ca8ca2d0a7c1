// The tip of a list cell whose text does not fit: a popup of our own over the cell, shown at once,
// taking no mouse capture, that stays while the mouse is over its cell.
#pragma once
#include <wx/gdicmn.h>
#include <wx/string.h>

class wxListCtrl;
class wxPopupWindow;
class wxStaticText;
class wxWindow;

// The row under a point of a report list's client area; -1 over none.
long ListRowAt(const wxListCtrl& list, const wxPoint& point);
// The cell under a point of a report list's client area whose text does not fit its label (with 5
// pixels to spare): its text and rectangle; false over no row or a cell that fits.
bool ListCutOffCellAt(const wxListCtrl& list, const wxPoint& point, wxString& text, wxRect& rect);

class CCellTip {
  public:
    explicit CCellTip(wxWindow* owner) : m_owner(owner) {}
    // The text (its "\r\n" as line breaks) below the cell, from a point of the owner's client area.
    void Show(wxString text, const wxPoint& point, const wxRect& cell);
    void Hide();
    // The tip while it is shown; null otherwise.
    wxWindow* Window() const;
    // Whether the tip is shown and the point (owner's client area) lies in its cell.
    bool Covers(const wxPoint& point) const { return Window() && m_cell.Contains(point); }

  private:
    wxWindow* m_owner;
    wxPopupWindow* m_pTip = nullptr;
    wxStaticText* m_pText = nullptr;
    wxRect m_cell;
};
