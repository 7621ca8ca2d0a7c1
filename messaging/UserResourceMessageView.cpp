#include "messaging/UserResourceMessageView.h"

bool CUserResourceMessageView::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}
