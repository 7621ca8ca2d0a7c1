// The send window for user messages. The main frame keeps it hidden until the user opens it; its
// recipient tree and editor come with the messaging work.
#pragma once
#include <wx/frame.h>

class CUserMessageFrame : public wxFrame {
  public:
    CUserMessageFrame() = default;
    // Creates the window hidden, as a window of the main frame.
    bool CreateFrame(wxWindow* owner);
};
