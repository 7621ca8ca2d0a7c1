// The editor of the message text: a multi-line text control 3 pixels below the pane's top edge, with
// the standard edit commands (copy, cut, paste, undo) routed to it from the pane.
#pragma once
#include <wx/panel.h>
#include <wx/textctrl.h>

class CPreviewPane : public wxPanel {
  public:
    static constexpr int kTopMargin = 3;
    bool CreatePane(wxWindow* parent);
    wxTextCtrl* Editor() { return m_edit; }
    wxString GetText() const { return m_edit->GetValue(); }
    void SetText(const wxString& text) { m_edit->ChangeValue(text); }

  private:
    void PlaceEditor();
    wxTextCtrl* m_edit = nullptr;
};
