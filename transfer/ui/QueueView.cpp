#include "transfer/ui/QueueView.h"

#include <wx/sizer.h>

bool CQueueCtrl::CreateList(wxWindow* parent) {
    return Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
}

int CQueueCtrl::Shutdown() {
    ++m_nShutdowns;
    DeleteAllItems();
    return 0;
}

bool CQueueView::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY))
        return false;
    m_pQueueCtrl = new CQueueCtrl();
    if (!m_pQueueCtrl->CreateList(this))
        return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_pQueueCtrl, 1, wxEXPAND);
    SetSizer(sizer);
    return true;
}
