// The remote file window pane (folder tree and file list). Its content comes with its own work.
#pragma once
#include <wx/panel.h>

class CFtpTransView : public wxPanel {
  public:
    CFtpTransView() = default;
    bool CreatePane(wxWindow* parent);
};
