// The local file browser pane. Its content comes with its own work.
#pragma once
#include <wx/panel.h>

class CExplorerView : public wxPanel {
  public:
    CExplorerView() = default;
    bool CreatePane(wxWindow* parent);
};
