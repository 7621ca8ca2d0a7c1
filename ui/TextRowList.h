// A report list of text rows keyed by two of its columns, shared by the dock station and the
// current-documents pane: fixed column widths (the user drags none but the ones allowed), the document
// icon strip, string sorting by a clicked header, single selection.
#pragma once
#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <vector>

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

  private:
    void OnColumnBeginDrag(wxListEvent& event);
    void OnColumnClick(wxListEvent& event);

    std::vector<Column> m_columns;
    wxImageList m_images;
};
