#include "ui/SearchItemView.h"

bool CSearchItemView::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}
