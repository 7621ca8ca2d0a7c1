// Sorting a report list by one column's text: the rows are rebuilt in their new order, with every
// column's text and the row's image kept.
#pragma once
class wxListCtrl;

void SortListRows(wxListCtrl& list, int column, bool ascending);
