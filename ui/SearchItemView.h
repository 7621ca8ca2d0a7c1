// The search results. Its content comes with its own work; for now an empty pane window.
#pragma once
#include <wx/panel.h>

class CSearchItemView : public wxPanel {
  public:
    CSearchItemView() = default;
    bool CreatePane(wxWindow* parent);
};
