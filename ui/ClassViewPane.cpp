#include "ui/ClassViewPane.h"

bool CClassViewPane::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}
