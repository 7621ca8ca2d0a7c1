// The site-navigation pane. Its content comes with its own work; for now an empty pane window.
#pragma once
#include <wx/panel.h>

class CUrmManagerPane : public wxPanel {
  public:
    CUrmManagerPane() = default;
    bool CreatePane(wxWindow* parent);
};
