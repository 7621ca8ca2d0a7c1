/*
 * Wraps a text control in a panel and lays it out by hand instead of with a sizer. CreatePane must
 * succeed before the text accessors are used, because they go straight to the control it creates.
 */
#include "messaging/PreviewPane.h"

#include <wx/settings.h>

bool CPreviewPane::CreatePane(wxWindow* parent) {
    if (!Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE))
        return false;
    SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    m_edit = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(0, kTopMargin), wxDefaultSize,
                            wxTE_MULTILINE | wxTE_RICH2 | wxBORDER_NONE | wxVSCROLL);
    m_edit->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // The handlers use m_edit, so they are bound after it exists.
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { PlaceEditor(); });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { m_edit->SetFocus(); });
    // The edit commands act on the text whether the pane or the control receives them.
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_edit->Copy(); }, wxID_COPY);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_edit->Cut(); }, wxID_CUT);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_edit->Paste(); }, wxID_PASTE);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { m_edit->Undo(); }, wxID_UNDO);
    return true;
}

void CPreviewPane::PlaceEditor() {
    const wxSize size = GetClientSize();
    // The height is clamped because a pane 2 pixels high would give -1, which wxWidgets reads as a
    // default size and not as a height.
    m_edit->SetSize(0, kTopMargin, size.x, std::max(0, size.y - kTopMargin));
}
