// The help-navigation pane. Its content comes with its own work; for now an empty pane window.
#pragma once
#include <wx/panel.h>

class CUserHelpPane : public wxPanel {
  public:
    CUserHelpPane() = default;
    bool CreatePane(wxWindow* parent);
};
