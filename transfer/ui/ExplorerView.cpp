#include "transfer/ui/ExplorerView.h"

bool CExplorerView::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}
