// What the login tests share: the client started in this process, and clicks on dialog controls.
#pragma once
#include <wx/button.h>
#include <wx/textctrl.h>

#include "tests/gui/app/ClientFixture.h"

// Clicks the button with the given id in the dialog, as the user does.
inline void Click(wxWindow* dialog, int id) {
    wxWindow* button = dialog->FindWindow(id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

inline void PressEscape(wxWindow* dialog) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = WXK_ESCAPE;
    event.SetEventObject(dialog);
    dialog->GetEventHandler()->ProcessEvent(event);
}

inline void Type(wxWindow* dialog, int id, const wxString& text) {
    auto* edit = wxDynamicCast(dialog->FindWindow(id), wxTextCtrl);
    ASSERT_NE(edit, nullptr) << id;
    edit->SetValue(text);
}

inline wxString TextOf(wxWindow* dialog, int id) {
    wxWindow* w = dialog->FindWindow(id);
    return w ? w->GetLabel() : wxString();
}
