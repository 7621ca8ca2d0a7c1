// The properties and preview of the selected document. Its content comes with its own work; for now an empty
// pane window.
#pragma once
#include <wx/panel.h>

class CPropertiesPane : public wxPanel {
  public:
    CPropertiesPane() = default;
    bool CreatePane(wxWindow* parent);
};
