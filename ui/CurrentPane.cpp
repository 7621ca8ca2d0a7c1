#include "ui/CurrentPane.h"

bool CCurrentPane::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}

void CCurrentPane::RemoveAllDocumentRows() {}

void CCurrentPane::RemoveDocumentRow(const wxString&, const wxString&) {}
