#include "ui/NetResourceViewPane.h"

bool CNetResourceViewPane::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}

void CNetResourceViewPane::AddRootItem() {}
