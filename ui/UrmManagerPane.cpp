#include "ui/UrmManagerPane.h"

bool CUrmManagerPane::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}
