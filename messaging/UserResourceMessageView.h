// The user-message pane: received messages. Its lists come with the messaging work.
#pragma once
#include <wx/panel.h>

class CUserResourceMessageView : public wxPanel {
  public:
    CUserResourceMessageView() = default;
    bool CreatePane(wxWindow* parent);
};
