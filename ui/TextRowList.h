// A report list of text rows keyed by two of its columns, shared by the dock station and the
// current-documents pane: fixed column widths (the user drags none but the ones allowed), the document
// icon strip, string sorting by a clicked header, single selection.
#pragma once
#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <vector>

#include "ui/CellTip.h"

class CTextRowList : public wxListCtrl {
  public:
    struct Column {
        const wchar_t* title;
        int width;
        bool resizable;
    };
    bool CreateList(wxWindow* parent, const std::vector<Column>& columns);

    // The first row whose two key columns hold exactly these texts; -1 when none.
    long FindRow(int columnA, const wxString& a, int columnB, const wxString& b) const;
    wxString Cell(long row, int column) const { return GetItemText(row, column); }
    // The selected row when exactly one is selected, else -1.
    long SingleSelection() const;
    void SelectOnly(long row);

    // The row under a point of the list's client area; -1 over none.
    long RowAt(const wxPoint& point) const;
    // The cell under a point (the list's client coordinates) whose text does not fit it: its text and
    // rectangle; false over no row or a cell that fits.
    bool CutOffCellAt(const wxPoint& point, wxString& text, wxRect& rect) const;
    // A mouse move with no button down: the full text of a cut-off cell in a tip over it. False when
    // no tip is shown.
    virtual bool ShowCellTip(const wxPoint& point);
    // The tip while it is shown; null otherwise.
    wxWindow* CellTip() const { return m_tip.Window(); }

  private:
    void OnColumnBeginDrag(wxListEvent& event);
    void OnColumnClick(wxListEvent& event);
    void OnMouseMove(wxMouseEvent& event);

    std::vector<Column> m_columns;
    wxImageList m_images;
    CCellTip m_tip{this};
};
