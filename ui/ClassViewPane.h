// The documents pane: document list with its toolbar, filters and paging. Its content comes with its own
// work; for now an empty pane window.
#pragma once
#include <wx/panel.h>

class CClassViewPane : public wxPanel {
  public:
    CClassViewPane() = default;
    bool CreatePane(wxWindow* parent);
};
