#include "ui/UserHelpPane.h"

bool CUserHelpPane::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}
