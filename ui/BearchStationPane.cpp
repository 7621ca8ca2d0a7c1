#include "ui/BearchStationPane.h"

bool CBearchStationPane::CreatePane(wxWindow* parent) {
    return Create(parent, wxID_ANY);
}

void CBearchStationPane::MarkEntryClosed(const wxString&, const wxString&) {}
