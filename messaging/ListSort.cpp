/*
 * Copies all rows out of the list, sorts the copies and inserts them again, because the order is
 * decided on the displayed text.
 */
#include "messaging/ListSort.h"

#include <wx/listctrl.h>

#include <algorithm>
#include <vector>

void SortListRows(wxListCtrl& list, int column, bool ascending) {
    struct Row {
        std::vector<wxString> cells;
        int image = -1;
    };
    const int columns = list.GetColumnCount();
    std::vector<Row> rows(list.GetItemCount());
    for (int r = 0; r < list.GetItemCount(); ++r) {
        for (int c = 0; c < columns; ++c) rows[r].cells.push_back(list.GetItemText(r, c));
        wxListItem item;
        item.SetId(r);
        item.SetMask(wxLIST_MASK_IMAGE);
        if (list.GetItem(item))
            rows[r].image = item.GetImage();
    }
    // Comparison is by text and case-sensitive, so "10" sorts before "9". Equal rows compare false
    // in both directions, and the stable sort keeps their existing order.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        const int cmp = a.cells[column].Cmp(b.cells[column]);
        return ascending ? cmp < 0 : cmp > 0;
    });
    list.DeleteAllItems();
    for (const Row& row : rows) {
        const long r = list.InsertItem(list.GetItemCount(), row.cells[0], row.image);
        for (int c = 1; c < columns; ++c) list.SetItem(r, c, row.cells[c]);
    }
}
