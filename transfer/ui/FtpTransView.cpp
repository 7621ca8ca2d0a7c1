#include "transfer/ui/FtpTransView.h"

bool CFtpTransView::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}
