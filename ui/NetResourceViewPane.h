// The library tree pane. Its content comes with its own work; for now an empty pane window.
#pragma once
#include <wx/panel.h>

class CNetResourceViewPane : public wxPanel {
  public:
    CNetResourceViewPane() = default;
    bool CreatePane(wxWindow* parent);
    // Starts a new root item of the library (the tree comes with the pane's own work).
    void AddRootItem();
};
